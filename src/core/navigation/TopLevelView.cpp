// The root navigation controller: its screens, pushes, reminders, app-state work, bars and
// screen views. The routing table lives in TopLevelViewRouting.cpp.
#include "core/navigation/TopLevelView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/NavigationScreens.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/AlertViews.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"

#include <QLabel>
#include <QSet>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

// Runs the app's navigation stack: it makes screens through replaceable factories, keeps the
// long-lived ones between visits, pushes them, and dresses the bars for the screen about to show.
// setup() has to come first, as it makes the kept screens, pushes the projects list and starts
// listening for requests. Reminders and new presets first set the model's current project and then
// stack the summary and the camera on the list. What a screen can do is found by casting it to an
// interface, and deferred work holds weak pointers, so a root or screen destroyed meanwhile is
// noticed.
const char* const kLog = "nav";

} // namespace

TopLevelView::TopLevelView(QWidget* parent) : NavigationController(nullptr, parent) {
    setObjectName(QStringLiteral("topLevelView"));
    // Every screen starts with its default maker, so callers of setScreenFactory() replace just
    // the ones they want to differ.
    for (int i = 0; i < SCREEN_COUNT; ++i)
        factories_[size_t(i)] = defaultScreenFactory(Screen(i));
}

// The reminder alert and the migration overlay are created without this object as their parent, so
// they are taken down by hand. The observers go first, so no notification reaches a half-destroyed
// root.
TopLevelView::~TopLevelView() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (reminderAlertView_)
        reminderAlertView_->dismissAlert();
    if (dbMigrationProgressView_)
        dbMigrationProgressView_->dismiss();
}

// After setup() a new factory matters just for screens made later, such as the voice-over
// recorder; the kept ones are not made again.
void TopLevelView::setScreenFactory(Screen screen, ScreenFactory factory) {
    if (setUp_)
        fdWarn(kLog, QStringLiteral("the %1 factory changed after setup; long-lived screens stay")
                         .arg(screenName(screen)));
    factories_[size_t(screen)] = std::move(factory);
}

// Before setup() the neighbours are merely stored, because setup() configures the listeners at its
// end. Later changes configure them again at once.
void TopLevelView::setNeighbours(Neighbours neighbours) {
    neighbours_ = std::move(neighbours);
    if (setUp_)
        configureListeners();
}

void TopLevelView::setNetworkInterfaceSource(std::shared_ptr<const NetworkInterfaceSource> source) {
    networkSource_ = std::move(source);
}

// Casting to void gives the address of the complete object, so a screen has one identity whichever
// base class it is seen through. Observers and posters must agree on this address.
const void* TopLevelView::senderObject(const ViewController* screen) {
    return screen ? dynamic_cast<const void*>(screen) : nullptr;
}

ViewController* TopLevelView::screen(Screen which) const {
    return longLived_[size_t(which)].data();
}

void TopLevelView::logNoMaker(Screen which) {
    fdWarn(kLog, QStringLiteral("no maker for the screen %1").arg(screenName(which)));
}

// Like screen(), but logs when the screen is absent. Use it where a route needs the screen, and
// screen() where absence is acceptable.
ViewController* TopLevelView::kept(Screen which) const {
    ViewController* vc = screen(which);
    if (!vc)
        logNoMaker(which);
    return vc;
}

// The caller takes charge of the result: setup() gives it a parent, while the recorder route
// deletes it when it cannot be used. An empty factory and one returning null are treated alike.
ViewController* TopLevelView::makeScreen(Screen which) {
    const ScreenFactory& factory = factories_[size_t(which)];
    ViewController* made = factory ? factory() : nullptr;
    if (!made) {
        logNoMaker(which);
        return nullptr;
    }
    // Requests and stack checks know a screen by one address; a screen whose ViewController
    // base is not its first base would post under another one.
    if (dynamic_cast<const void*>(made) != static_cast<const void*>(made))
        fdWarn(kLog, QStringLiteral("%1: the ViewController base must come first").arg(screenName(which)));
    return made;
}

// --- setup ---

