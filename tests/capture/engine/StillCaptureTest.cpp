// The still-photo road through the engine: requests, file data of every format, previews and
// thumbnails, errors, and the matching of results to their requests.

#include "EngineTestSupport.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CustomCaptureSession.h"
#include "core/global/DeviceProfile.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImageOps.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

using H = CaptureDeviceCaptureResolutionHandler;

namespace {

// A failed decode comes back as a null image, so callers need isNull() or a size check before they
// read pixels.
QImage decode(const QByteArray& bytes) {
    auto decoded = ImageCodec::decode(bytes);
    return decoded ? decoded->image : QImage();
}

// The format is read from the bytes themselves, not from what the request asked for, so a file
// written in the wrong format shows up.
ImageFormat formatOf(const QByteArray& bytes) {
    return ImageProbe::sniff(bytes);
}

// Averages the absolute difference over red, green and blue of every pixel, from 0 for equal
// pictures up to 255; alpha is left out. If red alone is off by 3 everywhere, the result is 1.0.
// Both images must have pixels, because an empty pair would divide zero by zero.
double meanDifference(const QImage& a, const QImage& b) {
    // Pictures of different size count as wholly different. That fails a "less than" check but
    // passes a "greater than" one, so callers settle the sizes first.
    if (a.size() != b.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Starting the product with 3.0 keeps it in floating point, so large pictures can't overflow
    // an int here.
    return sum / (3.0 * a.width() * a.height());
}

// One row of the table: what is asked for (preset and format) and what must come back. For a DNG
// the size is compared with the raw size in the metadata, for the other files with the decoded
// picture. Where previewAndThumb is false, both keys must be missing from the info.
struct PhotoCase {
    int preset;
    int format;
    QSize size;
    ImageFormat file;
    bool previewAndThumb;
};

} // namespace

// Joins the engine fixture with the parameter interface, so each row of the table gets a fresh
// fixture and reads itself through GetParam().
class PhotoPerPresetAndFormat : public EngineTest, public ::testing::WithParamInterface<PhotoCase> {};

// Takes one photo for the row, then checks in turn the delivery, the file format, the pixel size,
// the request's tag and, last, the two small pictures carried in the info.
TEST_P(PhotoPerPresetAndFormat, FileDataPreviewAndThumbnail) {
    const PhotoCase c = GetParam();
    // HEIF encoding depends on the machine, so only the HEIF rows are skipped there; the other
    // formats still run.
    if (c.format == CaptureFormatHEIF && !ImageCodec::canEncodeHEIF())
        GTEST_SKIP() << "no HEIF encoder on this machine";
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(c.preset);
    startRunning();
    shoot(captureInfo(c.format, QStringLiteral("one")));

    // Errors are looked at first so that a failure prints the engine's own description instead of
    // just a missing photo. The message, and with it front(), is evaluated only when the list is
    // not empty.
    ASSERT_TRUE(target.errors.empty()) << target.errors.front().error.description.toStdString();
    // This has to be an ASSERT: front() on an empty list would be undefined behaviour.
    ASSERT_EQ(target.photos.size(), 1u);
    const auto& photo = target.photos.front();
    EXPECT_TRUE(target.allOnMainThread);
    EXPECT_EQ(formatOf(photo.data), c.file);
    // A raw file is not put through the decoder here; its size comes from the metadata.
    if (c.file == ImageFormat::DNG) {
        // A raw photo is the lens's own DNG, unchanged.
        auto metadata = ImageMetadata::read(photo.data);
        ASSERT_TRUE(metadata) << metadata.error().description.toStdString();
        EXPECT_EQ(metadata->image.rawSize, c.size);
    } else {
        auto decoded = ImageCodec::decode(photo.data);
        ASSERT_TRUE(decoded) << decoded.error().description.toStdString();
        EXPECT_EQ(decoded->info.size, c.size);
    }
    // The tag given to captureInfo() comes back in the photo's info, which is how a result is
    // matched to its request.
    EXPECT_EQ(photo.info.value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("one"));

    // The keys themselves must be absent, not merely hold empty data. The return matters, as the
    // checks below would fail on a photo without the two pictures.
    if (!c.previewAndThumb) {
        EXPECT_FALSE(photo.info.contains(CaptureInfo::PHOTO_PREVIEW_DATA_KEY));
        EXPECT_FALSE(photo.info.contains(CaptureInfo::PHOTO_THUMB_DATA_KEY));
        return;
    }
    // A missing key gives an empty byte array here. The null checks that follow stop the test
    // before a height of zero is used as a divisor.
    const QImage preview = decode(photo.info.value(CaptureInfo::PHOTO_PREVIEW_DATA_KEY).toByteArray());
    const QImage thumb = decode(photo.info.value(CaptureInfo::PHOTO_THUMB_DATA_KEY).toByteArray());
    ASSERT_FALSE(preview.isNull());
    ASSERT_FALSE(thumb.isNull());
    // The preview keeps the photo's aspect; its short side is at most the screen's in pixels.
    const double screenShort = DeviceProfile::current().shortSidePixels();
    EXPECT_LE(std::min(preview.width(), preview.height()), screenShort);
    // Scaling to whole pixels shifts the aspect a little, hence the tolerance. For 960x540 the
    // ratio is 1.778, so about 1.758 to 1.798 is accepted.
    EXPECT_NEAR(double(preview.width()) / preview.height(), double(c.size.width()) / c.size.height(), 0.02);
    // The thumbnail is a square of 110 points turned into pixels and cut to a whole number: a
    // scale of 3 gives 330 by 330, whatever the photo's aspect.
    const int thumbSide = int(110 * DeviceProfile::current().scale);
    EXPECT_EQ(thumb.size(), QSize(thumbSide, thumbSide));
}

// The raw row uses the max photo preset because raw is refused at 720p and on the square preset,
// as the UnavailableFormat table shows. It is also the one row without preview and thumbnail.
INSTANTIATE_TEST_SUITE_P(
    Engine, PhotoPerPresetAndFormat,
    ::testing::Values(PhotoCase{H::LowPhotoPreset, CaptureFormatJPG, {640, 480}, ImageFormat::JPEG, true},
                      PhotoCase{H::LowPhotoPreset, CaptureFormatHEIF, {640, 480}, ImageFormat::HEIF, true},
                      PhotoCase{H::LowPhotoPreset, CaptureFormatTIFF, {640, 480}, ImageFormat::TIFF, true},
                      PhotoCase{H::Preset540p, CaptureFormatJPG, {960, 540}, ImageFormat::JPEG, true},
                      PhotoCase{H::SquarePreset, CaptureFormatJPG, {720, 720}, ImageFormat::JPEG, true},
                      PhotoCase{H::SquarePreset, CaptureFormatTIFF, {720, 720}, ImageFormat::TIFF, true},
                      PhotoCase{H::SquarePreset, CaptureFormatHEIF, {720, 720}, ImageFormat::HEIF, true},
                      PhotoCase{H::MaxPhotoPreset, CaptureFormatJPG, {4032, 3024}, ImageFormat::JPEG, true},
                      PhotoCase{H::MaxPhotoPreset, CaptureFormatRAW, {4032, 3024}, ImageFormat::DNG, false}));

// Compares the square photo with three crops of the wide one. It must match the middle crop and
// differ clearly from both ends; without those two counter-checks a featureless scene would pass
// with any crop.
TEST_F(EngineTest, SquarePhotoIsTheCentredSquareOfTheSamePicture) {
    attachPosition(CameraCaptureDevices::PositionBack);
    // The session is started before a preset is chosen here, so both presets are applied to a
    // session that has already been started.
    startRunning();
    // 720p and "Square 1:1" share the 1280x720 picture; the clock stands still, so both stills
    // show the same scene and the square one must be its centre.
    setPreset(H::Preset720p);
    // TIFF is used for both stills so that JPEG losses don't add to the measured difference.
    shoot(captureInfo(CaptureFormatTIFF, QStringLiteral("wide")));
    setPreset(H::SquarePreset);
    shoot(captureInfo(CaptureFormatTIFF, QStringLiteral("square")));
    ASSERT_EQ(target.photos.size(), 2u);

    // Both pictures are brought to the same pixel layout before they are compared. A failed decode
    // stays null through the conversion and is caught by the size checks.
    const QImage wide = decode(target.photos[0].data).convertToFormat(QImage::Format_RGB32);
    const QImage square = decode(target.photos[1].data).convertToFormat(QImage::Format_RGB32);
    // The sizes are settled before cropping, since QImage::copy() doesn't fail outside the picture
    // but fills the missing part with blank pixels.
    ASSERT_EQ(wide.size(), QSize(1280, 720));
    ASSERT_EQ(square.size(), QSize(720, 720));
    // The centred square starts at (1280 - 720) / 2 = 280. The small allowance leaves room for
    // rounding, not for a shifted crop.
    EXPECT_LT(meanDifference(square, wide.copy(280, 0, 720, 720)), 0.5);
    EXPECT_GT(meanDifference(square, wide.copy(0, 0, 720, 720)), 5.0);
    // The right end starts at 1280 - 720 = 560, so this crop and the one at 0 are each 280 pixels
    // off the centre.
    EXPECT_GT(meanDifference(square, wide.copy(560, 0, 720, 720)), 5.0);
    // Kept for looking at by eye; the result of save() is not checked, so a failed write doesn't
    // fail the test.
    square.save(testsupport::screenshotPath(QStringLiteral("engine-square-photo")));
}

TEST_F(EngineTest, TiffCarriesThePhotoMetadata) {
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::LowPhotoPreset);
    startRunning();
    shoot(captureInfo(CaptureFormatTIFF));
    ASSERT_EQ(target.photos.size(), 1u);
    auto metadata = ImageMetadata::read(target.photos.front().data);
    ASSERT_TRUE(metadata) << metadata.error().description.toStdString();
    // In Exif, 1 means the pixels are stored upright and a viewer needs no rotation.
    EXPECT_EQ(metadata->exifOrientation, 1);
    EXPECT_EQ(metadata->tags.value(QStringLiteral("Exif.Image.Make")), QStringLiteral("FrameDesk"));
}

