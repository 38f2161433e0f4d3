// The routing of the root navigation: each request of each sender against the stack it leaves,
// the refusals (wrong sender, unknown name, a screen already in the stack, a project without
// frames), and the requests that carry values to the screens they open.
#include "NavigationTestSupport.h"

#include <QRegularExpression>

#include <thread>

using namespace navtest;
using S = TopLevelView::Screen;
using N = NavigationNames;

namespace {

// A test name from a case's label: "summary viewPics" -> "summary_viewPics".
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest accepts only letters, digits and underscores here and wants the names of a suite
    // to be distinct. A run of other characters becomes one underscore, so "private 10/8" gives
    // "private_10_8"; two labels that differ only in punctuation would collide.
    QString name = QString::fromLatin1(info.param.label);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    return name.toStdString();
}

// One request and its outcome. A refused request is written as a stack equal to the starting one,
// with the alert left empty if the refusal is silent.
struct RouteCase {
    const char* label;
    QList<S> start;          // long-lived screens above the projects list
    bool frames;             // the current project has frames
    // Must be a screen that longLived knows, as its address serves as the sender.
    std::optional<S> sender; // none: an object that is no screen of the root
    QString name;
    QVariantMap info;
    QStringList stack; // afterwards, bottom first
    QString alert;     // the alert shown, if any
};

// GoogleTest finds this by argument type and prints the label on a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.label;
}

// Class names as stack() reports them. These constants have to stay above the tables: objects of
// one source file are initialized in the order of their definition, and the tables copy them.
const QString L = QStringLiteral("ProjectsList");
const QString Sum = QStringLiteral("ProjSummary");
const QString Pics = QStringLiteral("PicsViewController");
const QString Gal = QStringLiteral("ImagesGalleryView");
const QString Cam = QStringLiteral("AVCameraView2");
const QString Set = QStringLiteral("SettingsView");
const QString Def = QStringLiteral("DefaultSettingsView");

