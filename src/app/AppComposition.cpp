#include "app/AppComposition.h"

#include "app/AppWiring.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QIcon>

AppComposition::AppComposition()
    : m_window(std::make_unique<Window>()),
      m_delegate(std::make_unique<FrameDesk1AppDelegate>(m_window.get())) {
    // The app's icon: the window's, and the one the review card shows.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/framedesk-256.png")));
    AppWiring::wireAreas();
    AppWiring::wireDelegate(m_delegate.get());
    m_fullyWired = AppWiring::checkWires();
    Q_ASSERT_X(m_fullyWired, "AppComposition", "a hook, screen or service is not wired (see the log)");
}

// The delegate goes before its window; the hooks over it go quiet with it.
AppComposition::~AppComposition() {
    m_delegate.reset();
    m_window.reset();
}
