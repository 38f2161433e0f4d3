/*
 * Runs the rotation, crop, scale and format conversion functions on generated pictures whose
 * content reveals where each part ended up. Four coloured quadrants show turns and mirrorings
 * through their corner colours, and a coordinate pattern shows which source pixel a crop starts
 * and ends on. Turns and crops are compared exactly, while scaled results get a tolerance because
 * scaling may blend neighbouring pixels. One table of the eight Exif orientations serves both the
 * pixel operation and the matching coordinate transform.
 */
#include "platform/imaging/ImageOps.h"

#include "ImagingTestSupport.h"

#include <gtest/gtest.h>

using namespace imagingtest;

namespace {

// The colours are those expected in the result, not in the source. Tag 6 turns the stored picture
// a quarter clockwise, so its left column, read from the bottom up, becomes the top row: blue,
// then red.
struct OrientationCase {
    int tag;
    QColor topLeft, topRight, bottomLeft, bottomRight;
};

// Where the stored quadrants (red TL, green TR, blue BL, yellow BR) land when shown upright.
const OrientationCase orientationCases[] = {
    {1, Red, Green, Blue, Yellow}, {2, Green, Red, Yellow, Blue}, {3, Yellow, Blue, Green, Red},
    {4, Blue, Yellow, Red, Green}, {5, Red, Blue, Green, Yellow}, {6, Blue, Red, Yellow, Green},
    {7, Yellow, Green, Blue, Red}, {8, Green, Yellow, Red, Blue},
};

// A tolerance of 0 demands exact colours, which suits turns because they only move pixels. Scaled
// pictures pass a small allowance instead.
void expectCorners(const QImage& image, const OrientationCase& c, int tolerance = 0) {
    const Corners got = cornersOf(image);
    EXPECT_TRUE(near(got.topLeft, c.topLeft, tolerance))
        << "tag " << c.tag << " TL " << describe(got.topLeft).toStdString();
    EXPECT_TRUE(near(got.topRight, c.topRight, tolerance))
        << "tag " << c.tag << " TR " << describe(got.topRight).toStdString();
    EXPECT_TRUE(near(got.bottomLeft, c.bottomLeft, tolerance))
        << "tag " << c.tag << " BL " << describe(got.bottomLeft).toStdString();
    EXPECT_TRUE(near(got.bottomRight, c.bottomRight, tolerance))
        << "tag " << c.tag << " BR " << describe(got.bottomRight).toStdString();
}

} // namespace

// Tags 6 and 8 undo each other and the remaining ones undo themselves, so the round trip at the
// end of the loop would expose a wrong inverse as well as a lost row or column.
TEST(ImageOps, EachExifOrientationPutsTheQuadrantsInTheRightCorners) {
    const QImage stored = fourQuadrants(40, 20);
    for (const OrientationCase& c : orientationCases) {
        const QImage upright = ImageOps::applyExifOrientation(stored, c.tag);
        // Tags 5 to 8 include a quarter turn, which swaps the sides.
        const QSize expected = c.tag >= 5 ? QSize(20, 40) : QSize(40, 20);
        EXPECT_EQ(upright.size(), expected) << "tag " << c.tag;
        EXPECT_EQ(upright.format(), QImage::Format_RGB32) << "tag " << c.tag;
        expectCorners(upright, c);
        // Applying the inverse tag gives back the stored picture exactly.
        EXPECT_EQ(ImageOps::applyExifOrientation(upright, ExifOrientation::inverse(c.tag)), stored)
            << "tag " << c.tag;
    }
}

TEST(ImageOps, OrientationTransformMatchesThePixelOperation) {
    const QSize stored(40, 20);
    for (const OrientationCase& c : orientationCases) {
        // The stored top-left pixel centre lands where the red quadrant is shown.
        const QPointF p = ExifOrientation::transform(c.tag, stored).map(QPointF(0.5, 0.5));
        const QImage upright = ImageOps::applyExifOrientation(fourQuadrants(40, 20), c.tag);
        // For tag 6 the centre (0.5, 0.5) maps to (19.5, 0.5), which truncates to pixel (19, 0),
        // the top right of the 20 by 40 result. Mapping the corner (0, 0) instead would give x =
        // 20, just outside the image.
        EXPECT_EQ(upright.pixelColor(int(p.x()), int(p.y())), Red) << "tag " << c.tag;
    }
}

