/*
 * Follows the five guides through storing and restoring, and through the gestures and commands
 * that change them. A guide's values live in its host while it is shown and in an attributes
 * record of the project when stored; updateTransformValuesForProject writes them out and
 * setTransformValuesFromProject reads them back. The round-trip test opens the store file through
 * a second connection, so that it compares what was written and not objects still in memory. The
 * gesture tests feed drags, turns and touches to the hosts and read the resulting transform, size
 * or level, with special care for what happens past a limit.
 */
#include "GuidesTestSupport.h"

#include "capture/guides/Level.h"
#include "capture/guides/OnionSkin.h"
#include "capture/guides/OverlayToolbar.h"
#include "capture/guides/ShapeGuides.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "core/data/StoreCatalogue.h"
#include "core/data/TransformValues.h"
#include "platform/store/Predicate.h"

#include <QPointingDevice>
#include <QTest>
#include <memory>

#include <cmath>

using guidestest::GuidesTest;

namespace {

constexpr double PI = 3.14159265358979323846;

// Reads the turn from the first row of the matrix, in the range -180 to 180. This holds for a turn
// with an even scale and no shear. Qt's y axis points down, so positive degrees are clockwise on
// the screen.
double degreesOf(const QTransform& t) {
    return std::atan2(t.m12(), t.m11()) * 180 / PI;
}

// Returns the first record of the type, or null if the project has none. Most callers use the
// result at once, so a missing record would crash the test rather than fail it.
ImageOverlayAttributes* recordOfType(Project* project, int type) {
    for (ImageOverlayAttributes* attributes : project->imageOverlayManager()->overlays())
        if (attributes->type() == type)
            return attributes;
    return nullptr;
}

// The entries pass through 32-bit floats when stored, so they are compared with a tolerance. The
// offsets are numbers of points, far larger than the matrix entries, and get a wider one.
void expectSameTransform(const QTransform& a, const QTransform& b) {
    EXPECT_NEAR(a.m11(), b.m11(), 1e-5);
    EXPECT_NEAR(a.m12(), b.m12(), 1e-5);
    EXPECT_NEAR(a.m21(), b.m21(), 1e-5);
    EXPECT_NEAR(a.m22(), b.m22(), 1e-5);
    EXPECT_NEAR(a.dx(), b.dx(), 1e-3);
    EXPECT_NEAR(a.dy(), b.dy(), 1e-3);
}

} // namespace

