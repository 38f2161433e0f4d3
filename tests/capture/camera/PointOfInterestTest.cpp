/*
 * Checks how a touch on the camera overlay becomes a point of interest on the lens, and how the
 * indicator, the message bar, the lens locks and the wheel zoom take part. Events go in through
 * the overlay or its window; results are read back from the lens, the indicator with its model,
 * and the recorded tracker events. A table first checks the conversion from view to device
 * coordinates, whose numbers the tap tests use again. A test calls open() before the helpers that
 * send input, and saves a choice of front camera before that.
 */
#include "CameraTestSupport.h"

#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Project.h"
#include "core/widgets/Toast.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

using namespace cameratest;

namespace {

const QString kResize = CaptureVideoPreviewLayer::AVLayerVideoGravityResize;
const QString kAspect = CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspect;
const QString kFill = CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspectFill;

// Holds the overlay and its native window as plain pointers that stay null until open() has run,
// so tapAt(), drag() and ctrlWheel() depend on that call.
class PointOfInterestTest : public CameraTest {
  protected:
    TestCameraScreen* open() {
        TestCameraScreen* camera = openCamera();
        controls = camera->controls();
        window = camera->window()->windowHandle();
        return camera;
    }
    // The click is sent to the native window, so the overlay point has to be mapped to window
    // coordinates first; toPoint() rounds to whole pixels on the way.
    QPoint inWindow(QPointF overlayPoint) const {
        return controls->mapTo(controls->window(), overlayPoint.toPoint());
    }
    // Clicking the window rather than the overlay lets Qt find the widget under the point, so a
    // child lying on top, such as the message bar, can take the tap.
    void tapAt(QPointF overlayPoint) {
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(overlayPoint));
        settle(0);
    }
    // A finger dragged over the overlay.
    void drag(QPointF from, const QList<QPointF>& path) {
        // Unlike tapAt(), this hands the events to the overlay widget itself, with no search for a
        // child under the point. A path can therefore run across the message bar and still reach
        // the overlay.
        QTest::mousePress(controls, Qt::LeftButton, {}, from.toPoint());
        for (QPointF p : path)
            QTest::mouseMove(controls, p.toPoint());
        // The release comes at the last point of the path, or at the press when the path is empty.
        QTest::mouseRelease(controls, Qt::LeftButton, {}, (path.isEmpty() ? from : path.back()).toPoint());
        settle(0);
    }
    void ctrlWheel(QPointF at, int notches) {
        // An angle delta of 120 is one wheel notch in Qt, so two notches give 240 and a negative
        // count turns the wheel the other way.
        QWheelEvent e(at, controls->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        // Each event gets a later timestamp than the one before, as events from a real wheel
        // would.
        e.setTimestamp(++wheelTime);
        QApplication::sendEvent(controls, &e);
    }
    // Both readers ask the lens rather than the overlay, so a test sees what was really applied to
    // it.
    QPointF exposurePoint() const { return currentLens()->exposurePointOfInterest(); }
    QPointF focusPoint() const { return currentLens()->focusPointOfInterest(); }

    AVCameraControls* controls = nullptr;
    QWindow* window = nullptr;
    quint64 wheelTime = 5000;
};

// One row of the table: the view point to convert under a gravity and lens side, and the device
// point expected for it. The gravity is a plain string, so a row can also pass one the layer does
// not know.
struct ConversionCase {
    const char* what;
    QString gravity;
    bool mirrored;
    QPointF point;
    QPointF poi;
};

class ConversionTable : public PointOfInterestTest, public ::testing::WithParamInterface<ConversionCase> {};

// The preview is 390 x 754 points and shows a 4:3 picture (the front lens's is nearly so): fitted
// it is 292.5 high from y 230.75, filled it is 1005.33 wide from x -307.67.
TEST_P(ConversionTable, ViewPointToDevicePoint) {
    const ConversionCase& c = GetParam();
    // The choice of lens is saved before open(), so the screen starts on the front camera and no
    // switch has to be waited for.
    if (c.mirrored) {
        project->setUsesFrontCamera(true);
        project->saveDataChanges();
    }
    TestCameraScreen* camera = open();
    ImageStreamPreviewLayer* preview = camera->imageStreamLayer();
    ASSERT_EQ(preview->size(), QSize(390, 754));
    ASSERT_EQ(controls->size(), preview->size()) << "overlay points are preview points";
    const QSizeF aperture = preview->cleanAperture();
    // Only the back lens has to be exactly 4:3. The mirrored row uses the vertical centre and the
    // full width, which come out the same for a slightly different ratio.
    if (!c.mirrored) {
        ASSERT_DOUBLE_EQ(aperture.width() / aperture.height(), 4.0 / 3.0);
    }
    ASSERT_EQ(preview->deviceIsCurrentMirrored(), c.mirrored);
    preview->previewLayer()->setVideoGravity(c.gravity);
    const QPointF poi = controls->convertToPointOfInterestFromViewCoordinates(c.point);
    EXPECT_NEAR(poi.x(), c.poi.x(), 1e-4) << c.what;
    EXPECT_NEAR(poi.y(), c.poi.y(), 1e-4) << c.what;
}

// Fitted, 97.5 / 390 and (303.875 - 230.75) / 292.5 both give 0.25, and the mirrored row turns
// that x into 1 - 0.25 = 0.75. Points in the bars, above 230.75 or below 523.25, give the centre
// whatever their x is. Filled, the left view edge lies 307.67 into a width of 1005.33, so x is
// about 0.306 and not 0. Stretched, each axis is divided by the view's own size: 188.5 / 754 =
// 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversionTable,
    ::testing::Values(ConversionCase{"FitCentre", kAspect, false, {195, 377}, {0.5, 0.5}},
                      ConversionCase{"FitTopLeftOfPicture", kAspect, false, {0, 230.75}, {0, 0}},
                      ConversionCase{"FitQuarter", kAspect, false, {97.5, 303.875}, {0.25, 0.25}},
                      ConversionCase{"FitBottomRight", kAspect, false, {390, 523.25}, {1, 1}},
                      ConversionCase{"FitTopBar", kAspect, false, {195, 100}, {0.5, 0.5}},
                      ConversionCase{"FitBottomBar", kAspect, false, {50, 700}, {0.5, 0.5}},
                      ConversionCase{"FitMirrored", kAspect, true, {97.5, 377}, {0.75, 0.5}},
                      ConversionCase{"FillTopLeftCorner", kFill, false, {0, 0}, {307.6667 / 1005.3333, 0}},
                      ConversionCase{"FillCentre", kFill, false, {195, 377}, {0.5, 0.5}},
                      ConversionCase{"Stretch", kResize, false, {97.5, 188.5}, {0.25, 0.25}},
                      ConversionCase{
                          "UnknownGravity", QStringLiteral("sideways"), false, {10, 10}, {0.5, 0.5}}));

