#include "app/AppComposition.h"

#include "app/AppWiring.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QIcon>

AppComposition::AppComposition()
    : m_window(std::make_unique<Window>()),
      m_delegate(std::make_unique<FrameDesk1AppDelegate>(m_window.get())) {
    // The app's icon: the window's, and the one the review card shows. Desktops match the window
    // and the desktop notifications to framedesk.desktop and show its icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/framedesk-256.png")));
    QApplication::setDesktopFileName(QStringLiteral("framedesk"));
    AppWiring::wireAreas();
    AppWiring::wireDelegate(m_delegate.get());
    m_fullyWired = AppWiring::checkWires();
}

// The delegate goes before its window; the hooks over it go quiet with it.
AppComposition::~AppComposition() {
    m_delegate.reset();
    m_window.reset();
}