TEST(ImageOps, PlatformOrientationsMapToTheirExifTags) {
    // The index is the platform orientation and the entry its Exif tag, so platform value 3
    // corresponds to tag 6. The loop checks both directions of the mapping.
    const int expected[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    const QImage stored = fourQuadrants(30, 10);
    for (int o = 0; o < 8; ++o) {
        EXPECT_EQ(exifOrientationFor(o), expected[o]) << o;
        EXPECT_EQ(int(imageOrientationForExif(expected[o])), o);
        EXPECT_EQ(ImageOps::applyImageOrientation(stored, ImageOrientation(o)),
                  ImageOps::applyExifOrientation(stored, expected[o]))
            << o;
    }
    // Values outside 0 to 7 fall back to tag 1, which leaves the picture as it is.
    EXPECT_EQ(exifOrientationFor(-1), 1);
    EXPECT_EQ(exifOrientationFor(9), 1);
}

// Turns are counted counter-clockwise, so three of them make one clockwise turn and must match the
// corners of tag 6. Counts wrap at four, which makes 1 and -3 the same turn.
TEST(ImageOps, QuarterTurnClockwiseOfAWideBuffer) {
    const QImage wide = fourQuadrants(1920, 1080, QImage::Format_ARGB32);
    const QImage turned = ImageOps::rotateQuarterTurns(wide, 3);
    EXPECT_EQ(turned.size(), QSize(1080, 1920));
    EXPECT_EQ(turned.format(), QImage::Format_ARGB32);
    expectCorners(turned, {6, Blue, Red, Yellow, Green});
    EXPECT_EQ(ImageOps::rotateQuarterTurns(wide, 0), wide);
    EXPECT_EQ(ImageOps::rotateQuarterTurns(wide, 1), ImageOps::rotateQuarterTurns(wide, -3));
    EXPECT_EQ(ImageOps::rotateQuarterTurns(wide, 2), ImageOps::applyExifOrientation(wide, 3));
}

TEST(ImageOps, CentredSquareUsesTheShorterSideWhateverTheOrientation) {
    // The margin is half the difference of the sides: (4032 - 3024) / 2 = 504.
    EXPECT_EQ(ImageOps::centredSquare(QSize(4032, 3024)), QRect(504, 0, 3024, 3024));
    EXPECT_EQ(ImageOps::centredSquare(QSize(3024, 4032)), QRect(0, 504, 3024, 3024));
    // An odd difference rounds down: (7 - 4) / 2 gives 1, leaving one column on the left and two
    // on the right.
    EXPECT_EQ(ImageOps::centredSquare(QSize(7, 4)), QRect(1, 0, 4, 4));
    EXPECT_EQ(ImageOps::centredSquare(QSize(5, 5)), QRect(0, 0, 5, 5));
    EXPECT_TRUE(ImageOps::centredSquare(QSize(0, 5)).isEmpty());
}

TEST(ImageOps, CentredSquareCropTakesTheMiddleOfLandscapeAndPortrait) {
    const QImage landscape = coordinatePattern(4032, 3024);
    const QImage square = ImageOps::centredSquareCrop(landscape);
    ASSERT_EQ(square.size(), QSize(3024, 3024));
    // Column 0 of the crop is column 504 of the source, the last one column 3527.
    EXPECT_EQ(square.pixel(0, 0), landscape.pixel(504, 0));
    EXPECT_EQ(square.pixel(3023, 3023), landscape.pixel(3527, 3023));

    const QImage portrait = coordinatePattern(300, 400);
    const QImage portraitSquare = ImageOps::centredSquareCrop(portrait);
    ASSERT_EQ(portraitSquare.size(), QSize(300, 300));
    // For portrait the margin is vertical: (400 - 300) / 2 = 50, so the crop covers rows 50 to
    // 349.
    EXPECT_EQ(portraitSquare.pixel(0, 0), portrait.pixel(0, 50));
    EXPECT_EQ(portraitSquare.pixel(299, 299), portrait.pixel(299, 349));

    // Scaled to a given side it is still the centre: the quadrant colours keep their corners.
    const QImage thumb = ImageOps::centredSquareCrop(fourQuadrants(400, 300), 64);
    EXPECT_EQ(thumb.size(), QSize(64, 64));
    // The square covers columns 50 to 349 and the colours meet at column 200, so each quadrant
    // keeps 150 columns and its corner lies far from any blended edge.
    expectCorners(thumb, {1, Red, Green, Blue, Yellow}, 8);
}

TEST(ImageOps, CropKeepsTheSourceLayoutAndClipsToTheImage) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGBA8888}) {
        const QImage source = coordinatePattern(100, 80).convertToFormat(format);
        // The rectangle reaches to (140, 120) but the source ends at (100, 80), so 10 by 10 pixels
        // remain.
        const QImage part = ImageOps::crop(source, QRect(90, 70, 50, 50));
        EXPECT_EQ(part.format(), format);
        ASSERT_EQ(part.size(), QSize(10, 10));
        EXPECT_EQ(part.pixelColor(0, 0), source.pixelColor(90, 70));
        const QImage scaled = ImageOps::cropAndScale(source, QRect(10, 10, 40, 20), QSize(20, 10));
        EXPECT_EQ(scaled.format(), format);
        EXPECT_EQ(scaled.size(), QSize(20, 10));
    }
    // A rectangle wholly outside the image, or a null source, gives a null image.
    EXPECT_TRUE(ImageOps::crop(coordinatePattern(10, 10), QRect(20, 20, 5, 5)).isNull());
    EXPECT_TRUE(ImageOps::crop(QImage(), QRect(0, 0, 5, 5)).isNull());
}

