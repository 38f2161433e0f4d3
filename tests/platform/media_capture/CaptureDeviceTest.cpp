#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/media/capture/V4L2Camera.h"
#include "platform/media/capture/WhiteBalance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::shared_ptr<SyntheticCamera> synthetic(CaptureDeviceRegistry& registry, CaptureDevicePosition position,
                                           CaptureDeviceType type) {
    return std::dynamic_pointer_cast<SyntheticCamera>(registry.defaultDevice(type, position));
}

class EnvGuard {
  public:
    EnvGuard(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvGuard() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

  private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(CaptureDeviceRegistryTest, SyntheticCamerasHaveThreeBackLensesAndOneFront) {
    EnvGuard env("FRAMEDESK_CAMERA", "synthetic");
    CaptureDeviceRegistry registry;
    ASSERT_EQ(registry.backend(), CaptureDeviceRegistry::Backend::Synthetic);
    ASSERT_EQ(registry.devices().size(), 4u);

    const auto back = registry.devices(CaptureDevicePosition::Back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0]->deviceType(), CaptureDeviceType::WideAngle);
    EXPECT_EQ(back[1]->deviceType(), CaptureDeviceType::Telephoto);
    EXPECT_EQ(back[2]->deviceType(), CaptureDeviceType::UltraWide);
    const auto front = registry.devices(CaptureDevicePosition::Front);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0]->deviceType(), CaptureDeviceType::WideAngle);

    // Discovery in the order asked for, and only the kinds asked for.
    const auto some = registry.devices(CaptureDevicePosition::Back,
                                       {CaptureDeviceType::UltraWide, CaptureDeviceType::WideAngle});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0]->deviceType(), CaptureDeviceType::UltraWide);
    EXPECT_EQ(some[1]->deviceType(), CaptureDeviceType::WideAngle);
    EXPECT_EQ(registry.defaultDevice(CaptureDeviceType::Telephoto, CaptureDevicePosition::Front), nullptr);

    QSet<QString> ids, names;
    for (const auto& d : registry.devices()) {
        ids.insert(d->uniqueID());
        names.insert(d->localizedName());
        EXPECT_EQ(registry.device(d->uniqueID()), d);
        EXPECT_EQ(captureDeviceTypeFromName(d->deviceTypeName()), d->deviceType());
    }
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(names.size(), 4);
    EXPECT_EQ(registry.device(QStringLiteral("no-such-camera")), nullptr);

    // The back triple camera hands over at 2x (wide) and 4x (telephoto) of the ultra-wide view.
    EXPECT_EQ(registry.switchOverZoomFactors(CaptureDevicePosition::Back), (std::vector<double>{2.0, 4.0}));
    EXPECT_TRUE(registry.switchOverZoomFactors(CaptureDevicePosition::Front).empty());
}

TEST(CaptureDeviceRegistryTest, ChoosesWebcamsOnlyWhenThereAreAny) {
    qunsetenv("FRAMEDESK_CAMERA");
    CaptureDeviceRegistry registry;
    const bool webcams = !V4L2Camera::probeDevices().empty();
    EXPECT_EQ(registry.backend() == CaptureDeviceRegistry::Backend::V4L2, webcams);
    EXPECT_FALSE(registry.devices().empty());
}

TEST(CaptureDeviceRegistryTest, ForcedV4L2WithoutDevicesIsEmptyNotSynthetic) {
    CaptureDeviceRegistry registry(CaptureDeviceRegistry::Backend::V4L2);
    EXPECT_EQ(registry.backend(), CaptureDeviceRegistry::Backend::V4L2);
    for (const auto& d : registry.devices())
        EXPECT_TRUE(d->uniqueID().startsWith(QLatin1String("v4l2:")));
}