// One case per line reads as a table.
// clang-format off
const QList<RouteCase> kCases = {
    // The summary's requests.
    {"summary viewPics", {S::ProjSummary}, true, S::ProjSummary, N::VIEW_PICS, {}, {L, Sum, Pics}, {}},
    {"summary viewPics without frames", {S::ProjSummary}, false, S::ProjSummary, N::VIEW_PICS, {}, {L, Sum}, "No Frames"},
    {"gallery viewPics is not its request", {S::ProjSummary, S::ImagesGalleryView}, true, S::ImagesGalleryView,
     N::VIEW_PICS, {}, {L, Sum, Gal}, {}},
    {"summary showImagesGallery", {S::ProjSummary}, true, S::ProjSummary, N::SHOW_IMAGES_GALLERY, {}, {L, Sum, Gal}, {}},
    {"summary showImagesGallery without frames", {S::ProjSummary}, false, S::ProjSummary, N::SHOW_IMAGES_GALLERY, {},
     {L, Sum}, "No Frames"},
    {"summary takePicWithAVCamera", {S::ProjSummary}, true, S::ProjSummary, N::TAKE_PIC_WITH_AV_CAMERA, {}, {L, Sum, Cam}, {}},
    {"camera already in the stack", {S::ProjSummary, S::AVCameraView2}, true, S::ProjSummary, N::TAKE_PIC_WITH_AV_CAMERA,
     {}, {L, Sum, Cam}, {}},
    {"summary editSettings", {S::ProjSummary}, true, S::ProjSummary, N::EDIT_SETTINGS, {}, {L, Sum, Set}, {}},
    {"summary showVideos", {S::ProjSummary}, true, S::ProjSummary, N::SHOW_VIDEOS, {}, {L, Sum, "VideoView"}, {}},
    {"summary voice-over", {S::ProjSummary}, true, S::ProjSummary, N::EVT_SHOW_VO_RECORDING_VIEW, {},
     {L, Sum, "RecordingView"}, {}},
    {"summary voice-over without frames", {S::ProjSummary}, false, S::ProjSummary, N::EVT_SHOW_VO_RECORDING_VIEW, {},
     {L, Sum}, "No Frames"},
    {"summary showQuelpInfo is the list's", {S::ProjSummary}, true, S::ProjSummary, N::SHOW_QUELP_INFO, {}, {L, Sum}, {}},
    {"summary showFullScreenImage is the gallery's", {S::ProjSummary}, true, S::ProjSummary, N::SHOW_FULL_SCREEN_IMAGE,
     {{N::IMAGE_NUMBER_KEY, 1}}, {L, Sum}, {}},

    // The projects list's.
    {"list showQuelpInfo", {}, true, S::ProjectsList, N::SHOW_QUELP_INFO, {}, {L, "InfoView"}, {}},
    {"list viewPics is the summary's", {}, true, S::ProjectsList, N::VIEW_PICS, {}, {L}, {}},

    // The gallery's.
    {"gallery showFullScreenImage", {S::ProjSummary, S::ImagesGalleryView}, true, S::ImagesGalleryView,
     N::SHOW_FULL_SCREEN_IMAGE, {{N::IMAGE_NUMBER_KEY, 2}}, {L, Sum, Gal, Pics}, {}},

    // The project settings'.
    {"settings showTargetAdjView", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EVT_SHOW_TARGET_ADJ_VIEW,
     {}, {L, Sum, Set, "AdjustTargetView"}, {}},
    {"settings showRemindersView", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EVT_SHOW_REMINDERS_VIEW,
     {}, {L, Sum, Set, "RemindersView"}, {}},
    {"settings showDefaultNewProjectSettings", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_DEFAULT_SETTINGS_VIEW, {}, {L, Sum, Set, Def}, {}},
    {"settings showFPSView", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EVT_SHOW_FPS_VIEW, {},
     {L, Sum, Set, "FPSView"}, {}},
    {"settings showVideLoopsView", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EVT_SHOW_VIDEO_LOOPS_VIEW,
     {}, {L, Sum, Set, "MovieExportLoops"}, {}},
    {"settings showVideExportQualityView", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW, {}, {L, Sum, Set, "ExportQualityView"}, {}},
    {"settings showArchivedVideos", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EVT_SHOW_ARCHIVED_VIDEOS,
     {}, {L, Sum, Set, "VideoView"}, {}},
    {"settings showTimerIntervalPicker", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_TIMER_INTERVAL_PICKER, {}, {L, Sum, Set, "CameraTimerView"}, {}},
    {"settings showTimerDelayPicker", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_TIMER_DELAY_PICKER, {}, {L, Sum, Set, "CameraTimerView"}, {}},
    {"settings showTimerPhotoLimitPicker", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER, {}, {L, Sum, Set, "PhotoLimitView"}, {}},
    {"settings showBlackoutPeriodTable", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_BLACKOUTPERIOD_TABLE, {}, {L, Sum, Set, "BlackoutPeriodsTable"}, {}},
    {"settings showWiFiTransferView on a local network", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_WIFI_TRANSFER_VIEW, {}, {L, Sum, Set, "WiFiTransferView"}, {}},
    {"settings voice-over", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EVT_SHOW_VO_RECORDING_VIEW, {},
     {L, Sum, Set, "RecordingView"}, {}},
    {"settings showTimerView is routed nowhere", {S::ProjSummary, S::SettingsView}, true, S::SettingsView,
     N::EVT_SHOW_TIMER_VIEW, {}, {L, Sum, Set}, {}},
    {"settings editSettings is the summary's", {S::ProjSummary, S::SettingsView}, true, S::SettingsView, N::EDIT_SETTINGS,
     {}, {L, Sum, Set}, {}},
    {"settings overlay guide already in the stack",
     {S::ProjSummary, S::SettingsView, S::AdjustTargetView}, true, S::SettingsView, N::EVT_SHOW_TARGET_ADJ_VIEW, {},
     {L, Sum, Set, "AdjustTargetView"}, {}},

    // The default settings' (a subset of the project settings').
    {"defaults showTargetAdjView", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_TARGET_ADJ_VIEW, {}, {L, Sum, Set, Def, "AdjustTargetView"}, {}},
    {"defaults showFPSView", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true, S::DefaultSettingsView,
     N::EVT_SHOW_FPS_VIEW, {}, {L, Sum, Set, Def, "FPSView"}, {}},
    {"defaults showTimerDelayPicker", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_TIMER_DELAY_PICKER, {}, {L, Sum, Set, Def, "CameraTimerView"}, {}},
    {"defaults showBlackoutPeriodTable", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_BLACKOUTPERIOD_TABLE, {}, {L, Sum, Set, Def, "BlackoutPeriodsTable"}, {}},
    {"defaults showRemindersView is not theirs", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_REMINDERS_VIEW, {}, {L, Sum, Set, Def}, {}},
    {"defaults showArchivedVideos is not theirs", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_ARCHIVED_VIDEOS, {}, {L, Sum, Set, Def}, {}},
    {"defaults showWiFiTransferView is not theirs", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_WIFI_TRANSFER_VIEW, {}, {L, Sum, Set, Def}, {}},
    {"defaults voice-over is not theirs", {S::ProjSummary, S::SettingsView, S::DefaultSettingsView}, true,
     S::DefaultSettingsView, N::EVT_SHOW_VO_RECORDING_VIEW, {}, {L, Sum, Set, Def}, {}},

    // Senders the root does not know.
    {"stranger editSettings", {S::ProjSummary}, true, std::nullopt, N::EDIT_SETTINGS, {}, {L, Sum}, {}},
    {"stranger takePicWithAVCamera", {S::ProjSummary}, true, std::nullopt, N::TAKE_PIC_WITH_AV_CAMERA, {}, {L, Sum}, {}},
    {"stranger showQuelpInfo", {}, true, std::nullopt, N::SHOW_QUELP_INFO, {}, {L}, {}},
};
// clang-format on

