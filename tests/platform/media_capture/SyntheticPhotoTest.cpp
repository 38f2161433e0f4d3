#include "CaptureTestSupport.h"
#include "support/TestSupport.h"

#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <set>

namespace {

class SyntheticPhotoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& d : registry.devices())
            ASSERT_TRUE(d->startRunning());
    }
    void TearDown() override {
        for (const auto& d : registry.devices())
            d->stopRunning();
    }
    std::shared_ptr<SyntheticCamera> lens(CaptureDevicePosition position, CaptureDeviceType type) {
        return std::dynamic_pointer_cast<SyntheticCamera>(registry.defaultDevice(type, position));
    }
    // One uncompressed still of the back wide lens at 640x480 after `configure` ran under the lock.
    QImage still(const std::function<void(CaptureDevice&)>& configure) {
        CaptureDevice& d = *wide;
        EXPECT_TRUE(d.setActiveSessionPreset(CaptureSessionPreset::Low640x480));
        EXPECT_TRUE(d.lockForConfiguration());
        configure(d);
        d.unlockForConfiguration();
        const CapturePhoto photo = takePhoto(d, {CapturePhotoFormat::Uncompressed}, ++nextId);
        EXPECT_FALSE(photo.error.has_value()) << (photo.error ? photo.error->description.toStdString() : "");
        return photo.pixelBuffer;
    }

    CaptureDeviceRegistry registry{CaptureDeviceRegistry::Backend::Synthetic};
    std::shared_ptr<SyntheticCamera> wide = lens(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle);
    int nextId = 0;
};

} // namespace

TEST_F(SyntheticPhotoTest, EachPresetGivesPhotosOfItsSize) {
    struct Case {
        CaptureDevicePosition position;
        CaptureDeviceType type;
        CaptureSessionPreset preset;
        QSize size;
    };
    const Case cases[] = {
        {CaptureDevicePosition::Back,
         CaptureDeviceType::WideAngle,
         CaptureSessionPreset::Low640x480,
         {640, 480}},
        {CaptureDevicePosition::Back,
         CaptureDeviceType::WideAngle,
         CaptureSessionPreset::IFrame960x540,
         {960, 540}},
        {CaptureDevicePosition::Back,
         CaptureDeviceType::Telephoto,
         CaptureSessionPreset::HD1280x720,
         {1280, 720}},
        {CaptureDevicePosition::Back,
         CaptureDeviceType::UltraWide,
         CaptureSessionPreset::HD1920x1080,
         {1920, 1080}},
        {CaptureDevicePosition::Front,
         CaptureDeviceType::WideAngle,
         CaptureSessionPreset::Low640x480,
         {640, 480}},
    };
    for (const Case& c : cases) {
        auto d = lens(c.position, c.type);
        ASSERT_TRUE(d->setActiveSessionPreset(c.preset));
        const CapturePhoto photo = takePhoto(*d, {CapturePhotoFormat::Uncompressed}, ++nextId);
        ASSERT_FALSE(photo.error) << photo.error->description.toStdString();
        EXPECT_EQ(photo.requestId, nextId);
        EXPECT_EQ(photo.pixelBuffer.size(), c.size) << d->localizedName().toStdString();
        EXPECT_EQ(photo.pixelBuffer.format(), QImage::Format_RGB32);
        EXPECT_EQ(photo.metadata.value(QStringLiteral("PixelXDimension")).toInt(), c.size.width());
        EXPECT_TRUE(photo.fileData.isEmpty());
    }
    // The big presets: 4K on the back lenses only, and the 12 MP still of the wide lens as a JPEG.
    EXPECT_EQ(
        lens(CaptureDevicePosition::Back, CaptureDeviceType::Telephoto)->formats().back().photoDimensions,
        QSize(3840, 2160));
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::Photo));
    CapturePhotoSettings jpeg;
    jpeg.format = CapturePhotoFormat::JPEG;
    jpeg.previewMaxSide = 1170;
    const CapturePhoto big = takePhoto(*wide, jpeg, ++nextId);
    ASSERT_FALSE(big.error);
    EXPECT_TRUE(big.fileData.startsWith("\xFF\xD8\xFF"));
    const QImage decoded = QImage::fromData(big.fileData, "JPEG");
    EXPECT_EQ(decoded.size(), QSize(4032, 3024));
    EXPECT_EQ(big.previewPixelBuffer.size(), QSize(1170, 877));
    EXPECT_TRUE(big.pixelBuffer.isNull());
    decoded.scaled(1008, 756).save(testsupport::screenshotPath(QStringLiteral("capture-back-wide-12mp")));
}

