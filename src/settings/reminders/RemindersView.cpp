/*
 * Lists the reminders that RemindersManager holds for the current project and lets the user add or
 * delete them. data_ is a copy that is re-read after each change rather than patched, and
 * updatePeripheralElementsVisibility then brings the empty label, the edit mode and the toolbar in
 * line with it. Adding runs through callbacks: the permission reply, the limit check, the modal
 * form, the form's call to reminderCreationComplete, and the manager's completion, which closes
 * the form and reloads. The two manager callbacks hold a weak pointer to alive_, so they give up
 * once the view is gone.
 */
#include "settings/reminders/RemindersView.h"

#include "core/analytics/Tracker.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/data/Model.h"
#include "core/widgets/AlertViews.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TableView.h"
#include "settings/engine/RemindersManager.h"
#include "settings/reminders/RepeatIntervalPicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString kCellId = QStringLiteral("Cell");

// The alarm clock of the rows (a template image, drawn in the cell's colour).
void registerAlarmClock() {
    // The image is kept under its name, so the drawing below runs just for the first cell that
    // needs it.
    if (Symbols::exists(QStringLiteral("alarm_clock")))
        return;
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(24, 26), 15, 15);
    p.drawLine(QPointF(24, 26), QPointF(24, 17));
    p.drawLine(QPointF(24, 26), QPointF(30, 30));
    p.drawLine(QPointF(14, 39), QPointF(10, 44));
    p.drawLine(QPointF(34, 39), QPointF(38, 44));
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock. This
    // half disc runs from 45 to 225 degrees and so faces up and left; the next runs from -45 to
    // 135 degrees and faces up and right.
    p.drawPie(QRectF(3, 3, 16, 16), 45 * 16, 180 * 16);
    p.drawPie(QRectF(29, 3, 16, 16), -45 * 16, 180 * 16);
    p.end();
    Symbols::registerImage(QStringLiteral("alarm_clock"), image);
}

} // namespace

RemindersView::RemindersView(TableView::Style style, QWidget* parent) : TableViewController(style, parent) {
    setObjectName(QStringLiteral("RemindersView"));
    // The handler captures a bare this, so the token is kept for the destructor to remove the
    // observer before the view is gone.
    firedObserver_ = NotificationCenter::defaultCenter().addObserver(
        FrameDesk1AppDelegate::EVT_RECEIVED_IN_APP_LOCAL_NOTIFICATION, nullptr,
        [this](const Notification&) { updateTableData(); }, this);
}

RemindersView::~RemindersView() {
    NotificationCenter::defaultCenter().removeObserver(firedObserver_);
}

void RemindersView::viewDidLoad() {
    TableViewController::viewDidLoad();
    setup();
}

void RemindersView::setup() {
    // The label doubles as the mark that setup has run; without this test a second call would
    // stack another label on the first.
    if (noRemindersLabel_)
        return;
    GlobalFunctions::standardTableProperties(this);
    CustomTableCell::styleTableForSettingsTable(tableView());
    noRemindersLabel_ = new QLabel(EMPTY_TEXT, this);
    noRemindersLabel_->setObjectName(QStringLiteral("noRemindersLabel"));
    noRemindersLabel_->setAttribute(Qt::WA_TranslucentBackground);
    // Lets clicks and drags on the label reach the table beneath it.
    noRemindersLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = noRemindersLabel_->font();
    font.setBold(true);
    font.setPixelSize(24);
    noRemindersLabel_->setFont(font);
    noRemindersLabel_->setAlignment(Qt::AlignCenter);
    noRemindersLabel_->setWordWrap(true);
    noRemindersLabel_->setStyleSheet(QStringLiteral("color: rgb(33, 39, 48);"));
    placeLabel();
}

// Runs from setup and from each resize, and a resize may come before the label exists. The label
// is centred: in a view 400 wide, a label of 280 starts at (400 - 280) / 2 = 60.
void RemindersView::placeLabel() {
    if (noRemindersLabel_) {
        const int labelWidth = Metrics::fittedWidth(280, width());
        // As tall as its wrapped lines need on a narrow window.
        noRemindersLabel_->setGeometry((width() - labelWidth) / 2, 30, labelWidth,
                                       std::max(80, noRemindersLabel_->heightForWidth(labelWidth)));
        noRemindersLabel_->raise();
    }
}