class RoutingTable : public NavigationTest, public ::testing::WithParamInterface<RouteCase> {};

// Runs one row of the table: choose the project, build the stack, post as the given sender, then
// compare stack and alerts.
TEST_P(RoutingTable, SenderAndNameGiveTheStack) {
    const RouteCase& c = GetParam();
    // The fixture's two projects stand for the two answers: three frames or none.
    model->setCurrentProject(c.frames ? trip : empty);
    startWith(c.start);
    // The alerts are counted from here on, so the check below covers what this request raised and
    // nothing earlier.
    const int alertsBefore = AlertLog::shared().count();

    int stranger = 0;
    // The address of a local is not null and equals no screen, so the request is refused for its
    // sender and not for a missing one. Both branches need the cast to share a type.
    const void* object = c.sender ? static_cast<const void*>(longLived(*c.sender)) : &stranger;
    // Catches a row that names a per-request screen as sender, for which longLived returns null.
    ASSERT_NE(object, nullptr);
    NotificationCenter::defaultCenter().post(c.name, object, c.info);
    settle();

    EXPECT_EQ(stack(), c.stack);
    const QList<AlertRecord> alerts = AlertLog::shared().records().mid(alertsBefore);
    if (c.alert.isEmpty()) {
        EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.value(0).title);
    } else {
        // Stops here if the count is wrong, since first() on an empty list is not allowed.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().title, c.alert);
    }
}

// The instances can be run singly by name, for example
// Requests/RoutingTable.SenderAndNameGiveTheStack/summary_viewPics.
INSTANTIATE_TEST_SUITE_P(Requests, RoutingTable, ::testing::ValuesIn(kCases.begin(), kCases.end()),
                         caseName<RouteCase>);

// --- values handed to the screens ---

TEST_F(NavigationTest, FullScreenImageOpensPlaybackPausedAtThatFrameAndViewPicsPlaysFromTheStart) {
    startWith({S::ProjSummary, S::ImagesGalleryView});
    // The project has frames 0 to 2, yet 5 arrives unchanged: the root hands the number on without
    // checking it against the frames.
    postFrom(root->imagesGallery(), N::SHOW_FULL_SCREEN_IMAGE, {{N::IMAGE_NUMBER_KEY, 5}});
    auto* pics = dynamic_cast<PicsViewController*>(root->picsView());
    ASSERT_NE(pics, nullptr);
    EXPECT_EQ(root->topViewController(), pics);
    EXPECT_EQ(pics->currentImage, 5);
    EXPECT_FALSE(pics->autoplay);

    // Playback is the same long-lived object and still stands paused at 5. The second request has
    // to overwrite both values, or the film would open where the gallery left it.
    startWith({S::ProjSummary});
    postFrom(root->summary(), N::VIEW_PICS);
    EXPECT_EQ(root->topViewController(), pics);
    EXPECT_EQ(pics->currentImage, 0);
    EXPECT_TRUE(pics->autoplay);
}