TEST_F(SyntheticPhotoTest, ExposureBiasAndIsoChangeTheBrightnessTheRightWay) {
    const QImage dark = still([](CaptureDevice& d) { d.setExposureTargetBias(-1.0f); });
    const QImage normal = still([](CaptureDevice& d) { d.setExposureTargetBias(0.0f); });
    const QImage bright = still([](CaptureDevice& d) { d.setExposureTargetBias(1.0f); });
    EXPECT_LT(meanBrightness(dark) + 10, meanBrightness(normal));
    EXPECT_LT(meanBrightness(normal) + 10, meanBrightness(bright));

    const QImage low = still([](CaptureDevice& d) { d.setExposureModeCustom(1.0 / 50.0, 100.0f); });
    const QImage high = still([](CaptureDevice& d) { d.setExposureModeCustom(1.0 / 50.0, 400.0f); });
    const QImage longer = still([](CaptureDevice& d) { d.setExposureModeCustom(1.0 / 25.0, 100.0f); });
    EXPECT_LT(meanBrightness(low) + 10, meanBrightness(high));
    EXPECT_LT(meanBrightness(low) + 5, meanBrightness(longer));
    // ISO 100 at 1/50 s is the meter's choice at bias 0: the same picture brightness.
    EXPECT_NEAR(meanBrightness(low), meanBrightness(normal), 3.0);
}

TEST_F(SyntheticPhotoTest, ZoomCropsThePicture) {
    const QImage wideView = still([](CaptureDevice& d) { d.setVideoZoomFactor(1.0); });
    const QImage zoomed = still([](CaptureDevice& d) { d.setVideoZoomFactor(3.0); });
    EXPECT_EQ(zoomed.size(), wideView.size());
    EXPECT_GT(meanDifference(wideView, zoomed), 15.0);
    // The centre of the 3x picture is the centre third of the 1x picture, scaled.
    const QImage centre =
        wideView
            .copy(wideView.width() / 3, wideView.height() / 3, wideView.width() / 3, wideView.height() / 3)
            .scaled(zoomed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(meanDifference(centre, zoomed), meanDifference(wideView, zoomed) / 2);
}

TEST_F(SyntheticPhotoTest, WhiteBalanceCastsWarmOrCool) {
    auto lockAt = [](float kelvin) {
        return [kelvin](CaptureDevice& d) {
            WhiteBalanceGains g = d.deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint{kelvin, 0.0f});
            g.redGain = std::clamp(g.redGain, 1.0f, d.maxWhiteBalanceGain());
            g.greenGain = std::clamp(g.greenGain, 1.0f, d.maxWhiteBalanceGain());
            g.blueGain = std::clamp(g.blueGain, 1.0f, d.maxWhiteBalanceGain());
            EXPECT_TRUE(d.setWhiteBalanceModeLocked(g));
        };
    };
    const QImage cool = still(lockAt(3000));
    const QImage neutral =
        still([](CaptureDevice& d) { d.setWhiteBalanceMode(WhiteBalanceMode::ContinuousAutoWhiteBalance); });
    const QImage warm = still(lockAt(9000));
    EXPECT_LT(redOverBlue(cool) * 1.2, redOverBlue(neutral));
    EXPECT_LT(redOverBlue(neutral) * 1.2, redOverBlue(warm));
}

