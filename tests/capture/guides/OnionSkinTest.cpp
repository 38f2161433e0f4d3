/*
 * Checks the onion skin, which lays a stored frame of the project over the picture. The tests
 * store JPEG frames whose halves differ in colour and read single pixels back, so one look tells
 * which frame is shown and whether it is mirrored. ZoomIn chooses the latest frame and ZoomOut the
 * first. Two counters keep apart what a choice causes: the fixture counts the notifications, and
 * the guide counts its own frame loads.
 */
#include "GuidesTestSupport.h"

#include "capture/guides/OnionSkin.h"
#include "core/data/Project.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "platform/foundation/NotificationCenter.h"

#include <QBuffer>
#include <QPainter>

using guidestest::GuidesTest;

namespace {

// Frames stored as an upright shot: shown as their pixels are.
const QVariantMap Upright{{PhotoInfoDictionary::UIImageOrientation, 2}};

// A JPEG frame: left half `left`, right half `right`.
QByteArray frameData(QColor left, QColor right) {
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 200, 300, left);
    painter.fillRect(200, 0, 200, 300, right);
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is lossy even at quality 95, so the colours come back slightly changed and are compared
    // with near.
    image.save(&buffer, "JPG", 95);
    return data;
}

// Compares channel by channel. The tolerance of 24 absorbs JPEG loss and rounding but is far
// smaller than the gaps between the test colours.
bool near(QRgb pixel, QColor expected, int tolerance = 24) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QColor overBlack(QColor colour, double alpha) {
    return QColor(int(colour.red() * alpha), int(colour.green() * alpha), int(colour.blue() * alpha));
}

class OnionSkinTest : public GuidesTest {
  protected:
    void SetUp() override {
        GuidesTest::SetUp();
        notifications = 0;
        // The observed guide belongs to the container, which exists only after the base SetUp.
        token = NotificationCenter::defaultCenter().addObserver(
            OnionSkin::OS_EVT_SWITCHING_FIRST_LAST, container->onionSkinGuide(),
            [this](const Notification&) { ++notifications; }, this);
    }
    void TearDown() override {
        // Removed before the base teardown destroys the picture and with it the guide being
        // observed.
        NotificationCenter::defaultCenter().removeObserver(token);
        GuidesTest::TearDown();
    }
    void showOnionSkin() {
        container->setHideFauxToolbar(true);
        container->setCurrentlyDisplayedOverlay(OverlayOnionSkin);
        // Set after the guide is chosen. The expected colours in the tests use the same 0.9.
        container->onionSkin()->setCurrentAlpha(0.9f);
    }
    // The picture is 400 x 300 fitted into 390 x 600: 390 x 292.5, centred.
    QRgb leftPixel(const QImage& image) const { return image.pixel(WIDTH / 4, HEIGHT / 2); }
    // The samples lie at x 97 and 292, on either side of the seam at 195. At y 300 both are inside
    // the fitted picture, which reaches from 153.75 to 446.25.
    QRgb rightPixel(const QImage& image) const { return image.pixel(3 * WIDTH / 4, HEIGHT / 2); }

    int notifications = 0;
    ObserverToken token{};
};

} // namespace

TEST_F(OnionSkinTest, ShowsTheLatestFrameAndAfterZoomingOutTheFirst) {
    const QColor red(220, 30, 30), green(30, 200, 40), blue(40, 60, 220), yellow(230, 220, 30);
    ASSERT_NE(project->addImage(frameData(red, green), Upright), nullptr);
    // Moves the clock on so that the second frame is stored at a later time than the first.
    clock->advance(5);
    ASSERT_NE(project->addImage(frameData(blue, yellow), Upright), nullptr);
    showOnionSkin();
    container->onionSkin()->updateSubViewSizing();

    QImage image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-onion-latest"));
    EXPECT_TRUE(near(leftPixel(image), overBlack(blue, 0.9))) << std::hex << leftPixel(image);
    EXPECT_TRUE(near(rightPixel(image), overBlack(yellow, 0.9))) << std::hex << rightPixel(image);
    // Letterboxed: above the fitted picture stays black.
    EXPECT_TRUE(near(image.pixel(WIDTH / 2, 40), Qt::black));

    container->onionSkin()->performTargetManipulation(ZoomOut);
    image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-onion-first"));
    EXPECT_TRUE(near(leftPixel(image), overBlack(red, 0.9))) << std::hex << leftPixel(image);
    EXPECT_TRUE(near(rightPixel(image), overBlack(green, 0.9))) << std::hex << rightPixel(image);
    // 0 stands for the first frame and 1 for the latest.
    EXPECT_EQ(container->onionSkin()->getCurrentTargetZoomLevel(), 0);

    // The front camera's mirrored picture: the frame is mirrored too.
    container->onionSkinGuide()->setMirroredSource([] { return true; });
    // Goes back to the blue and yellow frame. With mirroring on, yellow, its right half, must
    // appear on the left.
    container->onionSkin()->performTargetManipulation(ZoomIn);
    image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-onion-mirrored"));
    EXPECT_TRUE(container->onionSkinGuide()->isMirrored());
    EXPECT_TRUE(near(leftPixel(image), overBlack(yellow, 0.9))) << std::hex << leftPixel(image);
    EXPECT_TRUE(near(rightPixel(image), overBlack(blue, 0.9))) << std::hex << rightPixel(image);
}

TEST_F(OnionSkinTest, WithoutFramesThePlaceholderFillsTheViewAndIsNeverMirrored) {
    container->onionSkinGuide()->setMirroredSource([] { return true; });
    showOnionSkin();
    container->onionSkin()->updateSubViewSizing();
    EXPECT_TRUE(container->onionSkinGuide()->showsPlaceholder());
    // The source still answers true, but the placeholder is not a camera frame and ignores it.
    EXPECT_FALSE(container->onionSkinGuide()->isMirrored());
    grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-onion-placeholder"));
}

TEST_F(OnionSkinTest, ARepeatedChoiceAnnouncesItselfButReadsNoFile) {
    ASSERT_NE(project->addImage(frameData(Qt::red, Qt::red), Upright), nullptr);
    showOnionSkin();
    container->onionSkin()->updateSubViewSizing();
    // Showing the guide has already read the frame and may have announced a choice, so loads are
    // compared with this baseline and the notifications restart from zero.
    const int loads = container->onionSkinGuide()->frameLoads();
    notifications = 0;
    container->onionSkin()->performTargetManipulation(ZoomIn);
    container->onionSkin()->performTargetManipulation(ZoomIn);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(container->onionSkinGuide()->frameLoads(), loads);
    container->onionSkin()->performTargetManipulation(ZoomOut);
    EXPECT_EQ(notifications, 3);
    // Only one frame is stored, so first and latest are the same picture. The change of choice
    // still costs one read.
    EXPECT_EQ(container->onionSkinGuide()->frameLoads(), loads + 1);
    // Opacity steps stop at 0.1 and 0.9.
    for (int k = 0; k < 12; ++k)
        container->onionSkin()->performTargetManipulation(AlphaDown);
    // From 0.9 down to 0.1 takes eight steps of 0.1, so the last four of the twelve must have no
    // effect.
    EXPECT_FLOAT_EQ(container->onionSkin()->getCurrentAlpha(), 0.1f);
    for (int k = 0; k < 12; ++k)
        container->onionSkin()->performTargetManipulation(AlphaUp);
    EXPECT_FLOAT_EQ(container->onionSkin()->getCurrentAlpha(), 0.9f);
}