TEST_F(PointOfInterestTest, NoSizeAndSquarePresets) {
    TestCameraScreen* camera = open();
    ImageStreamPreviewLayer* preview = camera->imageStreamLayer();
    preview->resize(0, 0);
    EXPECT_EQ(controls->convertToPointOfInterestFromViewCoordinates({10, 10}), QPointF(0.5, 0.5))
        << "a preview without a size answers the centre";

    devices()->resolutionHandler()->setClosestAppropriateResolution(
        CaptureDeviceCaptureResolutionHandler::MaxSquarePreset);
    // Lays the preview out again after the resize to nothing above; without it the size would
    // still be 0 x 0.
    camera->sizePreviewLayer();
    ASSERT_EQ(preview->size(), QSize(390, 754));
    ASSERT_NE(preview->squareShader(), nullptr);
    // Bars of 182 above and below a 390 square that the picture covers.
    const QSizeF aperture = preview->cleanAperture();
    // The picture covers the square by height, so its width follows from the aspect ratio. For a
    // 4:3 aperture that is 520, starting at -65, and the left view edge converts to 65 / 520 =
    // 0.125.
    const double width = 390 * aperture.width() / aperture.height();
    const double left = (390 - width) / 2;
    EXPECT_EQ(preview->pictureRect(), QRectF(left, 182, width, 390));
    // The square begins at (754 - 390) / 2 = 182, so this y is the top of the picture and converts
    // to 0. The point at y 100 further down lies in the bar and gives the centre.
    EXPECT_EQ(controls->convertToPointOfInterestFromViewCoordinates({195, 182}), QPointF(0.5, 0));
    const QPointF leftEdge = controls->convertToPointOfInterestFromViewCoordinates({0, 377});
    EXPECT_DOUBLE_EQ(leftEdge.x(), -left / width);
    EXPECT_DOUBLE_EQ(leftEdge.y(), 0.5);
    EXPECT_EQ(controls->convertToPointOfInterestFromViewCoordinates({195, 100}), QPointF(0.5, 0.5));
}