TEST_F(GuidesTest, EveryGuidesValuesComeBackFromTheStoreFileIntoAFreshContainer) {
    // Eyes: zoom 15, narrowing 1.4, tilt 10, moved and turned 30 degrees, span 220.
    OverlayWithManipulatableTarget* eyes = container->eyes();
    eyes->setCurrentTargetZoomLevel(15);
    // Two steps of 0.2 take the narrowing from 1.0 to 1.4.
    for (int k = 0; k < 2; ++k)
        eyes->performTargetManipulation(AlphaUp);
    eyes->setCurrentAPVariable(10);
    eyes->setCurrentTargetSize({220, 25});
    // Only the difference between the points matters: 30 right and 20 up, read back below as dx =
    // 30 and dy = -20.
    eyes->handleDrag({100, 100}, {130, 80});
    // Began sets the angle from which later ones are measured, and Changed gives the whole turn
    // since then, in radians.
    eyes->handleRotation(OverlayWithManipulatableTarget::GesturePhase::Began, 0);
    eyes->handleRotation(OverlayWithManipulatableTarget::GesturePhase::Changed, 30 * PI / 180);
    // Square target 120 x 80 turned 20 degrees.
    container->squareTarget()->setCurrentTargetSize({120, 80});
    container->squareTarget()->handleRotation(OverlayWithManipulatableTarget::GesturePhase::Began, 0);
    container->squareTarget()->handleRotation(OverlayWithManipulatableTarget::GesturePhase::Changed,
                                              20 * PI / 180);
    container->squareTarget()->setCurrentAlpha(0.6f);
    // Grid: 6 cells, stroke 0.5, turned 10 degrees.
    container->grid()->setCurrentTargetZoomLevel(6);
    container->grid()->setCurrentAlpha(0.5f);
    container->grid()->handleRotation(OverlayWithManipulatableTarget::GesturePhase::Began, 0);
    container->grid()->handleRotation(OverlayWithManipulatableTarget::GesturePhase::Changed, 10 * PI / 180);
    // Onion skin: the first frame at 0.7.
    container->onionSkin()->performTargetManipulation(ZoomOut);
    container->onionSkin()->setCurrentAlpha(0.7f);
    // Level: offset 0.5, dot hidden, 0.5 opaque.
    container->level()->setCurrentAPVariable(0.5f);
    // This is how the dot gets hidden: the state travels as the zoom level, read back below as 1.
    container->level()->performTargetManipulation(ZoomOut);
    container->level()->setCurrentAlpha(0.5f);

    // Taken before the save, to compare with the stored row afterwards. The level keeps its place
    // in the all-purpose variable, so its transform must come through untouched.
    const QTransform levelTransformBefore = TransformRecords::retrieveTransformUsingTransformValues(
        recordOfType(project, OverlayLevel)->transformValues());
    ASSERT_TRUE(container->updateTransformValuesForProject(project));

    // A second store connection reads the file as written.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator->addPersistentStore(storePath, &error)) << qPrintable(error.description);
    // A context of its own holds none of the fixture's objects, so each value read through it
    // comes from the file. It must outlive `stored`, which is used down to the end of the test.
    ManagedObjectContext context(coordinator);
    Project* stored = nullptr;
    // The fetch gives base-class pointers, so each is cast and matched by name. With several
    // matches the last would win.
    for (ManagedObject* object : context.executeFetchRequest(FetchRequest(Project::ENTITY)))
        if (auto* candidate = dynamic_cast<Project*>(object);
            candidate && candidate->name() == QStringLiteral("Timelapse"))
            stored = candidate;
    ASSERT_NE(stored, nullptr);
    // One record for each guide; the checks below rely on finding them by type.
    ASSERT_EQ(stored->imageOverlayManager()->overlays().size(), 5);

    QWidget area;
    area.resize(WIDTH, HEIGHT);
    auto* fresh = new ImageOverlayViews(&area);
    fresh->setGeometry(0, 0, WIDTH, HEIGHT);
    fresh->setTransformValuesFromProject(stored);

    EXPECT_EQ(fresh->eyes()->getCurrentTargetZoomLevel(), 15);
    EXPECT_NEAR(fresh->eyes()->getCurrentAlpha(), 1.4, 1e-5);
    EXPECT_FLOAT_EQ(fresh->eyes()->getCurrentAPVariable(), 10);
    EXPECT_EQ(fresh->eyes()->getCurrentTargetSize(), QSizeF(220, 25));
    // The original container is still alive, so the restored transform can be compared with the
    // live one as well as with the plain numbers.
    expectSameTransform(fresh->eyes()->getCurrentTargetTransform(), eyes->getCurrentTargetTransform());
    EXPECT_NEAR(degreesOf(fresh->eyes()->getCurrentTargetTransform()), 30, 1e-3);
    EXPECT_NEAR(fresh->eyes()->getCurrentTargetTransform().dx(), 30, 1e-3);
    EXPECT_NEAR(fresh->eyes()->getCurrentTargetTransform().dy(), -20, 1e-3);

    EXPECT_EQ(fresh->squareTarget()->getCurrentTargetSize(), QSizeF(120, 80));
    EXPECT_NEAR(degreesOf(fresh->squareTarget()->getCurrentTargetTransform()), 20, 1e-3);
    EXPECT_NEAR(fresh->squareTarget()->getCurrentAlpha(), 0.6, 1e-6);

    EXPECT_EQ(fresh->grid()->getCurrentTargetZoomLevel(), 6);
    EXPECT_NEAR(fresh->grid()->getCurrentAlpha(), 0.5, 1e-6);
    EXPECT_NEAR(degreesOf(fresh->grid()->getCurrentTargetTransform()), 10, 1e-3);

    // ZoomOut took the onion skin from its default of 1 to 0, the level that stands for the first
    // frame.
    EXPECT_EQ(fresh->onionSkin()->getCurrentTargetZoomLevel(), 0);
    EXPECT_NEAR(fresh->onionSkin()->getCurrentAlpha(), 0.7, 1e-6);

    EXPECT_EQ(fresh->level()->getCurrentTargetZoomLevel(), 1);
    EXPECT_NEAR(fresh->level()->getCurrentAPVariable(), 0.5, 1e-6);
    EXPECT_NEAR(fresh->level()->getCurrentAlpha(), 0.5, 1e-6);
    // The level's own transform row is never written.
    expectSameTransform(TransformRecords::retrieveTransformUsingTransformValues(
                            recordOfType(stored, OverlayLevel)->transformValues()),
                        levelTransformBefore);
    // Numbers are stored as 32-bit floats, zoom levels as integers.
    EXPECT_EQ(recordOfType(stored, OverlayEyes)->alpha(), double(eyes->getCurrentAlpha()));
    EXPECT_EQ(recordOfType(stored, OverlayEyes)->zoomLevel(), 15);
}

