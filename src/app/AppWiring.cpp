#include "app/AppWiring.h"

#include "app/WireCheck.h"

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
#include "core/widgets/FolderDialog.h"
#include "core/widgets/GlobalFunctionsUI.h"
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
#include "projects/voiceover/RecordingView.h"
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
#include "settings/engine/RemindersManager.h"
#include "settings/feedback/FeedbackManager.h"
#include "settings/info/InfoView.h"
#include "settings/project/DefaultSettingsView.h"
#include "settings/project/SettingsView.h"
#include "settings/reminders/RemindersView.h"
#include "sharing/assistant/WiFiTransferView.h"
#include "sharing/screens/DesktopShareTargetPicker.h"
#include "sharing/screens/SharingMediator.h"
#include "sharing/share/SUEmailShare.h"
#include "sharing/share/SUFacebookShare.h"
#include "sharing/share/SUInstagramShare.h"
#include "sharing/share/SUThirdPartyApps.h"
#include "sharing/share/SUTikTokShare.h"
#include "sharing/share/SUTwitterShare.h"
#include "sharing/share/SUiOSLibraryShare.h"
#include "sharing/share/SharingUtility.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"

#include <algorithm>

namespace {

using NavScreen = TopLevelView::Screen;

// The delegate wired last: the root's neighbours are checked on it while it lives.
struct {
    const FrameDesk1AppDelegate* delegate = nullptr;
    std::weak_ptr<bool> alive;
} wiredDelegate;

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
    PhotoExportManager::setFolderChooser(&FolderDialog::chooseFolder);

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
    // The companion's remote shutter reaches the camera the root navigation shows; the server
    // stays with the assistant screen while that is on the root's stack.
    PersistentWifiCoordinator::Hooks hooks;
    hooks.snapPhoto = [](int type) {
        NavigationController* root = GlobalFunctions::getTopLevelView();
        auto* camera = root ? dynamic_cast<AVCameraView*>(root->visibleViewController()) : nullptr;
        if (camera)
            camera->snapPhoto(type);
        return camera != nullptr;
    };
    hooks.assistantScreenOpen = [] {
        NavigationController* root = GlobalFunctions::getTopLevelView();
        const QList<ViewController*> stack = root ? root->viewControllers() : QList<ViewController*>();
        return std::any_of(stack.begin(), stack.end(),
                           [](ViewController* screen) { return dynamic_cast<WiFiTransferScreen*>(screen); });
    };
    PersistentWifiCoordinator::setHooks(std::move(hooks));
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
    // The share services, each with the operations it serves: a new service is one line here.
    using Op = SharingOperation;
    SharingUtility::sharedSharingUtility()->setServices({
        SharingUtility::serve<SUiOSLibraryShare>({Op::PhotosVideo}),
        SharingUtility::serve<SUEmailShare>({Op::EmailImage, Op::EmailVideo}),
        SharingUtility::serve<SUThirdPartyApps>({Op::OtherAppsImage, Op::OtherAppsVideo}),
        SharingUtility::serve<SUTwitterShare>({Op::XImage}),
        SharingUtility::serve<SUFacebookShare>({Op::FacebookImage}),
        SharingUtility::serve<SUInstagramShare>({Op::InstagramImage, Op::InstagramVideo}),
        SharingUtility::serve<SUTikTokShare>({Op::TikTokVideo}),
    });
    // Addresses and activities that open the app are offered to TikTok's return.
    FrameDesk1AppDelegate::Hooks delegateHooks = FrameDesk1AppDelegate::hooks();
    delegateHooks.openURL = [](const QUrl& url) { return SUTikTokShare::canHandle(url); };
    delegateHooks.continueUserActivity = [](const UserActivity& activity) {
        return SUTikTokShare::handleOpen(activity);
    };
    FrameDesk1AppDelegate::setHooks(delegateHooks);
    ShareTargetPicker::setShared(std::make_shared<DesktopShareTargetPicker>());
    // The frame screens' shares go through the mediator.
    FrameScreenServices::setSharing(SharingMediator::shareSharingMediator());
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
    wiredDelegate = {delegate, alive};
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
    QStringList unset;
    // Each hook struct is read member by member, so a member added to it is checked here
    // without being listed.
    unset += wirecheck::unset(QStringLiteral("GlobalFunctions"), GlobalFunctions::hooks());
    unset += wirecheck::unset(QStringLiteral("FrameDesk1AppDelegate"), FrameDesk1AppDelegate::hooks());
    // Model's hooks are checked on the model that exists; wiring never makes one.
    if (Model* model = SharedInstance<Model>::existing())
        unset += wirecheck::unset(QStringLiteral("Model"), model->hooks());
    else
        unset.append(QStringLiteral("Model"));
    unset += wirecheck::unset(QStringLiteral("Project"), Project::serviceHooks());
    unset +=
        wirecheck::unset(QStringLiteral("PersistentWifiCoordinator"), PersistentWifiCoordinator::hooks());
    unset += wirecheck::unset(QStringLiteral("FrameScreenServices"), FrameScreenServices::parts());
    unset += wirecheck::unset(QStringLiteral("ProjectsList"), ProjectsList::neighbours());
    const FrameDesk1AppDelegate* delegate = wiredDelegate.alive.lock() ? wiredDelegate.delegate : nullptr;
    if (delegate)
        unset += wirecheck::unset(QStringLiteral("TopLevelView"), delegate->rootNeighbours());
    else
        unset.append(QStringLiteral("TopLevelView.Neighbours"));

    // The single services.
    const auto single = [&unset](const QString& name, bool set) {
        if (!set)
            unset.append(name);
    };
    // The render's own Hooks also hold a test seam (createPixelBuffer) the app leaves alone.
    single(QStringLiteral("ExportManager.makeAudioReader"),
           bool(ExportManager::sharedExportManager()->hooks().makeAudioReader));
    single(QStringLiteral("PlaybackAudio.shared"), PlaybackAudio::isRegistered());
    single(QStringLiteral("AVCameraView.voiceCommandListenerFactory"),
           bool(AVCameraView::voiceCommandListenerFactory()));
    single(QStringLiteral("Tracker.service"), Tracker::service() != nullptr);
    single(QStringLiteral("UserAlerts.presenter"), UserAlerts::hasPresenter());
    single(QStringLiteral("UserAlerts.asker"), UserAlerts::hasAsker());
    single(QStringLiteral("PhotoExportManager.folderChooser"), bool(PhotoExportManager::folderChooser()));
    for (SharingOperation operation : SharingUtility::sharedSharingUtility()->operationsWithoutService())
        single(QStringLiteral("SharingUtility service of operation %1").arg(unsigned(operation)), false);
    for (int i = 0; i < TopLevelView::SCREEN_COUNT; ++i) {
        const NavScreen screen = NavScreen(i);
        single(QStringLiteral("screen ") + TopLevelView::screenName(screen),
               bool(TopLevelView::defaultScreenFactory(screen)));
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
