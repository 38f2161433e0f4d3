#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

namespace {
QPointer<Window>& keyWindowSlot() {
    static QPointer<Window> w;
    return w;
}

// Rendering any widget (a grab, or a graphics effect such as a toast's shadow) sends the whole
// window's pending resize events with each receiver's updates switched off for the moment. A
// widget made or re-parented in that resize handler (a table's rows) inherits the switch and
// keeps it: it never paints, and the window shows whatever was there before. After such an event
// the window's widgets whose updates are off though nobody asked for it get them back.
class InheritedUpdatesRepair : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->testAttribute(Qt::WA_UpdatesDisabled) &&
                !widget->testAttribute(Qt::WA_ForceUpdatesDisabled))
                scheduleRepair(widget->window());
        }
        return false;
    }

  private:
    void scheduleRepair(QWidget* window) {
        if (pending_.contains(window))
            return;
        pending_.append(window);
        QTimer::singleShot(0, this, [this] {
            const QList<QPointer<QWidget>> windows = std::exchange(pending_, {});
            for (const QPointer<QWidget>& window : windows)
                if (window)
                    repair(window);
        });
    }

    static void repair(QWidget* window) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            QWidget* parent = w->parentWidget();
            if (w->testAttribute(Qt::WA_UpdatesDisabled) && !w->testAttribute(Qt::WA_ForceUpdatesDisabled) &&
                parent && parent->updatesEnabled())
                w->setUpdatesEnabled(true);
        }
    }

    QList<QPointer<QWidget>> pending_;
};

void installInheritedUpdatesRepair() {
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new InheritedUpdatesRepair(qApp));
}
} // namespace

Window::Window(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("FrameDesk"));
    resize(DefaultSize);
    // Short enough for the compact-height layouts (under 480), narrow enough for a side panel.
    setMinimumSize(200, 300);
    Keyboard::install();
    installInheritedUpdatesRepair();
}

Window::~Window() {
    if (root_)
        root_->containerDestroyed();
}

void Window::setRootViewController(ViewController* root) {
    if (root == root_)
        return;
    ViewController* old = root_;
    const bool live = isVisible();
    if (root)
        root->loadViewIfNeeded();
    if (live && old)
        old->beginAppearanceTransition(false, false);
    if (live && root)
        root->beginAppearanceTransition(true, false);
    root_ = root;
    if (root) {
        root->adopt(this);
        root->setGeometry(rect());
        root->show();
        root->lower();
    }
    if (live && old)
        old->endAppearanceTransition();
    if (live && root)
        root->endAppearanceTransition();
    if (old)
        old->release();
}

void Window::makeKeyAndVisible() {
    keyWindowSlot() = this;
    if (Application* app = Application::existing())
        app->setMainWindow(this);
    show();
    raise();
    activateWindow();
}

Window* Window::keyWindow() {
    return keyWindowSlot();
}

ViewController* Window::topViewController() const {
    ViewController* top = root_;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

void Window::resizeEvent(QResizeEvent*) {
    if (root_)
        root_->setGeometry(rect());
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The root appears once, when the window first comes up; minimising and restoring the
    // window are application-state changes, not appearances.
    if (!everShown_ && root_) {
        everShown_ = true;
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
    everShown_ = true;
}

void Window::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closing();
}
