#include "app/AppComposition.h"

#include "app/AppWiring.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QIcon>

AppComposition::AppComposition()
    : window_(std::make_unique<Window>()), delegate_(std::make_unique<FrameDesk1AppDelegate>(window_.get())) {
    // The app's icon: the window's, and the one the review card shows. Desktops match the window
    // and the desktop notifications to framedesk.desktop and show its icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/framedesk-256.png")));
    QApplication::setDesktopFileName(QStringLiteral("framedesk"));
    AppWiring::wireAreas();
    AppWiring::wireDelegate(delegate_.get());
    fullyWired_ = AppWiring::checkWires();
    Q_ASSERT_X(fullyWired_, "AppComposition", "a hook, screen or service is not wired (see the log)");
}

// The delegate goes before its window; the hooks over it go quiet with it.
AppComposition::~AppComposition() {
    delegate_.reset();
    window_.reset();
}