// ---- unsupported capture formats

struct UnavailableCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique and hold only letters, digits or underscores.
    const char* name;
    bool frontCamera;
    int preset;
    int format;
    // Replaces the default devices with a single back camera that offers no HEVC, which also takes
    // the lens line out of the expected message.
    bool withoutHEVC;
    // Compared as a whole, line breaks included, so a change to the wording or to the order of its
    // lines fails the test.
    QString message;
};

class UnavailableFormat : public EngineTest, public ::testing::WithParamInterface<UnavailableCase> {};

// A refused request must leave the queue untouched and still answer the target: one error with the
// request's own info, and neither a photo nor a "captured" notice.
TEST_P(UnavailableFormat, ReportsError1115AndQueuesNothing) {
    const UnavailableCase c = GetParam();
    if (c.withoutHEVC) {
        // A phone with one back camera whose photo output has no HEVC codec.
        auto d =
            syntheticLensDescription(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle,
                                     {CaptureSessionPreset::Photo, CaptureSessionPreset::Low640x480,
                                      CaptureSessionPreset::HD1280x720, CaptureSessionPreset::HD1920x1080});
        d.photoFormats = {CapturePhotoFormat::JPEG, CapturePhotoFormat::Uncompressed};
        // The devices are replaced before a position is attached, so that the camera attached next
        // is this one.
        useDevices({makeSyntheticLens(d)});
    }
    attachPosition(c.frontCamera ? CameraCaptureDevices::PositionFront : CameraCaptureDevices::PositionBack);
    setPreset(c.preset);
    startRunning();
    const QVariantMap info = captureInfo(c.format, QStringLiteral("refused"));
    // Called directly instead of through shoot(), because the queue has to be looked at before any
    // waiting.
    engine()->captureStillImageWithInfo(info);
    // Checked right after the call. After the wait, a request that had been queued and then
    // removed would look the same as one that was never queued.
    EXPECT_TRUE(engine()->photoCaptureQueue().isEmpty());
    ASSERT_TRUE(target.waitForResults(1));
    ASSERT_EQ(target.errors.size(), 1u);
    const auto& failure = target.errors.front();
    EXPECT_EQ(failure.error.domain, QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_EQ(failure.error.code, 1115);
    EXPECT_EQ(failure.error.description, c.message);
    // The info of an error is optional, so its presence is asserted before it is dereferenced
    // below.
    ASSERT_TRUE(failure.info);
    EXPECT_EQ(*failure.info, info);
    EXPECT_TRUE(target.photos.empty());
    EXPECT_TRUE(target.captured.empty());
}

// The messages name the camera, then the preset, then the lens. The lens line is expected for the
// back camera with the default devices, and is absent for the single-lens phone and the front
// camera.
INSTANTIATE_TEST_SUITE_P(
    Engine, UnavailableFormat,
    ::testing::Values(
        UnavailableCase{
            "HeifWithoutHevcSingleLens", false, H::Preset1080p, CaptureFormatHEIF, true,
            QStringLiteral("This device does not support HEIF capture for the following configuration:\n\n"
                           "Back Camera\n1080p 16:9\n\nPlease adjust your project settings.")},
        UnavailableCase{
            "RawOnSquareBackTripleCamera", false, H::SquarePreset, CaptureFormatRAW, false,
            QStringLiteral("This device does not support RAW capture for the following configuration:\n\n"
                           "Back Camera\nSquare 1:1\n1× Lens\n\nPlease adjust your project settings.")},
        UnavailableCase{
            "RawAt720pBack", false, H::Preset720p, CaptureFormatRAW, false,
            QStringLiteral("This device does not support RAW capture for the following configuration:\n\n"
                           "Back Camera\n720p 16:9\n1× Lens\n\nPlease adjust your project settings.")},
        UnavailableCase{
            "ProRawBack", false, H::MaxPhotoPreset, CaptureFormatAppleProRAW, false,
            QStringLiteral("This device does not support Apple ProRAW capture for the following "
                           "configuration:\n\nBack Camera\nMax Photo 4:3\n1× Lens\n\nPlease adjust your "
                           "project settings.")},
        UnavailableCase{
            "RawFront", true, H::MaxPhotoPreset, CaptureFormatRAW, false,
            QStringLiteral("This device does not support RAW capture for the following configuration:\n\n"
                           "Front Camera\nMax Photo 4:3\n\nPlease adjust your project settings.")}),
    [](const auto& info) { return std::string(info.param.name); });

// The session is not started here: the refusal, and the lens named in it, is expected without
// startRunning().
TEST_F(EngineTest, LensLineNamesTheTelephotoLens) {
    attachPosition(CameraCaptureDevices::PositionBack);
    engine()->captureDevices()->cycleMultiLens();
    // The session's input may follow the lens change later, so the test waits until both agree
    // before it asks for a photo.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return engine()->captureSession()->input() == engine()->captureDevices()->currentCamera(); }));
    // Raw on the square preset is refused, and the refusal's text is where the lens name can be
    // read.
    setPreset(H::SquarePreset);
    engine()->captureStillImageWithInfo(captureInfo(CaptureFormatRAW));
    ASSERT_TRUE(target.waitForResults(1));
    ASSERT_EQ(target.errors.size(), 1u);
    // The line breaks around the text pin the lens line between the preset and the closing
    // sentence, not just somewhere in the message.
    EXPECT_TRUE(target.errors.front().error.description.contains(QStringLiteral("\nSquare 1:1\n2× Lens\n\n")))
        << target.errors.front().error.description.toStdString();
}

// ---- several requests in flight

TEST_F(EngineTest, ThreeQuickRequestsEachResultCarriesItsOwnInfo) {
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::LowPhotoPreset);
    startRunning();
    // The expectations below rest on the first shot getting this very id. With first = 41 the
    // shots are 41, 42 and 43, and the error set for first + 1 hits shot-2. A request slipped in
    // between would move the error to another shot.
    const int first = PhotoCaptureSettings::nextUniqueID();
    syntheticLens(QStringLiteral("synthetic:back-wide"))
        ->injectPhotoError(first + 1,
                           Error(QStringLiteral("test"), 7, QStringLiteral("the sensor hiccuped")));
    // No waiting between the calls, so the three requests overlap.
    for (const char* tag : {"shot-1", "shot-2", "shot-3"})
        engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG, QString::fromLatin1(tag)));
    // Read before waiting, to prove that all three were pending at once; otherwise matching
    // results to requests would not be tested.
    EXPECT_EQ(engine()->photoCaptureQueue().size(), 3);
    ASSERT_TRUE(target.waitForResults(3));

    // Photos and errors are kept in separate lists, so shot-3 is the second photo although it was
    // the third request.
    ASSERT_EQ(target.photos.size(), 2u);
    EXPECT_EQ(target.photos[0].info.value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("shot-1"));
    EXPECT_EQ(target.photos[1].info.value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("shot-3"));
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_EQ(target.errors[0].error.description, QStringLiteral("the sensor hiccuped"));
    ASSERT_TRUE(target.errors[0].info);
    EXPECT_EQ(target.errors[0].info->value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("shot-2"));
    // "Taken" reaches the screen with the info of its own request, before that request's photo.
    EXPECT_EQ(target.events, QStringList({"captured:shot-1", "photo:shot-1", "error:shot-2",
                                          "captured:shot-3", "photo:shot-3"}));
    // A failed request must leave the queue just as a successful one does.
    EXPECT_TRUE(engine()->photoCaptureQueue().isEmpty());
    EXPECT_TRUE(target.allOnMainThread);
    for (const auto& photo : target.photos)
        EXPECT_EQ(decode(photo.data).size(), QSize(640, 480));
}

