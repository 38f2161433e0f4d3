/*
 * Checks the level guide by handing it accelerometer readings directly, without the guide screen
 * and its update interval. Each reading goes from the scripted accelerometer through feed into the
 * level, which smooths what it gets. Tests therefore feed the same reading many times before they
 * look at the state, the angle, the colours or the pixels. The pitch indicator is also followed
 * through its notification and into the project's stored attributes.
 */
#include "GuidesTestSupport.h"

#include "capture/guides/Level.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "platform/foundation/NotificationCenter.h"

#include <cmath>

using guidestest::GuidesTest;

namespace {

// Orientation 1 is portrait, 4 is landscape with the home end on the left and 3 with it on the
// right. `hidden` is expected only for the phone held upside down, which is also not level.
struct LevelCase {
    const char* name;
    int orientation;
    Acceleration reading;
    bool level;
    bool hidden;
};

// GuidesTest is already a gtest fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class LevelTable : public GuidesTest, public ::testing::WithParamInterface<LevelCase> {};

// Feeds `count` readings of the scripted accelerometer to the level.
void feed(Level* level, ScriptedAccelerometer& source, int count) {
    for (int k = 0; k < count; ++k) {
        Error error;
        const auto reading = source.read(&error);
        // A failed ASSERT returns from feed only; the calling test goes on with fewer readings.
        ASSERT_TRUE(reading.has_value());
        level->handleAccelerationDataUpdate(reading->x, reading->y, reading->z);
    }
}

} // namespace

TEST_P(LevelTable, FilteredReadingsDecideLevelAndUpsideDown) {
    const LevelCase& c = GetParam();
    container->setCurrentlyDisplayedOverlay(OverlayLevel);
    Level* level = container->levelGuide();
    // Readings are judged against this orientation: {0, -1, 0} is level in orientation 1 but not
    // in 4.
    level->setCurrentOrientation(c.orientation);
    accelerometer->setReading(c.reading);
    feed(level, *accelerometer, 200);
    EXPECT_EQ(level->isLevel(), c.level);
    EXPECT_EQ(level->isHidden(), c.hidden);
    EXPECT_EQ(level->lineColor(), c.level ? QColor(248, 215, 74) : QColor(Qt::white));
    if (c.level) {
        // Once level, the line snaps to the exact angle. The slight roll of 0.02 is about 1.1
        // degrees, yet the angle must be 0, and the landscapes give exactly 90 and 270 degrees.
        // The tilted case, 0.1 or about 5.7 degrees, is already too much.
        const double snapped = c.orientation == 1 ? 0 : c.orientation == 4 ? M_PI / 2 : 3 * M_PI / 2;
        EXPECT_DOUBLE_EQ(level->lineAngle(), snapped);
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, LevelTable,
                         ::testing::Values(LevelCase{"PortraitUpright", 1, {0, -1, 0}, true, false},
                                           LevelCase{"PortraitSlightRoll", 1, {0.02, -1, 0}, true, false},
                                           LevelCase{"PortraitTilted", 1, {0.1, -1, 0}, false, false},
                                           LevelCase{"UpsideDown", 1, {0, 1, 0}, false, true},
                                           LevelCase{"HomeLeftLandscape", 4, {1, 0, 0}, true, false},
                                           LevelCase{"HomeRightLandscape", 3, {-1, 0, 0}, true, false},
                                           LevelCase{"PortraitHeldInLandscape", 4, {0, -1, 0}, false, false},
                                           LevelCase{"LandscapeHeldInPortrait", 1, {1, 0, 0}, false, false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             // The case name becomes part of the test name, where gtest accepts
                             // only letters, digits and underscores, so keep new names free of
                             // spaces.
                             return std::string(info.param.name);
                         });

TEST_F(GuidesTest, PitchDotMovesWithFilteredTiltAndIsYellowOnlyNearZero) {
    container->setCurrentlyDisplayedOverlay(OverlayLevel);
    Level* level = container->levelGuide();
    accelerometer->setReading({0, -1, 0});
    feed(level, *accelerometer, 50);
    EXPECT_EQ(level->dotColor(), Level::isLevelColor());
    EXPECT_NEAR(level->dotOffset().y(), 0, 1e-9);
    accelerometer->setReading({0, -1, 0.5});
    feed(level, *accelerometer, 400);
    EXPECT_EQ(level->dotColor(), QColor(Qt::white));
    // The dot moves 150 units for a full 1 on the z axis, so 0.5 ends at 75. The tolerance covers
    // the small rest that the filter has not caught up with after 400 readings.
    EXPECT_NEAR(level->dotOffset().y(), 0.5 * 150, 0.5);
    container->setHideFauxToolbar(true);
    grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-level-pitched"));
}

TEST_F(GuidesTest, HidingThePitchDotIsAnnouncedAndStoredAsZoomLevelOne) {
    Level* level = container->levelGuide();
    int posts = 0;
    // Only posts sent by this level are counted. The callback refers to the local `posts`, so the
    // observer has to be removed before the test ends.
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        Level::OS_EVT_HIDE_SHOW_PITCH, level, [&](const Notification&) { ++posts; });
    container->level()->performTargetManipulation(ZoomOut);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(level->showPitchIndicator());
    // The switch changes only the guide on screen; this call carries its values over to the
    // project's attributes, which the loop then reads.
    ASSERT_TRUE(container->updateTransformValuesForProject(project));
    for (ImageOverlayAttributes* attributes : project->imageOverlayManager()->overlays()) {
        if (attributes->type() == OverlayLevel) {
            EXPECT_EQ(attributes->zoomLevel(), 1);
        }
    }
    EXPECT_EQ(storedProjectValue(QStringLiteral("name")), QStringLiteral("Timelapse"));

    // Opacity steps stop at 0.25 and 1.
    for (int k = 0; k < 12; ++k)
        level->alphaDown();
    EXPECT_FLOAT_EQ(level->getAlphaAttribute(), 0.25f);
    for (int k = 0; k < 12; ++k)
        level->alphaUp();
    // The range is 0.75 wide, so steps of 0.1 reach its end in eight, and the last of the twelve
    // calls push against the limit.
    EXPECT_FLOAT_EQ(level->getAlphaAttribute(), 1.0f);
}

TEST_F(GuidesTest, LevelScreenshotsFlatAndTurned) {
    container->setHideFauxToolbar(true);
    container->setCurrentlyDisplayedOverlay(OverlayLevel);
    Level* level = container->levelGuide();
    accelerometer->setReading({0, -1, 0});
    feed(level, *accelerometer, 200);
    QImage image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-level-flat"));
    // The line is yellow across the middle.
    const QRgb middle = image.pixel(WIDTH / 2 + 20, HEIGHT / 2);
    // The level colour has red 248 and blue 74, and the bounds leave room for blending. A white
    // line would fail on blue and a black background on red.
    EXPECT_GT(qRed(middle), 180);
    EXPECT_LT(qBlue(middle), 120);

    level->resetTransformations();
    accelerometer->setReading({0.3, -1, 0});
    feed(level, *accelerometer, 200);
    image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-level-turned"));
    // 0.3 to the side is a turn of about 16.7 degrees, far from level.
    EXPECT_FALSE(level->isLevel());
}