TEST_F(SyntheticPhotoTest, TorchAndFlashBrighten) {
    const QImage off = still([](CaptureDevice& d) { d.setTorchMode(TorchMode::Off); });
    const QImage on = still([](CaptureDevice& d) { d.setTorchMode(TorchMode::On); });
    EXPECT_LT(meanBrightness(off) + 10, meanBrightness(on));

    ASSERT_TRUE(wide->lockForConfiguration());
    wide->setTorchMode(TorchMode::Off);
    wide->unlockForConfiguration();
    CapturePhotoSettings flash{CapturePhotoFormat::Uncompressed};
    flash.flashMode = FlashMode::On;
    const CapturePhoto flashed = takePhoto(*wide, flash, ++nextId);
    ASSERT_FALSE(flashed.error);
    EXPECT_LT(meanBrightness(off) + 10, meanBrightness(flashed.pixelBuffer));
    EXPECT_EQ(flashed.metadata.value(QStringLiteral("Flash")).toInt(), 1);

    auto frontLens = lens(CaptureDevicePosition::Front, CaptureDeviceType::WideAngle);
    const CapturePhoto noFlash = takePhoto(*frontLens, flash, ++nextId);
    ASSERT_TRUE(noFlash.error);
    EXPECT_EQ(noFlash.error->code, CaptureDeviceError::InvalidArgument);
}

TEST_F(SyntheticPhotoTest, FocusAwayFromTheSubjectBlurs) {
    // Blur keeps the total change across an edge but spreads it: squared steps shrink.
    auto sharpness = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); y += 2) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 1; x < image.width(); ++x)
                sum += std::pow(qGreen(line[x]) - qGreen(line[x - 1]), 2);
        }
        return sum;
    };
    const float subject = wide->optics().focusDistance;
    const QImage sharp = still([subject](CaptureDevice& d) { d.setFocusModeLocked(subject); });
    const QImage blurred = still([](CaptureDevice& d) { d.setFocusModeLocked(0.0f); });
    EXPECT_LT(sharpness(blurred) * 4, sharpness(sharp));
}

TEST_F(SyntheticPhotoTest, QuickRequestsEachGetTheirOwnIdAndAnErrorOnlyItsRequest) {
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::Low640x480));
    wide->injectPhotoError(
        12, CaptureDeviceError::make(CaptureDeviceError::CaptureFailed, QStringLiteral("Sensor hiccup")));
    PhotoCollector collector(*wide);
    const CapturePhotoSettings settings{CapturePhotoFormat::JPEG};
    wide->capturePhoto(11, settings);
    wide->capturePhoto(12, settings);
    wide->capturePhoto(13, settings);
    ASSERT_TRUE(collector.waitFor(3));

    std::set<int> ids;
    for (const CapturePhoto& photo : collector.photos()) {
        ids.insert(photo.requestId);
        if (photo.requestId == 12) {
            ASSERT_TRUE(photo.error);
            EXPECT_EQ(photo.error->description, QStringLiteral("Sensor hiccup"));
            EXPECT_TRUE(photo.fileData.isEmpty());
        } else {
            EXPECT_FALSE(photo.error);
            EXPECT_EQ(QImage::fromData(photo.fileData).size(), QSize(640, 480));
        }
    }
    EXPECT_EQ(ids, (std::set<int>{11, 12, 13}));
    const auto captured = collector.captured();
    EXPECT_EQ(std::set<int>(captured.begin(), captured.end()), (std::set<int>{11, 13}));
    // Never on the main thread.
    for (auto id : collector.threads())
        EXPECT_NE(id, std::this_thread::get_id());
    // The injected error was used up.
    EXPECT_FALSE(takePhoto(*wide, settings, 12).error);
}

