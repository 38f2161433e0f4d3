// The routing of TopLevelView: which sender may ask for what, and what each request does.
#include "core/navigation/TopLevelView.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/NavigationScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/TableViewController.h"

namespace {
const char* const kLog = "nav";
} // namespace

// One table serves both the registrations and the dispatch, so a request is only ever answered
// for the sender registered for it.
const QList<TopLevelView::Route>& TopLevelView::routes() {
    using N = NavigationNames;
    using S = Screen;
    // Several names appear under two senders, for example EVT_SHOW_FPS_VIEW for SettingsView and
    // for DefaultSettingsView, so a row is identified by name and sender together, never by name
    // alone. Give a new pair one row: dispatch stops at the first match.
    static const QList<Route> table = {
        {S::ProjSummary, N::EDIT_SETTINGS, &TopLevelView::editSettings},
        {S::ProjSummary, N::VIEW_PICS, &TopLevelView::viewPics},
        {S::ProjSummary, N::SHOW_VIDEOS, &TopLevelView::showVideos},
        {S::ProjSummary, N::EVT_SHOW_VO_RECORDING_VIEW, &TopLevelView::showAudioRecordingView},
        {S::ProjSummary, N::SHOW_IMAGES_GALLERY, &TopLevelView::showImagesGallery},
        {S::ProjSummary, N::TAKE_PIC_WITH_AV_CAMERA, &TopLevelView::takePicWithAVCamera},

        {S::ProjectsList, N::SHOW_PROFILE_DETAILS, &TopLevelView::showProfileDetails},
        {S::ProjectsList, N::SHOW_QUELP_INFO, &TopLevelView::showQuelpInfo},
        {S::ProjectsList, N::SNAP_PHOTOS_NOW, &TopLevelView::snapPhotosNow},
        {S::ProjectsList, N::ADJUST_SETTINGS_NOW, &TopLevelView::adjustSettingsNow},

        {S::SettingsView, N::EVT_SHOW_TARGET_ADJ_VIEW, &TopLevelView::showTargetAdjView},
        {S::SettingsView, N::EVT_SHOW_REMINDERS_VIEW, &TopLevelView::showRemindersView},
        {S::SettingsView, N::EVT_SHOW_DEFAULT_SETTINGS_VIEW, &TopLevelView::showDefaultSettings},
        {S::SettingsView, N::EVT_SHOW_FPS_VIEW, &TopLevelView::showFPSView},
        {S::SettingsView, N::EVT_SHOW_VIDEO_LOOPS_VIEW, &TopLevelView::showVideoLoopsView},
        {S::SettingsView, N::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW, &TopLevelView::showVideoExportQualityView},
        {S::SettingsView, N::EVT_SHOW_ARCHIVED_VIDEOS, &TopLevelView::showVideos},
        {S::SettingsView, N::EVT_SHOW_TIMER_INTERVAL_PICKER, &TopLevelView::showTimerIntervalPicker},
        {S::SettingsView, N::EVT_SHOW_TIMER_DELAY_PICKER, &TopLevelView::showTimerDelayPicker},
        {S::SettingsView, N::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER, &TopLevelView::showTimerPhotoLimitPicker},
        {S::SettingsView, N::EVT_SHOW_BLACKOUTPERIOD_TABLE, &TopLevelView::showBlackoutPeriodTable},
        {S::SettingsView, N::EVT_SHOW_WIFI_TRANSFER_VIEW, &TopLevelView::showWiFiTransferView},
        {S::SettingsView, N::EVT_SHOW_VO_RECORDING_VIEW, &TopLevelView::showAudioRecordingView},

        {S::ImagesGalleryView, N::SHOW_FULL_SCREEN_IMAGE, &TopLevelView::showFullScreenImage},

        {S::DefaultSettingsView, N::EVT_SHOW_TARGET_ADJ_VIEW, &TopLevelView::showTargetAdjView},
        {S::DefaultSettingsView, N::EVT_SHOW_FPS_VIEW, &TopLevelView::showFPSView},
        {S::DefaultSettingsView, N::EVT_SHOW_VIDEO_LOOPS_VIEW, &TopLevelView::showVideoLoopsView},
        {S::DefaultSettingsView, N::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW,
         &TopLevelView::showVideoExportQualityView},
        {S::DefaultSettingsView, N::EVT_SHOW_TIMER_INTERVAL_PICKER, &TopLevelView::showTimerIntervalPicker},
        {S::DefaultSettingsView, N::EVT_SHOW_TIMER_DELAY_PICKER, &TopLevelView::showTimerDelayPicker},
        {S::DefaultSettingsView, N::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER,
         &TopLevelView::showTimerPhotoLimitPicker},
        {S::DefaultSettingsView, N::EVT_SHOW_BLACKOUTPERIOD_TABLE, &TopLevelView::showBlackoutPeriodTable},
    };
    return table;
}