// The fitted picture spans the full width, so x is 39 / 390 = 0.1, and 377 is half of 754.
TEST_F(PointOfInterestTest, ATapSetsBothPointsAndShowsTheIndicatorThere) {
    open();
    tapAt({39, 377});
    EXPECT_EQ(exposurePoint(), QPointF(0.1, 0.5));
    EXPECT_EQ(focusPoint(), QPointF(0.1, 0.5));
    EXPECT_EQ(controls->poiIndicator()->center(), QPointF(39, 377));
    EXPECT_TRUE(controls->poiIndicatorModel()->makeVisible());
    EXPECT_TRUE(controls->poiIndicator()->isVisible());
    EXPECT_EQ(tracker->count(QStringLiteral("Tap Point of Interest")), 1);
}

// The exposure point is still the centre, no indicator appears and no event is counted: the bar
// keeps the tap from the overlay.
TEST_F(PointOfInterestTest, ATapOnTheMessageBarDoesNothing) {
    open();
    const QRect bar = controls->bottomBar()->geometry();
    tapAt(QPointF(bar.center()));
    EXPECT_EQ(exposurePoint(), QPointF(0.5, 0.5));
    EXPECT_FALSE(controls->poiIndicatorModel()->makeVisible());
    EXPECT_EQ(tracker->count(QStringLiteral("Tap Point of Interest")), 0);
}

TEST_F(PointOfInterestTest, WithBothLockedATapIsCountedButChangesNothing) {
    open();
    // Both locks have to be in place. With only one of them the tap could still move the other
    // point, and the indicator with it.
    ASSERT_TRUE(devices()->exposureHandler()->customLockExposure());
    ASSERT_TRUE(devices()->focusHandler()->setFocusModeForCurrentDevice(0));
    tapAt({39, 377});
    EXPECT_EQ(tracker->count(QStringLiteral("Tap Point of Interest")), 1);
    EXPECT_EQ(exposurePoint(), QPointF(0.5, 0.5));
    EXPECT_EQ(focusPoint(), QPointF(0.5, 0.5));
    EXPECT_FALSE(controls->poiIndicatorModel()->makeVisible());
}

// On the mirrored front lens 351 / 390 = 0.9 becomes 1 - 0.9 = 0.1, while the indicator stays at
// the view point that was touched.
TEST_F(PointOfInterestTest, ALensWithExposurePointOnlyStillMovesTheIndicator) {
    project->setUsesFrontCamera(true);
    project->saveDataChanges();
    open();
    ASSERT_FALSE(currentLens()->isFocusPointOfInterestSupported());
    tapAt({351, 377});
    EXPECT_EQ(exposurePoint(), QPointF(0.1, 0.5)) << "mirrored front camera";
    EXPECT_TRUE(controls->poiIndicatorModel()->makeVisible());
    EXPECT_EQ(controls->poiIndicator()->center(), QPointF(351, 377));
}