TEST(CaptureDeviceRegistryTest, WebcamsArePlacedByTheCamerasFile) {
    std::vector<V4L2Camera::Probe> probes(3);
    for (int i = 0; i < 3; ++i) {
        probes[size_t(i)].path = QStringLiteral("/dev/video%1").arg(i * 2);
        probes[size_t(i)].card = QStringLiteral("Cam %1").arg(i);
        probes[size_t(i)].busInfo = QStringLiteral("usb-%1").arg(i);
        probes[size_t(i)].frameSizes = {{640, 480}};
    }
    const QString path = CaptureDeviceRegistry::configPath();
    QFile::remove(path);

    // Without the file: the first is the back wide camera, the second the front one.
    auto placed = CaptureDeviceRegistry::placeWebcams(probes);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0]->uniqueID(), QStringLiteral("v4l2:usb-0"));
    EXPECT_EQ(placed[0]->position(), CaptureDevicePosition::Back);
    EXPECT_EQ(placed[1]->position(), CaptureDevicePosition::Front);
    EXPECT_TRUE(CaptureDeviceRegistry::placeWebcams({}).empty());

    QDir().mkpath(QFileInfo(path).path());
    QFile ini(path);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    ini.write("[desk]\ncard=Cam 2\nposition=back\nlens=wide\nname=Desk Camera\n"
              "[zoom]\ndevice=/dev/video2\nposition=back\nlens=telephoto\n"
              "[twice]\nbus=usb-2\nposition=front\nlens=wide\n"
              "[broken]\ndevice=/dev/video0\nposition=sideways\n");
    ini.close();
    placed = CaptureDeviceRegistry::placeWebcams(probes);
    QFile::remove(path);
    ASSERT_EQ(placed.size(), 2u); // a camera is placed once; a bad group is skipped
    EXPECT_EQ(placed[0]->localizedName(), QStringLiteral("Desk Camera"));
    EXPECT_EQ(placed[0]->uniqueID(), QStringLiteral("v4l2:usb-2"));
    EXPECT_EQ(placed[1]->deviceType(), CaptureDeviceType::Telephoto);
    EXPECT_EQ(placed[1]->uniqueID(), QStringLiteral("v4l2:usb-1"));
    EXPECT_DOUBLE_EQ(placed[1]->description().magnification, 2.0);
}

TEST(V4L2CameraTest, ProbingToleratesNoDevicesAndNonDevices) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(V4L2Camera::probeDevices(dir.path() + QStringLiteral("/video*")).empty());
    QFile notADevice(dir.path() + QStringLiteral("/video0"));
    ASSERT_TRUE(notADevice.open(QIODevice::WriteOnly));
    notADevice.write("not a camera");
    notADevice.close();
    EXPECT_TRUE(V4L2Camera::probeDevices(dir.path() + QStringLiteral("/video*")).empty());
    EXPECT_TRUE(V4L2Camera::probeDevices(QStringLiteral("/no/such/folder/video*")).empty());
}

TEST(V4L2CameraTest, DescriptionMapsFrameSizesAndControls) {
    V4L2Camera::Probe p;
    p.path = QStringLiteral("/dev/video-missing");
    p.card = QStringLiteral("Desk Webcam");
    p.busInfo = QStringLiteral("usb-0000:00:14.0-3");
    p.frameSizes = {{640, 480}, {1280, 720}, {1920, 1080}, {2592, 1944}, {2560, 1440}};
    p.exposureAuto = {true, 0, 3, 1, 3, {1, 3}, {}};
    p.exposureAbsolute = {true, 3, 2047, 1, 250, {}, {}};
    p.gain = {true, 0, 255, 1, 0, {}, {}};
    p.whiteBalanceAuto = {true, 0, 1, 1, 1, {}, {}};
    p.whiteBalanceTemperature = {true, 2000, 6500, 1, 4000, {}, {}};

    const auto d = V4L2Camera::describe(p, CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, {});
    EXPECT_EQ(d.uniqueID, QStringLiteral("v4l2:usb-0000:00:14.0-3"));
    EXPECT_EQ(d.localizedName, QStringLiteral("Desk Webcam"));
    std::vector<CaptureSessionPreset> presets;
    for (const auto& f : d.formats)
        presets.push_back(f.preset);
    EXPECT_EQ(presets, (std::vector<CaptureSessionPreset>{
                           CaptureSessionPreset::Photo, CaptureSessionPreset::Low640x480,
                           CaptureSessionPreset::HD1280x720, CaptureSessionPreset::HD1920x1080}));
    // The photo size is the largest 4:3 size.
    EXPECT_EQ(d.formats[0].photoDimensions, QSize(2592, 1944));
    EXPECT_DOUBLE_EQ(d.formats[0].minExposureDuration, 0.0003);
    EXPECT_DOUBLE_EQ(d.formats[0].maxExposureDuration, 0.2047);
    EXPECT_FLOAT_EQ(d.formats[0].maxISO, V4L2Camera::ISO_MAX);
    EXPECT_DOUBLE_EQ(d.formats[0].videoMaxZoomFactor, V4L2Camera::DIGITAL_ZOOM_MAX);
    EXPECT_EQ(d.exposureModes, (std::vector<ExposureMode>{ExposureMode::ContinuousAutoExposure,
                                                          ExposureMode::Locked, ExposureMode::Custom}));
    EXPECT_TRUE(d.focusModes.empty());
    EXPECT_FALSE(d.lockingFocusWithCustomLensPositionSupported);
    EXPECT_TRUE(d.lockingWhiteBalanceWithCustomDeviceGainsSupported);
    EXPECT_FALSE(d.hasTorch);
    EXPECT_EQ(std::count(d.photoFormats.begin(), d.photoFormats.end(), CapturePhotoFormat::RAW), 0);
}

