/*
 * Lists the projects other than the current one in a wheel and reports the user's decision by
 * notification. The wheel and buttons are built once when the view loads; each appearance then
 * refills tempProjects_, the list behind the wheel's rows and the selected project. An observer
 * takes the picker from the notification and asks it for the selection. The picker neither copies
 * frames nor closes itself.
 */
#include "core/screens/ProjectPicker.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"

ProjectPicker::ProjectPicker(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("ProjectPicker"));
}

ProjectPicker::~ProjectPicker() = default;

void ProjectPicker::viewDidLoad() {
    ViewController::viewDidLoad();
    picker_ = new WheelPicker(this);
    picker_->setObjectName(QStringLiteral("projectWheel"));
    picker_->setAccessibleName(QStringLiteral("Projects"));
    picker_->setDelegate(this);
    cancelItem_ = new BarButtonItem(
        QStringLiteral("Cancel"), [this] { cancel(); }, this);
    cancelItem_->setObjectName(QStringLiteral("cancelCopy"));
    beginItem_ = new BarButtonItem(
        QStringLiteral("Begin Copying Frames"), [this] { beginUserInitiatedAction(); }, this);
    beginItem_->setObjectName(QStringLiteral("beginCopyingFrames"));
    beginItem_->setStyle(BarButtonItem::Style::Done);
    layoutPicker();
}

void ProjectPicker::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setup();
}

void ProjectPicker::setup() {
    // Creates the wheel and the bar items used below, in case this runs before the screen was ever
    // shown.
    loadViewIfNeeded();
    Model* model = Model::sharedModel();
    Project* current = model->currentProject();
    // The list holds plain pointers owned elsewhere, so it is rebuilt here instead of being
    // trusted across appearances.
    tempProjects_.clear();
    for (Project* project : model->projects())
        if (project != current)
            tempProjects_.append(project);

    setTitle(QStringLiteral("Choose Project"));
    setBackgroundColor(Qt::white);
    setToolbarItems({cancelItem_.data(), BarButtonItem::flexibleSpace(this), beginItem_.data()});
    // Without a navigation controller there are no bars to dress, but the wheel is still filled.
    if (NavigationController* nav = navigationController()) {
        nav->setToolbarHidden(false);
        GlobalFunctions::setStandardPropsForUINavigationBar(nav->navigationBar());
        GlobalFunctions::handleStandardPropsForToolBar(nav->toolbar());
    }

    // The wheel keeps its row while it still exists, else it goes back to the first.
    const int previous = picker_->selectedRowInComponent(0);
    // The reload must follow the refill of tempProjects_ and come before the selection, which
    // refers to the new rows. The row number is kept, not the project: row 2 may now name another
    // one, and row 4 in a list cut to 3 becomes row 0.
    picker_->reloadAllComponents();
    if (!tempProjects_.isEmpty())
        picker_->selectRow(previous >= 0 && previous < tempProjects_.size() ? previous : 0, 0, false);
    layoutPicker();
}

// Gives nullptr before the view is loaded, for an empty list and for a row outside it, so callers
// must check the result.
Project* ProjectPicker::selectedProject() const {
    const int row = picker_ != nullptr ? picker_->selectedRowInComponent(0) : -1;
    return row >= 0 && row < tempProjects_.size() ? tempProjects_.at(row) : nullptr;
}

// A row outside the wheel is ignored and the selection stays as it was.
void ProjectPicker::selectRow(int row) {
    loadViewIfNeeded();
    if (row >= 0 && row < picker_->numberOfRowsInComponent(0))
        picker_->selectRow(row, 0, false);
}

QString ProjectPicker::pickerTitleForRow(WheelPicker*, int row, int) {
    return row >= 0 && row < tempProjects_.size() ? tempProjects_.at(row)->name() : QString();
}

void ProjectPicker::beginUserInitiatedAction() {
    NotificationCenter::defaultCenter().post(EVT_BEGIN_USER_INITIATED_ACTION, this);
}

void ProjectPicker::cancel() {
    NotificationCenter::defaultCenter().post(EVT_CANCEL_USER_INITIATED_ACTION, this);
}

void ProjectPicker::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    layoutPicker();
}

void ProjectPicker::layoutPicker() {
    // A resize can arrive before viewDidLoad has made the wheel.
    if (picker_ == nullptr)
        return;
    // The wheel keeps its own height (less in a short window), 13 % of the way down, as wide as
    // the screen.
    const int wheelHeight = 216;
    // The top is cut to a whole number: at height 650, 84.5 gives 84.
    picker_->setGeometryInParent(QRect(0, int(height() * 0.13), width(), wheelHeight));
}
