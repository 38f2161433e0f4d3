#include "app/AppWiring.h"

#include "capture/camera/AVCameraDynamicZoomView.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/AVCameraVoiceControlHelper.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/guides/AdjustTargetView.h"
#include "capture/timer/BlackoutPeriodsTable.h"
#include "capture/timersettings/CameraTimerView.h"
#include "capture/timersettings/PhotoLimitView.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/HandoffFolder.h"
#include "platform/services/MusicLibrary.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "projects/gallery/ImagesGalleryView.h"
#include "projects/import/PhotoImportOptionsAndProgressHandler.h"
#include "projects/list/ProjectsList.h"
#include "projects/list/SocialUtil.h"
#include "projects/playback/PicsViewController.h"
#include "projects/playback/PlaybackAudio.h"
#include "projects/presets/PresetsChoices.h"
#include "projects/presets/ProjPresetCreator.h"
#include "projects/summary/ProjSummary.h"
#include "render/audio/AudioManager.h"
#include "render/engine/ALAssetsLibraryHandler.h"
#include "render/engine/ExportManager.h"
#include "render/engine/RenderAudioMix.h"
#include "render/export/PhotoExportManager.h"
#include "render/movies/VideoView.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieDateTimeStampView.h"
#include "render/settings/MovieExportLoops.h"
#include "render/settings/MovieExportSettings.h"
#include "render/voiceover/RecordingView.h"
#include "settings/engine/RemindersManager.h"
#include "settings/feedback/FeedbackManager.h"
#include "settings/info/InfoView.h"
#include "settings/project/DefaultSettingsView.h"
#include "settings/project/SettingsView.h"
#include "settings/reminders/RemindersView.h"
#include "sharing/share/DesktopShareTargetPicker.h"
#include "sharing/share/LocalShareServices.h"
#include "sharing/share/SUTikTokShare.h"
#include "sharing/share/SharingMediator.h"
#include "sharing/share/SocialShareServices.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/WiFiTransferView.h"

namespace {

using NavScreen = TopLevelView::Screen;

// Parts not built yet. Their hooks stay empty on purpose and the code that calls them answers as
// it must without them ("... is not available yet.", a song that is not found, no reminder to
// cancel). Building one means wiring it below and taking it off this list.
const QStringList kNotBuiltYet = {};

// Screens not built yet: requests for them are logged and change nothing.
const QList<NavScreen> kScreensNotBuiltYet = {};

// Every hook struct is a row of std::function members; a new member changes the struct's size and
// stops the build here until it is wired and checked below.
constexpr size_t kHookSize = sizeof(std::function<void()>);
static_assert(sizeof(GlobalFunctions::Hooks) == 8 * kHookSize,
              "a new GlobalFunctions hook: wire and check it here");
static_assert(sizeof(FrameDesk1AppDelegate::Hooks) == 4 * kHookSize,
              "a new app delegate hook: wire and check it here");
static_assert(sizeof(Project::ServiceHooks) == 1 * kHookSize, "a new Project hook: wire and check it here");
static_assert(sizeof(PersistentWifiCoordinator::Hooks) == 2 * kHookSize,
              "a new Wi-Fi coordinator hook: wire and check it here");

} // namespace

// --- The areas ---

void AppWiring::wireAreas() {
    wireAlerts();
    wireScreens();
    wireFrameScreenServices();
    wireModel();
    wireMusicLibrary();
    wireRender();
    wireLivePhotoCapture();
    wireReminders();
    wireFeedback();
    wireAnalytics();
    wireHandoffs();
    wireSharing();
    wireVoiceCommands();
    wirePresets();
}

void AppWiring::wireAlerts() {
    AlertController::presentUserAlerts();
}