TEST(V4L2CameraTest, AGoneDeviceRefusesTheLockAndStartWithAnError) {
    V4L2Camera::Probe p;
    p.path = QStringLiteral("/dev/framedesk-no-such-video");
    p.frameSizes = {{640, 480}};
    V4L2Camera camera(p, CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, QStringLiteral("Gone"));
    Error error;
    EXPECT_FALSE(camera.lockForConfiguration(&error));
    EXPECT_EQ(error.domain, CaptureDeviceError::Domain);
    EXPECT_EQ(error.code, CaptureDeviceError::DeviceNotAvailable);
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_FALSE(camera.isLockedForConfiguration());
    Error startError;
    EXPECT_FALSE(camera.startRunning(&startError));
    EXPECT_EQ(startError.code, CaptureDeviceError::DeviceNotAvailable);
    EXPECT_FALSE(camera.isRunning());
}

class SyntheticDeviceTest : public ::testing::Test {
  protected:
    CaptureDeviceRegistry registry{CaptureDeviceRegistry::Backend::Synthetic};
    std::shared_ptr<SyntheticCamera> wide =
        synthetic(registry, CaptureDevicePosition::Back, CaptureDeviceType::WideAngle);
    std::shared_ptr<SyntheticCamera> front =
        synthetic(registry, CaptureDevicePosition::Front, CaptureDeviceType::WideAngle);
};

TEST_F(SyntheticDeviceTest, SettersNeedTheConfigurationLock) {
    ASSERT_TRUE(wide);
    EXPECT_FALSE(wide->isLockedForConfiguration());
    EXPECT_FALSE(wide->setVideoZoomFactor(2.0));
    EXPECT_DOUBLE_EQ(wide->videoZoomFactor(), 1.0);
    EXPECT_FALSE(wide->setExposureTargetBias(1.0f));
    EXPECT_FLOAT_EQ(wide->exposureTargetBias(), 0.0f);

    Error error;
    ASSERT_TRUE(wide->lockForConfiguration(&error));
    EXPECT_TRUE(wide->setVideoZoomFactor(2.0));
    EXPECT_DOUBLE_EQ(wide->videoZoomFactor(), 2.0);
    // The lock is counted: a nested pair leaves the outer lock held.
    ASSERT_TRUE(wide->lockForConfiguration());
    wide->unlockForConfiguration();
    EXPECT_TRUE(wide->isLockedForConfiguration());
    EXPECT_TRUE(wide->setExposureTargetBias(1.0f));
    wide->unlockForConfiguration();
    EXPECT_FALSE(wide->isLockedForConfiguration());
    EXPECT_FALSE(wide->setVideoZoomFactor(3.0));
    EXPECT_DOUBLE_EQ(wide->videoZoomFactor(), 2.0);
    // An unbalanced unlock is harmless.
    wide->unlockForConfiguration();
    EXPECT_FALSE(wide->isLockedForConfiguration());
}

