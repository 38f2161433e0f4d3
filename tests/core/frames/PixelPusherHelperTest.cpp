/*
 * Pins down how PixelPusherHelper crops, turns, scales and encodes 32-bit buffers. Two kinds of
 * test picture serve different questions: columnPattern writes each pixel's position into its
 * colour, so a crop's origin can be read back exactly, while markedPicture's corners show which
 * way a picture was turned. Encoded results are decoded or probed again, so the checks are on what
 * a reader of the bytes would get. Pointer comparisons show where the helper must hand back the
 * same pixel memory instead of a copy.
 */
#include "FramesTestSupport.h"

#include "core/frames/PixelPusherHelper.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImageProbe.h"
#include "platform/media/capture/CaptureTypes.h"

using namespace framestest;

namespace {

// A buffer whose every column has its own colour, so a crop's first column tells where it began.
QImage columnPattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red holds the low byte of x and green the high byte, because buffers are wider than 256:
        // column 3527 is red 199, green 13 (13 * 256 + 199). Blue holds the low byte of y.
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x & 0xFF, (x >> 8) & 0xFF, y & 0xFF);
    }
    return image;
}

// Puts the column number back together from red and green. It is exact only for pixels that went
// through no lossy codec and no smoothing, which is why the crop test below encodes to TIFF.
int columnOf(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) | (qGreen(p) << 8);
}

TEST(PixelPusherHelper, SquarePhotoTakesTheCentreOfALandscapeBuffer) {
    const QImage buffer = columnPattern(4032, 3024);
    Error error;
    // Format 2 is TIFF and the true asks for the square cut.
    const QByteArray tiff = PixelPusherHelper::DataFromCVPixelBuffer(buffer, {}, 0, 2, true, &error);
    ASSERT_FALSE(tiff.isEmpty()) << error.description.toStdString();
    Result<DecodedImage> decoded = ImageCodec::decode(tiff);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->info.format, ImageFormat::TIFF);
    ASSERT_EQ(decoded->image.size(), QSize(3024, 3024));
    // 504 columns cut on the left and on the right.
    EXPECT_EQ(columnOf(decoded->image, 0, 0), 504);
    // The last kept column is 504 + 3023 = 3527, so the cut is the same on both sides.
    EXPECT_EQ(columnOf(decoded->image, 3023, 100), 3527);
}

// The square is the shorter side whichever way the buffer lies: a portrait buffer is cut at top
// and bottom, never scaled up.
TEST(PixelPusherHelper, SquarePhotoOfAPortraitBufferUsesItsWidth) {
    // Here the row number goes into red and green instead of the column, because a portrait buffer
    // loses rows.
    QImage buffer(300, 500, QImage::Format_RGB32);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 300; ++x)
            buffer.setPixel(x, y, qRgb(y & 0xFF, y >> 8, 7));
    const QByteArray tiff = PixelPusherHelper::DataFromCVPixelBuffer(buffer, {}, 0, 2, true);
    Result<DecodedImage> decoded = ImageCodec::decode(tiff);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->image.size(), QSize(300, 300));
    const QRgb top = decoded->image.pixel(10, 0);
    // (500 - 300) / 2 = 100 rows are cut above the square, so its first row is row 100 of the
    // buffer.
    EXPECT_EQ(qRed(top) | (qGreen(top) << 8), 100);
}