TEST_F(GuidesTest, ANewProjectsGuidesReadBackAsIdentityAndShowAtTheirDefaults) {
    // The type is printed on failure, to tell which record was not identity.
    for (ImageOverlayAttributes* attributes : project->imageOverlayManager()->overlays())
        EXPECT_TRUE(TransformRecords::retrieveTransformUsingTransformValues(attributes->transformValues())
                        .isIdentity())
            << attributes->type();
    container->setTransformValuesFromProject(project);
    // Two eyes of 50 points at level 10 with 50 points between them make the 150.
    EXPECT_EQ(container->eyes()->getCurrentTargetSize(), QSizeF(150, 25));
    EXPECT_EQ(container->eyes()->getCurrentTargetZoomLevel(), 10);
    EXPECT_EQ(container->squareTarget()->getCurrentTargetSize(), QSizeF(100, 100));
    EXPECT_EQ(container->grid()->getCurrentTargetZoomLevel(), 4);
    EXPECT_NEAR(container->grid()->getCurrentAlpha(), 0.3, 1e-6);
    EXPECT_NEAR(container->onionSkin()->getCurrentAlpha(), 0.4, 1e-6);
    EXPECT_EQ(container->onionSkin()->getCurrentTargetZoomLevel(), 1);
    EXPECT_NEAR(container->level()->getCurrentAlpha(), 0.9, 1e-6);
    EXPECT_TRUE(container->eyes()->getCurrentTargetTransform().isIdentity());
}

TEST_F(GuidesTest, AMissingTransformOrMissingNumbersReadAsIdentity) {
    EXPECT_TRUE(TransformRecords::retrieveTransformUsingTransformValues(nullptr).isIdentity());
    TransformValues* values = recordOfType(project, OverlaySquareTarget)->transformValues();
    // An empty variant stands for a number that was never stored. It must read as 1 for the two
    // scales, because 0 would collapse the guide to nothing.
    values->setValue(QStringLiteral("a"), QVariant());
    values->setValue(QStringLiteral("d"), QVariant());
    values->setTx(12);
    const QTransform t = TransformRecords::retrieveTransformUsingTransformValues(values);
    EXPECT_EQ(t.m11(), 1);
    EXPECT_EQ(t.m22(), 1);
    // The offset that is present is kept: a missing number is replaced on its own and does not
    // discard the rest.
    EXPECT_EQ(t.dx(), 12);

    // An attributes record without its transform row: restoring gives identity, storing adds one.
    ImageOverlayAttributes* eyes = recordOfType(project, OverlayEyes);
    eyes->setTransformValues(nullptr);
    // Moves the eyes first, so that the identity below can only come from the restore and not from
    // a guide that never moved.
    container->eyes()->handleDrag({0, 0}, {5, 5});
    container->setTransformValuesFromProject(project);
    EXPECT_TRUE(container->eyes()->getCurrentTargetTransform().isIdentity());
    // Storing has to cope with the absent row by making one, otherwise the guide's place would be
    // lost on each save.
    ASSERT_TRUE(container->updateTransformValuesForProject(project));
    ASSERT_NE(eyes->transformValues(), nullptr);
}

TEST_F(GuidesTest, ATypeOutsideZeroToFiveShowsNoGuide) {
    // 6 and -1 are the nearest values outside the range, and the last one is too large for 32
    // bits.
    for (qint64 type : {qint64(9), qint64(-1), qint64(6), qint64(1) << 40}) {
        container->setCurrentlyDisplayedOverlay(type);
        // The container falls back to 0 and does not remember the refused number.
        EXPECT_EQ(container->currentlyDisplayedOverlay(), 0) << type;
        for (OverlayWithManipulatableTarget* host : container->overlays())
            EXPECT_TRUE(host->isHidden());
        EXPECT_TRUE(container->toolbar()->isHidden());
    }
    // A refused type leaves nothing behind: the next valid one shows its guide and the toolbar
    // again.
    container->setCurrentlyDisplayedOverlay(OverlayGrid);
    EXPECT_FALSE(container->grid()->isHidden());
    EXPECT_FALSE(container->toolbar()->isHidden());
    container->setHideFauxToolbar(true);
    EXPECT_TRUE(container->toolbar()->isHidden());
}