void TopLevelView::setup() {
    if (setUp_)
        return;
    // Raised before any screen is made, so a nested call to setup() returns at once.
    setUp_ = true;
    if (dbMigrationProgressView_) {
        dbMigrationProgressView_->dismiss();
        dbMigrationProgressView_ = nullptr;
    }

    // Long-lived screens belong to the root, which keeps them between visits.
    const auto keep = [this](Screen which) -> ViewController* {
        ViewController* made = makeScreen(which);
        if (made) {
            // As a child of the root the screen is destroyed with it, and it stays hidden until it
            // is pushed.
            made->setParent(this);
            made->hide();
            longLived_[size_t(which)] = made;
        }
        return made;
    };
    if (ViewController* list = keep(Screen::ProjectsList)) {
        if (auto* prepared = dynamic_cast<PreparedScreen*>(list))
            prepared->setup();
        list->navigationItem()->setBackButtonTitle(QStringLiteral("Home"));
    }
    keep(Screen::PicsViewController);
    keep(Screen::ProjSummary);
    if (ViewController* settings = keep(Screen::SettingsView))
        settings->setTitle(QStringLiteral("Project Settings"));
    keep(Screen::DefaultSettingsView);
    keep(Screen::AVCameraView2);
    keep(Screen::AdjustTargetView);
    keep(Screen::ImagesGalleryView);

    setBackgroundColor(Qt::white);
    // Set before the first push, so that willShowViewController() also dresses the bars for the
    // projects list.
    setDelegate(this);
    if (ViewController* list = projectsList())
        pushViewController(list, false);
    // Comes last, when the screens whose requests are to be answered exist.
    configureListeners();
}

// --- pushes ---

bool TopLevelView::push(ViewController* screen) {
    if (!screen)
        return false;
    // A screen can be in the stack once. A repeated request, such as a second tap during a push,
    // is refused, and the false result lets pushNew() discard its screen.
    if (viewControllers().contains(screen)) {
        fdLog(kLog, QStringLiteral("%1 is already in the stack").arg(screenClassName(screen)));
        return false;
    }
    pushViewController(screen, true);
    return true;
}

// Pushes on a later turn of the main queue. The stack is checked again there, because the screen
// may have been pushed or destroyed in the meantime.
void TopLevelView::push(ViewController* screen, bool withAnimation) {
    if (!screen || viewControllers().contains(screen))
        return;
    QPointer<TopLevelView> self(this);
    QPointer<ViewController> target(screen);
    Dispatch::main([self, target, withAnimation] {
        if (self && target && !self->viewControllers().contains(target.data()))
            self->pushViewController(target.data(), withAnimation);
    });
}

// For screens made for a single visit: one that is not pushed is deleted here, so the caller must
// not use it after a false result. Never pass a kept screen, since it would be destroyed if it
// were already in the stack.
bool TopLevelView::pushNew(ViewController* screen) {
    if (!screen)
        return false;
    if (push(screen))
        return true;
    screen->deleteLater();
    return false;
}

// --- app state ---

void TopLevelView::suspendOperations() {
    // Missing screens cast to null and are skipped. The camera is not in this list; the reminder
    // route suspends it separately.
    for (ViewController* vc : {picsView(), imagesGallery(), summary()})
        if (auto* suspendable = dynamic_cast<SuspendableScreen*>(vc))
            suspendable->suspendOperations();
}

void TopLevelView::applicationDidBecomeActiveActions() {
    ViewController* visible = visibleViewController();
    if (!visible)
        return;
    // Wakes just the screen the user is looking at, and only if it is the camera, the overlay
    // guide, playback or the recorder.
    if (visible != avCamera() && visible != targetAdjView() && visible != picsView() &&
        visible != recordingView())
        return;
    if (auto* suspendable = dynamic_cast<SuspendableScreen*>(visible))
        suspendable->reawakeFromInactiveState();
}

// --- housekeeping screen ---

void TopLevelView::displayDataBaseMigrationProgressScreen() {
    // One overlay at a time; setup() or the destructor dismisses it.
    if (dbMigrationProgressView_)
        return;
    // An overlay with no job: nothing to cancel, and it must outlast the app going inactive.
    auto* overlay = new ProgressView;
    overlay->setProcessIsAllowedToRunInBackground(true);
    overlay->infoTitle()->setText(HOUSEKEEPING_TITLE);
    overlay->details()->setText(HOUSEKEEPING_DETAILS);
    overlay->setBackgroundColor(Qt::black);
    overlay->cancel()->hide();
    // Tries the root's own window, the application's main window and the key window in turn. The
    // last resort cannot be null, since a widget without a parent is its own window.
    QWidget* window = qobject_cast<Window*>(this->window());
    if (!window)
        window = GlobalFunctions::getMainApplicationWindow();
    if (!window)
        window = Window::keyWindow();
    if (!window)
        window = this->window();
    overlay->presentInWindow(window);
    dbMigrationProgressView_ = overlay;
}

// --- reminders ---

void TopLevelView::handleLaunchFromNotification(const ReminderNotification& notification) {
    navigateDirectlyToCameraViewForNotifications(notification);
}

