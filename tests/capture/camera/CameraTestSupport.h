#pragma once

#include "capture/camera/AVCameraControls.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "core/analytics/Tracker.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "platform/foundation/Clock.h"
#include "platform/services/DeviceInfo.h"
#include "platform/services/MotionManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/RecordingTracker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class NavigationController;
class Project;
class SyntheticCamera;
class Window;

namespace cameratest {

using RecordingTracker = testsupport::RecordingTracker;

// A machine with the battery, free room and processor load the test sets.
class FakeMachine : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override { return reading; }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return freeBytes.load(); }
    double processorUsage() override { return load.load(); }
    QString machine() override { return QStringLiteral("fake-machine"); }

    PowerSupply::Reading reading{1.0f, PowerSupply::State::Full};
    std::atomic<std::uint64_t> freeBytes{std::uint64_t(1) << 40};
    std::atomic<double> load{0};
};

// The camera screen as the app's camera builds on the live camera base: the shared preview in its
// view, the control overlay laid over the preview (below the faux toolbar), a toolbar with a back
// button, a shutter and a timer button, and the overlay's session work when it appears and goes.
class TestCameraScreen : public AbstractViewForLiveCamera {
    Q_OBJECT
  public:
    using AbstractViewForLiveCamera::AbstractViewForLiveCamera;
    void setup() override;
    AVCameraControls* controls() const { return controls_; }

    void setConfigurationForNewSession() override;
    void resizeViewsForImageStreamLayer() override;
    void sizePreviewLayer() override;
    void rotateElementsForLiveCameraView(double angle) override;

    void doAccelerometerUpdate() override;

    int appearWork = 0;
    int disappearWork = 0;
    int accelerometerUpdates = 0;

  protected:
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    void placeControls();
    AVCameraControls* controls_ = nullptr;
};

// A real store with the current project "Timelapse", the capture engine over the four synthetic
// lenses on the back camera, a simulated clock, scripted accelerometer readings and recorded
// analytics; openCamera() shows the camera screen in a phone-sized window.
class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The lenses the engine is made over (the four synthetic phone lenses unless a test says).
    virtual std::vector<std::shared_ptr<CaptureDevice>> makeCameras();

    CaptureSessionManager* engine() const { return engine_; }
    CameraCaptureDevices* devices() const;
    SyntheticCamera* lens(const QString& deviceType, int position = 1) const;
    std::shared_ptr<CaptureDevice> currentLens() const;

    // The camera screen pushed onto the window's navigation stack; waits for the session to run
    // and the preview to show. A screen made earlier is pushed again.
    TestCameraScreen* openCamera();
    // Pushes a camera screen the test made (with screenOwner() as its parent) the same way.
    void pushCamera(ViewController* camera);
    // A camera screen of the test's own class, made with screenOwner() as its parent and pushed.
    template <class Screen> Screen* pushNewCamera() {
        Screen* camera = AbstractPrevGenerationAndExport::make<Screen>(screenOwner());
        pushCamera(camera);
        return camera;
    }
    QWidget* screenOwner() const { return owner_.get(); }
    // Pops the camera screen (it stays alive for the next openCamera).
    void leaveCamera();
    // Closes the window and deletes every screen made so far; a test whose clean-up must come after
    // the screens are gone calls it first (TearDown calls it too).
    void closeWindow();
    // The window's first screen, under the camera.
    ViewController* home() const { return home_; }
    NavigationController* navigation() const { return navigation_; }
    Window* window() const { return window_; }

    // Runs the event loop for a short while (queued main-queue work, real-time frames).
    static void settle(int milliseconds = 50);
    // Lets the main queue run, then moves the simulated clock on.
    void advance(double seconds);
    // Waits (real time) for the engine to have a live frame and for the preview to draw it.
    bool waitForLiveFrame();
    // Waits for the camera-change notification of an input switch to be delivered.
    bool waitForCameraSwitch();
    // Makes `machine` the machine the app asks for battery, free room and load (until TearDown).
    void useFakeMachine();
    // Values of the project's row in the store file, read with the sqlite3 tool.
    QString storedProjectValue(const QString& column) const;
    QVariantMap storedSavedSettings() const;

    std::shared_ptr<SimulatedClock> clock;
    std::shared_ptr<ScriptedAccelerometer> accelerometer;
    std::shared_ptr<RecordingTracker> tracker;
    std::shared_ptr<FakeMachine> machine; // after useFakeMachine()
    std::vector<std::shared_ptr<CaptureDevice>> cameras;
    Project* project = nullptr;
    QString storePath;
    // Pushing a camera screen waits for the session to run (a test of a camera that cannot clears it).
    bool expectSessionRunning = true;

  private:
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::unique_ptr<ManagedObjectContext> context_;
    CaptureSessionManager* engine_ = nullptr;
    std::unique_ptr<QWidget> owner_;
    Window* window_ = nullptr;
    NavigationController* navigation_ = nullptr;
    ViewController* home_ = nullptr;
    TestCameraScreen* camera_ = nullptr;
};

} // namespace cameratest
