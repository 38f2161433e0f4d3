// From the shutter to the movie: the orientation a shot stores for each way the machine is held,
// and the frame's files and the rendered movie showing each shot the way it was held (the
// synthetic back camera's sky is at the top of its picture).

#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/imaging/ImageOps.h"
#include "platform/media/MovieReader.h"
#include "render/engine/ExportManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QTest>

#include <algorithm>
#include <array>

using namespace cameratest;

namespace {

// Accelerometer readings (in g) that hold the machine in each shooting orientation.
Acceleration heldAs(int shootingOrientation) {
    switch (shootingOrientation) {
    case 3:
        return {-1, 0, 0}; // turned a quarter counter-clockwise
    case 4:
        return {1, 0, 0}; // turned a quarter clockwise
    default:
        return {0, -1, 0};
    }
}

enum class Edge { Top, Right, Bottom, Left };

const char* nameOf(Edge edge) {
    static const char* names[] = {"top", "right", "bottom", "left"};
    return names[int(edge)];
}

// The edge of the picture (black bars left out) where blue outweighs red the most: the sky.
Edge skySide(const QImage& image) {
    QRect picture;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) > 30)
                picture |= QRect(x, y, 1, 1);
        }
    const int dx = std::max(1, picture.width() / 6);
    const int dy = std::max(1, picture.height() / 6);
    const std::array<QRect, 4> strips{QRect(picture.left(), picture.top(), picture.width(), dy),
                                      QRect(picture.right() - dx + 1, picture.top(), dx, picture.height()),
                                      QRect(picture.left(), picture.bottom() - dy + 1, picture.width(), dy),
                                      QRect(picture.left(), picture.top(), dx, picture.height())};
    Edge best = Edge::Top;
    double bestBlueness = -1e9;
    for (int i = 0; i < 4; ++i) {
        double sum = 0;
        int count = 0;
        for (int y = strips[size_t(i)].top(); y <= strips[size_t(i)].bottom(); ++y)
            for (int x = strips[size_t(i)].left(); x <= strips[size_t(i)].right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                sum += c.blue() - c.red();
                ++count;
            }
        if (count > 0 && sum / count > bestBlueness) {
            bestBlueness = sum / count;
            best = Edge(i);
        }
    }
    return best;
}

// Mean difference per channel of two pictures of the same shape (b scaled to a's size); large
// when one is turned against the other.
double meanDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() ||
        std::abs(a.width() * b.height() - a.height() * b.width()) > a.width() * b.height() / 50)
        return 255;
    const QImage scaled = ImageOps::scaled(b, a.size());
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = scaled.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

class OrientationRoadTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // The smallest photos keep capture and render quick.
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        if (camera)
            camera->photoRoad().waitForPreviewJobs();
        CameraTest::TearDown();
    }
    void showCamera() {
        camera = pushNewCamera<AVCameraView2>();
        ASSERT_TRUE(engine()->isRunning());
        ASSERT_TRUE(waitForLiveFrame());
    }
    // Holds the machine so and waits for the screen to take it in.
    void hold(int shootingOrientation) {
        accelerometer->setReading(heldAs(shootingOrientation));
        for (int i = 0; i < 10 && camera->currentShootingOrientation() != shootingOrientation; ++i)
            advance(0.3);
        ASSERT_EQ(camera->currentShootingOrientation(), shootingOrientation);
    }
    int storedFor(int shootingOrientation) {
        hold(shootingOrientation);
        return camera->captureInfoForRequest(CaptureTriggerShutterButton, {})
            .value(CaptureInfo::IMAGE_ORIENTATION_KEY)
            .toInt();
    }
    int frames() const { return Project::snapshotsCountForProject(project); }

    AVCameraView* camera = nullptr;
};

