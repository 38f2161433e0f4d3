/*
 * Checks how the camera screen follows the way the device is held and how it lays out its preview
 * and toolbar. Scripted accelerometer readings are taken up when the simulated clock moves one
 * update interval, and the tests read the orientation, angles and toast position the screen
 * derived from them. The layout tests set safe-area insets or an interface orientation on the
 * shared Screen and compare the resulting frames and centres with worked values. Two tests cover
 * the screen and come back to it, to see when the session runs and when the preview layer is
 * revealed.
 */
#include "CameraTestSupport.h"

#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/PicsViewControlAndInfo.h"
#include "core/widgets/Toast.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

#include <QCoreApplication>

using namespace cameratest;

namespace {

class LiveCameraBaseTest : public CameraTest {
  protected:
    // One scripted reading, taken at the next 0.3 s tick.
    void reading(double x, double y, double z = 0) {
        // The value has to be in place before the clock moves, because the tick that advance()
        // lets through is what reads it.
        accelerometer->setReading({x, y, z});
        advance(AbstractViewForLiveCamera::ACCELEROMETER_UPDATE_INTERVAL);
    }
};

struct AccelerometerCase {
    const char* what;
    Acceleration before;
    Acceleration reading;
    int shooting;
};

class AccelerometerTable : public LiveCameraBaseTest,
                           public ::testing::WithParamInterface<AccelerometerCase> {};

// Two readings are needed because the rule has memory: the second changes the orientation only if
// it reaches the threshold on an axis, otherwise the result of the first must survive. With no
// lock set, both getters have to agree.
TEST_P(AccelerometerTable, ClassifiesWithADeadBand) {
    const AccelerometerCase& c = GetParam();
    TestCameraScreen* camera = openCamera();
    reading(c.before.x, c.before.y, c.before.z);
    reading(c.reading.x, c.reading.y, c.reading.z);
    EXPECT_EQ(camera->currentShootingOrientation(), c.shooting) << c.what;
    EXPECT_EQ(camera->processedAccelerometerOrientation(), c.shooting) << c.what;
}

// The rows pin a threshold of 0.75 that counts as reached when met exactly, with x looked at
// before y. With {0.8, -0.9, 0} both axes are past it and x wins, giving 4. With {0.74, -0.74, 0}
// neither is, so the 4 left by {1, 0, 0} stays. Upside down, y = 1, is no class of its own and
// keeps the former orientation too.
INSTANTIATE_TEST_SUITE_P(
    Table, AccelerometerTable,
    ::testing::Values(
        AccelerometerCase{"RightEdgeUpOnTheThreshold", {0, -1, 0}, {0.75, 0, 0}, 4},
        AccelerometerCase{"LeftEdgeUpOnTheThreshold", {0, -1, 0}, {-0.75, 0, 0}, 3},
        AccelerometerCase{"UprightOnTheThreshold", {1, 0, 0}, {0, -0.75, 0}, 1},
        AccelerometerCase{"XIsTestedFirst", {0, -1, 0}, {0.8, -0.9, 0}, 4},
        AccelerometerCase{"JustBelowTheThresholdKeepsLandscape", {1, 0, 0}, {0.74, -0.74, 0}, 4},
        AccelerometerCase{"FlatOnTheTableKeepsLandscape", {-1, 0, 0}, {0, 0, -1}, 3},
        AccelerometerCase{"UpsideDownKeepsLandscape", {1, 0, 0}, {0, 1, 0}, 4},
        AccelerometerCase{"TurnedToFortyFiveDegreesKeepsPortrait", {0, -1, 0}, {0.7, -0.7, 0}, 1}));

TEST_F(LiveCameraBaseTest, ARepeatedClassDoesNothing) {
    TestCameraScreen* camera = openCamera();
    reading(1, 0);
    // Counted after the first reading, so that the change to 4 is already in it. The next two
    // readings fall in the same class and must add nothing; the turn back to upright adds one.
    const int updates = camera->accelerometerUpdates;
    reading(0.9, 0.1);
    reading(0.95, -0.2);
    EXPECT_EQ(camera->accelerometerUpdates, updates);
    reading(0, -1);
    EXPECT_EQ(camera->accelerometerUpdates, updates + 1);
}

TEST_F(LiveCameraBaseTest, BeforeAnyReadingTheInterfaceOrientationCounts) {
    TestCameraScreen* camera = openCamera();
    EXPECT_EQ(camera->processedAccelerometerOrientation(), 0);
    EXPECT_EQ(camera->orientationLast(), 1);
    EXPECT_EQ(camera->currentShootingOrientation(), 1);
    // Neither known yet.
    camera->setOrientationLast(0);
    // With both sources at 0 the answer is still 1, upright, and so the rotation angle below is 0.
    EXPECT_EQ(camera->currentShootingOrientation(), 1);
    EXPECT_DOUBLE_EQ(camera->getStandardRotationAngleForCurrentShootingOrientation(), 0);
}

TEST_F(LiveCameraBaseTest, OrientationLockFreezesTheShootingOrientationUntilTheNextAppearance) {
    TestCameraScreen* camera = openCamera();
    reading(-1, 0);
    ASSERT_EQ(camera->currentShootingOrientation(), 3);
    EXPECT_DOUBLE_EQ(camera->getStandardRotationAngleForCurrentShootingOrientation(), 90);

    camera->setOrientationLocked(true);
    EXPECT_FALSE(camera->shouldAutorotate());
    reading(1, 0);
    reading(0, -1);
    EXPECT_EQ(camera->currentShootingOrientation(), 3);

    leaveCamera();
    // The same screen object appears again, which is why the old pointer stays usable. Appearing
    // clears the lock, and the next reading counts at once.
    openCamera();
    EXPECT_FALSE(camera->orientationLocked());
    EXPECT_TRUE(camera->shouldAutorotate());
    reading(1, 0);
    EXPECT_EQ(camera->currentShootingOrientation(), 4);
    EXPECT_DOUBLE_EQ(camera->getStandardRotationAngleForCurrentShootingOrientation(), -90);
}

TEST_F(LiveCameraBaseTest, AnAccelerometerErrorIsDroppedAndTheOrientationStays) {
    TestCameraScreen* camera = openCamera();
    reading(1, 0);
    accelerometer->pushFailure(Error(ErrorDomain::App, 1, QStringLiteral("sensor unplugged")));
    advance(AbstractViewForLiveCamera::ACCELEROMETER_UPDATE_INTERVAL);
    EXPECT_EQ(camera->currentShootingOrientation(), 4);
    EXPECT_EQ(accelerometer->readCount(), 2) << "the failed reading was read and dropped";
}

TEST_F(LiveCameraBaseTest, ToastAndLoadingIndicatorSitOnThePreviewAndTurnWithTheDevice) {
    TestCameraScreen* camera = openCamera();
    const QPointF centre = camera->getCurrentCenterWithFauxToolbar();
    EXPECT_EQ(camera->getToastCenter(), centre);
    EXPECT_EQ(QRectF(camera->loadingCameraFlower()->geometry()).center(), centre);
    reading(1, 0);
    ASSERT_NE(camera->toast(), nullptr);
    // Orientation 4 has the standard angle -90, and the toast reports it as -90 + 360 = 270;
    // orientation 3 gives 90 unchanged.
    EXPECT_EQ(camera->toast()->rotation(), 270);
    const QPointF toastCentre = QRectF(camera->toast()->frame()).center();
    EXPECT_LE((toastCentre - centre).manhattanLength(), 1.0);
    reading(-1, 0);
    EXPECT_EQ(camera->toast()->rotation(), 90);
    reading(0, -1);
    EXPECT_EQ(camera->toast()->rotation(), 0);
}

struct ToolbarCase {
    const char* what;
    QMargins insets;
    double toolbarHeight;
    double barY;
};

class ToolbarHeightTable : public LiveCameraBaseTest, public ::testing::WithParamInterface<ToolbarCase> {};

TEST_P(ToolbarHeightTable, HeightAndBarPlacement) {
    const ToolbarCase& c = GetParam();
    Screen::mainScreen()->setSafeAreaInsets(c.insets);
    TestCameraScreen* camera = openCamera();
    EXPECT_DOUBLE_EQ(camera->OPTIMAL_TOOLBAR_HEIGHT(), c.toolbarHeight) << c.what;
    EXPECT_DOUBLE_EQ(camera->fauxToolbarInternalFrame().y(), c.barY) << c.what;
    EXPECT_DOUBLE_EQ(camera->fauxToolbarInternalFrame().height(), 90) << c.what;
    EXPECT_EQ(camera->fauxToolbarContainer()->geometry(),
              QRect(0, camera->height() - int(c.toolbarHeight), camera->width(), int(c.toolbarHeight)))
        << c.what << ": the toolbar sits on the bottom edge";
    EXPECT_EQ(camera->fauxToolbarContainerBorderFrame(), QRectF(0, 0, camera->width(), 0.5)) << c.what;
}

// The height is 90 plus the inset, capped at 34: 90 + 34 = 124 with the home indicator, 90 + 20 =
// 110 with a small inset, and side insets of 48 count as 34, again 124. The bar itself stays 90
// high and only its offset changes.
INSTANTIATE_TEST_SUITE_P(Table, ToolbarHeightTable,
                         ::testing::Values(ToolbarCase{"NoInsets", {}, 90, 0.5},
                                           ToolbarCase{"HomeIndicator", {0, 47, 0, 34}, 124, 10},
                                           ToolbarCase{"SideInsetCapped", {48, 0, 48, 0}, 124, 10},
                                           ToolbarCase{"SmallBottomInset", {0, 0, 0, 20}, 110, 3}));

TEST_F(LiveCameraBaseTest, PreviewFillsTheAreaBetweenTheTopInsetAndTheToolbar) {
    Screen::mainScreen()->setSafeAreaInsets({0, 47, 0, 34});
    TestCameraScreen* camera = openCamera();
    ASSERT_EQ(camera->size(), QSize(390, 844));
    // 844 - 47 - 124 = 673 is left for the preview. This frame starts at 0, 0 and gives only the
    // size; the top inset comes in with the centre, 47 + 673 / 2 = 383.5, and with the layer's
    // geometry.
    EXPECT_EQ(camera->getFrameForFauxToolbar(), QRectF(0, 0, 390, 844 - 47 - 124));
    EXPECT_EQ(camera->retrieveTargetFrame(), camera->getFrameForFauxToolbar());
    EXPECT_EQ(camera->getCurrentCenterWithFauxToolbar(), QPointF(195, 47 + 673 / 2.0));
    EXPECT_EQ(camera->imageStreamLayer()->geometry(), QRect(0, 47, 390, 673));
    EXPECT_EQ(camera->controls()->geometry(), camera->imageStreamLayer()->geometry());
    EXPECT_TRUE(camera->imageStreamLayer()->isVisible()) << "revealed once the preview was sized";

    // The centres a turned interface would use.
    const double f = 673, t = 124, s = 47;
    // On a turned interface the preview's height runs along x. At 90 the toolbar lies before it,
    // so the centre is at 124 + 336.5 = 460.5; at -90 the top inset does, so it is at 47 + 336.5 =
    // 383.5.
    EXPECT_EQ(camera->getCurrentCenterWithFauxToolbarForRotationAngle(90), QPointF(t + f / 2, 390 / 2.0));
    EXPECT_EQ(camera->getCurrentCenterWithFauxToolbarForRotationAngle(-90), QPointF(s + f / 2, 390 / 2.0));
}

TEST_F(LiveCameraBaseTest, ATurnedInterfaceKeepsPreviewAndToolbarOnTheDevicesEdges) {
    TestCameraScreen* camera = openCamera();
    // The interface turned with the home end on the right: the window is now wide.
    Screen::mainScreen()->setInterfaceOrientation(Screen::LandscapeRight);
    camera->resize(844, 390);
    camera->viewWillTransitionToSize({844, 390});
    EXPECT_FLOAT_EQ(camera->getRotationForApplicationOrientation(), -90);
    EXPECT_EQ(camera->getFrameForFauxToolbar(), QRectF(0, 0, 390, 844 - 90));
    // The preview turns by -90 about (S + F.height / 2, F.width / 2) and covers all but the right
    // edge; the toolbar stands along the right edge.
    EXPECT_EQ(camera->imageStreamCenter(), QPointF(754 / 2.0, 195));
    EXPECT_EQ(camera->imageStreamTransform(), QTransform().rotate(-90));
    EXPECT_EQ(camera->imageStreamLayer()->geometry(), QRect(0, 0, 754, 390));
    EXPECT_EQ(camera->fauxToolbarContainerCenter(), QPointF(844 - 45, 195));
    EXPECT_EQ(camera->fauxToolbarContainer()->geometry(), QRect(754, 0, 90, 390));

    Screen::mainScreen()->setInterfaceOrientation(Screen::LandscapeLeft);
    camera->viewWillTransitionToSize({844, 390});
    EXPECT_FLOAT_EQ(camera->getRotationForApplicationOrientation(), 90);
    EXPECT_EQ(camera->fauxToolbarContainer()->geometry(), QRect(0, 0, 90, 390));
    EXPECT_EQ(camera->imageStreamLayer()->geometry(), QRect(90, 0, 754, 390));
    // Screen is shared by the whole process, so portrait is put back for the tests that follow.
    Screen::mainScreen()->setInterfaceOrientation(Screen::Portrait);
}

TEST_F(LiveCameraBaseTest, SessionRunsWhileTheCameraIsShownAndAccelerometerWithIt) {
    TestCameraScreen* camera = openCamera();
    EXPECT_TRUE(engine()->isRunning());
    EXPECT_TRUE(camera->motionManager()->isAccelerometerActive());
    EXPECT_DOUBLE_EQ(camera->motionManager()->accelerometerUpdateInterval(), 0.3);
    EXPECT_EQ(camera->imageStreamLayer()->delegate(), camera);

    // A sheet over the camera leaves the session running.
    auto* sheet = new ViewController();
    camera->presentViewController(sheet, false);
    settle(0);
    EXPECT_TRUE(engine()->isRunning());
    sheet->dismissViewController(false);
    settle(0);
    EXPECT_TRUE(engine()->isRunning());
    EXPECT_EQ(camera->appearWork, 1) << "uncovering does not run the appear work again";

    // Leaving, unlike being covered by a sheet, stops both the session and the accelerometer;
    // coming back starts the session and runs the appear work a second time.
    leaveCamera();
    EXPECT_FALSE(engine()->isRunning());
    EXPECT_FALSE(camera->motionManager()->isAccelerometerActive());
    openCamera();
    EXPECT_TRUE(engine()->isRunning());
    EXPECT_EQ(camera->appearWork, 2);
}

TEST_F(LiveCameraBaseTest, AResizeWhileCoveredLeavesThePreviewHiddenUntilItsOwnResize) {
    TestCameraScreen* camera = openCamera();
    ViewController* pushed = new ViewController();
    navigation()->pushViewController(pushed, false);
    settle(0);
    camera->imageStreamLayer()->hide();
    camera->imageStreamLayer()->updateSize(); // someone else's resize
    settle(0);
    // isVisibleTo(camera) asks whether the layer would show if the camera did; plain isVisible()
    // is false for anything inside a covered screen and would prove nothing.
    EXPECT_FALSE(camera->imageStreamLayer()->isVisibleTo(camera));
    navigation()->popViewController(false);
    settle(0);
    EXPECT_TRUE(camera->imageStreamLayer()->isVisibleTo(camera));
}

} // namespace