// Call this once the sending screens exist: a route whose sender is still null is skipped and
// stays unanswered until the next call. The recorder's done notification is not among the names
// removed here, so a repeated call leaves its registration alone.
void TopLevelView::configureListeners() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Registering again (new neighbours) replaces what was there, so nothing is answered twice.
    for (const Route& route : routes())
        center.removeObserver(this, route.name);
    // These two names are not in the route table, so the loop above does not cover them.
    center.removeObserver(this, Model::EVT_CURRENT_PROJECT_CHANGED);
    center.removeObserver(this, NavigationNames::PRESET_NEW_PROJECT_EVENT);

    for (const Route& r : routes()) {
        // What is registered is the common handler, not the route's own action; handleNotification
        // looks the action up again by name and sender when the request arrives.
        if (ViewController* sender = screen(r.sender))
            observe(r.name, senderObject(sender), &TopLevelView::handleNotification);
    }
    observe(Model::EVT_CURRENT_PROJECT_CHANGED, Model::sharedModel(),
            &TopLevelView::handleCurrentProjectChangeNotification);
    // The cast to const void* gives the address of the complete object, which can differ from the
    // creator pointer under multiple inheritance. Senders are compared by address, so both sides
    // must use that form.
    if (PresetProjectCreator* creator = neighbours_.presetCreator)
        observe(NavigationNames::PRESET_NEW_PROJECT_EVENT, dynamic_cast<const void*>(creator),
                &TopLevelView::handleProjectPresetCreatedNotification);
}

// Wraps the member function in a lambda and registers it with this root as the observer, which is
// what lets configureListeners remove it by name. The QPointer turns a call that arrives after the
// root is destroyed into a no-op.
void TopLevelView::observe(const QString& name, const void* sender, Action action) {
    QPointer<TopLevelView> self(this);
    // Screens post on the main thread; anything else is moved there before it touches the stack.
    NotificationCenter::defaultCenter().addObserver(
        name, sender,
        [self, action](const Notification& n) {
            if (Dispatch::isMainThread()) {
                if (self)
                    (self->*action)(n);
                return;
            }
            // The notification is captured by value because the reference ends when the poster
            // returns, before the queued block runs. The root may be gone by then, so self is
            // tested inside the block, on the main thread.
            Dispatch::main([self, action, n] {
                if (self)
                    (self->*action)(n);
            });
        },
        this);
}

void TopLevelView::handleNotification(const Notification& notification) {
    // The recorder is kept in recordingView_ and has no row in the table, so it is matched here
    // first. A done message from another object, such as an earlier recorder, is dropped by the
    // return below.
    if (notification.name == NavigationNames::USER_AUDIO_RECORDER_VIEW_DONE) {
        if (recordingView_ && notification.object == senderObject(recordingView_.data()))
            recorderDone(notification);
        return;
    }
    // A row with the right name but another sender does not end the search. EVT_SHOW_FPS_VIEW from
    // DefaultSettingsView first meets the SettingsView row, fails the sender test there and goes
    // on to its own row.
    for (const Route& route : routes()) {
        if (route.name != notification.name)
            continue;
        ViewController* sender = screen(route.sender);
        if (sender && notification.object == senderObject(sender)) {
            (this->*route.action)(notification);
            return;
        }
    }
}

// --- helpers ---

void TopLevelView::pushPlayback(int frame, bool autoplay) {
    // The playback screen is reused, so frame and autoplay are set on each request, before the
    // push. They are set even if the screen is already in the stack and push then does nothing.
    ViewController* playback = kept(Screen::PicsViewController);
    if (!playback)
        return;
    if (auto* pics = dynamic_cast<PlaybackScreen*>(playback)) {
        pics->setCurrentImage(frame);
        pics->setAutoplay(autoplay);
    }
    push(playback);
}

// Shared by the playback and gallery requests. The summary raises the alert itself; if there is no
// summary of that type, nothing is shown.
void TopLevelView::noFramesFromSummary() {
    if (auto* projectSummary = dynamic_cast<ProjectSummaryScreen*>(summary()))
        projectSummary->createNoImagesAlert();
}