TEST_F(SyntheticDeviceTest, LockFailsWithAnErrorWhenInjectedOrDisconnected) {
    wide->injectLockFailure(
        CaptureDeviceError::make(CaptureDeviceError::DeviceLocked, QStringLiteral("Busy")));
    Error error;
    EXPECT_FALSE(wide->lockForConfiguration(&error));
    EXPECT_EQ(error.code, CaptureDeviceError::DeviceLocked);
    EXPECT_EQ(error.description, QStringLiteral("Busy"));
    EXPECT_TRUE(wide->lockForConfiguration()); // only the next one failed
    wide->unlockForConfiguration();

    wide->setConnected(false);
    EXPECT_FALSE(wide->lockForConfiguration(&error));
    EXPECT_EQ(error.code, CaptureDeviceError::DeviceNotAvailable);
    EXPECT_FALSE(wide->startRunning());
    wide->setConnected(true);
    EXPECT_TRUE(wide->lockForConfiguration());
    wide->unlockForConfiguration();
}

TEST_F(SyntheticDeviceTest, ValuesOutsideTheLensRangesAreRefused) {
    ASSERT_TRUE(wide->lockForConfiguration());
    const CaptureDeviceFormat f = wide->activeFormat();
    EXPECT_FALSE(wide->setVideoZoomFactor(f.videoMaxZoomFactor + 0.5));
    EXPECT_FALSE(wide->setVideoZoomFactor(0.5));
    EXPECT_FALSE(wide->setExposureTargetBias(wide->maxExposureTargetBias() + 1));
    EXPECT_FALSE(wide->setExposureModeCustom(f.maxExposureDuration * 2, f.minISO));
    EXPECT_FALSE(wide->setExposureModeCustom(f.minExposureDuration, f.maxISO + 1));
    EXPECT_FALSE(wide->setFocusModeLocked(1.5f));
    EXPECT_FALSE(wide->setWhiteBalanceModeLocked({0.5f, 1.0f, 1.0f}));
    EXPECT_FALSE(wide->setWhiteBalanceModeLocked({1.0f, 1.0f, wide->maxWhiteBalanceGain() + 1}));
    EXPECT_FALSE(wide->setExposurePointOfInterest({1.2, 0.5}));
    EXPECT_EQ(wide->exposureMode(), ExposureMode::ContinuousAutoExposure);
    EXPECT_EQ(wide->whiteBalanceMode(), WhiteBalanceMode::ContinuousAutoWhiteBalance);

    EXPECT_TRUE(wide->setExposureModeCustom(1.0 / 100.0, 400.0f));
    EXPECT_EQ(wide->exposureMode(), ExposureMode::Custom);
    EXPECT_DOUBLE_EQ(wide->exposureDuration(), 0.01);
    EXPECT_FLOAT_EQ(wide->ISO(), 400.0f);
    EXPECT_TRUE(wide->setExposureModeCustom(CaptureDevice::CurrentExposureDuration, 800.0f));
    EXPECT_DOUBLE_EQ(wide->exposureDuration(), 0.01);
    EXPECT_FLOAT_EQ(wide->ISO(), 800.0f);
    wide->unlockForConfiguration();

    // The front lens has no torch, no flash and no focus point.
    ASSERT_TRUE(front->lockForConfiguration());
    EXPECT_FALSE(front->hasTorch());
    EXPECT_FALSE(front->setTorchMode(TorchMode::On));
    EXPECT_EQ(front->supportedFlashModes(), std::vector<FlashMode>{FlashMode::Off});
    EXPECT_FALSE(front->setFocusPointOfInterest({0.2, 0.2}));
    EXPECT_TRUE(front->setExposurePointOfInterest({0.2, 0.3}));
    EXPECT_EQ(front->exposurePointOfInterest(), QPointF(0.2, 0.3));
    front->unlockForConfiguration();
}

