/*
 * Gives the camera tests a simple camera screen and a fixture that runs the capture engine on
 * synthetic cameras. SetUp replaces the clock, the accelerometer and the tracker, then makes a new
 * store with one project, then a session with a camera attached; TearDown starts with the screen
 * and ends with the clock. Tests push a screen with openCamera() or pushCamera(), let events run
 * with settle(), move simulated time with advance(), and read saved values from the store file
 * through a separate process.
 */
#include "CameraTestSupport.h"

#include "app/AppWiring.h"

#include "capture/camera/AVCameraView.h"

#include "capture/camera/CameraSymbols.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/GlobalFunctions.h"
#include "core/progress/ButtonForOverlay.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>

namespace cameratest {

// ---- TestCameraScreen

namespace {

// The shutter's place in the toolbar: a white ring around a white disc.
class ShutterStandIn : public QWidget {
  public:
    ShutterStandIn() {
        setFixedSize(72, 72);
        setAccessibleName(QStringLiteral("Shutter"));
        setObjectName(QStringLiteral("shutter"));
    }

  protected:
    // Three discs are painted over each other: white and 72 wide, black inset by 6 and so 60 wide,
    // white inset by 10 and so 52 wide. What shows is a white ring 6 wide, a black gap 4 wide and
    // the white disc.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(rect()));
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(rect()).adjusted(10, 10, -10, -10));
    }
};

} // namespace

void TestCameraScreen::setup() {
    AbstractViewForLiveCamera::setup();
    ImageStreamPreviewLayer* preview = imageStreamLayer();
    preview->setParent(this);
    // Each lower() sends its widget to the very bottom, so the loading flower, lowered second,
    // ends up beneath the picture.
    preview->lower();
    loadingCameraFlower()->lower();
    controls_ = PicsViewControlAndInfo::make<AVCameraControls>(this);
    controls_->setCamera(this);
    // The controls lie above the picture but below the toolbar, so they cannot cover its buttons.
    controls_->stackUnder(fauxToolbarContainer());

    QList<BarButtonItem*> items;
    items << BarButtonItem::withSymbol(QStringLiteral("chevron.left"), QStringLiteral("Back"), {}, this)
          << BarButtonItem::flexibleSpace(this) << new BarButtonItem(new ShutterStandIn(), this)
          << BarButtonItem::flexibleSpace(this)
          << BarButtonItem::withSymbol(QStringLiteral("timer.png"), QStringLiteral("Timer"), {}, this);
    for (BarButtonItem* item : items)
        item->setTintColor(Qt::white);
    fauxToolbarInternal()->setItems(items);
}

void TestCameraScreen::setConfigurationForNewSession() {
    AbstractViewForLiveCamera::setConfigurationForNewSession();
    controls_->updateCameraControlsUI();
}

// Gives the controls the same box as the picture, and does nothing until setup() has made them.
void TestCameraScreen::placeControls() {
    if (!controls_)
        return;
    controls_->setGeometry(imageStreamLayer()->geometry());
}

void TestCameraScreen::resizeViewsForImageStreamLayer() {
    AbstractViewForLiveCamera::resizeViewsForImageStreamLayer();
    // The controls get their new box before their elements are positioned, so the elements are
    // laid out for the new size.
    placeControls();
    controls_->positionUIElements();
    controls_->clearAllMessages();
}

void TestCameraScreen::sizePreviewLayer() {
    // While a camera change is in progress the layout is skipped, and picture and controls both
    // keep their present boxes.
    if (controls_ && controls_->camerChangeTransitionIsOccuring())
        return;
    AbstractViewForLiveCamera::sizePreviewLayer();
    placeControls();
}

void TestCameraScreen::rotateElementsForLiveCameraView(double angle) {
    AbstractViewForLiveCamera::rotateElementsForLiveCameraView(angle);
    placeControls();
}

void TestCameraScreen::doAccelerometerUpdate() {
    AbstractViewForLiveCamera::doAccelerometerUpdate();
    ++accelerometerUpdates;
}

void TestCameraScreen::viewDidAppear(bool animated) {
    AbstractViewForLiveCamera::viewDidAppear(animated);
    ++appearWork;
    controls_->resetAndPrepareForNewCameraSession();
}

void TestCameraScreen::viewWillDisappear(bool animated) {
    // This holds when the screen is being popped, not when another screen merely covers it, so the
    // controls are shut down only on really leaving.
    if (isMovingFromParentViewController()) {
        ++disappearWork;
        controls_->prepareForExitingCameraScreen();
    }
    AbstractViewForLiveCamera::viewWillDisappear(animated);
}

// ---- CameraTest

