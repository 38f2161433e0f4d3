#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewController.h"

#include <QCloseEvent>

namespace {
QPointer<Window>& keyWindowSlot() {
    static QPointer<Window> w;
    return w;
}
} // namespace

Window::Window(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("FrameDesk"));
    resize(DefaultSize);
    // Short enough for the compact-height layouts (under 480), narrow enough for a side panel.
    setMinimumSize(200, 300);
    Keyboard::install();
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