void TopLevelView::handleInAppNotification(const ReminderNotification& notification,
                                           std::function<void()> shown) {
    // The alert carries its reminder, so "Take Photo" opens the project it was shown for. Alerts
    // queue: one that came due with others waits until the one before is answered.
    const QVariantMap info{{REMINDER_ALERT_NOTIFICATION_KEY, QVariant::fromValue(notification)}};
    auto* alert = new UIAlertViewWithDictionary(QStringLiteral("Reminder"), notification.alertBody, info);
    QPointer<TopLevelView> self(this);
    QPointer<UIAlertViewWithDictionary> answered(alert);
    // Clears the member only if it still points to the answered alert. When A and B are both
    // queued the member holds B, and answering A must leave it alone.
    const auto forget = [self, answered] {
        if (self && self->reminderAlertView_ == answered)
            self->reminderAlertView_ = nullptr;
    };
    alert->addAction({QStringLiteral("Ignore"), AlertAction::Style::Cancel, forget, true});
    alert->addAction({QStringLiteral("Take Photo"), AlertAction::Style::Default,
                      [self, info, forget] {
                          forget();
                          if (self)
                              self->navigateDirectlyToCameraViewForNotifications(
                                  info.value(REMINDER_ALERT_NOTIFICATION_KEY).value<ReminderNotification>());
                      },
                      true});
    // Reports when the alert really appears, not when it is queued. Connected before show(), so an
    // alert that appears at once is not missed.
    if (shown)
        connect(alert, &AlertController::appeared, this, [shown] { shown(); });
    reminderAlertView_ = alert;
    alert->show();
}

void TopLevelView::navigateDirectlyToCameraViewForNotifications(const ReminderNotification& notification) {
    const QString projectID =
        notification.userInfo.value(NavigationNames::REMINDER_PROJECT_ID_KEY).toString();
    // This also makes the reminder's project the current one, which the summary and the camera
    // pushed below depend on.
    if (!Model::sharedModel()->setCurrentProjectBasedOnUniqueID(projectID)) {
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("No Project Found"),
            QStringLiteral(
                "No project associated with this reminder could be found. This reminder will now be "
                "deleted from the system"));
        neighbours_.cancelReminder(notification);
        // The camera of whatever project happens to be current would take frames for the wrong one.
        return;
    }
    GlobalFunctions::suspendAllOperations();
    // The camera object is kept and will be pushed again below, so if it is on screen its running
    // work is stopped and its session configured anew for the reminder's project.
    if (ViewController* camera = avCamera(); camera && visibleViewController() == camera) {
        if (auto* suspendable = dynamic_cast<SuspendableScreen*>(camera))
            suspendable->suspendOperations();
        if (auto* cameraScreen = dynamic_cast<CameraScreen*>(camera)) {
            cameraScreen->setConfigurationForNewSession();
            cameraScreen->sizePreviewLayer();
        }
    }
    // Popping to the list first takes the summary and camera out of the stack, so both can be
    // pushed again. The result is list, summary, camera, and going back from the camera leads to
    // the summary. Nothing is animated, as the steps between are not meant to be seen.
    popToRootViewController(false);
    if (ViewController* projectSummary = summary()) {
        pushViewController(projectSummary, false);
        if (ViewController* camera = kept(Screen::AVCameraView2))
            pushViewController(camera, false);
    }
}

// --- voice-over recorder ---

void TopLevelView::showVORecordingView() {
    Project* project = Model::sharedModel()->currentProject();
    // Checked before a recorder is made or the microphone asked for. Having no current project
    // counts as having no frames.
    if (!projectHasFrames(project)) {
        AlertController::Request request;
        request.title = QStringLiteral("No Frames");
        request.message = QStringLiteral("This project currently contains no frames. Please shoot some "
                                         "frames before creating a voice over.");
        request.actions = {AlertAction{QStringLiteral("OK"), AlertAction::Style::Default, {}, true}};
        AlertController::post(request);
        return;
    }
    ViewController* recorder = makeScreen(Screen::RecordingView);
    if (!recorder)
        return;
    auto* startable = dynamic_cast<VoiceOverRecorderScreen*>(recorder);
    if (!startable) {
        fdWarn(kLog, QStringLiteral("RecordingView does not offer startUp"));
        recorder->deleteLater();
        return;
    }
    // An earlier recorder still waiting for its permission was never pushed, so nothing else would
    // delete it. One in the stack is left to the navigation.
    if (recordingView_ && !viewControllers().contains(recordingView_.data()))
        recordingView_->deleteLater();
    recordingView_ = recorder;
    QPointer<TopLevelView> self(this);
    QPointer<ViewController> held(recorder);
    const auto answered = [self, held](bool mayShow) {
        // Ignores a late answer for a recorder that was destroyed or replaced by a newer request.
        if (!self || !held || self->recordingView_ != held)
            return;
        if (!mayShow) {
            self->recordingView_ = nullptr;
            held->deleteLater();
            return;
        }
        // Listens to this recorder alone, and before the push, so its "done" cannot arrive
        // unheard.
        self->observe(NavigationNames::USER_AUDIO_RECORDER_VIEW_DONE, senderObject(held.data()),
                      &TopLevelView::handleNotification);
        self->pushNew(held.data());
    };
    // The permission may be answered on another thread.
    startable->startUp([answered](bool mayShow) {
        // Widgets may be touched only on the main thread, so an answer from another thread is
        // queued to it, while one already there is handled at once.
        if (Dispatch::isMainThread())
            answered(mayShow);
        else
            Dispatch::main([answered, mayShow] { answered(mayShow); });
    });
}