void AppWiring::wireScreens() {
    // The table screens (projects list, both settings screens, reminders, blackout periods) are
    // made with the grouped style.
    TopLevelView::registerScreen(NavScreen::ProjectsList,
                                 [] { return new ProjectsList(TableView::Style::Grouped); });
    TopLevelView::registerScreen(NavScreen::ProjSummary,
                                 [] { return AbstractPrevGenerationAndExport::make<ProjSummary>(); });
    TopLevelView::registerScreen(NavScreen::PicsViewController,
                                 [] { return AbstractPrevGenerationAndExport::make<PicsViewController>(); });
    TopLevelView::registerScreen(NavScreen::ImagesGalleryView,
                                 [] { return AbstractPrevGenerationAndExport::make<ImagesGalleryView>(); });
    TopLevelView::registerScreen(NavScreen::AVCameraView2,
                                 [] { return AbstractPrevGenerationAndExport::make<AVCameraView2>(); });
    TopLevelView::registerScreen(NavScreen::AdjustTargetView,
                                 [] { return AbstractPrevGenerationAndExport::make<AdjustTargetView>(); });
    TopLevelView::registerScreen(NavScreen::VideoView,
                                 [] { return AbstractPrevGenerationAndExport::make<VideoView>(); });
    TopLevelView::registerScreen(NavScreen::SettingsView,
                                 [] { return new SettingsView(TableView::Style::Grouped); });
    TopLevelView::registerScreen(NavScreen::DefaultSettingsView,
                                 [] { return new DefaultSettingsView(TableView::Style::Grouped); });
    TopLevelView::registerScreen(NavScreen::BlackoutPeriodsTable,
                                 [] { return new BlackoutPeriodsTable(TableView::Style::Grouped); });
    TopLevelView::registerScreen(NavScreen::CameraTimerView, [] { return new CameraTimerView(); });
    TopLevelView::registerScreen(NavScreen::PhotoLimitView, [] { return new PhotoLimitView(); });
    TopLevelView::registerScreen(NavScreen::RemindersView,
                                 [] { return new RemindersView(TableView::Style::Grouped); });
    TopLevelView::registerScreen(NavScreen::WiFiTransferView, [] { return new WiFiTransferView(); });
    TopLevelView::registerScreen(NavScreen::FPSView, [] { return new FPSView(); });
    TopLevelView::registerScreen(NavScreen::MovieExportLoops, [] { return new MovieExportLoops(); });
    TopLevelView::registerScreen(NavScreen::ExportQualityView, [] { return new ExportQualityView(); });
    TopLevelView::registerScreen(NavScreen::InfoView, [] { return new InfoView(); });
    TopLevelView::registerScreen(NavScreen::RecordingView,
                                 [] { return AbstractPrevGenerationAndExport::make<RecordingView>(); });
    TopLevelView::registerScreen(NavScreen::AVCameraDynamicZoomView, [] {
        return AbstractPrevGenerationAndExport::make<AVCameraDynamicZoomView>();
    });
    TopLevelView::registerScreen(NavScreen::MovieDateTimeStampView,
                                 [] { return new MovieDateTimeStampView(); });
    for (NavScreen screen : kScreensNotBuiltYet)
        TopLevelView::registerScreenNotAvailable(screen);
}

void AppWiring::wireFrameScreenServices() {
    // "Save to a folder" of the frame screens runs the folder export.
    FrameScreenServices::FolderExport folder;
    folder.manager = PhotoExportManager::shared();
    folder.chooseExternalTargetExportDirectoryAndBeginExport =
        [](ViewController* viewController, const QList<Snapshot*>& snapshots, const QList<int>& numbers,
           std::function<void()> began, std::function<void()> complete) {
            PhotoExportManager::shared()->chooseExternalTargetExportDirectoryAndBeginExportWithViewController(
                viewController, snapshots, numbers, std::move(began), std::move(complete));
        };
    folder.setCancelExport = [](bool cancel) { PhotoExportManager::shared()->setCancelExport(cancel); };
    FrameScreenServices::setFolderExport(std::move(folder));

    // "Save to iOS Photos" and the camera's Photos auto-save write into the photo library; its
    // album errors come from the album helper's shared library.
    FrameScreenServices::PhotosExport photos;
    photos.engine = ExportManager::sharedExportManager();
    photos.exportAllImages = [] { ExportManager::sharedExportManager()->exportAllImages(); };
    photos.exportImage = [](Snapshot* snapshot, int type, const QVariantMap& info) {
        ExportManager::sharedExportManager()->exportImage(snapshot, type, info);
    };
    photos.exportSelectedImages = [](const QList<Snapshot*>& snapshots) {
        ExportManager::sharedExportManager()->exportSelectedImages(snapshots);
    };
    FrameScreenServices::setPhotosExport(std::move(photos));
    // The render settings sheet shown before each render.
    FrameScreenServices::setMakeMovieExportSettings([] { return new MovieExportSettings(); });
    FrameScreenServices::setPhotosLibrary(ALAssetsLibraryHandler::getSharedLibrary());
    // Every way in to an import (frame screens, the projects list) starts one driver for it; the
    // driver keeps itself until its import has ended.
    FrameScreenServices::setImportPhotos([](ViewController* viewController, int source) {
        (new PhotoImportOptionsAndProgressHandler(viewController))->importPhotosFromCameraRoll(source);
    });
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
    GlobalFunctions::setHooks(hooks);
}

