/*
 * Runs the timer settings sheet as a navigation stack inside one view controller. setup creates
 * the detail screens once, fills the interval, delay and limit screens from the current project,
 * and puts the settings table at the root. A tap in that table arrives as a notification, and
 * handleNotification picks the screen to push from the table's selected row. Leaving the sheet by
 * either route saves the project, dismisses the sheet and then posts the matching event from the
 * dismissal's callback.
 */
#include "capture/timersettings/CameraTimerPicker.h"

#include "capture/timer/BlackoutPeriodsTable.h"
#include "capture/timersettings/CameraTimerSettings.h"
#include "capture/timersettings/CameraTimerView.h"
#include "capture/timersettings/PhotoLimitView.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationScreens.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/AlertViews.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"

CameraTimerPicker::CameraTimerPicker(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("CameraTimerPicker"));
    setup();
}

// The observer's callback captures this object, so it has to be removed here. The navigation
// controller is a child and is destroyed after this body has run; clearing its delegate keeps it
// from calling back into a picker that is already partly gone.
CameraTimerPicker::~CameraTimerPicker() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (navController_)
        navController_->setDelegate(nullptr);
}

void CameraTimerPicker::setup() {
    setBackgroundColor(Qt::white);
    setTitle(QStringLiteral("Timer Settings"));

    // The detail screens belong to the picker and keep their wheels between pushes.
    snapShotIntervalView_ = new CameraTimerView(this);
    // The mode decides both the title and which project value the wheels write: 0 is the interval,
    // 1 the delay.
    snapShotIntervalView_->setPickingMode(0);
    // A child widget that is not hidden would appear together with the sheet, outside the
    // navigation stack. The same holds for the other screens below.
    snapShotIntervalView_->hide();
    delayedStartIntervalView_ = new CameraTimerView(this);
    delayedStartIntervalView_->setObjectName(QStringLiteral("DelayedStartView"));
    delayedStartIntervalView_->setPickingMode(1);
    // Has to be set before setTime further down: without it a stored delay of 0 would be raised to
    // 0.25 seconds.
    delayedStartIntervalView_->setAllowZeroValue(true);
    delayedStartIntervalView_->hide();
    photoLimitView_ = new PhotoLimitView(this);
    photoLimitView_->hide();
    blackoutsPeriodsTable_ = new BlackoutPeriodsTable(TableView::Style::Grouped, this);
    blackoutsPeriodsTable_->hide();
    cameraTimerSettings_ = new CameraTimerSettings(TableView::Style::Grouped, this);
    cameraTimerSettings_->hide();

    navController_ = new PresentingNavControllerLightStatusBar(cameraTimerSettings_, this);
    navController_->setObjectName(QStringLiteral("timerPickerNavigation"));
    navController_->setDelegate(this);
    navController_->setToolbarHidden(false);
    GlobalFunctions::setStandardPropsForUINavigationBar(navController_->navigationBar(), QColor(33, 39, 48));
    GlobalFunctions::handleStandardPropsForToolBar(navController_->toolbar());
    navController_->setGeometry(rect());
    navController_->show();

    // Without a project the screens keep the values they were built with.
    if (Project* project = Model::sharedModel()->currentProject()) {
        snapShotIntervalView_->setTime(project->snapshotIntervalForTimer());
        delayedStartIntervalView_->setTime(project->delayIntervalForTimer());
        photoLimitView_->setValue(project->timerPhotoLimit());
    }

    cameraTimerSettings_->tableView()->reloadData();
    // Passing the table as the sender limits this to taps in the sheet's own table. The last
    // argument names the observer that the destructor removes.
    NotificationCenter::defaultCenter().addObserver(
        CameraTimerSettings::EVT_ROW_WAS_SELECTED, cameraTimerSettings_,
        [this](const Notification& n) { handleNotification(n); }, this);
    // The blackout table is left out because it builds its own toolbar, with add and edit buttons.
    for (ViewController* screen : QList<ViewController*>{cameraTimerSettings_, photoLimitView_,
                                                         delayedStartIntervalView_, snapShotIntervalView_})
        makeToolbar(screen);
}

NavigationController* CameraTimerPicker::navController() const {
    return navController_;
}

// The detail screens are child widgets of the picker too, but just the navigation controller is
// listed for appearance handling.
QList<ViewController*> CameraTimerPicker::childViewControllersForAppearance() const {
    return {navController_};
}