void RemindersView::resizeEvent(QResizeEvent* event) {
    TableViewController::resizeEvent(event);
    placeLabel();
}

void RemindersView::viewWillAppear(bool animated) {
    // The list is current before the screen shows.
    updateTableData();
    TableViewController::viewWillAppear(animated);
    Tracker::trackScreenView(SCREEN_NAME);
}

// data_ has to be replaced first, because the label, the toolbar, the row count and the cells are
// all derived from it.
void RemindersView::updateTableData() {
    data_ = RemindersManager::getAllRemindersForProject(Model::sharedModel()->currentProject());
    updatePeripheralElementsVisibility();
    tableView()->reloadData();
}

void RemindersView::updatePeripheralElementsVisibility() {
    // Still null if a reminder fires before setup has run, since the observer is in place from the
    // constructor on.
    if (noRemindersLabel_)
        noRemindersLabel_->setVisible(data_.isEmpty());
    // makeToolbar leaves the edit button out of an empty list, so edit mode has to end here or the
    // user would have no button to leave it.
    if (data_.isEmpty() && isEditing())
        setEditing(false, true);
    makeToolbar();
}

void RemindersView::makeToolbar() {
    // This method runs on each data change, so the two items are made once and only the list of
    // items is rebuilt.
    if (!addItem_) {
        addItem_ = BarButtonItem::withSymbol(
            QStringLiteral("plus"), QStringLiteral("Add Reminder"), [this] { createReminder(); }, this);
        addItem_->setObjectName(QStringLiteral("addReminder"));
        spaceItem_ = BarButtonItem::flexibleSpace(this);
    }
    QList<BarButtonItem*> items{addItem_};
    // An empty list shows the add button alone; otherwise the flexible space pushes the edit
    // button to the far end.
    if (!data_.isEmpty())
        items << spaceItem_ << editButtonItem();
    setToolbarItems(items, false);
}

void RemindersView::createReminder() {
    // The permission reply may arrive after this view was destroyed. alive_ dies with the view, so
    // a failed lock() tells the callback not to touch this.
    std::weak_ptr<bool> alive = alive_;
    RemindersManager::registerForNotificationsPermission([this, alive] {
        // Two presses before the reply lead to two calls; the second finds the form already
        // presented and stops.
        if (!alive.lock() || presentedViewController())
            return;
        // Checked before the form opens, so the user doesn't fill it in for nothing. A count equal
        // to MAX_REMINDERS is already refused.
        if (RemindersManager::scheduledNotificationCount() >= RemindersManager::MAX_REMINDERS) {
            GlobalFunctions::sendUserAlertWithTitle(RemindersManager::LIMIT_TITLE,
                                                    RemindersManager::limitMessage());
            return;
        }
        // Both the form and its navigation controller are held in QPointers, which turn null by
        // themselves when the objects are destroyed.
        reminderView_ = new CreateNewReminderView();
        reminderView_->setDelegate(this);
        navController_ = new PresentingNavControllerLightStatusBar(reminderView_);
        navController_->setToolbarHidden(false);
        GlobalFunctions::setStandardPropsForUINavigationBar(navController_->navigationBar());
        GlobalFunctions::handleStandardPropsForToolBar(navController_->toolbar());
        presentViewController(navController_, true);
    });
}