TEST_F(SyntheticDeviceTest, ObserversHearEachChangeOnTheChangingThread) {
    std::mutex mutex;
    std::vector<CaptureDeviceProperty> heard;
    std::vector<std::thread::id> threads;
    const int token = wide->addPropertyObserver([&](CaptureDevice& device, CaptureDeviceProperty property) {
        EXPECT_EQ(&device, wide.get());
        std::lock_guard lock(mutex);
        heard.push_back(property);
        threads.push_back(std::this_thread::get_id());
    });
    auto count = [&](CaptureDeviceProperty p) {
        std::lock_guard lock(mutex);
        return std::count(heard.begin(), heard.end(), p);
    };

    std::thread configQueue([&] {
        ASSERT_TRUE(wide->lockForConfiguration());
        // In continuous auto exposure a bias changes what the meter picks, too.
        EXPECT_TRUE(wide->setExposureTargetBias(2.0f));
        EXPECT_TRUE(wide->setFocusModeLocked(0.25f));
        EXPECT_TRUE(wide->setWhiteBalanceModeLocked({2.0f, 1.0f, 1.5f}));
        EXPECT_TRUE(wide->setExposureModeCustom(1.0 / 30.0, 200.0f));
        wide->unlockForConfiguration();
    });
    const auto configThread = configQueue.get_id();
    configQueue.join();

    EXPECT_EQ(count(CaptureDeviceProperty::ExposureTargetBias), 1);
    EXPECT_GE(count(CaptureDeviceProperty::ISO), 2);
    EXPECT_GE(count(CaptureDeviceProperty::ExposureDuration), 1);
    EXPECT_EQ(count(CaptureDeviceProperty::LensPosition), 1);
    EXPECT_EQ(count(CaptureDeviceProperty::FocusMode), 1);
    EXPECT_EQ(count(CaptureDeviceProperty::DeviceWhiteBalanceGains), 1);
    EXPECT_EQ(count(CaptureDeviceProperty::ExposureMode), 1);
    for (auto id : threads)
        EXPECT_EQ(id, configThread);

    wide->removePropertyObserver(token);
    const size_t before = heard.size();
    ASSERT_TRUE(wide->lockForConfiguration());
    EXPECT_TRUE(wide->setVideoZoomFactor(3.0));
    wide->unlockForConfiguration();
    EXPECT_EQ(heard.size(), before);
}

TEST_F(SyntheticDeviceTest, AutomaticModesMeterTheSceneAndLockedModesHold) {
    ASSERT_TRUE(wide->lockForConfiguration());
    const float iso = wide->ISO();
    const double duration = wide->exposureDuration();
    // +1 EV doubles the light the meter lets in.
    ASSERT_TRUE(wide->setExposureTargetBias(1.0f));
    EXPECT_NEAR(wide->ISO() * wide->exposureDuration(), 2.0 * iso * duration, 1e-3);
    ASSERT_TRUE(wide->setExposureMode(ExposureMode::Locked));
    const float lockedIso = wide->ISO();
    ASSERT_TRUE(wide->setExposureTargetBias(-1.0f));
    EXPECT_FLOAT_EQ(wide->ISO(), lockedIso);

    // Back to continuous focus returns the lens to the subject.
    ASSERT_TRUE(wide->setFocusModeLocked(0.1f));
    ASSERT_TRUE(wide->setFocusMode(FocusMode::ContinuousAutoFocus));
    EXPECT_FLOAT_EQ(wide->lensPosition(), wide->optics().focusDistance);
    wide->unlockForConfiguration();
}

TEST(WhiteBalanceTest, GainsAndTemperatureConvertBothWays) {
    struct Case {
        float temperature, tint;
    };
    for (const Case c : {Case{2500, 0}, Case{4000, 25}, Case{5500, 0}, Case{6500, -40}, Case{9000, 10}}) {
        const WhiteBalanceGains g = WhiteBalance::gainsForTemperatureAndTint({c.temperature, c.tint});
        EXPECT_FLOAT_EQ(std::min({g.redGain, g.greenGain, g.blueGain}), 1.0f) << c.temperature;
        const auto back = WhiteBalance::temperatureAndTintForGains(g);
        EXPECT_NEAR(back.temperature, c.temperature, c.temperature * 0.002) << c.temperature;
        EXPECT_NEAR(back.tint, c.tint, 0.5) << c.temperature;
    }
    // A warmer light needs less red gain and more blue gain.
    const auto warm = WhiteBalance::gainsForTemperatureAndTint({3000, 0});
    const auto cool = WhiteBalance::gainsForTemperatureAndTint({8000, 0});
    EXPECT_LT(warm.redGain / warm.blueGain, cool.redGain / cool.blueGain);
    // Nonsense gains give the default, not a crash.
    EXPECT_FLOAT_EQ(WhiteBalance::temperatureAndTintForGains({0, 1, 1}).temperature, 5000.0f);
}