TEST_F(NavigationTest, TheCameraRequestedTwiceIsPushedOnce) {
    startWith({S::ProjSummary});
    postFrom(root->summary(), N::TAKE_PIC_WITH_AV_CAMERA);
    // No settle in between: on the main thread the first push has taken effect when the post
    // returns, so the second request finds the camera in the stack and is dropped.
    postFrom(root->summary(), N::TAKE_PIC_WITH_AV_CAMERA);
    EXPECT_EQ(stack(), (QStringList{L, Sum, Cam}));
}

TEST_F(NavigationTest, ARequestFromAWorkerThreadIsAnsweredOnTheMainThread) {
    startWith({S::ProjSummary});
    std::thread worker([this] { postFrom(root->summary(), N::TAKE_PIC_WITH_AV_CAMERA); });
    // After the join the post has surely returned, so the unchanged stack below means that the
    // request is waiting for the main thread and not that the worker was slow.
    worker.join();
    EXPECT_EQ(stack(), (QStringList{L, Sum}));
    settle();
    EXPECT_EQ(stack(), (QStringList{L, Sum, Cam}));
}

TEST_F(NavigationTest, NoCameraOpensWithoutAProject) {
    // Having no project at all is a different case from having one without frames, for which the
    // camera does open.
    model->setCurrentProject(nullptr);
    startWith({S::ProjSummary});
    postFrom(root->summary(), N::TAKE_PIC_WITH_AV_CAMERA);
    EXPECT_EQ(stack(), (QStringList{L, Sum}));
}

TEST_F(NavigationTest, TimerPickersOpenWithTheCurrentProjectsValues) {
    // The three values differ from one another, and the defaults' delay of 30 differs from this
    // project's 90, so the logged numbers show which project and which property were read.
    trip->setSnapshotIntervalForTimer(12.5);
    trip->setDelayIntervalForTimer(90);
    trip->setTimerPhotoLimit(250);
    Project* defaults = model->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    defaults->setDelayIntervalForTimer(30);

    startWith({S::ProjSummary, S::SettingsView});
    postFrom(root->projectSettings(), N::EVT_SHOW_TIMER_INTERVAL_PICKER);
    // The settings screen is now covered by the first picker and its request is still answered: a
    // sender need not be on top.
    postFrom(root->projectSettings(), N::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER);
    // Mode 0 picks the interval and mode 1 the delay, both on the same kind of screen. The mode is
    // set before the time, and the delay picker is told to accept zero before either.
    EXPECT_EQ(calls(), (QStringList{"CameraTimerView.setPickingMode 0", "CameraTimerView.setTime 12.5",
                                    "PhotoLimitView.setValue 250"}));

    // The default settings screen edits the defaults project: the model is in that mode then.
    startWith({S::ProjSummary, S::SettingsView, S::DefaultSettingsView});
    // The mode makes the root read 30 from the defaults project; the trip is still the current
    // project with its 90.
    model->setIsInDefaultSettingsMode(true);
    postFrom(root->defaultProjectSettings(), N::EVT_SHOW_TIMER_DELAY_PICKER);
    EXPECT_EQ(calls(), (QStringList{"CameraTimerView.setAllowZeroValue 1", "CameraTimerView.setPickingMode 1",
                                    "CameraTimerView.setTime 30"}));
}

TEST_F(NavigationTest, RequestsTitleTheScreensTheyOpen) {
    startWith({S::ProjSummary, S::SettingsView});
    EXPECT_EQ(root->projectSettings()->title(), "Project Settings");
    postFrom(root->projectSettings(), N::EVT_SHOW_REMINDERS_VIEW);
    EXPECT_EQ(root->topViewController()->title(), "Reminders");
    // Returns to the settings without animation, so that the next request starts from the same
    // stack as the first.
    root->popViewController(false);
    postFrom(root->projectSettings(), N::EVT_SHOW_DEFAULT_SETTINGS_VIEW);
    EXPECT_EQ(root->topViewController(), root->defaultProjectSettings());
    EXPECT_EQ(root->defaultProjectSettings()->title(), "Default New Project Settings");
    postFrom(root->defaultProjectSettings(), N::EVT_SHOW_VIDEO_LOOPS_VIEW);
    // Of the screens opened here, the loops screen is the one that logs a call, made as it is
    // opened.
    EXPECT_EQ(calls(), QStringList{"MovieExportLoops.setup"});
}

