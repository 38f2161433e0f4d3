/*
 * Checks the shutter button: how mouse input moves its model between pressed and released, which
 * changes the model publishes, and how the button is drawn in each state. The fixture puts model
 * and view on a shown host widget and records the published changes. The pressed state and its
 * published twin are checked separately, because the published one can also be set alone.
 */
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The shutter as the camera screen hosts it: 72 x 72, gap 6, ring 7; every published
// "isPressedKVO" change recorded as (new, old).
class ShutterButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(200, 200);
        model = new CameraCaptureButtonCircleModel(host.get());
        button = CameraCaptureButtonCircleView::createWithGapSpace(6, 7, model, host.get());
        button->setGeometry(64, 64, 72, 72);
        QObject::connect(model, &CameraCaptureButtonCircleModel::isPressedKVOChanged,
                         [this](bool now, bool was) { changes.emplace_back(now, was); });
        host->show();
    }
    QImage grab() const { return button->grab().toImage(); }

    // Owns the model through Qt's parent relation, so the plain pointer to it below is not deleted
    // by hand.
    std::unique_ptr<QWidget> host;
    CameraCaptureButtonCircleModel* model = nullptr;
    CameraCaptureButtonCircle* button = nullptr;
    // Filled by the signal connected in SetUp(), in order of arrival; its size also shows when a
    // change was published twice.
    std::vector<std::pair<bool, bool>> changes;
};

TEST_F(ShutterButtonTest, StartsUnpressed) {
    EXPECT_FALSE(model->isPressed());
    EXPECT_FALSE(model->isPressedKVO());
}

// (36, 36) is the middle of the 72 x 72 button.
TEST_F(ShutterButtonTest, TapGivesPressThenRelease) {
    QTest::mousePress(button, Qt::LeftButton, {}, {36, 36});
    EXPECT_TRUE(model->isPressed());
    QTest::mouseRelease(button, Qt::LeftButton, {}, {36, 36});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(true, false));
    EXPECT_EQ(changes[1], std::make_pair(false, true));
}

// (150, -40) lies well outside the button, yet the press holds and nothing is published until the
// release, which arrives there.
TEST_F(ShutterButtonTest, HoldAndDragOffStillEndsWithRelease) {
    QTest::mousePress(button, Qt::LeftButton, {}, {36, 36});
    QTest::mouseMove(button, {150, -40});
    EXPECT_TRUE(model->isPressed());
    EXPECT_EQ(changes.size(), 1u);
    QTest::mouseRelease(button, Qt::LeftButton, {}, {150, -40});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(model->isPressedKVO());
    EXPECT_FALSE(model->isPressed());
}

TEST_F(ShutterButtonTest, DrawsThreeRingsAndGreyDiscWhilePressed) {
    // The diameter is 72 - 2 x (3.5 + 3) = 59.
    EXPECT_DOUBLE_EQ(button->innerDiameter(), 59);
    // Outer white ring (3.5 wide), black ring (3 wide), the inner disc of radius 29.5.
    const struct {
        bool pressed;
        const char* screenshot;
        QColor disc;
    } states[] = {{false, "shutter-up", Qt::white}, {true, "shutter-down", Qt::gray}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.screenshot);
        model->setIsPressed(state.pressed);
        const QImage image = grab();
        testsupport::saveScreenshot(button, QString::fromLatin1(state.screenshot));
        // Samples down the middle column: y 1 is in the white ring (0 to 3.5), y 5 in the black
        // one (3.5 to 6.5), and 9 and 36 are in the disc, whose colour alone depends on the state.
        EXPECT_EQ(image.pixelColor(36, 1), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(36, 5), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(36, 9), state.disc);
        EXPECT_EQ(image.pixelColor(36, 36), state.disc);
    }
}

// Setting only the published value notifies observers once but leaves the pressed state, and so
// the white disc, as it was.
TEST_F(ShutterButtonTest, UpdateKVOPressedLeavesDrawingAlone) {
    model->updateKVOPressed(true);
    EXPECT_TRUE(model->isPressedKVO());
    EXPECT_FALSE(model->isPressed());
    EXPECT_EQ(grab().pixelColor(36, 36), QColor(Qt::white));
    ASSERT_EQ(changes.size(), 1u);
}

} // namespace
