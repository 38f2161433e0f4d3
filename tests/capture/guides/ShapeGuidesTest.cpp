/*
 * Checks the geometry of the grid, eyes and square-target guides, and the limits that zoom, pinch
 * and tilt run into, then samples pixels of grabbed pictures to see the guides drawn. The grid
 * layout tests use a bare Grid on a host widget and call setup() and updateSizeAndPosForDisplay()
 * before reading its lines. The other guide tests go through the fixture's container, where
 * commands and pinches go straight to a shape while drags go to the host around it. Both routes
 * act on the same guide, so a drag on the host shows in what the shape does next.
 */
#include "GuidesTestSupport.h"

#include "capture/guides/ShapeGuides.h"

#include <cmath>

using guidestest::GuidesTest;

namespace {

// One row of the table: a picture width and a zoom level with the extra segments they must give.
// Widths of zero and below belong to the domain and give 0.
struct GridCase {
    double width;
    int zoom;
    int extra;
};

class GridExtraSegments : public ::testing::TestWithParam<GridCase> {};

// Takes the strongest channel, from 0 to 255, so a tinted line counts as bright as a white one
// with the same maximum.
int brightness(QRgb pixel) {
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

} // namespace

TEST_P(GridExtraSegments, AreEvenAndCoverA45DegreeTurn) {
    EXPECT_EQ(Grid::extraSegmentsFor(GetParam().width, GetParam().zoom), GetParam().extra);
}

INSTANTIATE_TEST_SUITE_P(Pictures, GridExtraSegments,
                         ::testing::Values(GridCase{400, 4, 2}, GridCase{400, 3, 2}, GridCase{400, 14, 8},
                                           GridCase{400, 2, 2}, GridCase{390, 8, 4}, GridCase{0, 4, 0},
                                           GridCase{-10, 4, 0}));

TEST(GridLayout, AZeroSizedPictureDrawsNothing) {
    QWidget host;
    host.resize(0, 0); // laid out before it has a size
    Grid grid(&host);
    grid.setup();
    grid.setZoomLevel(4);
    grid.updateSizeAndPosForDisplay();
    EXPECT_EQ(grid.extraSegments(), 0);
    EXPECT_TRUE(grid.lineSegments().isEmpty());
    // A height alone is not enough: with the width still 0 there is no cell size to lay lines out
    // with.
    host.resize(0, 300);
    grid.updateSizeAndPosForDisplay();
    EXPECT_TRUE(grid.lineSegments().isEmpty());
    QImage image(10, 10, QImage::Format_RGB32);
    grid.render(&image); // paints without dividing by zero
}

TEST(GridLayout, SegmentTableOnA400PointPicture) {
    QWidget host;
    host.resize(400, 300);
    Grid grid(&host);
    grid.setGeometry(host.rect());
    grid.setup();
    grid.updateSizeAndPosForDisplay();
    // 4 cells of 100 points plus 2 extra: 6 cells over 600 x 450.
    EXPECT_EQ(grid.extraSegments(), 2);
    // Each cell stays 100 points wide, so 6 cells give 600; the height grows by the same 6/4, from
    // 300 to 450.
    EXPECT_EQ(grid.boundsSize(), QSizeF(600, 450));
    const QList<QLineF> lines = grid.lineSegments();
    // Six cells have seven edges in each direction. The list holds the seven vertical lines first,
    // then the seven horizontal ones, which is why the loop reads the latter at 7 + k.
    ASSERT_EQ(lines.size(), 14);
    for (int k = 0; k <= 6; ++k) {
        // The lines are spread over 602 points starting at -1, so k = 0 lies at -1 and k = 6 at
        // 601, one point outside the 600-point bounds at either end.
        EXPECT_NEAR(lines[k].x1(), 602.0 / 6 * k - 1, 1e-9);
        EXPECT_EQ(lines[k].y1(), 0);
        EXPECT_EQ(lines[k].y2(), 450);
        EXPECT_NEAR(lines[7 + k].y1(), 452.0 / 6 * k - 1, 1e-9);
        EXPECT_EQ(lines[7 + k].x2(), 600);
    }
    // Zooming in on the grid lowers its level, since fewer cells make bigger ones: 4 becomes 3,
    // and five more steps stop at 2.
    grid.zoomIn();
    EXPECT_EQ(grid.getZoomLevel(), 3);
    for (int k = 0; k < 5; ++k)
        grid.zoomIn();
    EXPECT_EQ(grid.getZoomLevel(), 2);
    for (int k = 0; k < 20; ++k)
        grid.zoomOut();
    EXPECT_EQ(grid.getZoomLevel(), 14);
    // The extra segments follow the zoom level without another layout call from the test.
    EXPECT_EQ(grid.extraSegments(), 8);
}

TEST_F(GuidesTest, GridLinesShowInAGrabAtTheCellEdges) {
    // With the toolbar hidden, the sampled pixels show only the guide over the picture.
    container->setHideFauxToolbar(true);
    container->setCurrentlyDisplayedOverlay(OverlayGrid);
    container->grid()->setCurrentAlpha(1.0f);
    const QImage image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-grid"));
    // 390 x 600 in 4 cells: vertical lines near x = 97.5k, horizontal near y = 150k.
    const int y = 75;
    // Only the three inner edges are sampled. The columns are read at y = 75, halfway down the
    // first row of cells, so no horizontal line can be mistaken for a vertical one.
    for (int k = 1; k <= 3; ++k) {
        const double expected = 97.5 * k;
        int brightest = 0;
        // A line may fall between pixels, so the brightest of five counts: for 97.5 that is x = 95
        // to 99.
        for (int x = int(expected) - 2; x <= int(expected) + 2; ++x)
            brightest = std::max(brightest, brightness(image.pixel(x, y)));
        EXPECT_GT(brightest, 100) << "column near " << expected;
        // 40 pixels further on is well inside a 97.5-wide cell; for k = 1 it is x = 137, between
        // the lines at 97.5 and 195.
        EXPECT_LT(brightness(image.pixel(int(expected) + 40, y)), 20) << "inside a cell";
    }
    for (int k = 1; k <= 3; ++k) {
        int brightest = 0;
        for (int yy = 150 * k - 2; yy <= 150 * k + 2; ++yy)
            brightest = std::max(brightest, brightness(image.pixel(50, yy)));
        EXPECT_GT(brightest, 100) << "row near " << 150 * k;
    }
}

TEST_F(GuidesTest, EyesSizeNarrowAndTiltWithinTheirLimits) {
    auto* eyes = container->eyesGuide();
    // Unlike the grid, the eyes raise their level when zooming in. The loops run far past the
    // limit to show that it holds.
    for (int k = 0; k < 30; ++k)
        eyes->zoomIn();
    EXPECT_EQ(eyes->getZoomLevel(), 20);
    // An eye is 5 points wide and 2.5 high per level: 20 gives 100 x 50, and 5 gives 25 x 12.5.
    EXPECT_EQ(eyes->eyeSize(), QSizeF(100, 50));
    for (int k = 0; k < 30; ++k)
        eyes->zoomOut();
    EXPECT_EQ(eyes->getZoomLevel(), 5);
    EXPECT_EQ(eyes->eyeSize(), QSizeF(25, 12.5));
    eyes->alphaUp();
    // Here alpha is the narrowing of the eyes, not their opacity. It moves in steps of 0.2 from
    // 1.0 and stays within 0.5 and 2.
    EXPECT_NEAR(eyes->getAlphaAttribute(), 1.2, 1e-6);
    for (int k = 0; k < 10; ++k)
        eyes->alphaUp();
    EXPECT_FLOAT_EQ(eyes->getAlphaAttribute(), 2);
    for (int k = 0; k < 20; ++k)
        eyes->alphaDown();
    EXPECT_FLOAT_EQ(eyes->getAlphaAttribute(), 0.5);
    for (int k = 0; k < 20; ++k)
        eyes->APVariableUp();
    EXPECT_FLOAT_EQ(eyes->getAllPurposeVariable(), 45);
    // The right eye tilts by +t, the left by -t.
    EXPECT_NEAR(transformAngle(eyes->eyeTransform(false)), 45 * M_PI / 180, 1e-9);
    EXPECT_NEAR(transformAngle(eyes->eyeTransform(true)), -45 * M_PI / 180, 1e-9);
    for (int k = 0; k < 20; ++k)
        eyes->APVariableDown();
    EXPECT_FLOAT_EQ(eyes->getAllPurposeVariable(), -45);
}

TEST_F(GuidesTest, PinchingTheEyesKeepsThePairBetweenTheEyesAndTwiceTheFrameHeight) {
    auto* eyes = container->eyesGuide();
    eyes->handlePinch({PinchInput::Began, 1.0, {}, {}});
    // The default pair is 150 wide, so this scale asks for 1.5 points and meets the lower limit;
    // the scale of 100 below meets the upper one.
    eyes->handlePinch({PinchInput::Changed, 0.01, {}, {}});
    EXPECT_EQ(eyes->boundsSize().width(), 100); // two 50-point eyes
    eyes->handlePinch({PinchInput::Changed, 100, {}, {}});
    EXPECT_EQ(eyes->boundsSize().width(), 2 * applicationFrameSize().height());
}

TEST_F(GuidesTest, ASteepPinchSizesTheSquaresHeightAFlatOneItsWidth) {
    auto* square = static_cast<SquareTarget*>(container->squareTarget()->manipTarget());
    struct Case {
        QPointF a, b;
        double scale;
        QSizeF expected;
    };
    // The steepness is dy/d: 0.57 sizes the height and 0.34 the width. The last case differs only
    // in the fractions, and whole coordinates put both touches on (120, 80). Taken with the
    // fractions, its dy/d would be about 0.92, a steep pinch that changes the height instead.
    // Neither side shrinks below 34.
    const Case cases[] = {
        // 35 degrees from horizontal: dy/d = 0.57.
        {{100, 100}, {100 + 82, 100 + 57}, 1.5, {100, 150}},
        {{100, 100}, {100 + 82, 100 + 57}, 0.1, {100, 34}},
        // 20 degrees: the width.
        {{100, 100}, {100 + 94, 100 + 34}, 1.3, {130, 100}},
        {{100, 100}, {100 + 94, 100 + 34}, 0.01, {34, 100}},
        // Both touches on one point: no direction, taken as horizontal.
        {{120.4, 80.2}, {120.7, 80.9}, 1.2, {120, 100}},
    };
    for (const Case& c : cases) {
        // The square returns to 100 x 100 first, otherwise each case would scale the size the
        // previous one left.
        square->resetTransformations();
        square->handlePinch({PinchInput::Began, 1.0, c.a, c.b});
        square->handlePinch({PinchInput::Changed, c.scale, c.a, c.b});
        EXPECT_EQ(square->boundsSize(), c.expected) << c.scale;
    }
}

TEST(SquareTargetDrawing, EightBracketSegmentsInsetTwoAndFour) {
    // Each corner has two arms of 15 points. The left and top edges lie at 2, the right and bottom
    // ones 4 short of the size: 100 - 4 = 96 and 80 - 4 = 76.
    const QList<QLineF> segments = SquareTarget::bracketSegments({100, 80});
    ASSERT_EQ(segments.size(), 8);
    EXPECT_EQ(segments[0], QLineF(2, 17, 2, 2));
    EXPECT_EQ(segments[3], QLineF(96, 2, 96, 17));
    EXPECT_EQ(segments[5], QLineF(96, 76, 81, 76));
    EXPECT_EQ(segments[7], QLineF(2, 76, 17, 76));
}

TEST_F(GuidesTest, EyesTurnWithTheDeviceOnlyWhileUnmoved) {
    auto* eyes = container->eyesGuide();
    eyes->setCurrentOrientation(4);
    eyes->testCurrentPositionAndPotentiallyRotateForNewOrientation();
    EXPECT_NEAR(transformAngle(eyes->transform()) * 180 / M_PI, 90, 1e-6);
    // The turn made for orientation 4 does not count as a move, so the eyes still follow, and they
    // end at -90 itself rather than adding to the 90.
    eyes->setCurrentOrientation(3);
    eyes->testCurrentPositionAndPotentiallyRotateForNewOrientation();
    EXPECT_NEAR(transformAngle(eyes->transform()) * 180 / M_PI, -90, 1e-6);
    // From this drag on the eyes count as placed by hand, and the next orientation leaves them at
    // -90.
    container->eyes()->handleDrag({0, 0}, {10, 0});
    eyes->setCurrentOrientation(1);
    eyes->testCurrentPositionAndPotentiallyRotateForNewOrientation();
    EXPECT_NEAR(transformAngle(eyes->transform()) * 180 / M_PI, -90, 1e-6);
}

TEST_F(GuidesTest, ScreenshotsOfTheDrawnGuides) {
    container->setHideFauxToolbar(true);
    container->setCurrentlyDisplayedOverlay(OverlayEyes);
    container->eyes()->setCurrentTargetZoomLevel(15);
    container->eyes()->setCurrentAPVariable(15);
    QImage image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-eyes"));
    // The eyes sit either side of the centre, filled at 0.4 white.
    const int leftEyeX = WIDTH / 2 - 75 + 37;
    // The pair is 150 wide around x = 195, so it starts at 120; an eye of level 15 is 75 wide,
    // with its middle near 157. White at 0.4 is about 102 of 255, inside the range of 80 to 140.
    EXPECT_GT(brightness(image.pixel(leftEyeX, HEIGHT / 2)), 80);
    EXPECT_LT(brightness(image.pixel(leftEyeX, HEIGHT / 2)), 140);
    EXPECT_LT(brightness(image.pixel(WIDTH / 2, HEIGHT / 2)), 20);

    container->setCurrentlyDisplayedOverlay(OverlaySquareTarget);
    image = grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-square"));
    // The top-left bracket corner of the 100 x 100 box centred in the picture.
    EXPECT_GT(std::max(brightness(image.pixel(WIDTH / 2 - 50 + 1, HEIGHT / 2 - 50 + 8)),
                       brightness(image.pixel(WIDTH / 2 - 50 + 2, HEIGHT / 2 - 50 + 8))),
              100);
    // Halfway down the side, 50 points below the top, lies between the upper arm, which ends at
    // 17, and the lower one, so the picture shows through.
    EXPECT_LT(brightness(image.pixel(WIDTH / 2 - 50 + 2, HEIGHT / 2)), 20);
}