TEST_F(SyntheticPhotoTest, RawOnlyOnTheBackWideLensAtThePhotoPreset) {
    for (const auto& d : registry.devices()) {
        const bool rawLens = d == wide;
        EXPECT_EQ(d->isPhotoFormatSupported(CapturePhotoFormat::RAW), rawLens)
            << d->localizedName().toStdString();
        EXPECT_TRUE(d->isPhotoFormatSupported(CapturePhotoFormat::JPEG));
        EXPECT_TRUE(d->isPhotoFormatSupported(CapturePhotoFormat::Uncompressed));
    }
    auto tele = lens(CaptureDevicePosition::Back, CaptureDeviceType::Telephoto);
    const CapturePhoto refused = takePhoto(*tele, {CapturePhotoFormat::RAW}, ++nextId);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, CaptureDeviceError::UnsupportedPhotoFormat);

    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::HD1280x720));
    EXPECT_FALSE(wide->isPhotoFormatSupported(CapturePhotoFormat::RAW));
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::Photo));

    CapturePhotoSettings settings{CapturePhotoFormat::RAW};
    settings.previewMaxSide = 300; // never with RAW
    const CapturePhoto raw = takePhoto(*wide, settings, ++nextId);
    ASSERT_FALSE(raw.error) << raw.error->description.toStdString();
    EXPECT_TRUE(raw.isRaw());
    EXPECT_EQ(raw.rawData.size, QSize(4032, 3024));
    EXPECT_EQ(raw.rawData.samples.size(), size_t(4032) * 3024);
    EXPECT_TRUE(raw.previewPixelBuffer.isNull());

    // The DNG reads back: its picture is the preview, its raw data the mosaic.
    const auto info = ImageMetadata::read(raw.fileData);
    ASSERT_TRUE(info) << info.error().description.toStdString();
    EXPECT_EQ(info->image.format, ImageFormat::DNG);
    EXPECT_EQ(info->image.rawSize, QSize(4032, 3024));
    EXPECT_EQ(info->make, QStringLiteral("FrameDesk"));
    const QString path = testsupport::homeDir() + QStringLiteral("/photo.dng");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(raw.fileData);
    file.close();
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t subCount = 0;
    uint64_t* subOffsets = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets), 1);
    ASSERT_GE(subCount, 1);
    ASSERT_EQ(TIFFSetSubDirectory(tif, subOffsets[0]), 1);
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(width, 4032u);
    EXPECT_EQ(height, 3024u);
    EXPECT_EQ(photometric, PHOTOMETRIC_CFA);
    std::vector<uint16_t> row(width);
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), 1500, 0), 1);
    EXPECT_EQ(row[2000], raw.rawData.samples[size_t(1500) * 4032 + 2000]);
    TIFFClose(tif);
}

TEST_F(SyntheticPhotoTest, EncodedPhotosCarryTheirSettingsAsExif) {
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::Low640x480));
    ASSERT_TRUE(wide->lockForConfiguration());
    ASSERT_TRUE(wide->setExposureModeCustom(1.0 / 125.0, 400.0f));
    wide->unlockForConfiguration();
    const CapturePhoto jpeg = takePhoto(*wide, {CapturePhotoFormat::JPEG}, ++nextId);
    ASSERT_FALSE(jpeg.error);
    const auto info = ImageMetadata::read(jpeg.fileData);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->image.format, ImageFormat::JPEG);
    EXPECT_EQ(info->model, wide->description().modelID);
    EXPECT_EQ(info->tags.value(QStringLiteral("Exif.Photo.ISOSpeedRatings")), QStringLiteral("400"));
    EXPECT_EQ(info->tags.value(QStringLiteral("Exif.Photo.LensModel")), wide->localizedName());
    EXPECT_TRUE(info->dateTimeOriginalLocal().isValid());

    // HEIF where this machine has an HEVC encoder, else the format is not offered.
    EXPECT_EQ(wide->isPhotoFormatSupported(CapturePhotoFormat::HEIF), ImageCodec::canEncodeHEIF());
    const CapturePhoto heif = takePhoto(*wide, {CapturePhotoFormat::HEIF}, ++nextId);
    if (ImageCodec::canEncodeHEIF()) {
        ASSERT_FALSE(heif.error) << heif.error->description.toStdString();
        const auto decoded = ImageCodec::decode(heif.fileData);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->info.format, ImageFormat::HEIF);
        EXPECT_EQ(decoded->image.size(), QSize(640, 480));
    } else {
        ASSERT_TRUE(heif.error);
        EXPECT_EQ(heif.error->code, CaptureDeviceError::UnsupportedPhotoFormat);
    }
}