TEST_F(GuidesTest, TurningStopsAtTheLimitsExceptForTheEyes) {
    using Phase = OverlayWithManipulatableTarget::GesturePhase;
    for (OverlayWithManipulatableTarget* host : {container->squareTarget(), container->grid()}) {
        host->handleRotation(Phase::Began, 0);
        host->handleRotation(Phase::Changed, 40 * PI / 180);
        // A turn past the limit is refused as a whole, not cut back to the limit, so the guide
        // stays at 40.
        host->handleRotation(Phase::Changed, 50 * PI / 180);
        EXPECT_NEAR(degreesOf(host->getCurrentTargetTransform()), 40, 1e-3) << host->type();
        // Angles count from Began. If -60 were added to the 40 already reached, the result of -20
        // would be allowed and the guide would move.
        host->handleRotation(Phase::Changed, -60 * PI / 180);
        EXPECT_NEAR(degreesOf(host->getCurrentTargetTransform()), 40, 1e-3) << host->type();
    }
    container->eyes()->handleDrag({0, 0}, {40, 10});
    container->eyes()->handleRotation(Phase::Began, 0);
    // The eyes have no such limit and take 120 degrees in one step.
    container->eyes()->handleRotation(Phase::Changed, 120 * PI / 180);
    EXPECT_NEAR(degreesOf(container->eyes()->getCurrentTargetTransform()), 120, 1e-3);
    // Turned about its own centre: the place stays.
    EXPECT_NEAR(container->eyes()->getCurrentTargetTransform().dx(), 40, 1e-3);
    EXPECT_NEAR(container->eyes()->getCurrentTargetTransform().dy(), 10, 1e-3);
    for (OverlayWithManipulatableTarget* host : {container->onionSkin(), container->level()}) {
        const QTransform before = host->getCurrentTargetTransform();
        host->handleRotation(Phase::Began, 0);
        // 0.3 radians is about 17 degrees, which the square and the grid would accept, so here the
        // guide itself ignores turning.
        host->handleRotation(Phase::Changed, 0.3);
        EXPECT_EQ(host->getCurrentTargetTransform(), before);
    }
}

TEST_F(GuidesTest, DraggingStopsAtFiveLengthsBackAndSixForward) {
    OverlayWithManipulatableTarget* eyes = container->eyes(); // 150 x 25: L = 150
    // L is the longer side and limits both directions, although the eyes are only 25 high: 5 x 150
    // = 750 back and 6 x 150 = 900 forward. A drag past the limit stops on it, unlike a turn,
    // which is refused.
    eyes->handleDrag({0, 0}, {-5000, -5000});
    EXPECT_EQ(eyes->getCurrentTargetTransform().dx(), -750);
    EXPECT_EQ(eyes->getCurrentTargetTransform().dy(), -750);
    eyes->handleDrag({0, 0}, {10000, 10000});
    EXPECT_EQ(eyes->getCurrentTargetTransform().dx(), 900);
    EXPECT_EQ(eyes->getCurrentTargetTransform().dy(), 900);

    for (OverlayWithManipulatableTarget* host : {container->grid(), container->onionSkin()}) {
        host->handleDrag({0, 0}, {50, 50});
        EXPECT_TRUE(host->getCurrentTargetTransform().isIdentity());
    }
    // The level slides up and down, at most 0.8 of half the picture.
    container->level()->handleDrag({0, 0}, {0, 60});
    // The offset is a share of half the height: 60 of 300 points gives 0.2.
    EXPECT_NEAR(container->level()->getCurrentAPVariable(), 60.0 / (HEIGHT / 2), 1e-6);
    container->level()->handleDrag({0, 0}, {0, 5000});
    EXPECT_FLOAT_EQ(container->level()->getCurrentAPVariable(), 0.8f);
    container->level()->handleDrag({0, 0}, {0, -9000});
    EXPECT_FLOAT_EQ(container->level()->getCurrentAPVariable(), -0.8f);
}