void AppWiring::wireModel() {
    // A new default-settings project takes its camera and shooting resolution from the capture engine.
    Model::Hooks hooks = Model::sharedModel()->hooks();
    hooks.selectCaptureCamera = [](bool front) {
        CaptureSessionManager::sharedCaptureSession()->setUsesFrontCamera(front, {});
    };
    hooks.defaultShootingResolution = [] {
        return CaptureSessionManager::sharedCaptureSession()
            ->captureDevices()
            ->resolutionHandler()
            ->getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera();
    };
    // A deleted project's reminders go with it (the hook runs on the deleting worker).
    hooks.deleteRemindersForProject = [](const QString& uniqueID) {
        RemindersManager::deleteAllLocalNotificationsForProject(uniqueID);
    };
    Model::sharedModel()->setHooks(hooks);
}

void AppWiring::wireMusicLibrary() {
    // A project's library song is looked up in the user's Music folder.
    Project::setServiceHooks({[](qint64 persistentID) -> std::optional<Project::MusicLibraryItem> {
        const std::optional<MusicLibrary::Song> song =
            MusicLibrary::shared().songWithPersistentID(quint64(persistentID));
        if (!song)
            return std::nullopt;
        return Project::MusicLibraryItem{song->assetURL, song->playbackDuration, song->hasProtectedAsset};
    }});
}

namespace {

// The flip-book's sound is the soundtrack manager's.
class SoundtrackPlayback : public PlaybackAudio {
  public:
    void setAudioForCurrentProject() override {
        AudioManager::sharedAudioManager()->setAudioForCurrentProject();
    }
    void play(double fromSeconds) override { AudioManager::sharedAudioManager()->play(fromSeconds); }
    void scrubToAudio(double seconds) override { AudioManager::sharedAudioManager()->scrubToAudio(seconds); }
    void pause() override { AudioManager::sharedAudioManager()->pause(); }
    void stopAndEndAudioPlayback() override { AudioManager::sharedAudioManager()->stopAndEndAudioPlayback(); }
    void rewindAndResetAudioPlayback() override {
        AudioManager::sharedAudioManager()->rewindAndResetAudioPlayback();
    }
};

} // namespace

void AppWiring::wireRender() {
    PlaybackAudio::setShared(std::make_shared<SoundtrackPlayback>());

    // Movies carry the project's soundtrack and voice-over mixed over the silent track.
    ExportManager* render = ExportManager::sharedExportManager();
    ExportManager::Hooks hooks = render->hooks();
    hooks.makeAudioReader = [](const RenderAudioRequest& request) {
        return RenderAudioMix::prepareAudioForMovieRender(request);
    };
    render->setHooks(hooks);
}

void AppWiring::wireReminders() {
    FrameDesk1AppDelegate::Hooks hooks = FrameDesk1AppDelegate::hooks();
    hooks.recordUserHasBeenShownNotificaitonsPermissionsPrompt = [] {
        RemindersManager::recordUserHasBeenShownNotificaitonsPermissionsPrompt();
    };
    FrameDesk1AppDelegate::setHooks(hooks);
}

void AppWiring::wireFeedback() {
    // Each activation is a review-worthy action; the frame screens ask for the review card.
    FrameDesk1AppDelegate::Hooks hooks = FrameDesk1AppDelegate::hooks();
    hooks.iterateReviewWorthyActionCount = [] {
        FeedbackManager::shared()->iterateReviewWorthyActionCount();
    };
    FrameDesk1AppDelegate::setHooks(hooks);
    FrameScreenServices::setTryPromptForAppStoreReview(
        [] { FeedbackManager::shared()->tryPromptForAppStoreReview(); });
}