// ---- exposure

TEST_F(EngineTest, ExposureBiasBrightensAndDarkensThePhoto) {
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::LowPhotoPreset);
    startRunning();
    auto* bias = engine()->captureDevices()->targetBiasHandler();
    bias->setExposureTargetBias(-1.5f);
    EXPECT_FLOAT_EQ(bias->getCurrentExposureBias(), -1.5f);
    // shoot() comes back with the result already in the target, so the next bias change can't
    // touch this photo.
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("dark")));
    bias->setExposureTargetBias(1.5f);
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("bright")));
    // The neutral photo is taken last, which also shows that the bias goes back to zero after the
    // bright one.
    bias->setExposureTargetBias(0.0f);
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("normal")));
    ASSERT_EQ(target.photos.size(), 3u);
    const double dark = meanBrightness(decode(target.photos[0].data));
    const double bright = meanBrightness(decode(target.photos[1].data));
    const double normal = meanBrightness(decode(target.photos[2].data));
    // The margin of 10 keeps a chance difference from passing: dark at 80 needs normal above 90.
    EXPECT_LT(dark + 10, normal);
    EXPECT_LT(normal + 10, bright);
}

// ---- small rules of the request

TEST_F(EngineTest, QualityAboveTheOutputsMaximumIsLowered) {
    auto d = syntheticLensDescription(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle,
                                      {CaptureSessionPreset::Photo, CaptureSessionPreset::Low640x480});
    // The ceiling is set before the lens is made from this description; the request below then
    // asks for 3, which lies above it.
    d.maxPhotoQualityPrioritization = PhotoQualityPrioritization::Balanced;
    useDevices({makeSyntheticLens(d)});
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::LowPhotoPreset);
    startRunning();
    // The lens refuses a request above its maximum, so a photo shows the quality was lowered.
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("q"), 0, 3));
    EXPECT_EQ(target.photos.size(), 1u);
    EXPECT_TRUE(target.errors.empty());
}