// Save and Cancel both end here, and reminderWasSet tells them apart. A cancelled form is just
// dismissed, with no reload, because nothing was stored.
void RemindersView::reminderCreationComplete(CreateNewReminderView* view) {
    if (!view)
        return;
    if (!view->reminderWasSet()) {
        dismissViewController(true);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Date, unit and name are read from the form before the call, so the completion needs nothing
    // from the form. The form stays up until the completion runs.
    RemindersManager::createReminder(
        view->datePicker()->date(), view->repeatIntervalPicker()->getChosenCalendarUnit(),
        view->reminderNameLabel()->text(), Model::sharedModel()->currentProject(),
        [this, alive](const LocalNotification&) {
            if (!alive.lock())
                return;
            dismissViewController(true);
            updateTableData();
            // Read after updateTableData so that data_ is fresh. The empty case is handled apart
            // because QList::last() must not be called on an empty list.
            const QString description =
                data_.isEmpty() ? QString() : getNotificationRepeateDescription(data_.last());
            Tracker::trackEventWithCategory(Tracker::ProjectSettings, QStringLiteral("Create Reminder"),
                                            {{QStringLiteral("not_description"), description}});
        });
}

QString RemindersView::getNotificationRepeateDescription(const LocalNotification& notification) {
    switch (notification.repeatInterval) {
    case LocalNotification::NoRepeat:
        return QStringLiteral("Does Not Repeat");
    case LocalNotification::Minute:
        return QStringLiteral("Repeats Every Minute");
    case LocalNotification::Hour:
        return QStringLiteral("Repeats Hourly");
    case LocalNotification::Day:
        return QStringLiteral("Repeats Daily");
    case LocalNotification::Week:
        return QStringLiteral("Repeats Weekly");
    case LocalNotification::Month:
        return QStringLiteral("Repeats Monthly");
    // A unit without a wording gives an empty string, which getDetailsTextForNotification takes as
    // the sign to show the date alone.
    default:
        return {};
    }
}

QString RemindersView::getDetailsTextForNotification(const LocalNotification& notification) {
    // With AP in the format, h counts from 1 to 12, so 14:30 local time reads 2:30 PM in an
    // English locale.
    const QString date =
        QLocale().toString(notification.fireDate.toLocalTime(), QStringLiteral("MMM dd, yyyy h:mm AP"));
    const QString repeats = getNotificationRepeateDescription(notification);
    return repeats.isEmpty() ? date : QStringLiteral("%1 - %2").arg(date, repeats);
}

TableViewCell* RemindersView::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    // A recycled cell already carries its icon, fonts and styling, so the block below is for new
    // cells. The texts are set on every call, or a recycled cell would still show its former row.
    auto* cell = qobject_cast<CustomTableCell*>(tableView->dequeueReusableCell(kCellId));
    if (!cell) {
        registerAlarmClock();
        cell = new CustomTableCell(TableViewCell::Style::Subtitle, kCellId);
        QPixmap icon = QPixmap::fromImage(Symbols::image(QStringLiteral("alarm_clock"), Qt::white, 22));
        // At a ratio of 2 the pixmap is laid out at half its pixel size, so 44 pixels take up 22
        // points and stay sharp on dense displays.
        icon.setDevicePixelRatio(2.0);
        cell->imageView()->setPixmap(icon);
        cell->imageView()->setObjectName(QStringLiteral("alarm_clock.png"));
        QFont small = cell->detailTextLabel()->font();
        small.setPixelSize(12);
        cell->detailTextLabel()->setFont(small);
        cell->setYellowHighlightDisabled(true);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        CustomTableCell::styleCellForSettingsTable(cell);
    }
    const LocalNotification& n = data_.at(indexPath.row);
    cell->textLabel()->setText(n.alertBody);
    cell->detailTextLabel()->setText(getDetailsTextForNotification(n));
    return cell;
}

// A row outside data_ yields an empty string instead of an out-of-range access.
QString RemindersView::identifierForRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    return indexPath.row >= 0 && indexPath.row < data_.size() ? data_.at(indexPath.row).identifier
                                                              : QString();
}

void RemindersView::commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                                       const IndexPath& indexPath) {
    if (style != TableViewEditingStyle::Delete || indexPath.row < 0 || indexPath.row >= data_.size())
        return;
    // The reminder is looked up by row, so this has to happen before data_ is read again and the
    // rows shift.
    RemindersManager::deleteLocalNotification(data_.at(indexPath.row),
                                              Model::sharedModel()->currentProject());
    // data_ is renewed before deleteRows so that numberOfRowsInSection already reports the new
    // count when the table changes. updateTableData is not used here because it would reload the
    // whole table instead of removing one row.
    data_ = RemindersManager::getAllRemindersForProject(Model::sharedModel()->currentProject());
    tableView->deleteRows({indexPath});
    updatePeripheralElementsVisibility();
}