TEST_F(SyntheticPhotoTest, PhotosNeedARunningCameraAndAPreviewKeepsTheAspect) {
    wide->stopRunning();
    const CapturePhoto refused = takePhoto(*wide, {CapturePhotoFormat::JPEG}, ++nextId);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, CaptureDeviceError::SessionNotRunning);

    ASSERT_TRUE(wide->startRunning());
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::HD1280x720));
    CapturePhotoSettings settings{CapturePhotoFormat::Uncompressed};
    settings.previewMaxSide = 320;
    const CapturePhoto photo = takePhoto(*wide, settings, ++nextId);
    ASSERT_FALSE(photo.error);
    EXPECT_EQ(photo.previewPixelBuffer.size(), QSize(320, 180));
    EXPECT_NEAR(meanBrightness(photo.previewPixelBuffer), meanBrightness(photo.pixelBuffer), 8.0);
}

TEST_F(SyntheticPhotoTest, LiveFramesArriveOffTheMainThreadAndStopOnStop) {
    auto tele = lens(CaptureDevicePosition::Back, CaptureDeviceType::Telephoto);
    std::atomic<int> frames{0};
    std::atomic<bool> onMain{false};
    std::mutex mutex;
    QImage last;
    const QThread* mainThread = QCoreApplication::instance()->thread();
    tele->setFrameHandler([&](const CaptureFrame& frame) {
        if (QThread::currentThread() == mainThread)
            onMain = true;
        std::lock_guard lock(mutex);
        last = frame.image;
        ++frames;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames.load() >= 3; }, 10000));
    EXPECT_FALSE(onMain.load());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(last.size(), QSize(640, 480));
        EXPECT_EQ(last.format(), QImage::Format_RGB32);
        last.save(testsupport::screenshotPath(QStringLiteral("capture-tele-live-frame")));
    }

    tele->stopRunning();
    EXPECT_FALSE(tele->isRunning());
    const int stoppedAt = frames.load();
    QThread::msleep(150);
    EXPECT_EQ(frames.load(), stoppedAt);
    tele->setFrameHandler(nullptr);
}

TEST_F(SyntheticPhotoTest, ConfigurationFromAnotherThreadWhileFramesAndPhotosFlow) {
    ASSERT_TRUE(wide->setActiveSessionPreset(CaptureSessionPreset::Low640x480));
    std::atomic<int> frames{0};
    wide->setFrameHandler([&](const CaptureFrame&) { ++frames; });
    PhotoCollector collector(*wide);
    std::atomic<bool> done{false};
    // The engine's serial queue turns the dials while frames stream and stills are taken.
    std::thread queue([&] {
        for (int i = 0; !done.load(); ++i) {
            ASSERT_TRUE(wide->lockForConfiguration());
            wide->setExposureTargetBias(float(i % 5) - 2.0f);
            wide->setVideoZoomFactor(1.0 + (i % 4));
            wide->setFocusModeLocked(float(i % 10) / 10.0f);
            wide->setTorchMode(i % 2 ? TorchMode::On : TorchMode::Off);
            wide->unlockForConfiguration();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int id = 100; id < 110; ++id)
        wide->capturePhoto(id, {CapturePhotoFormat::Uncompressed});
    const bool all = collector.waitFor(10);
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames.load() >= 3; }, 10000));
    done = true;
    queue.join();
    wide->setFrameHandler(nullptr);
    ASSERT_TRUE(all);
    for (const CapturePhoto& photo : collector.photos()) {
        EXPECT_FALSE(photo.error);
        EXPECT_EQ(photo.pixelBuffer.size(), QSize(640, 480));
    }
}
