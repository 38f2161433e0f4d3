// The app's look for tables.
#include "core/widgets/GlobalFunctionsUI.h"

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace {

// The colour of the app's own disclosure chevron.
QColor chevronActiveColor() {
    return QColor(0, 122, 255);
}

} // namespace

void GlobalFunctions::standardTableProperties(TableViewController* controller) {
    if (!controller)
        return;
    // The phone's readable-width margins and automatic content insets have no counterpart on a
    // desktop window; the white background is what remains.
    controller->setBackgroundColor(Qt::white);
    controller->tableView()->setBackgroundColor(Qt::white);
}

void GlobalFunctions::setTableCellDisclosureIndicator(TableViewCell* cell) {
    if (!cell)
        return;
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    cell->setAccessoryView(TableViewCell::makeDisclosureIndicator(chevronActiveColor()));
}
