// The app as main() starts it, with one addition: once launched it makes the project "Burst"
// (flash on, bursts allowed) current, opens the app's camera on it and holds the shutter. Prints
// "bursting" once the burst runs and has stored a photo, then waits for the test's SIGTERM.
#include "app/AppComposition.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/TopLevelView.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDesk"));
    Application app;
    AppComposition composition;
    app.setDelegate(&composition.delegate());
    QTimer poll;
    QTimer::singleShot(0, [&] {
        Model* model = Model::sharedModel();
        Project* project = model->createNewProject(QStringLiteral("Burst"));
        project->setFlashSetting(1);
        project->setPhotoBurstEnabled(true);
        model->saveAllData();
        model->setCurrentProject(project);
        TopLevelView* root = composition.delegate().topLevelView();
        auto* camera = root ? dynamic_cast<AVCameraView2*>(root->avCamera()) : nullptr;
        if (!camera) {
            std::fprintf(stderr, "no camera screen\n");
            QCoreApplication::exit(3);
            return;
        }
        root->push(camera, false);
        QPointer<AVCameraView2> shown(camera);
        QObject::connect(&poll, &QTimer::timeout, [shown] {
            if (!shown)
                return;
            CameraCaptureButtonCircleModel* shutter = shown->cameraCaptureButtonCircleModel();
            if (!shutter->isPressed()) {
                if (shown->isVisibleScreen())
                    shutter->setIsPressed(true);
                return;
            }
            static bool told = false;
            // Once a burst photo is stored: photos still in flight at the quit are dropped.
            Project* current = Model::sharedModel()->currentProject();
            if (!told && shown->isPerformingPhotoBurst() &&
                shown->currentTimedPhotoSessionCaptureRequestCount() > 2 && current &&
                Project::snapshotsCountForProject(current) > 0) {
                told = true;
                std::printf("bursting\n");
                std::fflush(stdout);
            }
        });
        poll.start(100);
    });
    return app.run();
}