TEST_F(NavigationTest, AScreenMadePerRequestGoesWhenPopped) {
    startWith({S::ProjSummary});
    postFrom(root->summary(), N::SHOW_VIDEOS);
    // A guarded pointer becomes null when its object is deleted, so it can watch the screen
    // without keeping it alive.
    QPointer<ViewController> videos = root->topViewController();
    ASSERT_EQ(TopLevelView::screenClassName(videos), "VideoView");
    root->popViewController(false);
    settle();
    // Deferred deletions are not carried out by the processEvents calls in settle, so they have to
    // be sent explicitly before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(videos.isNull());
    // The long-lived ones stay for the next visit.
    QPointer<ViewController> summary = root->summary();
    root->popToRootViewController(false);
    // Deletes whatever the pop may have scheduled; without this the summary would pass the check
    // even if it were about to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(summary.isNull());
}

// --- the projects list ---

TEST_F(NavigationTest, ProfileDetailsOpensTheSelectedProjectAndIgnoresARowNoLongerThere) {
    auto* list = dynamic_cast<ProjectsList*>(root->projectsList());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(model->projects().size(), 2);
    // With no current project, a refused request that still selected something would be noticed.
    model->setCurrentProject(nullptr);

    // Nothing selected.
    postFrom(list, N::SHOW_PROFILE_DETAILS);
    EXPECT_EQ(stack(), QStringList{L});
    EXPECT_EQ(model->currentProject(), nullptr);

    // The table still shows five rows of a list that has shrunk to two.
    list->rows = 5;
    // Row 4 is valid for a table of five and past the end of a model with two projects. The row
    // has to be checked against the model before it is used, and the current project stays unset.
    list->select(4);
    postFrom(list, N::SHOW_PROFILE_DETAILS);
    EXPECT_EQ(stack(), QStringList{L});
    EXPECT_EQ(model->currentProject(), nullptr);

    // The row number is the index into the model's projects, so row 1 is the second project.
    list->select(1);
    postFrom(list, N::SHOW_PROFILE_DETAILS);
    EXPECT_EQ(stack(), (QStringList{L, Sum}));
    EXPECT_EQ(model->currentProject(), model->projects().at(1));
}

TEST_F(NavigationTest, SnapPhotosNowOpensTheNewProjectsSummaryAndCamera) {
    auto* list = dynamic_cast<ProjectsList*>(root->projectsList());
    // The request carries no project; the root reads it from this field of the list. The current
    // project is still the trip, so the switch can be seen below.
    list->newProject = empty;
    postFrom(list, N::SNAP_PHOTOS_NOW);
    // Both pushes wait for the next turn of the main queue.
    EXPECT_EQ(stack(), QStringList{L});
    // The summary has to arrive beneath the camera, though both pushes are deferred.
    settle();
    EXPECT_EQ(stack(), (QStringList{L, Sum, Cam}));
    EXPECT_EQ(model->currentProject(), empty);
    EXPECT_EQ(root->summary()->title(), "Empty");
}

TEST_F(NavigationTest, SnapPhotosNowWithoutANewProjectOpensNothing) {
    // The list's newProject has not been set, so the current project is kept as well as the stack.
    postFrom(root->projectsList(), N::SNAP_PHOTOS_NOW);
    settle();
    EXPECT_EQ(stack(), QStringList{L});
    EXPECT_EQ(model->currentProject(), trip);
}

TEST_F(NavigationTest, AdjustSettingsNowSetsSummaryAndSettingsAtOnce) {
    auto* list = dynamic_cast<ProjectsList*>(root->projectsList());
    list->newProject = empty;
    postFrom(list, N::ADJUST_SETTINGS_NOW);
    // Checked without settle: the stack is replaced in one step, unlike the deferred pushes of
    // SNAP_PHOTOS_NOW.
    EXPECT_EQ(stack(), (QStringList{L, Sum, Set}));
    EXPECT_EQ(model->currentProject(), empty);
    EXPECT_EQ(root->summary()->title(), "Empty");
}

// --- presets ---

TEST_F(NavigationTest, APresetProjectOpensItsCameraAfterATenthOfASecond) {
    // Time moves only when the test advances this clock, so the delay is checked without waiting.
    // TearDown takes the clock away again.
    auto clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    presets.project = empty;
    presets.type = 3;
    postFrom(&presets, N::PRESET_NEW_PROJECT_EVENT);
    // Project and preset options are handed over at once; just the opening of the screens is
    // delayed.
    EXPECT_EQ(model->currentProject(), empty);
    auto* camera = dynamic_cast<AVCameraView2*>(root->avCamera());
    EXPECT_EQ(camera->presetOptions.value("presetType").toInt(), 3);
    // 0.09 s is short of the tenth, and the further 0.02 s brings the total to 0.11 s. Staying off
    // 0.1 itself avoids a result that hangs on rounding.
    clock->advance(0.09);
    EXPECT_EQ(stack(), QStringList{L});
    clock->advance(0.02);
    EXPECT_EQ(stack(), (QStringList{L, Sum, Cam}));
}