bool TopLevelView::makeNewProjectCurrent(const QString& request) {
    // A missing list and a list without a new project end the same way: logged, false returned,
    // and the current project and the summary's title untouched. Callers must stop on false before
    // changing the stack.
    auto* list = dynamic_cast<ProjectsListScreen*>(projectsList());
    Project* project = list ? list->nwProjectReference() : nullptr;
    if (!project) {
        fdLog(kLog, QStringLiteral("%1 without a new project ignored").arg(request));
        return false;
    }
    Model::sharedModel()->setCurrentProject(project);
    if (ViewController* projectSummary = summary())
        projectSummary->setTitle(project->name());
    return true;
}

// --- settings requests ---

void TopLevelView::showTargetAdjView(const Notification&) {
    if (ViewController* guide = kept(Screen::AdjustTargetView))
        push(guide);
}

void TopLevelView::showRemindersView(const Notification&) {
    if (ViewController* reminders = makeScreen(Screen::RemindersView)) {
        reminders->setTitle(QStringLiteral("Reminders"));
        pushNew(reminders);
    }
}

void TopLevelView::showDefaultSettings(const Notification&) {
    ViewController* defaults = kept(Screen::DefaultSettingsView);
    if (!defaults)
        return;
    defaults->setTitle(QStringLiteral("Default New Project Settings"));
    push(defaults);
}

void TopLevelView::showFPSView(const Notification&) {
    // The result of makeScreen is handed on unchecked here and in the similar requests below, so
    // pushNew has to accept nullptr.
    pushNew(makeScreen(Screen::FPSView));
}

void TopLevelView::showVideoLoopsView(const Notification&) {
    ViewController* loops = makeScreen(Screen::MovieExportLoops);
    // Preparation comes before the push. With no maker, loops is null, the cast yields null too,
    // and setup is skipped.
    if (auto* prepared = dynamic_cast<PreparedScreen*>(loops))
        prepared->setup();
    pushNew(loops);
}

void TopLevelView::showVideoExportQualityView(const Notification&) {
    pushNew(makeScreen(Screen::ExportQualityView));
}

void TopLevelView::showTimerIntervalPicker(const Notification&) {
    ViewController* picker = makeScreen(Screen::CameraTimerView);
    if (!picker)
        return;
    // The mode is set before the push but the time after it. Mode 0 is the interval and mode 1, in
    // showTimerDelayPicker, the delay; both use the same screen class.
    auto* timer = dynamic_cast<TimerIntervalScreen*>(picker);
    if (timer)
        timer->setPickingMode(0);
    // pushNew must stay on the left of the &&: a picker of another type is still pushed and merely
    // gets no time.
    if (pushNew(picker) && timer) {
        Project* project = Model::sharedModel()->currentProject();
        timer->setTime(project ? project->snapshotIntervalForTimer() : 0.0);
    }
}

void TopLevelView::showTimerDelayPicker(const Notification&) {
    ViewController* picker = makeScreen(Screen::CameraTimerView);
    if (!picker)
        return;
    if (auto* timer = dynamic_cast<TimerIntervalScreen*>(picker)) {
        Project* project = Model::sharedModel()->currentProject();
        // Zero is allowed before the time is set, because a delay of 0.0 is what setTime receives
        // when there is no current project.
        timer->setAllowZeroValue(true);
        timer->setPickingMode(1);
        timer->setTime(project ? project->delayIntervalForTimer() : 0.0);
    }
    pushNew(picker);
}

void TopLevelView::showTimerPhotoLimitPicker(const Notification&) {
    ViewController* picker = makeScreen(Screen::PhotoLimitView);
    if (!picker)
        return;
    auto* limit = dynamic_cast<PhotoLimitScreen*>(picker);
    // Same order as the interval picker: push first, then fill in the value, with 0 standing in
    // when there is no current project.
    if (pushNew(picker) && limit) {
        Project* project = Model::sharedModel()->currentProject();
        limit->setValue(project ? project->timerPhotoLimit() : 0);
    }
}

void TopLevelView::showBlackoutPeriodTable(const Notification&) {
    pushNew(makeScreen(Screen::BlackoutPeriodsTable));
}