TEST_F(PointOfInterestTest, TheIndicatorCanBeDraggedEvenOverTheMessageBar) {
    open();
    // The tap puts the indicator at the point where the drag then begins; a drag that starts away
    // from it does not move it.
    tapAt({195, 377});
    advance(0.2);
    const QRect bar = controls->bottomBar()->geometry();
    const QPointF overBar(195, bar.center().y());
    drag({195, 377}, {{195, 382}, {195, 390}, {195, 420}, {200, 450}, overBar});
    EXPECT_EQ(controls->poiIndicator()->center(), overBar.toPoint());
    EXPECT_EQ(exposurePoint(), controls->convertToPointOfInterestFromViewCoordinates(overBar));
    EXPECT_EQ(tracker->count(QStringLiteral("Drag POI")), 1);
    EXPECT_FALSE(controls->poiIndicatorModel()->isDragging());
    // The drag steps count as taps of the point; the first tap only animated the indicator.
    EXPECT_GE(tracker->count(QStringLiteral("Tap Point of Interest")), 3);
    // 1.19 s and then 0.02 s more step across the 1.2 s limit, so the indicator is seen on both
    // sides of it.
    advance(1.19);
    EXPECT_TRUE(controls->poiIndicator()->isVisible()) << "fades 1.2 s after the drag";
    advance(0.02);
    EXPECT_FALSE(controls->poiIndicator()->isVisible());
}

// The press at (60, 300) is far from the indicator at (195, 377), so neither the indicator nor the
// exposure point may change, although the pan itself is counted.
TEST_F(PointOfInterestTest, ADragStartedElsewhereNeverMovesTheIndicator) {
    open();
    tapAt({195, 377});
    advance(0.2);
    const QPointF before = exposurePoint();
    drag({60, 300}, {{80, 320}, {120, 340}});
    EXPECT_EQ(controls->poiIndicator()->center(), QPointF(195, 377));
    EXPECT_EQ(exposurePoint(), before);
    EXPECT_EQ(tracker->count(QStringLiteral("Drag POI")), 1) << "every pan that ends is counted";
}

// Each notch multiplies the zoom by 1.1: two give 1.21, shown as 1.2X, and three give 1.331.
TEST_F(PointOfInterestTest, PinchZoomsFromTheZoomItBeganAt) {
    TestCameraScreen* camera = open();
    ctrlWheel({195, 377}, 1);
    ctrlWheel({195, 377}, 1);
    EXPECT_NEAR(devices()->zoomHandler()->getCurrentZoomValue(), 1.21, 1e-6);
    ASSERT_NE(camera->toast(), nullptr);
    EXPECT_EQ(camera->toast()->text(), QStringLiteral("1.2X"));
    ctrlWheel({195, 377}, 1);
    EXPECT_NEAR(devices()->zoomHandler()->getCurrentZoomValue(), 1.331, 1e-6);
    // The three notches are reported as one event after a short pause, with the zoom rounded to
    // one decimal: 1.331 becomes 1.3.
    advance(0.31);
    EXPECT_EQ(tracker->count(QStringLiteral("Camera Zoom")), 1);
    EXPECT_FLOAT_EQ(
        tracker->optionsOf(QStringLiteral("Camera Zoom")).value(QStringLiteral("value")).toFloat(), 1.3f);

    // The next pinch starts from the zoom it finds.
    ctrlWheel({195, 377}, -2);
    // Two notches back divide by 1.21, which leaves 1.1. Starting again from a zoom of 1 would
    // give a value below 1 instead.
    EXPECT_NEAR(devices()->zoomHandler()->getCurrentZoomValue(), 1.331 / 1.21, 1e-6);
}

} // namespace