TEST_F(NavigationTest, APresetProjectWhileAProjectIsOpenOrFromAnotherSenderDoesNothing) {
    auto clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    presets.project = empty;
    // The sender is the right one, but the summary lies above the list, and a preset must not
    // replace what the user has open.
    startWith({S::ProjSummary});
    postFrom(&presets, N::PRESET_NEW_PROJECT_EVENT);
    // Holds the same project and posts from the bare list, so its address is the one difference
    // from the creator the root was given.
    ProjPresetCreator other;
    other.project = empty;
    startWith({});
    postFrom(&other, N::PRESET_NEW_PROJECT_EVENT);
    // Well past the tenth of a second, so that an opening scheduled by either request would have
    // happened by now.
    clock->advance(1);
    EXPECT_EQ(stack(), QStringList{L});
    EXPECT_EQ(model->currentProject(), trip);
    EXPECT_TRUE(calls().isEmpty());
}

// --- Wi-Fi ---

struct WiFiCase {
    const char* label;
    std::vector<NetworkInterfaceEntry> entries;
    // Does not decide whether the screen opens, as the private cases pass with and without it. It
    // picks the wording of the refusal.
    std::optional<std::string> route;
    QString message; // empty: the Wi-Fi screen opens
};
void PrintTo(const WiFiCase& c, std::ostream* os) {
    *os << c.label;
}

// Expected when there is neither a usable local address nor a default route.
const QString kNeedWiFi = QStringLiteral(
    "This computer must be connected to a local network in order for FrameDesk WiFi Assistant to function");
const QString kInternetNoWiFi = QStringLiteral(
    "Although this computer currently has Internet access, it does not appear to be connected to a local "
    "network. This computer must be connected to a local network in order for FrameDesk WiFi Assistant to "
    "function.");

// clang-format off
const QList<WiFiCase> kWiFiCases = {
    {"no interfaces", {}, std::nullopt, kNeedWiFi},
    {"loopback only", {{"lo", "127.0.0.1", true, true}}, std::nullopt, kNeedWiFi},
    {"private address but interface down", {{"wlan0", "192.168.0.7", false, false}}, std::nullopt, kNeedWiFi},
    {"public address with a default route", {{"eth0", "203.0.113.9", true, false}}, "eth0", kInternetNoWiFi},
    {"mobile link with a default route", {{"lo", "127.0.0.1", true, true}, {"wwan0", "100.64.3.2", true, false}}, "wwan0",
     kInternetNoWiFi},
    {"private 10/8", {{"wlan0", "10.1.2.3", true, false}}, std::nullopt, {}},
    {"private 172.16/12 with a route", {{"eth0", "172.20.0.5", true, false}}, "eth0", {}},
};
// clang-format on

class NoWiFi : public NavigationTest, public ::testing::WithParamInterface<WiFiCase> {};

TEST_P(NoWiFi, TheWiFiScreenOrTheAlertThatSaysWhy) {
    const WiFiCase& c = GetParam();
    // The root shares this object, so the new values apply to the request below although setup()
    // has long run.
    network->entries = c.entries;
    network->route = c.route;
    startWith({S::ProjSummary, S::SettingsView});
    AlertLog::shared().clear();
    postFrom(root->projectSettings(), N::EVT_SHOW_WIFI_TRANSFER_VIEW);
    settle();
    if (c.message.isEmpty()) {
        // Index 3 is the place above list, summary and settings. value() gives an empty string if
        // the stack is shorter, which fails the check without an index error.
        EXPECT_EQ(stack().value(3), "WiFiTransferView");
        EXPECT_EQ(AlertLog::shared().count(), 0);
        return;
    }
    EXPECT_EQ(stack(), (QStringList{L, Sum, Set}));
    // Exactly one alert, and last() below relies on there being one.
    ASSERT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(AlertLog::shared().last().title, "No WiFi Detected");
    EXPECT_EQ(AlertLog::shared().last().message, c.message);
    EXPECT_EQ(AlertLog::shared().last().buttons, QStringList{"OK"});
}