void AppWiring::wireLivePhotoCapture() {
    // The companion's remote shutter reaches the camera the root navigation shows.
    PersistentWifiCoordinator::setHooks(
        {[]() -> ViewController* {
             NavigationController* root = GlobalFunctions::getTopLevelView();
             return root ? dynamic_cast<AVCameraView*>(root->visibleViewController()) : nullptr;
         },
         [](ViewController* camera, int type) {
             if (auto* view = dynamic_cast<AVCameraView*>(camera))
                 view->snapPhoto(type);
         }});
}

void AppWiring::wireAnalytics() {
    Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>());
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    hooks.trackEvent = [](int category, const QString& action, const QVariantMap& options) {
        Tracker::trackEventWithCategory(category, action, options);
    };
    // The "not supported at this resolution" alert lists what each camera offers.
    hooks.savedAvailableResesForSpecialCaptureFormats = [] {
        return CaptureSessionManager::sharedCaptureSession()
            ->captureDevices()
            ->resolutionHandler()
            ->savedAvailableResesForSpecialCaptureFormats()
            .value_or(QVariantMap());
    };
    GlobalFunctions::setHooks(hooks);
}

void AppWiring::wireHandoffs() {
    // What the last run handed to other programs has been read by now.
    HandoffFolder::emptyAtStartup();
    // Every link of the app opens through the one launcher.
    FrameScreenServices::setOpenURL([](const QUrl& url) {
        if (!AppLauncher::shared()->openURL(url))
            fdWarn("app", QStringLiteral("No program opened %1").arg(url.toString()));
    });
    // An app's own address (the Facebook app's page) counts as opened only when a program is
    // registered for it, so the web page can follow; web pages go to the browser.
    SocialUtil::setOpener([](const QUrl& url) {
        const std::shared_ptr<AppLauncher> launcher = AppLauncher::shared();
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && !launcher->canOpenURL(url))
            return false;
        return launcher->openURL(url);
    });
}

void AppWiring::wireSharing() {
    // Photos, e-mail and other apps.
    LocalShareServices::registerWithDispatcher();
    // X, Facebook, Instagram and TikTok: the movie share sheet and the frame shares alike.
    SocialShareServices::registerWithDispatcher();
    // Addresses and activities that open the app are offered to TikTok's return.
    FrameDesk1AppDelegate::Hooks delegateHooks = FrameDesk1AppDelegate::hooks();
    delegateHooks.openURL = [](const QUrl& url) { return SUTikTokShare::canHandle(url); };
    delegateHooks.continueUserActivity = [](const UserActivity& activity) {
        return SUTikTokShare::handleOpen(activity);
    };
    FrameDesk1AppDelegate::setHooks(delegateHooks);
    ShareTargetPicker::setShared(std::make_shared<DesktopShareTargetPicker>());
    // The frame screens' shares go through the mediator.
    SharingMediator* mediator = SharingMediator::shareSharingMediator();
    FrameScreenServices::Sharing sharing;
    sharing.mediator = mediator;
    sharing.currentSharingOperation = [mediator] { return int(mediator->currentSharingOperation()); };
    sharing.shareVideoToInstagram = [mediator](const QString& path, const QVariantMap& options) {
        mediator->shareVideoToInstagram(path, options);
    };
    sharing.shareVideoToTikTok = [mediator](const QString& path, const QVariantMap& options) {
        mediator->shareVideoToTikTok(path, options);
    };
    sharing.emailVideo = [mediator](const QString& path, const QVariantMap& options) {
        mediator->emailVideo(path, options);
    };
    sharing.saveVideoToiOSLibrary = [mediator](const QString& path, const QString& album) {
        mediator->saveVideoToiOSLibraryforVideoAtPath(path, album);
    };
    sharing.shareVideoToThirdPartyApps = [mediator](const QVariantMap& options) {
        mediator->shareVideoToThirdPartyApps(options);
    };
    sharing.shareImageToTwitter = [mediator](const QImage& image, const QVariantMap& options) {
        mediator->shareImageToTwitter(image, options);
    };
    sharing.shareImageToFacebook = [mediator](const QImage& image, const QVariantMap& options) {
        mediator->shareImageToFacebook(image, options);
    };
    sharing.emailImage = [mediator](const QImage& image, const QVariantMap& options) {
        mediator->emailImage(image, options);
    };
    sharing.shareImageToInstagram = [mediator](const QImage& image, const QVariantMap& options) {
        mediator->shareImageToInstagram(image, options);
    };
    sharing.shareImageToThirdPartyApps = [mediator](const QVariantMap& options) {
        mediator->shareImageToThirdPartyApps(options);
    };
    FrameScreenServices::setSharing(std::move(sharing));
}