TEST_F(SyntheticDeviceTest, ControlsAreDescribedAsDataWithTheFormatsRanges) {
    const auto controls = wide->controls();
    auto find = [&](const QString& id) -> const CaptureControl* {
        for (const auto& c : controls) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    };
    const CaptureDeviceFormat f = wide->activeFormat();
    const CaptureControl* iso = find(CaptureControlId::ISO);
    ASSERT_NE(iso, nullptr);
    EXPECT_EQ(iso->type, CaptureControl::Type::Range);
    EXPECT_DOUBLE_EQ(iso->minimum, f.minISO);
    EXPECT_DOUBLE_EQ(iso->maximum, f.maxISO);
    const CaptureControl* zoom = find(CaptureControlId::VideoZoomFactor);
    ASSERT_NE(zoom, nullptr);
    EXPECT_DOUBLE_EQ(zoom->maximum, f.videoMaxZoomFactor);
    const CaptureControl* modes = find(CaptureControlId::ExposureMode);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->type, CaptureControl::Type::Menu);
    EXPECT_EQ(modes->menuItems.size(), 4u);
    ASSERT_NE(find(CaptureControlId::Torch), nullptr);
    for (const auto& c : front->controls())
        EXPECT_NE(c.id, CaptureControlId::Torch);

    // The generic setter goes through the same rules as the typed one.
    EXPECT_FALSE(wide->setControlValue(CaptureControlId::LensPosition, 0.2));
    ASSERT_TRUE(wide->lockForConfiguration());
    EXPECT_TRUE(wide->setControlValue(CaptureControlId::LensPosition, 0.2));
    EXPECT_EQ(wide->focusMode(), FocusMode::Locked);
    EXPECT_NEAR(*wide->controlValue(CaptureControlId::LensPosition), 0.2, 1e-6);
    EXPECT_TRUE(wide->setControlValue(CaptureControlId::WhiteBalanceTemperature, 7000));
    EXPECT_EQ(wide->whiteBalanceMode(), WhiteBalanceMode::Locked);
    EXPECT_NEAR(*wide->controlValue(CaptureControlId::WhiteBalanceTemperature), 7000, 30);
    EXPECT_TRUE(wide->setControlValue(CaptureControlId::Torch, 1));
    EXPECT_EQ(wide->torchMode(), TorchMode::On);
    EXPECT_FALSE(wide->setControlValue(QStringLiteral("noSuchControl"), 1));
    wide->unlockForConfiguration();
}

TEST_F(SyntheticDeviceTest, PresetsFollowTheLens) {
    auto ultra = synthetic(registry, CaptureDevicePosition::Back, CaptureDeviceType::UltraWide);
    EXPECT_TRUE(wide->supportsSessionPreset(CaptureSessionPreset::UHD3840x2160));
    EXPECT_FALSE(front->supportsSessionPreset(CaptureSessionPreset::UHD3840x2160));
    EXPECT_FALSE(ultra->supportsSessionPreset(CaptureSessionPreset::IFrame960x540));
    Error error;
    EXPECT_FALSE(ultra->setActiveSessionPreset(CaptureSessionPreset::IFrame960x540, &error));
    EXPECT_EQ(error.code, CaptureDeviceError::InvalidArgument);
    EXPECT_EQ(ultra->activeSessionPreset(), CaptureSessionPreset::Photo);

    EXPECT_EQ(wide->activeFormat().photoDimensions, QSize(4032, 3024));
    EXPECT_EQ(front->activeFormat().photoDimensions, QSize(3088, 2320));
    // Changing the preset needs no configuration lock.
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::UHD3840x2160));
    EXPECT_EQ(wide->activeFormat().photoDimensions, QSize(3840, 2160));
    EXPECT_EQ(wide->previewSize(), QSize(640, 360));
}