void TopLevelView::showWiFiTransferView(const Notification&) {
    // The flag matters only when no local network is found; it then picks between the two
    // messages.
    bool internet = false;
    if (reachableLocalNetwork(&internet)) {
        pushNew(makeScreen(Screen::WiFiTransferView));
        return;
    }
    // No full stop at the end, because the longer message embeds this sentence through %1 and adds
    // its own.
    const QString need = QStringLiteral("This computer must be connected to a local network in order for "
                                        "FrameDesk WiFi Assistant to function");
    const QString message =
        internet ? QStringLiteral("Although this computer currently has Internet access, it does not "
                                  "appear to be connected to a local network. %1.")
                       .arg(need)
                 : need;
    GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("No WiFi Detected"), message);
}

void TopLevelView::showAudioRecordingView(const Notification&) {
    showVORecordingView();
}

// --- summary requests ---

void TopLevelView::viewPics(const Notification&) {
    if (!projectHasFrames(Model::sharedModel()->currentProject())) {
        noFramesFromSummary();
        return;
    }
    // Starts at frame 0 and plays, whereas showFullScreenImage opens a chosen frame and stays
    // still.
    pushPlayback(0, true);
}

void TopLevelView::editSettings(const Notification&) {
    if (ViewController* settings = kept(Screen::SettingsView))
        push(settings);
}

void TopLevelView::takePicWithAVCamera(const Notification&) {
    ViewController* camera = kept(Screen::AVCameraView2);
    if (!camera)
        return;
    // Unlike playback and the gallery, the camera needs a current project but no frames, so an
    // empty project can take its first picture.
    if (currentProjectFor(QStringLiteral("the camera")))
        push(camera);
}

void TopLevelView::showImagesGallery(const Notification&) {
    if (!projectHasFrames(Model::sharedModel()->currentProject())) {
        noFramesFromSummary();
        return;
    }
    if (ViewController* gallery = kept(Screen::ImagesGalleryView))
        push(gallery);
}

// The summary's movies and the settings' archived movies are the same screen.
void TopLevelView::showVideos(const Notification&) {
    pushNew(makeScreen(Screen::VideoView));
}

// --- projects list requests ---

void TopLevelView::showQuelpInfo(const Notification&) {
    pushNew(makeScreen(Screen::InfoView));
}

void TopLevelView::showProfileDetails(const Notification&) {
    auto* list = dynamic_cast<TableViewController*>(projectsList());
    // The selected row is used directly as an index into the model's projects, so the table must
    // list them in the same order. With 3 projects, rows 0 to 2 pass and row 3 is refused; -1
    // stands for a list that is not a table screen.
    const int row = list ? list->tableView()->indexPathForSelectedRow().row : -1;
    const QList<Project*>& projects = Model::sharedModel()->projects();
    // The list may have shrunk under the selection (a deletion finishing on the main queue).
    if (row < 0 || row >= projects.size()) {
        fdLog(kLog, QStringLiteral("showProfileDetails for row %1 of %2 projects ignored")
                        .arg(row)
                        .arg(projects.size()));
        return;
    }
    // Made current before the push, so the summary comes up with the chosen project already in
    // place.
    Model::sharedModel()->setCurrentProject(projects.at(row));
    if (ViewController* projectSummary = summary())
        push(projectSummary);
}

void TopLevelView::snapPhotosNow(const Notification& notification) {
    if (!makeNewProjectCurrent(notification.name))
        return;
    // Both pushes use the two-argument overload, which waits for the next turn of the main queue.
    // Using the immediate push for the camera would put it in the stack before the summary; this
    // order leaves the summary beneath it, to return to.
    push(summary(), false);
    if (ViewController* camera = kept(Screen::AVCameraView2))
        push(camera, true);
}

void TopLevelView::adjustSettingsNow(const Notification& notification) {
    if (!makeNewProjectCurrent(notification.name))
        return;
    // The new stack is built whole and set in one animated change rather than by two pushes. From
    // a stack of just the projects list it becomes list, summary, settings; a screen already
    // present keeps its place, and a missing one is left out.
    QList<ViewController*> stack = viewControllers();
    for (ViewController* next : {summary(), projectSettings()})
        if (next && !stack.contains(next))
            stack.append(next);
    setViewControllers(stack, true);
}

// --- gallery requests ---

void TopLevelView::showFullScreenImage(const Notification& notification) {
    // If the notification carries no image number, toInt gives 0 and playback opens at frame 0.
    pushPlayback(notification.userInfo.value(NavigationNames::IMAGE_NUMBER_KEY).toInt(), false);
}