TEST_F(GuidesTest, CommandsZeroToSixReachTheGuideAndOthersAreIgnored) {
    OverlayWithManipulatableTarget* eyes = container->eyes();
    // The steps start from the defaults, level 10 and tilt 0, and move the level by 1 and the tilt
    // by 5.
    eyes->performTargetManipulation(ZoomIn);
    EXPECT_EQ(eyes->getCurrentTargetZoomLevel(), 11);
    eyes->performTargetManipulation(APVariableUp);
    EXPECT_FLOAT_EQ(eyes->getCurrentAPVariable(), 5);
    // 7 is the first number past the commands. Neither call may change a value or fail.
    eyes->performTargetManipulation(7);
    eyes->performTargetManipulation(1000);
    EXPECT_EQ(eyes->getCurrentTargetZoomLevel(), 11);
    EXPECT_FLOAT_EQ(eyes->getCurrentAPVariable(), 5);
    eyes->performTargetManipulation(ResetTransformations);
    EXPECT_EQ(eyes->getCurrentTargetZoomLevel(), 10);
    EXPECT_FLOAT_EQ(eyes->getCurrentAPVariable(), 0);
}

TEST_F(GuidesTest, TwoFingersTurnAndPinchTheShownGuide) {
    container->setCurrentlyDisplayedOverlay(OverlaySquareTarget);
    OverlayWithManipulatableTarget* host = container->squareTarget();
    // The test owns the device it makes.
    const std::unique_ptr<QPointingDevice> owned(QTest::createTouchDevice());
    QPointingDevice* touchscreen = owned.get();
    const QPointF middle(WIDTH / 2.0, HEIGHT / 2.0);
    // Places finger 0 at the angle and finger 1 opposite it, so their midpoint stays on the centre
    // of the picture. Rounding to whole pixels shifts the angle by a fraction of a degree at
    // radius 80, hence the tolerance of 1 degree below.
    auto finger = [&](double degrees, double radius, int side) {
        const double a = degrees * PI / 180 + (side ? PI : 0);
        return (middle + QPointF(std::cos(a) * radius, std::sin(a) * radius)).toPoint();
    };
    // A turn by 20 degrees, clockwise on the screen.
    QTest::touchEvent(host, touchscreen).press(0, finger(0, 80, 0)).press(1, finger(0, 80, 1));
    // Each statement sends one event with both fingers, because the touch sequence is committed
    // when the temporary object ends. Moving 5 degrees at a time gives the gesture a path to
    // follow.
    for (int degrees = 5; degrees <= 20; degrees += 5)
        QTest::touchEvent(host, touchscreen).move(0, finger(degrees, 80, 0)).move(1, finger(degrees, 80, 1));
    QTest::touchEvent(host, touchscreen).release(0, finger(20, 80, 0)).release(1, finger(20, 80, 1));
    EXPECT_NEAR(degreesOf(host->getCurrentTargetTransform()), 20, 1.0);
    // The fingers stayed 160 points apart, so the turn must not be taken for a pinch as well.
    EXPECT_EQ(host->getCurrentTargetSize(), QSizeF(100, 100));

    // A flat pinch apart: the width grows by the spread's ratio.
    host->setCurrentTargetTransform(QTransform());
    // The fingers start 100 points apart and end at 150, a ratio of 1.5, so the width goes from
    // 100 to 150. The stop at 120 on the way must not be multiplied in, as the ratio is taken from
    // the start.
    QTest::touchEvent(host, touchscreen).press(0, finger(0, 50, 0)).press(1, finger(0, 50, 1));
    QTest::touchEvent(host, touchscreen).move(0, finger(0, 60, 0)).move(1, finger(0, 60, 1));
    QTest::touchEvent(host, touchscreen).move(0, finger(0, 75, 0)).move(1, finger(0, 75, 1));
    QTest::touchEvent(host, touchscreen).release(0, finger(0, 75, 0)).release(1, finger(0, 75, 1));
    EXPECT_NEAR(host->getCurrentTargetSize().width(), 150, 2);
    // Exact, since a flat pinch leaves the height alone.
    EXPECT_EQ(host->getCurrentTargetSize().height(), 100);
    EXPECT_NEAR(degreesOf(host->getCurrentTargetTransform()), 0, 1.0);
}