// The flash setting 3 stands for torch and must not fire the flash. The second photo, with setting
// 1, shows that the tag does change when the flash fires.
TEST_F(EngineTest, TorchFlashSettingNeverFiresTheFlash) {
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::LowPhotoPreset);
    startRunning();
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("torch"), 3));
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("flash"), 1));
    ASSERT_EQ(target.photos.size(), 2u);
    auto torch = ImageMetadata::read(target.photos[0].data);
    auto flash = ImageMetadata::read(target.photos[1].data);
    ASSERT_TRUE(torch && flash);
    // In the Exif flash tag 0 means it did not fire and 1 means it fired.
    EXPECT_EQ(torch->tags.value(QStringLiteral("Exif.Photo.Flash")), QStringLiteral("0"));
    EXPECT_EQ(flash->tags.value(QStringLiteral("Exif.Photo.Flash")), QStringLiteral("1"));
}

// Needs no engine, because the functions under test are static.
TEST(CaptureEngineRules, OrientationCorrectionForTheCapturedOrientation) {
    struct Case {
        int captured, before, after;
    };
    // Only a captured orientation of 8 changes anything here: it swaps 2 and 3, turns 0 into 1 and
    // leaves 1 alone. With 6 or 1 the stored value stays as it was.
    for (const Case c : {Case{8, 3, 2}, Case{8, 2, 3}, Case{8, 0, 1}, Case{8, 1, 1}, Case{6, 3, 3},
                         Case{6, 0, 0}, Case{1, 2, 2}}) {
        QVariantMap info{{CaptureInfo::IMAGE_ORIENTATION_KEY, c.before}};
        CaptureSessionManager::setSnapshotOrientationForDict(info, c.captured);
        EXPECT_EQ(info.value(CaptureInfo::IMAGE_ORIENTATION_KEY).toInt(), c.after)
            << c.captured << " " << c.before;
    }
    // An info without the key must stay without it. Reading the missing key as a number gives 0,
    // which the rule for 8 would turn into 1 and store.
    QVariantMap none;
    CaptureSessionManager::setSnapshotOrientationForDict(none, 8);
    EXPECT_FALSE(none.contains(CaptureInfo::IMAGE_ORIENTATION_KEY));
    // A photo that carries no orientation of its own counts as 6.
    EXPECT_EQ(CaptureSessionManager::capturedImageOrientation(CapturePhoto{}), 6);
}

