#include "CameraTestSupport.h"

#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Project.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QImage>

using namespace cameratest;

namespace {

double meanBrightness(const QImage& image, const QRect& area) {
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            sum += (c.red() + c.green() + c.blue()) / 3.0;
            ++n;
        }
    }
    return n ? sum / n : 0;
}

// The camera screen over the synthetic camera's live picture, as a person sees it: the picture,
// flash and swap buttons at the top, the lock row and the message bar at the bottom of the
// picture, the toolbar with the shutter below it, and the tap-to-focus ring where the user tapped.
TEST_F(CameraTest, CameraScreenWithItsOverlayOnTheLivePicture) {
    project->setFlashSetting(2);
    project->saveDataChanges();
    TestCameraScreen* camera = openCamera();
    ASSERT_TRUE(waitForLiveFrame());
    AVCameraControls* controls = camera->controls();
    controls->setRightMessage(QStringLiteral("TOTAL: 12"));
    controls->setCenterBottomMessage(QStringLiteral("CURRENT: 3"));
    controls->handlePOIIndicatorPositionAndCameraFunctionsWithPoint({260, 330}, true, nullptr);
    advance(0.2);
    camera->imageStreamLayer()->refresh();

    QWidget* window = camera->window();
    const QString path = testsupport::saveScreenshot(window, QStringLiteral("camera_screen"));
    ASSERT_TRUE(QFileInfo::exists(path));
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    const double scale = double(shot.width()) / window->width();
    auto area = [&](QRect r) {
        return QRect((QPointF(camera->mapTo(window, r.topLeft())) * scale).toPoint(), r.size() * scale);
    };
    // The live picture is bright between dark bars; the toolbar is black.
    const QRectF picture = camera->imageStreamLayer()->pictureRect();
    EXPECT_GT(meanBrightness(shot, area(picture.adjusted(20, 20, -20, -20).toRect())), 40);
    EXPECT_LT(meanBrightness(shot, area(QRect(100, 60, 190, 80))), 20) << "the bar above the picture";
    EXPECT_LT(meanBrightness(shot, area(QRect(0, camera->height() - 20, 60, 15))), 20) << "the toolbar";

    // Darkened for a timed shoot: the whole window goes dark.
    controls->setScreenIsDimmed(true);
    const QString dark = testsupport::saveScreenshot(window, QStringLiteral("camera_screen_darkened"));
    EXPECT_LT(meanBrightness(QImage(dark), area(picture.adjusted(20, 20, -20, -20).toRect())),
              meanBrightness(shot, area(picture.adjusted(20, 20, -20, -20).toRect())) / 4);
    controls->setScreenIsDimmed(false);
}

} // namespace