void AppWiring::wirePresets() {
    // "Choose Preset Project" of the projects list opens the chooser; the root hears the creator.
    ProjectsList::setNeighbours({[]() -> ViewController* { return new PresetsChoices(); }});
}

// --- The running app ---

void AppWiring::fillRootHooks(GlobalFunctions::Hooks& hooks, std::function<NavigationController*()> root) {
    hooks.topLevelView = root;
    hooks.suspendOperations = [root] {
        if (auto* top = dynamic_cast<TopLevelView*>(root()))
            top->suspendOperations();
    };
    hooks.applicationDidBecomeActiveActions = [root] {
        if (auto* top = dynamic_cast<TopLevelView*>(root()))
            top->applicationDidBecomeActiveActions();
    };
    // A timed shoot, or its delayed start, keeps the screen awake when the app is back.
    hooks.cameraIsRunningTimedShoot = [root] {
        auto* top = dynamic_cast<TopLevelView*>(root());
        const auto* camera = top ? dynamic_cast<const CameraScreen*>(top->avCamera()) : nullptr;
        return camera && camera->isRunningTimedShoot();
    };
}

void AppWiring::wireDelegate(FrameDesk1AppDelegate* delegate) {
    const std::weak_ptr<bool> alive = delegate->lifeToken();
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    fillRootHooks(hooks, [delegate, alive]() -> NavigationController* {
        return alive.lock() ? delegate->topLevelView() : nullptr;
    });
    // The main context goes with the delegate; nothing may keep using it.
    hooks.managedObjectContext = [delegate, alive]() -> ManagedObjectContext* {
        return alive.lock() ? delegate->existingManagedObjectContext() : nullptr;
    };
    GlobalFunctions::setHooks(hooks);
    // A reminder whose project is gone is cancelled by the reminders.
    TopLevelView::Neighbours neighbours;
    neighbours.cancelReminder = [](const ReminderNotification& reminder) {
        RemindersManager::deleteLocalNotification(reminder.identifier);
    };
    // A project made from a preset opens its summary and camera.
    neighbours.presetCreator = ProjPresetCreator::sharePresetCreator();
    delegate->setRootNeighbours(std::move(neighbours));
}

// --- The check ---