void CameraTest::SetUp() {
    // The shared clock, motion source and tracker are replaced before the model and the session
    // are made, so those start out with the test's versions.
    clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    accelerometer = std::make_shared<ScriptedAccelerometer>();
    MotionManager::setDefaultSource(accelerometer);
    tracker = std::make_shared<RecordingTracker>();
    Tracker::setService(tracker);
    // The camera reports to Live Photo Capture, which asks the root about screens as the app does.
    AppWiring::wireLivePhotoCapture();
    // The thumbnail opens playback through the app's table of screens.
    AppWiring::wireScreens();
    // The screen object is shared by the process, and an earlier test may have dimmed or turned
    // it.
    Screen* screen = Screen::mainScreen();
    screen->setBrightness(1);
    screen->setInterfaceOrientation(Screen::Portrait);
    screen->setSafeAreaInsets({});
    CameraSymbols::registerAll();

    // A model left from before is dropped so that a new one is made on this test's context. The
    // counter gives each test in the process its own file: camera-1.sqlite, then camera-2.sqlite.
    SharedInstance<Model>::destroyForTesting();
    static int storeNumber = 0;
    AppPaths::ensureDir(AppPaths::documents());
    storePath = AppPaths::documents() + QStringLiteral("/camera-%1.sqlite").arg(++storeNumber);
    coordinator_ = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator_->addPersistentStore(storePath, &error)) << qPrintable(error.description);
    context_ = std::make_unique<ManagedObjectContext>(coordinator_);
    Model* model = Model::sharedModel();
    model->initialize(context_.get());
    project = model->createNewProject(QStringLiteral("Timelapse"));
    project->setUsesFrontCamera(false);
    project->setFlashSetting(0);
    // Saving now puts the project's row into the store file, where storedProjectValue() looks it
    // up by name.
    model->saveAllData();
    model->setCurrentProject(project);

    cameras = makeCameras();
    // The registry is taken up by the next session to be made, so it must be set before
    // sharedCaptureSession() is called.
    CaptureSessionManager::useDeviceRegistryForNextSession(
        std::make_shared<CaptureDeviceRegistry>(CaptureDeviceRegistry::Backend::Synthetic, cameras));
    engine_ = CaptureSessionManager::sharedCaptureSession();
    bool attached = false;
    // The camera is reported as attached through a callback, so the set-up waits for it and tests
    // begin with a camera in place.
    engine_->captureDevices()->setCameraPosition(1, [&] { attached = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return attached; }));
    owner_ = std::make_unique<QWidget>();
}

std::vector<std::shared_ptr<CaptureDevice>> CameraTest::makeCameras() {
    return SyntheticCamera::standardCameras();
}

void CameraTest::closeWindow() {
    if (window_) {
        window_->hide();
        delete window_;
        window_ = nullptr;
        navigation_ = nullptr;
        home_ = nullptr;
    }
    // The window has gone first, and now the owner goes with the screens it still holds. The plain
    // pointers are cleared so that none is left pointing at a deleted object.
    owner_.reset();
    camera_ = nullptr;
    settle(0);
}

void CameraTest::useFakeMachine() {
    machine = std::make_shared<FakeMachine>();
    DeviceInfo::setShared(machine);
    // Dropping the shared battery manager makes its next user create one with the fake machine in
    // place. TearDown does the same in reverse.
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
}

void CameraTest::TearDown() {
    // Photos accepted by a camera are stored before their store goes.
    PhotoRoad::waitForStoredPhotos();
    closeWindow();
    if (machine) {
        DeviceInfo::setShared(nullptr);
        SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
        machine.reset();
    }
    // SetUp can stop at its store assertion before there is a session, and GoogleTest still runs
    // TearDown then.
    if (engine_) {
        engine_->stopSession();
        SharedInstance<CaptureSessionManager>::destroyForTesting();
        engine_ = nullptr;
    }
    CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
    ImageStreamPreviewLayer::destroyForTesting();
    QCoreApplication::processEvents();
    Screen::mainScreen()->setBrightness(1);
    Tracker::setService(nullptr);
    MotionManager::setDefaultSource(nullptr);
    // The model uses the context and the context uses the coordinator, so they are released in
    // that order.
    SharedInstance<Model>::destroyForTesting();
    context_.reset();
    coordinator_.reset();
    Clock::setShared(nullptr);
}

CameraCaptureDevices* CameraTest::devices() const {
    return engine_->captureDevices();
}

// Null when no camera has both this type and this position, or when the match is not a synthetic
// one.
SyntheticCamera* CameraTest::lens(const QString& deviceType, int position) const {
    for (const auto& c : cameras) {
        if (c->deviceTypeName() == deviceType && int(c->position()) == position)
            return dynamic_cast<SyntheticCamera*>(c.get());
    }
    return nullptr;
}

