/*
 * Checks when the camera's point-of-interest indicator shows, pops, holds and fades, and what it
 * draws for different exposure and focus locks. The tests drive it through the model, by asking
 * for visibility or setting the drag flag, then move the fixture's clock on and read scale,
 * opacity and visibility back from the widget. Times are measured from one start point taken in
 * setup, so each test makes its first tap before advancing the clock. The drawing tests also
 * sample pixels of the rendered widget.
 */
#include "CameraTestSupport.h"

#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "support/TestSupport.h"

#include <QImage>

#include <cmath>

#include <memory>

using namespace cameratest;

namespace {

// The indicator in a host view, as the camera overlay keeps it; t() is the time since the tap.
class IndicatorTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(390, 600);
        model = new CameraPointOfInterestIndicatorViewModel(host.get());
        indicator =
            CameraPointOfInterestIndicatorViewController::createWithModel(model, devices(), host.get());
        model->setPoiHostingView(indicator);
        indicator->setCenter({200, 300});
        host->show();
        start = clock->now();
    }
    // The host goes before the base fixture is torn down, because the indicator inside it was
    // built on that fixture's devices().
    void TearDown() override {
        host.reset();
        CameraTest::TearDown();
    }
    void tap() { model->setMakeVisible(true); }
    double t() const { return clock->now() - start; }
    // Takes an absolute time on the t() scale, not a step: until(1.2) at t() = 0.5 advances 0.7 s.
    // Times within a test must therefore rise, and a second tap does not reset the scale.
    void until(double seconds) { advance(seconds - t()); }
    bool shown() const { return !indicator->isHidden(); }

    std::unique_ptr<QWidget> host;
    CameraPointOfInterestIndicatorViewModel* model = nullptr;
    CameraPointOfInterestIndicator* indicator = nullptr;
    double start = 0;
};

