// Starts the application; everything else lives in the libraries.
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDesk"));
    Application app;
    Window window;
    auto* home = new ViewController;
    home->setTitle(QStringLiteral("FrameDesk"));
    window.setRootViewController(new NavigationController(home));
    window.makeKeyAndVisible();
    return app.run();
}
