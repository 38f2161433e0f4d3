// The real webcam code (V4L2Camera, the registry's probing) on emulated UVC cameras.
#include "CaptureTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/EmulatedWebcam.h"
#include "platform/media/capture/V4L2Camera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QThread>

#include <linux/videodev2.h>

#include <atomic>
#include <mutex>

using testsupport::waitUntil;

namespace {

using PixelFormat = EmulatedWebcam::PixelFormat;

// Warnings the code logs while a test runs.
class WarningLog {
  public:
    // The handler is a captureless lambda because qInstallMessageHandler takes a plain function
    // pointer, so the collected lines, their mutex and the earlier handler live in function-local
    // statics instead of members. Clearing the list here makes each instance start from zero. Keep
    // just one instance alive at a time: a second one would overwrite the saved handler with this
    // lambda, and the real one could no longer be put back.
    WarningLog() {
        std::lock_guard lock(mutex());
        lines().clear();
        previous() =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                // Other message types are dropped, and nothing is passed on to the earlier
                // handler, so log output is silent while an instance exists.
                if (type == QtWarningMsg) {
                    std::lock_guard lock(mutex());
                    lines().append(text);
                }
            });
    }
    ~WarningLog() { qInstallMessageHandler(previous()); }
    // Substring match. The filtered list is a separate copy, so the caller can use it without the
    // lock while other threads go on logging.
    QStringList matching(const QString& part) const {
        std::lock_guard lock(mutex());
        return lines().filter(part);
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

// Two emulated cameras, plugged in anew for each test. The order of addCamera matters: tests take
// index 0 of the registry's list as desk and index 1 as integrated.
class WebcamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        io = EmulatedV4L2::install();
        // Just the name is set; the tests rely on the other Spec defaults, such as the sizes up to
        // 1920x1080 and the control ranges checked in the probing test.
        EmulatedWebcam::Spec c920;
        c920.card = QStringLiteral("HD Pro Webcam C920");
        desk = io->addCamera(c920);
        EmulatedWebcam::Spec laptop;
        laptop.card = QStringLiteral("Integrated Camera: Integrated C");
        // YUYV alone and nothing above 1280x720, so this camera covers the uncompressed path at
        // both sizes and the case of a preset that is not supported.
        laptop.formats = {PixelFormat::YUYV};
        laptop.sizes = {{640, 480}, {1280, 720}};
        integrated = io->addCamera(laptop);
    }
    void TearDown() override {
        io->uninstall();
        // The stall test installs a simulated clock. Dropping it here rather than in that test
        // also covers a failed ASSERT, which returns early from the test body but still runs
        // TearDown.
        Clock::setShared(nullptr);
    }

    // A new registry on every call, so the cameras are looked up again each time; the unplug test
    // depends on this to see the list shrink. The devices are shared pointers and outlive the
    // temporary registry.
    std::vector<std::shared_ptr<CaptureDevice>> webcams() {
        return CaptureDeviceRegistry(CaptureDeviceRegistry::Backend::V4L2).devices();
    }
    // A running camera at a preset, with a few frames already streamed (so buffers wait filled).
    std::shared_ptr<CaptureDevice> running(size_t index, CaptureSessionPreset preset) {
        // A missing camera makes at() throw, which fails the test instead of reading past the end.
        // The checks in this helper are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        auto cam = webcams().at(index);
        EXPECT_TRUE(cam->setActiveSessionPreset(preset));
        Error error;
        EXPECT_TRUE(cam->startRunning(&error)) << error.description.toStdString();
        auto& emulated = index == 0 ? desk : integrated;
        // Counted from the number after the start, not from zero, since an emulated camera keeps
        // its place across several runs in one test. Six frames are more than the four buffers the
        // stills test expects, so filled ones are waiting when this returns.
        const auto start = emulated->lastFrameNumber();
        EXPECT_TRUE(waitUntil([&] { return emulated->lastFrameNumber() >= start + 6; }));
        return cam;
    }

    std::shared_ptr<EmulatedV4L2> io;
    std::shared_ptr<EmulatedWebcam> desk, integrated;
};