void TopLevelView::recorderDone(const Notification&) {
    // Each recorder gets its own registration in showVORecordingView(), so this one is dropped
    // with the visit.
    NotificationCenter::defaultCenter().removeObserver(this, NavigationNames::USER_AUDIO_RECORDER_VIEW_DONE);
    setNavigationBarHidden(false, false);
    popViewController(true);
    recordingView_ = nullptr;
}

// --- presets ---

void TopLevelView::handleProjectPresetCreatedNotification(const Notification&) {
    PresetProjectCreator* creator = neighbours_.presetCreator;
    if (!creator)
        return;
    // Acts only while the projects list is alone in the stack; in any other place the announcement
    // is ignored, so the user is not pulled away from an open screen.
    const QList<ViewController*> stack = viewControllers();
    if (stack.size() != 1 || stack.first() != projectsList())
        return;
    Project* project = creator->lastCreatedProject();
    if (!project) {
        fdLog(kLog, QStringLiteral("a preset project was announced but none was made"));
        return;
    }
    // The current project is set before the camera gets its options and before any screen is
    // pushed, so both work for the new project.
    Model::sharedModel()->setCurrentProject(project);
    if (auto* camera = dynamic_cast<CameraScreen*>(avCamera()))
        camera->setOptionsForPreset(
            creator->getOptionsDictionaryForInitializingCamera(creator->lastProjectType()));
    QPointer<TopLevelView> self(this);
    Dispatch::after(0.1, [self] {
        if (self)
            self->showCameraForPresetProject();
    });
}

// Runs after a short delay in which the stack may have changed, so each screen is checked again
// before its push. The summary goes first, to lie beneath the camera.
void TopLevelView::showCameraForPresetProject() {
    if (ViewController* projectSummary = summary();
        projectSummary && !viewControllers().contains(projectSummary))
        pushViewController(projectSummary, false);
    if (ViewController* camera = avCamera(); camera && !viewControllers().contains(camera))
        pushViewController(camera, false);
}

void TopLevelView::handleCurrentProjectChangeNotification(const Notification&) {}

// --- bars and screen views ---

QString TopLevelView::screenClassName(const ViewController* screen) {
    if (!screen)
        return {};
    // typeid looks at the object, not the pointer, and so names the real class of the screen.
    // Namespaces are cut off below: "ui::FPSView" has its "::" at 2, and the text from 4 on is
    // "FPSView".
    const char* mangled = typeid(*screen).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // The demangler allocates its result with malloc, so it is released with free, which also
    // accepts the null of a failed call.
    std::free(demangled);
    const int cut = name.lastIndexOf(QStringLiteral("::"));
    return cut >= 0 ? name.mid(cut + 2) : name;
}

// The keys must match the class names as screenClassName() returns them. A class not listed gives
// an empty string, which didShowViewController() takes as "do not track".
QString TopLevelView::screenViewNameForClass(const QString& className) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("AdjustTargetView"), QStringLiteral("Target Overlays")},
        {QStringLiteral("DefaultSettingsView"), QStringLiteral("Default Settings")},
        {QStringLiteral("ImagesGalleryView"), QStringLiteral("Thumbs Gallery")},
        {QStringLiteral("InfoView"), QStringLiteral("Resources & Info")},
        {QStringLiteral("PicsViewController"), QStringLiteral("Pics Playback")},
        {QStringLiteral("ProjSummary"), QStringLiteral("Project Summary")},
        {QStringLiteral("ProjectsList"), QStringLiteral("Projects List")},
        {QStringLiteral("RecordingView"), QStringLiteral("Voiceover View")},
        {QStringLiteral("SettingsView"), QStringLiteral("Settings View")},
        {QStringLiteral("VideoView"), QStringLiteral("Video Archive")},
    };
    return names.value(className);
}