INSTANTIATE_TEST_SUITE_P(Networks, NoWiFi, ::testing::ValuesIn(kWiFiCases.begin(), kWiFiCases.end()),
                         caseName<WiFiCase>);

// --- voice-over recorder ---

TEST_F(NavigationTest, VoiceOverWithoutFramesSaysSo) {
    model->setCurrentProject(empty);
    startWith({S::ProjSummary});
    postFrom(root->summary(), N::EVT_SHOW_VO_RECORDING_VIEW);
    settle();
    EXPECT_EQ(AlertLog::shared().last().title, "No Frames");
    EXPECT_EQ(
        AlertLog::shared().last().message,
        "This project currently contains no frames. Please shoot some frames before creating a voice over.");
    EXPECT_EQ(AlertLog::shared().last().buttons, QStringList{"OK"});
    // The refusal comes before any screen is touched.
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(NavigationTest, TheRecorderOpensOnlyWithTheMicrophoneAndClosesWhenDone) {
    startWith({S::ProjSummary});
    // The function returns a reference to a shared flag. SetUp puts it back to true, so this does
    // not leak into other tests.
    RecordingView::microphoneAllowed() = false;
    postFrom(root->summary(), N::EVT_SHOW_VO_RECORDING_VIEW);
    EXPECT_EQ(stack(), (QStringList{L, Sum}));
    // A refused request leaves no half-opened recorder behind, and the one after it can still
    // succeed.
    EXPECT_EQ(root->recordingView(), nullptr);

    RecordingView::microphoneAllowed() = true;
    postFrom(root->summary(), N::EVT_SHOW_VO_RECORDING_VIEW);
    // The recorder exists from the request until it reports that it is done, so the pointer must
    // not be used after that.
    ViewController* recorder = root->recordingView();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(root->topViewController(), recorder);

    // Only the recorder itself ends it.
    root->setNavigationBarHidden(true);
    postFrom(root->summary(), N::USER_AUDIO_RECORDER_VIEW_DONE);
    EXPECT_EQ(root->topViewController(), recorder);
    postFrom(recorder, N::USER_AUDIO_RECORDER_VIEW_DONE);
    EXPECT_EQ(stack(), (QStringList{L, Sum}));
    EXPECT_FALSE(root->isNavigationBarHidden());
    EXPECT_EQ(root->recordingView(), nullptr);
}

// --- screens that do not exist yet ---

TEST(NavigationWithoutScreens, RequestsForMissingScreensChangeNothing) {
    // Uses no fixture: the root has no test screens, neighbours or interface source of its own.
    TopLevelView root;
    // As before any screen of the app is built.
    for (int screen = 0; screen < TopLevelView::SCREEN_COUNT; ++screen)
        root.setScreenFactory(TopLevelView::Screen(screen), {});
    root.setup();
    EXPECT_TRUE(root.viewControllers().isEmpty());
    EXPECT_EQ(root.avCamera(), nullptr);
    // Calls the handler directly, without the notification center. This and the next two calls
    // must cope with screens that are null.
    root.handleNotification({N::TAKE_PIC_WITH_AV_CAMERA, nullptr, {}});
    root.suspendOperations();
    root.applicationDidBecomeActiveActions();
    EXPECT_TRUE(root.viewControllers().isEmpty());
}

TEST_F(NavigationTest, AMissingPerRequestScreenIsOnlyLogged) {
    // The old root goes before the new one is made, so that two roots never answer the same
    // requests.
    root.reset();
    root = std::make_unique<TopLevelView>();
    registerTestScreens(*root);
    // Has to follow registerTestScreens, which would otherwise put the factory back, and precede
    // setup().
    root->setScreenFactory(S::FPSView, {});
    root->setup();
    startWith({S::ProjSummary, S::SettingsView});
    postFrom(root->projectSettings(), N::EVT_SHOW_FPS_VIEW);
    EXPECT_EQ(stack(), (QStringList{L, Sum, Set}));
    // A request after the failed one is answered as usual, so the missing screen has not upset the
    // root.
    postFrom(root->projectSettings(), N::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW);
    EXPECT_EQ(stack(), (QStringList{L, Sum, Set, "ExportQualityView"}));
}

} // namespace