TEST_F(WebcamTest, ProbingFindsEachCameraWithItsNameSizesAndControls) {
    const auto cams = webcams();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0]->localizedName(), QStringLiteral("HD Pro Webcam C920"));
    EXPECT_EQ(cams[1]->localizedName(), QStringLiteral("Integrated Camera: Integrated C"));
    EXPECT_EQ(cams[0]->position(), CaptureDevicePosition::Back);
    EXPECT_EQ(cams[1]->position(), CaptureDevicePosition::Front);
    EXPECT_EQ(cams[0]->uniqueID(), QStringLiteral("v4l2:usb-0000:00:14.0-1"));

    // The registry's devices show the derived properties; the probes show the raw V4L2 facts they
    // are compared with below.
    const auto probes = V4L2Camera::probeDevices();
    ASSERT_EQ(probes.size(), 2u);
    const auto& p = probes[0];
    EXPECT_EQ(p.path, desk->path());
    EXPECT_EQ(p.frameSizes, (std::vector<QSize>{{640, 480}, {1280, 720}, {1920, 1080}}));
    EXPECT_EQ(probes[1].frameSizes, (std::vector<QSize>{{640, 480}, {1280, 720}}));
    // The menu lists only the modes the camera has; ranges, steps and defaults as it reports them.
    EXPECT_EQ(p.exposureAuto.menuValues,
              (std::vector<int>{V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY}));
    EXPECT_EQ(p.exposureAuto.defaultValue, V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(
        std::tuple(p.exposureAbsolute.minimum, p.exposureAbsolute.maximum, p.exposureAbsolute.defaultValue),
        std::tuple(3, 2047, 250));
    // The step of 5 matters for the lens position in the lock test, which has to land on a
    // multiple of it.
    EXPECT_EQ(std::tuple(p.focusAbsolute.minimum, p.focusAbsolute.maximum, p.focusAbsolute.step),
              std::tuple(0, 250, 5));
    EXPECT_EQ(std::tuple(p.whiteBalanceTemperature.minimum, p.whiteBalanceTemperature.maximum),
              std::tuple(2000, 6500));
    EXPECT_EQ(std::tuple(p.zoomAbsolute.minimum, p.zoomAbsolute.maximum), std::tuple(100, 500));
    EXPECT_FALSE(p.flashLedMode.present);

    const auto& d = cams[0]->description();
    EXPECT_TRUE(cams[0]->supportsSessionPreset(CaptureSessionPreset::HD1920x1080));
    EXPECT_FALSE(cams[1]->supportsSessionPreset(CaptureSessionPreset::HD1920x1080));
    // The control's range of 100 to 500 read as a factor: 500 / 100 = 5.0.
    EXPECT_EQ(d.formats.front().videoMaxZoomFactor, 5.0);
    EXPECT_TRUE(cams[0]->isExposureModeSupported(ExposureMode::Locked));
    EXPECT_TRUE(cams[0]->isFocusModeSupported(FocusMode::Locked));
    EXPECT_TRUE(cams[0]->isWhiteBalanceModeSupported(WhiteBalanceMode::Locked));
    // Follows from the probe above, where the flash LED control is absent.
    EXPECT_FALSE(cams[0]->hasTorch());
}

