#pragma once

#include "../camera/CameraTestSupport.h"
#include "capture/guides/ImageOverlayViews.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace guidestest {

// A black picture area of the phone's width with a guide container filling it, shown offscreen,
// over the camera fixture's real store and simulated clock.
class GuidesTest : public cameratest::CameraTest {
  protected:
    static constexpr int WIDTH = 390;
    static constexpr int HEIGHT = 600;

    void SetUp() override {
        CameraTest::SetUp();
        picture = std::make_unique<QWidget>();
        picture->setAutoFillBackground(true);
        QPalette palette = picture->palette();
        palette.setColor(QPalette::Window, Qt::black);
        picture->setPalette(palette);
        picture->resize(WIDTH, HEIGHT);
        container = new ImageOverlayViews(picture.get());
        container->setGeometry(0, 0, WIDTH, HEIGHT);
        picture->show();
        container->updateSubViewSizing();
    }
    void TearDown() override {
        picture.reset();
        CameraTest::TearDown();
    }
    QImage grab() {
        container->updateSubViewSizing();
        return picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<QWidget> picture;
    ImageOverlayViews* container = nullptr;
};

} // namespace guidestest