QStringList AppWiring::unsetWires() {
    QList<std::pair<QString, bool>> wires;
    const auto add = [&](const QString& name, bool set) { wires.append({name, set}); };

    const GlobalFunctions::Hooks global = GlobalFunctions::hooks();
    add(QStringLiteral("GlobalFunctions.topLevelView"), bool(global.topLevelView));
    add(QStringLiteral("GlobalFunctions.suspendOperations"), bool(global.suspendOperations));
    add(QStringLiteral("GlobalFunctions.applicationDidBecomeActiveActions"),
        bool(global.applicationDidBecomeActiveActions));
    add(QStringLiteral("GlobalFunctions.cameraIsRunningTimedShoot"), bool(global.cameraIsRunningTimedShoot));
    add(QStringLiteral("GlobalFunctions.managedObjectContext"), bool(global.managedObjectContext));
    add(QStringLiteral("GlobalFunctions.trackEvent"), bool(global.trackEvent));
    add(QStringLiteral("GlobalFunctions.savedAvailableResesForSpecialCaptureFormats"),
        bool(global.savedAvailableResesForSpecialCaptureFormats));
    add(QStringLiteral("GlobalFunctions.photosAuthorizationStatus"), bool(global.photosAuthorizationStatus));

    add(QStringLiteral("FrameDesk1AppDelegate.iterateReviewWorthyActionCount"),
        bool(FrameDesk1AppDelegate::hooks().iterateReviewWorthyActionCount));
    add(QStringLiteral("FrameDesk1AppDelegate.recordUserHasBeenShownNotificaitonsPermissionsPrompt"),
        bool(FrameDesk1AppDelegate::hooks().recordUserHasBeenShownNotificaitonsPermissionsPrompt));
    add(QStringLiteral("FrameDesk1AppDelegate.openURL"), bool(FrameDesk1AppDelegate::hooks().openURL));
    add(QStringLiteral("FrameDesk1AppDelegate.continueUserActivity"),
        bool(FrameDesk1AppDelegate::hooks().continueUserActivity));

    // Model's hooks are checked on the model that exists; wiring never makes one.
    if (Model* model = SharedInstance<Model>::existing()) {
        const Model::Hooks hooks = model->hooks();
        static_assert(sizeof(Model::Hooks) == 3 * kHookSize, "a new Model hook: wire and check it here");
        add(QStringLiteral("Model.selectCaptureCamera"), bool(hooks.selectCaptureCamera));
        add(QStringLiteral("Model.defaultShootingResolution"), bool(hooks.defaultShootingResolution));
        add(QStringLiteral("Model.deleteRemindersForProject"), bool(hooks.deleteRemindersForProject));
    } else {
        add(QStringLiteral("Model"), false);
    }
    add(QStringLiteral("Project.musicLibraryItem"), bool(Project::serviceHooks().musicLibraryItem));
    add(QStringLiteral("PlaybackAudio.shared"), PlaybackAudio::isRegistered());
    add(QStringLiteral("ExportManager.makeAudioReader"),
        bool(ExportManager::sharedExportManager()->hooks().makeAudioReader));

    const PersistentWifiCoordinator::Hooks wifi = PersistentWifiCoordinator::hooks();
    add(QStringLiteral("PersistentWifiCoordinator.camera"), bool(wifi.camera));
    add(QStringLiteral("PersistentWifiCoordinator.snapPhoto"), bool(wifi.snapPhoto));

    add(QStringLiteral("FrameScreenServices.folderExport"), bool(FrameScreenServices::folderExport()));
    add(QStringLiteral("FrameScreenServices.photosExport"), bool(FrameScreenServices::photosExport()));
    add(QStringLiteral("FrameScreenServices.sharing"), bool(FrameScreenServices::sharing()));
    add(QStringLiteral("FrameScreenServices.photosLibrary"), FrameScreenServices::photosLibrary() != nullptr);
    add(QStringLiteral("FrameScreenServices.makeMovieExportSettings"),
        bool(FrameScreenServices::makeMovieExportSettings()));
    add(QStringLiteral("FrameScreenServices.importPhotos"), bool(FrameScreenServices::importPhotos()));
    add(QStringLiteral("FrameScreenServices.tryPromptForAppStoreReview"),
        bool(FrameScreenServices::tryPromptForAppStoreReview()));

    add(QStringLiteral("Tracker.service"), Tracker::service() != nullptr);
    add(QStringLiteral("ProjectsList.presetsChoices"), bool(ProjectsList::neighbours().presetsChoices));
    add(QStringLiteral("UserAlerts.presenter"), UserAlerts::hasPresenter());

    for (int i = 0; i < TopLevelView::SCREEN_COUNT; ++i) {
        const NavScreen screen = NavScreen(i);
        const bool notBuilt = kScreensNotBuiltYet.contains(screen);
        // A built screen needs its maker; one not built yet needs its declaration.
        add(QStringLiteral("screen ") + TopLevelView::screenName(screen),
            notBuilt ? TopLevelView::screenIsRegistered(screen)
                     : bool(TopLevelView::defaultScreenFactory(screen)));
    }

    QStringList unset;
    for (const auto& [name, set] : wires) {
        if (!set && !kNotBuiltYet.contains(name))
            unset.append(name);
    }
    return unset;
}

bool AppWiring::checkWires() {
    const QStringList unset = unsetWires();
    for (const QString& name : unset)
        fdWarn("app",
               QStringLiteral("PROGRAMMING ERROR: %1 is not wired; what needs it will do nothing").arg(name));
    return unset.isEmpty();
}

// "Use Voice Commands" on the camera listens through PocketSphinx.
void AppWiring::wireVoiceCommands() {
    AVCameraView::setVoiceCommandListenerFactory(&AVCameraVoiceControlHelper::makeListener);
}