// A still is a frame exposed after the request: never one of the buffers already filled when it
// was asked for, at the frame size of the preset, whichever format the camera sends.
TEST_F(WebcamTest, StillsAreFramesFromAfterTheRequestAtThePresetSize) {
    // The sent field is the format expected on the wire: the desk camera streams MJPEG at the two
    // larger sizes and YUYV at 640x480, while the integrated one has no choice but YUYV.
    struct Case {
        size_t camera;
        CaptureSessionPreset preset;
        QSize size;
        PixelFormat sent;
    };
    const Case cases[] = {
        {0, CaptureSessionPreset::HD1920x1080, {1920, 1080}, PixelFormat::MJPEG},
        {0, CaptureSessionPreset::HD1280x720, {1280, 720}, PixelFormat::MJPEG},
        {0, CaptureSessionPreset::Low640x480, {640, 480}, PixelFormat::YUYV},
        {1, CaptureSessionPreset::Low640x480, {640, 480}, PixelFormat::YUYV},
        {1, CaptureSessionPreset::HD1280x720, {1280, 720}, PixelFormat::YUYV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        auto cam = running(c.camera, c.preset);
        auto& emulated = c.camera == 0 ? desk : integrated;
        EXPECT_EQ(emulated->streamingFormat(), c.sent);
        EXPECT_EQ(emulated->streamingSize(), c.size);
        EXPECT_EQ(emulated->bufferCount(), 4);
        PhotoCollector collector(*cam);
        std::vector<std::uint32_t> asked;
        for (int i = 0; i < 3; ++i) {
            // Read before the request, so it is a lower bound: if frame 12 was the last one at
            // this point, the still has to show 13 or later. Reading it after capturePhoto could
            // count a frame that rightly answers the request.
            asked.push_back(emulated->lastFrameNumber());
            cam->capturePhoto(i + 1, CapturePhotoSettings{});
            QThread::msleep(40);
        }
        ASSERT_TRUE(collector.waitFor(3, 10000));
        const auto photos = collector.photos();
        int previous = 0;
        for (size_t i = 0; i < photos.size(); ++i) {
            ASSERT_FALSE(photos[i].error) << photos[i].error->description.toStdString();
            const QImage picture = QImage::fromData(photos[i].fileData, "JPEG");
            EXPECT_EQ(picture.size(), c.size);
            // The number is read back from the decoded picture, so it proves which exposure the
            // JPEG holds. The counter is cast to int below because, compared as unsigned, a
            // negative result would turn into a huge number and pass.
            const int number = EmulatedWebcam::frameNumber(picture);
            EXPECT_GT(number, int(asked[i])) << "photo " << i;
            EXPECT_GE(number, previous); // requests waiting together share the next frame
            previous = number;
        }
        // The next case may open the same emulated camera through a new device object, so this one
        // has to let go of it first.
        cam->stopRunning();
    }
}

TEST_F(WebcamTest, LocksWriteTheControlsTheCameraHas) {
    auto cam = running(0, CaptureSessionPreset::HD1280x720);
    ASSERT_TRUE(cam->lockForConfiguration());
    // Locking keeps what the automatics chose: the camera is switched to manual with it.
    ASSERT_TRUE(cam->setExposureMode(ExposureMode::Locked));
    EXPECT_EQ(desk->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    // V4L2 counts this control in units of 100 µs, so 156 is 15.6 ms.
    EXPECT_EQ(desk->control(V4L2_CID_EXPOSURE_ABSOLUTE), 156);
    ASSERT_TRUE(cam->setFocusMode(FocusMode::Locked));
    EXPECT_EQ(desk->control(V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(desk->control(V4L2_CID_FOCUS_ABSOLUTE), 30);
    ASSERT_TRUE(cam->setWhiteBalanceMode(WhiteBalanceMode::Locked));
    EXPECT_EQ(desk->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    // The one lock checked with a tolerance; the exposure and focus values have to match exactly.
    EXPECT_NEAR(*desk->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600, 60);

    // A lens position lands on the focus control's steps; zoom goes to the camera's zoom control.
    ASSERT_TRUE(cam->setFocusModeLocked(0.5f));
    // Half of the range 0 to 250 is 125, which is already a multiple of the step 5.
    EXPECT_EQ(desk->control(V4L2_CID_FOCUS_ABSOLUTE), 125);
    ASSERT_TRUE(cam->setVideoZoomFactor(2.0));
    // Factor 1.0 is the control's minimum of 100, so 2.0 becomes 200.
    EXPECT_EQ(desk->control(V4L2_CID_ZOOM_ABSOLUTE), 200);
    // 0.01 s is 100 units of 100 µs. CurrentISO leaves the sensitivity out of the change.
    ASSERT_TRUE(cam->setExposureModeCustom(0.01, CaptureDevice::CurrentISO));
    EXPECT_EQ(desk->control(V4L2_CID_EXPOSURE_ABSOLUTE), 100);

    // Back to the automatics.
    ASSERT_TRUE(cam->setExposureMode(ExposureMode::ContinuousAutoExposure));
    ASSERT_TRUE(cam->setFocusMode(FocusMode::ContinuousAutoFocus));
    ASSERT_TRUE(cam->setWhiteBalanceMode(WhiteBalanceMode::ContinuousAutoWhiteBalance));
    // Aperture priority is the automatic mode expected here, as the camera's menu offers nothing
    // else besides manual.
    EXPECT_EQ(desk->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(desk->control(V4L2_CID_FOCUS_AUTO), 1);
    EXPECT_EQ(desk->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    cam->unlockForConfiguration();
}

// A refused control write is reported once, and the change it belonged to is undone whole: the
// camera is left as it was and the other settings are not touched.
TEST_F(WebcamTest, ARefusedControlWriteIsReportedOnceAndChangesNothing) {
    for (int code : {EINVAL, EIO}) {
        SCOPED_TRACE(code);
        auto cam = running(0, CaptureSessionPreset::HD1280x720);
        desk->failControlWrites(V4L2_CID_EXPOSURE_ABSOLUTE, code);
        // Created after the camera is running, so warnings from the start are not counted, and
        // inside the loop, so the second error code begins with an empty list.
        WarningLog log;
        // Writes made before this point, for instance while starting, are skipped in the check
        // below.
        const auto writesBefore = desk->controlWrites().size();
        ASSERT_TRUE(cam->lockForConfiguration());
        EXPECT_FALSE(cam->setExposureMode(ExposureMode::Locked));
        cam->unlockForConfiguration();
        EXPECT_EQ(cam->exposureMode(), ExposureMode::ContinuousAutoExposure);
        // Locking needs two controls, the mode and the exposure time. With the time refused, the
        // mode must read automatic again, even if it had already been switched to manual.
        EXPECT_EQ(desk->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
        EXPECT_EQ(desk->control(V4L2_CID_FOCUS_AUTO), 1);
        EXPECT_EQ(desk->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
        const auto writes = desk->controlWrites();
        // The restoring writes are in this list too, so it is the controls that are checked, not
        // how many writes there were.
        for (size_t i = writesBefore; i < writes.size(); ++i)
            EXPECT_TRUE(writes[i].first == V4L2_CID_EXPOSURE_AUTO ||
                        writes[i].first == V4L2_CID_EXPOSURE_ABSOLUTE);
        const QStringList reported = log.matching(QStringLiteral("Exposure (Absolute) could not be set"));
        EXPECT_EQ(reported.size(), 1) << reported.join(QLatin1Char('\n')).toStdString();
        // value(0) gives an empty string when nothing was logged, so the check fails cleanly
        // instead of indexing an empty list.
        EXPECT_TRUE(reported.value(0).contains(QStringLiteral("HD Pro Webcam C920")));

        // The camera still streams and takes photos.
        const auto before = desk->lastFrameNumber();
        const CapturePhoto photo = takePhoto(*cam, CapturePhotoSettings{});
        EXPECT_FALSE(photo.error);
        EXPECT_GT(EmulatedWebcam::frameNumber(QImage::fromData(photo.fileData)), int(before));
        // Code 0 ends the refusals. The emulated camera is shared by both rounds, so the setting
        // would otherwise carry over.
        desk->failControlWrites(V4L2_CID_EXPOSURE_ABSOLUTE, 0);
        cam->stopRunning();
    }
}

TEST_F(WebcamTest, ABusyCameraNamesItselfAndTheOtherStillWorks) {
    const auto cams = webcams();
    // Set after the cameras were listed, so it is the start that meets the busy device, not the
    // probing.
    desk->setBusy(true);
    Error error;
    EXPECT_FALSE(cams[0]->startRunning(&error));
    EXPECT_EQ(error.code, CaptureDeviceError::DeviceLocked);
    EXPECT_EQ(error.description,
              QStringLiteral("HD Pro Webcam C920 (%1) is in use by another program.").arg(desk->path()));
    EXPECT_FALSE(cams[0]->isRunning());

    ASSERT_TRUE(cams[1]->startRunning(&error)) << error.description.toStdString();
    const CapturePhoto photo = takePhoto(*cams[1], CapturePhotoSettings{});
    EXPECT_FALSE(photo.error);
    cams[1]->stopRunning();

    // Once the other program lets go, the camera opens.
    desk->setBusy(false);
    EXPECT_TRUE(cams[0]->startRunning(&error)) << error.description.toStdString();
    cams[0]->stopRunning();
}

TEST_F(WebcamTest, UnpluggedMidStreamEndsWithAClearErrorAndLeavesTheList) {
    auto cam = running(0, CaptureSessionPreset::HD1280x720);
    // Without the stall, the next frame could answer the photo before the unplugging does.
    desk->stall(3600); // the photo is still waiting when the cable comes out
    PhotoCollector collector(*cam);
    cam->capturePhoto(7, CapturePhotoSettings{});
    desk->unplug();
    ASSERT_TRUE(collector.waitFor(1, 5000));
    const auto photo = collector.photos().front();
    ASSERT_TRUE(photo.error);
    EXPECT_EQ(photo.error->code, CaptureDeviceError::DeviceNotAvailable);
    EXPECT_EQ(photo.error->description,
              QStringLiteral("HD Pro Webcam C920 (%1) was disconnected.").arg(desk->path()));
    // The device ends the stream by itself, with no call to stopRunning, so the state is polled
    // rather than read once.
    EXPECT_TRUE(waitUntil([&] { return !cam->isRunning(); }));
    EXPECT_FALSE(cam->isConnected());
    cam->stopRunning(); // returns at once: nothing to wait for

    // A photo asked for now is refused at once, and a new look finds only the other camera.
    const CapturePhoto late = takePhoto(*cam, CapturePhotoSettings{}, 8);
    ASSERT_TRUE(late.error);
    const auto left = webcams();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->localizedName(), QStringLiteral("Integrated Camera: Integrated C"));
}

TEST_F(WebcamTest, AStalledCameraAnswersWaitingPhotosWithAnErrorAndRecovers) {
    auto clock = std::make_shared<SimulatedClock>();
    // Installed before the camera is created and started, so its waits are measured in simulated
    // time from the beginning.
    Clock::setShared(clock);
    auto cam = running(0, CaptureSessionPreset::HD1280x720);
    // Silent until the test says: a stall that ended on its own in real time could hand the
    // waiting photo a picture before the camera has noticed the simulated time run out.
    desk->stall(3600);
    // Real time, so that a frame sent just before the stall is taken in before the photo is asked
    // for.
    QThread::msleep(100);
    PhotoCollector collector(*cam);
    cam->capturePhoto(1, CapturePhotoSettings{});
    QThread::msleep(300);
    // 300 ms have passed in real time but none on the simulated clock, so the photo must still be
    // waiting.
    EXPECT_TRUE(collector.photos().empty());
    // The wait allowed is the exposure time plus the stall limit, so the clock moves by their sum;
    // the default State supplies the exposure time.
    clock->advance(CaptureDevice::State{}.exposureDuration + V4L2Camera::STALL_TIMEOUT);
    ASSERT_TRUE(collector.waitFor(1, 3000));
    const auto photo = collector.photos().front();
    ASSERT_TRUE(photo.error);
    EXPECT_EQ(photo.error->code, CaptureDeviceError::DeviceStalled);
    EXPECT_EQ(photo.error->description,
              QStringLiteral("HD Pro Webcam C920 (%1) stopped sending pictures.").arg(desk->path()));
    EXPECT_TRUE(cam->isRunning());

    // One asked for while the camera is still silent gets its own wait, then the same answer.
    cam->capturePhoto(2, CapturePhotoSettings{});
    QThread::msleep(300);
    // Still the first answer alone: the stall already reported must not fail the second request
    // before its own time has run out.
    EXPECT_EQ(collector.photos().size(), 1u);
    clock->advance(CaptureDevice::State{}.exposureDuration + V4L2Camera::STALL_TIMEOUT);
    ASSERT_TRUE(collector.waitFor(2, 3000));
    ASSERT_TRUE(collector.photos().back().error);
    EXPECT_EQ(collector.photos().back().error->code, CaptureDeviceError::DeviceStalled);

    // When pictures come again, so do photos.
    desk->stall(0);
    const auto before = desk->lastFrameNumber();
    cam->capturePhoto(3, CapturePhotoSettings{});
    ASSERT_TRUE(collector.waitFor(3, 5000));
    const auto second = collector.photos().back();
    ASSERT_FALSE(second.error);
    EXPECT_GT(EmulatedWebcam::frameNumber(QImage::fromData(second.fileData)), int(before));
    cam->stopRunning();
}

// Corrupt MJPEG frames are skipped: neither a live frame nor a still is ever made of one.
TEST_F(WebcamTest, CorruptFramesAreSkipped) {
    // At this preset the desk camera sends MJPEG, the format whose frames can be corrupted.
    auto cam = running(0, CaptureSessionPreset::HD1280x720);
    std::mutex mutex;
    std::vector<int> numbers;
    // Frames may arrive on another thread, hence the mutex. The number is read before taking it,
    // which keeps the locked part short. The handler refers to locals of this test, so it is
    // removed again below.
    cam->setFrameHandler([&](const CaptureFrame& frame) {
        const int n = EmulatedWebcam::frameNumber(frame.image);
        std::lock_guard lock(mutex);
        numbers.push_back(n);
    });
    desk->corruptNextFrames(3);
    PhotoCollector collector(*cam);
    // Asking once the first broken frame has gone out puts the request among the corrupt frames,
    // where a careless still would pick one up.
    ASSERT_TRUE(waitUntil([&] { return !desk->corruptedFrames().empty(); }, 5000));
    cam->capturePhoto(1, CapturePhotoSettings{});
    ASSERT_TRUE(collector.waitFor(1, 5000));
    ASSERT_TRUE(waitUntil([&] { return desk->corruptedFrames().size() == 3; }, 5000));
    const auto broken = desk->corruptedFrames();
    // Six frames past the last broken one give the handler time to receive good ones, which the
    // final check needs.
    EXPECT_TRUE(waitUntil([&] { return desk->lastFrameNumber() >= broken.back() + 6; }));
    cam->setFrameHandler(nullptr);
    const auto photo = collector.photos().front();
    ASSERT_FALSE(photo.error);
    const int still = EmulatedWebcam::frameNumber(QImage::fromData(photo.fileData));
    EXPECT_GE(still, 0);
    EXPECT_EQ(std::count(broken.begin(), broken.end(), std::uint32_t(still)), 0);
    std::lock_guard lock(mutex);
    // An empty list would let the loops below pass without checking anything, and max_element
    // would return an end iterator that must not be dereferenced.
    ASSERT_FALSE(numbers.empty());
    for (int n : numbers)
        EXPECT_GE(n, 0);
    for (std::uint32_t b : broken)
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), int(b)), 0) << b;
    // Frames after the broken ones come through.
    EXPECT_GT(*std::max_element(numbers.begin(), numbers.end()), int(broken.back()));
    cam->stopRunning();
}

} // namespace
