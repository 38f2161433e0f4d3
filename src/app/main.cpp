// Starts the application; the composition root wires it, everything else lives in the libraries.
#include "app/AppComposition.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "platform/ui/Application.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDesk"));
    Application app;
    AppComposition composition;
    app.setDelegate(&composition.delegate());
    return app.run();
}