// The target size is met exactly even when it distorts: 800 by 10 widens a 400 by 300 picture
// while flattening it. At four bytes a pixel, 60000 by 60000 would need 14.4 billion bytes, so the
// answer is a null image, which callers must check for.
TEST(ImageOps, ScaleToAnExactSize) {
    const QImage source = fourQuadrants(400, 300);
    for (const QSize size : {QSize(200, 150), QSize(123, 77), QSize(800, 10)}) {
        for (Interpolation q : {Interpolation::Fast, Interpolation::High}) {
            const QImage out = ImageOps::scaled(source, size, q);
            EXPECT_EQ(out.size(), size);
            EXPECT_EQ(out.format(), QImage::Format_RGB32);
        }
    }
    expectCorners(ImageOps::scaled(source, QSize(40, 30)), {1, Red, Green, Blue, Yellow}, 8);
    // Too large or empty: nothing is allocated.
    EXPECT_TRUE(ImageOps::scaled(source, QSize(60000, 60000)).isNull());
    EXPECT_TRUE(ImageOps::scaled(source, QSize(0, 10)).isNull());
}

TEST(ImageOps, AspectFillSquareFillsEdgeToEdgeFromTheCentre) {
    // A wide picture with black bands left and right of a white middle square: the thumbnail
    // shows only the middle, so it is white everywhere (no border).
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::black);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            wide.setPixel(x, y, qRgb(255, 255, 255));
    // The centred square of a 300 by 100 picture is columns 100 to 199, exactly the white part.
    // The grey threshold of 200 leaves room for slight blending at the edges, yet a black border
    // would fail it.
    const QImage thumb = ImageOps::aspectFillSquare(wide, 33);
    ASSERT_EQ(thumb.size(), QSize(33, 33));
    for (const QPoint p : {QPoint(0, 0), QPoint(32, 0), QPoint(0, 32), QPoint(32, 32), QPoint(16, 16)})
        EXPECT_GT(qGray(thumb.pixel(p)), 200) << p.x() << "," << p.y();

    EXPECT_EQ(ImageOps::centredAspectFill(QSize(400, 300), QSize(100, 100)), QRect(50, 0, 300, 300));
    // A 2:1 target takes the full width of 300 and a height of 150, starting at row (400 - 150) /
    // 2 = 125.
    EXPECT_EQ(ImageOps::centredAspectFill(QSize(300, 400), QSize(200, 100)), QRect(0, 125, 300, 150));
    EXPECT_EQ(ImageOps::aspectFill(fourQuadrants(400, 300), QSize(160, 90)).size(), QSize(160, 90));
}

// The 32-bit layout depends on transparency: a source without an alpha channel becomes RGB32, and
// one with it becomes ARGB32 so that the transparency survives. Rotation applies the same
// conversion, so an 8-bit grey picture comes back as RGB32.
TEST(ImageOps, OtherLayoutsAreConvertedTo32Bit) {
    QImage gray(10, 10, QImage::Format_Grayscale8);
    gray.fill(128);
    EXPECT_EQ(ImageOps::to32Bit(gray).format(), QImage::Format_RGB32);
    QImage withAlpha(10, 10, QImage::Format_ARGB4444_Premultiplied);
    withAlpha.fill(Qt::transparent);
    EXPECT_EQ(ImageOps::to32Bit(withAlpha).format(), QImage::Format_ARGB32);
    EXPECT_EQ(ImageOps::rotateQuarterTurns(gray, 1).format(), QImage::Format_RGB32);
}