TEST(PixelPusherHelper, QuarterTurnsAndTheSameBufferForNone) {
    const QImage buffer = markedPicture(1920, 1080);
    const QImage same = PixelPusherHelper::rotatePixelBufferWhichYouMustRelease(buffer, 0);
    // Equal addresses mean that a turn of 0 shares the buffer's pixels and copies nothing.
    EXPECT_EQ(same.constBits(), buffer.constBits());
    const QImage clockwise = PixelPusherHelper::rotatePixelBufferWhichYouMustRelease(buffer, 3);
    EXPECT_EQ(clockwise.size(), QSize(1080, 1920));
    EXPECT_EQ(clockwise.format(), QImage::Format_RGB32);
    // The signature is read clockwise from top-left. After a clockwise turn the old bottom-left
    // (blue) is top-left and the old top-left (red) is top-right, so "rgwb" becomes "brgw". The
    // count runs counter-clockwise: 3 is one turn clockwise, and 1 below is one turn the other
    // way, "gwbr".
    EXPECT_EQ(cornerSignature(clockwise), QStringLiteral("brgw"));
    EXPECT_EQ(cornerSignature(PixelPusherHelper::rotatePixelBufferWhichYouMustRelease(buffer, 1)),
              QStringLiteral("gwbr"));
    // An RGBA buffer comes back as BGRA with the same colours.
    const QImage rgba = buffer.convertToFormat(QImage::Format_RGBA8888);
    const QImage turned = PixelPusherHelper::rotatePixelBufferWhichYouMustRelease(rgba, 3);
    EXPECT_EQ(turned.format(), QImage::Format_ARGB32);
    EXPECT_EQ(cornerSignature(turned), QStringLiteral("brgw"));
}

TEST(PixelPusherHelper, CroppingAndScaling) {
    const QImage buffer = columnPattern(400, 300);
    // The target is as large as the rectangle, so nothing is scaled and the position colours stay
    // exact: the first pixel must be column 100, row 50.
    const QImage crop = PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(
        buffer, QRect(100, 50, 200, 100), QSize(200, 100));
    ASSERT_EQ(crop.size(), QSize(200, 100));
    EXPECT_EQ(crop.format(), buffer.format());
    EXPECT_EQ(columnOf(crop, 0, 0), 100);
    EXPECT_EQ(qBlue(crop.pixel(0, 0)), 50);
    // Only the size is checked after scaling, since blending neighbouring columns would mix their
    // numbers.
    const QImage half = PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(
        buffer, QRect(0, 0, 400, 300), QSize(200, 150));
    EXPECT_EQ(half.size(), QSize(200, 150));
    // A rectangle that leaves the buffer is refused instead of read past its end.
    EXPECT_TRUE(PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(
                    buffer, QRect(300, 0, 200, 100), QSize(10, 10))
                    .isNull());
    // An empty target size gives a null image, and so does the null source below.
    EXPECT_TRUE(
        PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(buffer, QRect(0, 0, 10, 10), QSize())
            .isNull());
    EXPECT_TRUE(PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(QImage(), QRect(0, 0, 1, 1),
                                                                               QSize(1, 1))
                    .isNull());
}

TEST(PixelPusherHelper, ImagesOverTheBuffersOwnPixelsKeepTheirColours) {
    QImage bgra(4, 2, QImage::Format_ARGB32);
    // Alpha is 0 on purpose: code that honoured it would treat these pixels as fully transparent.
    bgra.fill(qRgba(200, 10, 20, 0));
    const QImage opaque = PixelPusherHelper::createCGImageFromCVPixelBuffer(bgra);
    // The image is a view on the buffer's own memory, so the buffer has to outlive it or stay
    // shared.
    EXPECT_EQ(opaque.constBits(), bgra.constBits());
    // The alpha byte is left as it is in memory and never read.
    EXPECT_EQ(opaque.pixel(1, 1) & RGB_MASK, qRgb(200, 10, 20) & RGB_MASK);
    QImage rgba(4, 2, QImage::Format_RGBA8888);
    rgba.fill(QColor(200, 10, 20, 0));
    const QImage rgbaView = PixelPusherHelper::createCGImageFromCVPixelBuffer(rgba);
    EXPECT_EQ(rgbaView.constBits(), rgba.constBits());
    // The mask drops the alpha byte from both sides and compares the three colours alone.
    EXPECT_EQ(rgbaView.pixel(1, 1) & RGB_MASK, qRgb(200, 10, 20) & RGB_MASK);
    // Swapped channels would give a red near 20 here, and honoured transparency would lose the
    // colour. The margin of 6 allows for JPEG loss.
    EXPECT_NEAR(ImageCodec::decode(PixelPusherHelper::createNSDataFromCGImage(rgbaView))
                    ->image.pixelColor(1, 1)
                    .red(),
                200, 6);
}