TEST_F(IndicatorTest, TimelineOfOneTap) {
    EXPECT_FALSE(shown());
    // An 80 by 80 frame around the centre (200, 300) starts at (200 - 40, 300 - 40).
    EXPECT_EQ(indicator->indicatorFrame(), QRectF(160, 260, 80, 80));
    tap();
    // The first showing jumps from nothing to fully visible, at the popped size.
    EXPECT_TRUE(shown());
    EXPECT_TRUE(model->draggable());
    EXPECT_DOUBLE_EQ(indicator->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(indicator->scale(), 1.3);
    EXPECT_TRUE(indicator->currentlyAnimatingScale());

    // Halfway through the 0.1 s pop the scale just has to lie between its two ends, so the test
    // does not depend on the easing curve.
    until(0.051);
    EXPECT_GT(indicator->scale(), 1.0);
    EXPECT_LT(indicator->scale(), 1.3);
    until(0.1005);
    EXPECT_FALSE(indicator->currentlyAnimatingScale());
    EXPECT_TRUE(indicator->hasPendingWorkItem()) << "the fade is scheduled";
    until(0.102);
    EXPECT_DOUBLE_EQ(indicator->scale(), 1.0);
    until(1.099);
    EXPECT_DOUBLE_EQ(indicator->opacity(), 1.0) << "held for a second";
    // The pop ends at 0.1 and the hold at 1.1, so 1.2 is the middle of a 0.2 s fade.
    until(1.2);
    EXPECT_NEAR(indicator->opacity(), 0.5, 0.02);
    EXPECT_TRUE(shown());
    until(1.301);
    EXPECT_DOUBLE_EQ(indicator->opacity(), 0.0);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(model->draggable());
    EXPECT_FALSE(model->makeVisible());
    EXPECT_FALSE(indicator->hasPendingWorkItem());
}

// A restart at 0.05 would move the hiding to 1.35, so being gone at 1.301 shows that the first
// schedule stood.
TEST_F(IndicatorTest, ATapDuringThePopDoesNotRestartIt) {
    tap();
    until(0.05);
    indicator->setCenter({100, 100});
    tap();
    until(1.299);
    EXPECT_TRUE(shown());
    until(1.301);
    EXPECT_FALSE(shown()) << "hidden on the first tap's schedule";
    EXPECT_EQ(indicator->center(), QPointF(100, 100)) << "the host moved all the same";
}

TEST_F(IndicatorTest, ATapWhileHoldingStartsANewPopAndHold) {
    tap();
    until(0.5);
    tap();
    EXPECT_DOUBLE_EQ(indicator->scale(), 1.3);
    // The first tap's schedule would have hidden it at 1.3; the new one runs to 0.5 + 1.3 = 1.8.
    until(1.5);
    EXPECT_DOUBLE_EQ(indicator->opacity(), 1.0);
    until(1.799);
    EXPECT_TRUE(shown());
    until(1.801);
    EXPECT_FALSE(shown());
}

TEST_F(IndicatorTest, ADragDuringTheFadeKeepsItUntilReleased) {
    tap();
    until(1.2);
    ASSERT_LT(indicator->opacity(), 1.0);
    model->setIsDragging(true);
    until(1.4);
    EXPECT_NEAR(indicator->opacity(), 1.0, 1e-5);
    // With nothing scheduled during the drag, no fade can start however long it lasts. Release at
    // 3.0 starts a hold of 1 s and a fade of 0.2 s without a pop, hence 4.2.
    EXPECT_FALSE(indicator->hasPendingWorkItem());
    until(3.0);
    EXPECT_TRUE(shown());
    model->setIsDragging(false);
    until(4.199);
    EXPECT_TRUE(shown());
    until(4.201);
    EXPECT_FALSE(shown()) << "1.2 s after the drag ended";
}

// The fade is over at 1.3, so a drag flag set at 1.35 must not bring the indicator back.
TEST_F(IndicatorTest, NoDragOnceItHasGone) {
    tap();
    until(1.35);
    ASSERT_FALSE(shown());
    model->setIsDragging(true);
    until(2);
    EXPECT_FALSE(shown());
    EXPECT_DOUBLE_EQ(indicator->opacity(), 0.0);
}

// The two lock flags are the input; the last three are the marks expected in the drawing.
struct LockCase {
    const char* what;
    bool exposureLocked;
    bool focusLocked;
    bool cross;
    bool dots;
    bool centreDot;
};

class IndicatorDrawing : public IndicatorTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(IndicatorDrawing, CrossForFreeExposureDotsForFreeFocus) {
    const LockCase& c = GetParam();
    if (c.exposureLocked) {
        ASSERT_TRUE(devices()->exposureHandler()->customLockExposure());
    }
    if (c.focusLocked) {
        ASSERT_TRUE(devices()->focusHandler()->setFocusModeForCurrentDevice(0));
    }
    tap();
    // At 0.2 the pop is over and the fade has not begun, so the marks are drawn at scale 1 and
    // full opacity.
    until(0.2);
    EXPECT_EQ(indicator->showExposure(), c.cross) << c.what;
    EXPECT_EQ(indicator->showFocus(), c.dots) << c.what;

    const QImage image = indicator->grab().toImage();
    testsupport::saveScreenshot(indicator, QStringLiteral("camera_indicator_%1").arg(QLatin1String(c.what)));
    const QPointF centre = QRectF(image.rect()).center();
    // Offsets count image pixels from the centre, which match widget units at a device pixel ratio
    // of 1. The thresholds leave room for antialiased edges.
    auto whiteAt = [&](QPointF offset) {
        const QPointF at = centre + offset;
        const QColor pixel = image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        return pixel.alpha() > 100 && pixel.red() > 150;
    };
    EXPECT_EQ(whiteAt({0, 6}), c.cross) << c.what << ": the cross's arm";
    EXPECT_EQ(whiteAt({11.5, 11.5}), c.dots) << c.what << ": a corner dot";
    EXPECT_EQ(whiteAt({-11.5, -11.5}), c.dots) << c.what << ": the opposite corner dot";
    // The cross also covers the centre, so BothFree expects white there although its centreDot is
    // false.
    EXPECT_EQ(whiteAt({0, 0}), c.cross || c.centreDot) << c.what << ": the centre";
    // The frame's half width is 40, so 39.5 falls in its outermost pixel.
    EXPECT_TRUE(whiteAt({39.5, 0})) << c.what << ": the ring";
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndicatorDrawing,
    ::testing::Values(LockCase{"ExposureLockedFocusFree", true, false, false, true, true},
                      LockCase{"ExposureFreeFocusLocked", false, true, true, false, false},
                      LockCase{"BothFree", false, false, true, true, false}));

} // namespace