void CameraTimerPicker::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // The check covers a resize that comes before setup has made the navigation controller.
    if (navController_)
        navController_->setGeometry(rect());
}

// The notification's content is not used; the row comes from the table, which stores it before
// posting. The cases must therefore match the table's row order. Row 5 is handled inside the table
// and does not post.
void CameraTimerPicker::handleNotification(const Notification&) {
    switch (cameraTimerSettings_->selectedRow()) {
    case 0:
        navController_->pushViewController(snapShotIntervalView_, true);
        break;
    case 1:
        navController_->pushViewController(delayedStartIntervalView_, true);
        break;
    case 2:
        navController_->pushViewController(photoLimitView_, true);
        break;
    case 3:
        pushDynamicZoomEditor();
        break;
    case 4:
        navController_->pushViewController(blackoutsPeriodsTable_, true);
        break;
    default:
        break;
    }
}

// Unlike the other detail screens, the editor is not kept in a field: the screen factory is asked
// for it on each push.
void CameraTimerPicker::pushDynamicZoomEditor() {
    ViewController* editor =
        TopLevelView::defaultScreenFactory(TopLevelView::Screen::AVCameraDynamicZoomView)();
    // It borrows the live picture of the camera under this sheet and gives it back when it goes.
    if (auto* borrower = dynamic_cast<DynamicZoomEditorScreen*>(editor))
        borrower->setHandCaptureSessionBackToMainCamera(true);
    navController_->pushViewController(editor, true);
}

// The items are parented to the given screen and share its lifetime, so each screen needs its own
// set. The flexible space pushes the two buttons to opposite ends.
void CameraTimerPicker::makeToolbar(ViewController* viewController) {
    auto* close = BarButtonItem::withSymbol(
        QStringLiteral("xmark"), QStringLiteral("Close Timer Settings"),
        [this] { pickingSessionEndedSaveForLater(); }, viewController);
    close->setObjectName(QStringLiteral("closeTimerSettings"));
    auto* start = new BarButtonItem(
        QStringLiteral("Start Timer"), [this] { pickingSessionComplete(); }, viewController);
    start->setObjectName(QStringLiteral("startTimer"));
    start->setStyle(BarButtonItem::Style::Done);
    viewController->setToolbarItems({close, BarButtonItem::flexibleSpace(viewController), start}, false);
}

// Stores what the screens have already written into the project; no values are collected from the
// wheels here. Without a project it does nothing.
void CameraTimerPicker::saveAllChanges() {
    if (Project* project = Model::sharedModel()->currentProject())
        project->saveDataChanges();
}

void CameraTimerPicker::pickingSessionEndedSaveForLater() {
    saveAllChanges();
    // The sender is only compared by observers, never used: the sheet may be gone by then.
    const void* sender = this;
    dismissViewController(true, [sender] {
        NotificationCenter::defaultCenter().post(EVT_PICKING_COMPLETE_SAVE_FOR_LATER, sender);
    });
}

// Follows the same order as saving for later, so the project is saved before observers hear that
// the timer should start. It differs in dismissing without animation and in the event it posts.
void CameraTimerPicker::pickingSessionComplete() {
    saveAllChanges();
    const void* sender = this;
    dismissViewController(false, [sender] {
        NotificationCenter::defaultCenter().post(EVT_PICKING_COMPLETE_START_TIMER, sender);
    });
}

// Returns true on both paths, so the key counts as handled. With one detail screen pushed the
// stack holds 2 and is popped; with the table alone it holds 1 and the sheet closes.
bool CameraTimerPicker::escapePressed() {
    if (navController_->viewControllers().size() > 1) {
        navController_->popViewController(true);
        return true;
    }
    pickingSessionEndedSaveForLater();
    return true;
}

void CameraTimerPicker::willShowViewController(NavigationController* navigationController,
                                               ViewController* viewController, bool) {
    // Coming back to the table, the project may have been changed by a detail screen, so the rows
    // are drawn again. The toolbar is shown again in case the screen just left had hidden it.
    if (viewController == cameraTimerSettings_) {
        cameraTimerSettings_->tableView()->reloadData();
        navigationController->setToolbarHidden(false);
    }
    GlobalFunctions::setStandardPropsForUINavigationBar(navigationController->navigationBar());
}