TEST(PixelPusherHelper, EncodingByFormatWithMetadata) {
    const QImage buffer = markedPicture(160, 120);
    ExifFields exif;
    exif.orientation = 6;
    exif.dateTimeOriginal = QDateTime(QDate(2022, 1, 2), QTime(3, 4, 5));
    // Formats 1 and 2 select HEIF and TIFF; 0, 3 and 4 all come out as JPEG.
    const struct {
        int format;
        ImageFormat expected;
    } cases[] = {{0, ImageFormat::JPEG},
                 {1, ImageFormat::HEIF},
                 {2, ImageFormat::TIFF},
                 {3, ImageFormat::JPEG},
                 {4, ImageFormat::JPEG}};
    for (const auto& c : cases) {
        // HEIF encoding depends on the codecs available, so that row is skipped where the encoder
        // is absent.
        if (c.expected == ImageFormat::HEIF && !ImageCodec::canEncodeHEIF())
            continue;
        const QByteArray data = PixelPusherHelper::DataFromCVPixelBuffer(buffer, exif, 3, c.format, false);
        ASSERT_FALSE(data.isEmpty()) << c.format;
        EXPECT_EQ(ImageProbe::sniff(data), c.expected) << c.format;
        Result<ImageMetadataInfo> info = ImageMetadata::read(data);
        ASSERT_TRUE(info);
        // The turn of 3 swaps the sides, 160 x 120 to 120 x 160, while the orientation tag is
        // written exactly as passed in. The helper does not reset the tag to match the turned
        // pixels.
        EXPECT_EQ(info->image.size, QSize(120, 160)) << c.format;
        EXPECT_EQ(info->image.orientation, 6) << c.format;
        EXPECT_EQ(info->dateTimeOriginal, QStringLiteral("2022:01:02 03:04:05")) << c.format;
    }
    Error error;
    // A null buffer gives empty data and fills in the error.
    EXPECT_TRUE(PixelPusherHelper::DataFromCVPixelBuffer(QImage(), exif, 0, 0, false, &error).isEmpty());
    EXPECT_FALSE(error.description.isEmpty());
}

TEST(PixelPusherHelper, JPEGOfImagesAndBuffers) {
    EXPECT_TRUE(PixelPusherHelper::createNSDataFromCGImage(QImage()).isEmpty());
    const QImage buffer = markedPicture(64, 48);
    Result<DecodedImage> plain = ImageCodec::decode(PixelPusherHelper::createNSDataFromCGImage(buffer));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->image.size(), QSize(64, 48));
    // The 6 is an orientation value, not a count of quarter turns: it gives the same clockwise
    // result, "brgw", as a count of 3 does above.
    Result<DecodedImage> turned =
        ImageCodec::decode(PixelPusherHelper::createNSDataFromCVPixelBuffer(buffer, 6));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->image.size(), QSize(48, 64));
    EXPECT_EQ(cornerSignature(turned->image), QStringLiteral("brgw"));
}

TEST(PixelPusherHelper, ALiveFrameBecomesAStillShownUprightAsDelivered) {
    CaptureFrame frame;
    frame.image = markedPicture(64, 48);
    // The size and the corner order are those of the frame, so no turn is applied on the way.
    const QImage still = PixelPusherHelper::getImageFromSampleBuffer(frame);
    EXPECT_EQ(still.size(), QSize(64, 48));
    EXPECT_EQ(still.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(cornerSignature(still), QStringLiteral("rgwb"));
    EXPECT_TRUE(PixelPusherHelper::getImageFromSampleBuffer(CaptureFrame{}).isNull());
}

TEST(PixelPusherHelperDeathTest, ABufferThatIsNot32BitStopsTheProgram) {
    // The threadsafe style runs the test binary anew for the child process instead of only
    // forking, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QImage gray(8, 8, QImage::Format_Grayscale8);
    // The rectangle lies inside the buffer, so only the 8-bit format can be the cause. A wrong
    // format ends the program, unlike a bad rectangle, which gives a null image.
    EXPECT_DEATH(
        PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(gray, QRect(0, 0, 4, 4), QSize(4, 4)),
        "BGRA, ABGR, ARGB or RGBA");
}

} // namespace