TEST_F(OrientationRoadTest, EachWayOfHoldingStoresItsOrientation) {
    showCamera();
    ASSERT_FALSE(camera->imageStreamLayer()->deviceIsCurrentMirrored());
    EXPECT_EQ(storedFor(1), 2); // EXIF 1: the pixels as they come
    EXPECT_EQ(storedFor(3), 1); // EXIF 8
    EXPECT_EQ(storedFor(4), 0); // EXIF 6
}

TEST_F(OrientationRoadTest, TheFrontCameraSwapsTheTwoLandscapeValues) {
    project->setUsesFrontCamera(true);
    project->saveDataChanges();
    showCamera();
    ASSERT_TRUE(camera->imageStreamLayer()->deviceIsCurrentMirrored());
    EXPECT_EQ(storedFor(1), 2);
    EXPECT_EQ(storedFor(3), 0);
    EXPECT_EQ(storedFor(4), 1);
}

// Three shutter presses, held upright, turned counter-clockwise and turned clockwise; the movie
// shows the sky where the photographer saw it: above, to the left and to the right.
TEST_F(OrientationRoadTest, AMovieOfShotsShowsEachTheWayItWasHeld) {
    project->setPlaybackSpeed(24); // one movie picture per frame
    project->setMovieExportNumberOfLoops(1);
    project->saveDataChanges();
    showCamera();
    const struct {
        int shootingOrientation;
        int stored;
        Edge sky;
    } shots[] = {{1, 2, Edge::Top}, {3, 1, Edge::Left}, {4, 0, Edge::Right}};
    for (const auto& shot : shots) {
        hold(shot.shootingOrientation);
        advance(1.0); // past the shutter's rate limit
        const int before = frames();
        QTest::mouseClick(camera->shutterButton(), Qt::LeftButton, {}, {36, 36});
        ASSERT_TRUE(testsupport::waitUntil([&] { return frames() > before; }, 20000));
        camera->photoRoad().waitForPreviewJobs();
        settle(50);
    }
    const QList<Snapshot*> taken = Model::sharedModel()->getCurrentSnapshotsOrdered();
    ASSERT_EQ(taken.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[i]->imageOrientation(), shots[i].stored) << "shot " << i;
        // The files the camera wrote show it alike: the original, and its preview and thumbnail
        // as the same picture (the thumbnail its centred square).
        const QImage original = Snapshot::getUIImageForSnapshot(taken[i], SnapshotImageKindOriginal);
        ASSERT_FALSE(original.isNull());
        EXPECT_STREQ(nameOf(skySide(original)), nameOf(shots[i].sky)) << "shot " << i;
        const QImage preview = Snapshot::getUIImageForSnapshot(taken[i], SnapshotImageKindRetinaPreview);
        EXPECT_LT(meanDifference(preview, original), 12) << "shot " << i;
        const QImage thumbnail = Snapshot::getUIImageForSnapshot(taken[i], SnapshotImageKindRetinaThumbnail);
        EXPECT_LT(meanDifference(thumbnail, ImageOps::aspectFillSquare(original, thumbnail.width())), 12)
            << "shot " << i;
    }

    ExportManager* manager = ExportManager::sharedExportManager();
    manager->exportMovie(MovieRenderJob::forProject(Model::sharedModel()->currentProject()));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !manager->isRendering() && !manager->lastVideoSavedPath().isEmpty(); }, 120000));
    Error error;
    std::unique_ptr<MovieFrameReader> movie = MovieFrameReader::open(manager->lastVideoSavedPath(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description);
    ASSERT_GE(movie->frameCount(), 4);
    // Movie picture k (k >= 1) shows frame k - 1; picture 0 shows the first frame too.
    for (int i = 0; i < 3; ++i) {
        const QImage picture = movie->frame(i + 1, &error);
        ASSERT_FALSE(picture.isNull()) << qPrintable(error.description);
        picture.save(testsupport::screenshotPath(QStringLiteral("orientation-movie-%1").arg(i)));
        EXPECT_STREQ(nameOf(skySide(picture)), nameOf(shots[i].sky)) << "shot " << i;
    }
}

} // namespace