void TopLevelView::willShowViewController(NavigationController*, ViewController* viewController, bool) {
    // Screens over the live picture or frames (the camera and playback families, the guide).
    static const QSet<QString> darkScreens = {
        QStringLiteral("AVCameraView"),     QStringLiteral("AVCameraView2"),
        QStringLiteral("AdjustTargetView"), QStringLiteral("PicsViewController"),
        QStringLiteral("RecordingView"),    QStringLiteral("AVCameraDynamicZoomView"),
    };
    static const QSet<QString> settingsScreens = {
        QStringLiteral("CameraTimerView"),      QStringLiteral("PhotoLimitView"),
        QStringLiteral("BlackoutPeriodsTable"), QStringLiteral("FPSView"),
        QStringLiteral("MovieExportLoops"),     QStringLiteral("ExportQualityView"),
        QStringLiteral("RemindersView"),        QStringLiteral("MovieDateTimeStampView"),
        QStringLiteral("SettingsView"),         QStringLiteral("DefaultSettingsView"),
    };
    static const QSet<QString> toolbarScreens = {
        QStringLiteral("PicsViewController"),
        QStringLiteral("ImagesGalleryView"),
        QStringLiteral("RemindersView"),
        QStringLiteral("ProjSummary"),
        QStringLiteral("VideoView"),
        QStringLiteral("RecordingView"),
        QStringLiteral("BlackoutPeriodsTable"),
    };
    const QString className = screenClassName(viewController);
    // The kept screens and the recorder are also compared by pointer, so one made by a replaced
    // factory stays dark even if its class has another name.
    const bool dark = darkScreens.contains(className) || viewController == avCamera() ||
                      viewController == targetAdjView() || viewController == picsView() ||
                      viewController == recordingView();
    // The dark test comes first and wins over the settings styling. This branch leaves the
    // navigation bar as it is and changes the toolbar and background.
    if (dark) {
        GlobalFunctions::handleStandardPropsForToolBar(toolbar(), Qt::black);
        setBackgroundColor(Qt::black);
        toolbar()->setTranslucent(false);
    } else if (settingsScreens.contains(className)) {
        GlobalFunctions::setStandardPropsForUINavigationBar(navigationBar(),
                                                            GlobalFunctions::standardBarColor());
        GlobalFunctions::handleStandardPropsForToolBar(toolbar(), GlobalFunctions::standardBarColor());
    } else {
        // The summary alone gets the translucent navigation bar.
        if (viewController == summary())
            GlobalFunctions::setStandardPropsForTranslucentUINavigationBar(navigationBar());
        else
            GlobalFunctions::setStandardPropsForUINavigationBar(navigationBar());
        GlobalFunctions::handleStandardPropsForToolBar(toolbar());
        setBackgroundColor(Qt::white);
    }
    if (toolbarScreens.contains(className))
        setToolbarHidden(false, true);
}

void TopLevelView::didShowViewController(NavigationController*, ViewController* viewController, bool) {
    const QString name = screenViewNameForClass(screenClassName(viewController));
    // Showing the same screen twice running is tracked once. An unlisted screen stores an empty
    // name, so summary, camera, summary counts two summary views.
    if (name != lastScreenViewName_) {
        lastScreenViewName_ = name;
        if (!name.isEmpty())
            Tracker::trackScreenView(name);
    }
    updateGeometry();
    update();
}

// --- helpers of the routes ---

Project* TopLevelView::currentProjectFor(const QString& request) const {
    // Callers must stop on null; the request's name is there just for the log.
    Project* project = Model::sharedModel()->currentProject();
    if (!project)
        fdLog(kLog, QStringLiteral("%1 needs a current project; there is none").arg(request));
    return project;
}

// False without a project, so callers need no null check of their own.
bool TopLevelView::projectHasFrames(Project* project) const {
    return project && Model::sharedModel()->getTotalNumberOfSnapshotsForProject(project) >= 1;
}

bool TopLevelView::reachableLocalNetwork(bool* internet) const {
    // Built anew for each question, so no earlier answer is reused. The internet argument may be
    // null; if given, it is filled in whether or not the local network is reachable.
    const NetworkInterfaces network(networkSource_);
    const bool local = network.isLocalNetworkReachable();
    if (internet)
        *internet = network.isInternetReachable();
    return local;
}