TEST_F(EngineTest, SafeFlashValues) {
    attachPosition(CameraCaptureDevices::PositionBack);
    EXPECT_EQ(CaptureSessionManager::getSafeFlashValueForValue(3), 3);
    EXPECT_EQ(CaptureSessionManager::getSafeFlashValueForValue(2), 2);
    // A value outside the known settings falls back to 0, even on the back camera.
    EXPECT_EQ(CaptureSessionManager::getSafeFlashValueForValue(4), 0);
    attachPosition(CameraCaptureDevices::PositionFront);
    // The function takes only the value, yet 3 is kept for the back camera and lowered to 0 here:
    // the answer depends on the camera attached at the time of the call.
    EXPECT_EQ(CaptureSessionManager::getSafeFlashValueForValue(3), 0);
    EXPECT_EQ(CaptureSessionManager::getSafeFlashValueForValue(1), 1);
}

// ---- the app's end

TEST_F(EngineTest, StopForQuitPassesOnWhatWasHandedOverAndDropsWhatComesLater) {
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::LowPhotoPreset);
    startRunning();
    SyntheticCamera* lens = syntheticLens(QStringLiteral("synthetic:back-wide"));
    // "late" is taken but held by the lens for five (simulated) seconds; "early" is handed over.
    lens->setPhotoDeliveryDelay(5);
    engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG, QStringLiteral("late")));
    // The first request must keep the delay that was set when it was made; this change is meant
    // for "early" only. That lets the later request overtake the earlier one.
    lens->setPhotoDeliveryDelay(0);
    engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG, QStringLiteral("early")));
    // Makes sure "early" has left the lens before the stop; otherwise it could be dropped too and
    // the test would depend on timing.
    lens->waitForQueuedPhotos();

    CaptureSessionManager::stopForQuit();
    EXPECT_FALSE(lens->isRunning());
    // "early" may reach the target only after the stop, because it was handed over before it.
    ASSERT_TRUE(target.waitForResults(1));
    // The held photo comes out of the lens now, after the end began.
    clock->advance(10);
    // The result is ignored on purpose. When all is well the condition stays false and the wait
    // runs out, which gives a wrongly delivered photo time to show up.
    testsupport::waitUntil([&] { return target.photos.size() + target.errors.size() > 1; }, 500);

    ASSERT_EQ(target.photos.size(), 1u);
    EXPECT_EQ(target.photos[0].info.value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("early"));
    // The late photo is dropped silently and must not be reported as an error either.
    EXPECT_TRUE(target.errors.empty());
}