std::shared_ptr<CaptureDevice> CameraTest::currentLens() const {
    return devices()->currentCamera();
}

// The screen is made once and pushed again on later calls, so a test can leave and come back to
// the same object.
TestCameraScreen* CameraTest::openCamera() {
    if (!camera_)
        camera_ = AbstractPrevGenerationAndExport::make<TestCameraScreen>(owner_.get());
    pushCamera(camera_);
    return camera_;
}

void CameraTest::pushCamera(ViewController* camera) {
    if (!window_) {
        window_ = new Window();
        home_ = new ViewController();
        home_->setTitle(QStringLiteral("Projects"));
        navigation_ = new NavigationController(home_);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle(0);
    }
    navigation_->pushViewController(camera, false);
    // A test in which the session should not start has to clear this flag. Otherwise the push
    // waits for the engine; a timeout is recorded as a failure, but the test goes on.
    if (expectSessionRunning) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return engine_->isRunning(); }));
    }
    settle(0);
}

// Needs an earlier push, which makes the navigation controller.
void CameraTest::leaveCamera() {
    navigation_->popViewController(false);
    settle(0);
}

// With 0 this makes two passes over the event queue, so the second can handle what the first one
// posted. A positive value also keeps events running for that much real time.
void CameraTest::settle(int milliseconds) {
    QCoreApplication::processEvents();
    if (milliseconds > 0) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

// The first pass lets pending work set its timers before the time moves; the second delivers what
// came due.
void CameraTest::advance(double seconds) {
    QCoreApplication::processEvents();
    clock->advance(seconds);
    QCoreApplication::processEvents();
}

bool CameraTest::waitForLiveFrame() {
    return testsupport::waitUntil(
        [&] {
            // A frame in the engine is not enough: the preview layer must have taken one as well,
            // so it is refreshed by hand at each poll.
            auto frame = engine_->bufferFrame();
            if (!frame)
                return false;
            ImageStreamPreviewLayer::sharedISPL()->refresh();
            return !ImageStreamPreviewLayer::sharedISPL()->latestFrame().isNull();
        },
        10000);
}

// Notices only a switch announced after this call, so call it right after asking for the switch,
// before events are processed.
bool CameraTest::waitForCameraSwitch() {
    bool changed = false;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, nullptr,
        [&](const Notification&) { changed = true; });
    const bool ok = testsupport::waitUntil([&] { return changed; }, 10000);
    // The observer writes to a local variable, so it has to be removed before returning, after a
    // timeout too.
    NotificationCenter::defaultCenter().removeObserver(token);
    return ok;
}

namespace {

// Gives one string per output line. A program that does not start, a failed query and a query
// without rows all give an empty list.
QStringList sqlite3(const QString& path, const QString& query) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, query});
    process.waitForFinished(20000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

} // namespace

// The argument goes into the query as SQL text, so it can be an expression such as length(...) as
// well as a column name. Without output the result is a null string.
QString CameraTest::storedProjectValue(const QString& column) const {
    return sqlite3(storePath, QStringLiteral("SELECT %1 FROM Project WHERE name = 'Timelapse';").arg(column))
        .value(0);
}

QVariantMap CameraTest::storedSavedSettings() const {
    const QStringList columns{QStringLiteral("iso"),
                              QStringLiteral("exposureDuration"),
                              QStringLiteral("focus"),
                              QStringLiteral("whitebalanceRed"),
                              QStringLiteral("whitebalanceGreen"),
                              QStringLiteral("whitebalanceBlue"),
                              QStringLiteral("zoom"),
                              QStringLiteral("orientation"),
                              QStringLiteral("cameraDeviceType"),
                              QStringLiteral("savedSettingsOn")};
    QStringList selected;
    for (const QString& c : columns)
        selected << QStringLiteral("s.%1").arg(c);
    const QString row =
        sqlite3(storePath, QStringLiteral("SELECT %1 FROM SavedCameraSettings s JOIN Project p ON "
                                          "p.savedCameraSettings = s.Z_PK WHERE p.name = 'Timelapse';")
                               .arg(selected.join(QStringLiteral(", "))))
            .value(0);
    // sqlite3 puts "|" between columns, and values are matched to names by position: the first is
    // iso, the second exposureDuration. Without a row the split gives a single empty string, so
    // the map then holds just an empty iso.
    const QStringList values = row.split(QLatin1Char('|'));
    QVariantMap out;
    for (int i = 0; i < columns.size() && i < values.size(); ++i)
        out.insert(columns[i], values[i]);
    return out;
}

} // namespace cameratest
