// Opening the camera maps no window of its own: every widget it makes is shown inside the main
// window, never as a top-level window first (a window manager that places new windows by hand
// would wait for the user on each). Run offscreen and, by ctest, on a real X display too.
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView2.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

using namespace cameratest;

namespace {

// Every widget shown as a window of its own while it watches, but the app's window and dialogs.
class StrayWindows : public QObject {
  public:
    StrayWindows() { qApp->installEventFilter(this); }
    ~StrayWindows() override { qApp->removeEventFilter(this); }
    QStringList shown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || qobject_cast<Window*>(widget))
            return false;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Dialog || type == Qt::Popup || type == Qt::ToolTip || type == Qt::Sheet)
            return false;
        shown << QStringLiteral("%1 \"%2\" %3x%4")
                     .arg(widget->metaObject()->className(), widget->objectName(),
                          QString::number(widget->width()), QString::number(widget->height()));
        return false;
    }
};

class CameraWindows : public CameraTest {};

TEST_F(CameraWindows, OpeningTheCameraAndItsToolbarsMapsNoWindowOfItsOwn) {
    StrayWindows strays;
    auto* camera = pushNewCamera<AVCameraView2>();
    settle();
    EXPECT_TRUE(strays.shown.isEmpty()) << strays.shown.join(QStringLiteral(", ")).toStdString();

    // The toolbar forms of a timed shoot and of listening rebuild the buttons; back to the camera
    // again does too.
    camera->makeTimerToolbar();
    camera->makeListeningToolbar();
    camera->makeInitialToolBar();
    leaveCamera();
    pushCamera(camera);
    settle();
    EXPECT_TRUE(strays.shown.isEmpty()) << strays.shown.join(QStringLiteral(", ")).toStdString();
}

} // namespace
