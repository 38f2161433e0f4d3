// The app as main.cpp starts it, with one addition: once launched, it fills a project "Trip" with
// frames, selects them all in the gallery and deletes them. Half way the deleting worker prints
// "deleting" and waits, so the test's SIGKILL lands in the middle of the deletion.
//
//   kill_during_deletion_child <frame count>
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ProgressEvent.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "projects/gallery/ImagesGalleryView.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QByteArray smallJPEG(int n) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((n * 47) % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return bytes;
}

void startDeletion(int frames) {
    Model* model = Model::sharedModel();
    Project* project = model->createNewProject(QStringLiteral("Trip"));
    if (project == nullptr) {
        std::fprintf(stderr, "no project\n");
        QCoreApplication::exit(3);
        return;
    }
    for (int i = 0; i < frames; ++i)
        if (project->addImage(smallJPEG(i), {}, project->managedObjectContext()) == nullptr) {
            std::fprintf(stderr, "frame %d not added\n", i);
            QCoreApplication::exit(3);
            return;
        }
    model->saveAllData();
    model->setCurrentProject(project);
    auto* gallery = AbstractPrevGenerationAndExport::make<ImagesGalleryView>();
    gallery->updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(false);
    gallery->setEditingMode(1);
    gallery->selectDeselectAllImages();
    const QString half = QStringLiteral("%1 / %2").arg(frames / 2).arg(frames);
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, gallery, [half](const Notification& n) {
            if (n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString != half)
                return;
            std::printf("deleting\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::minutes(5));
        });
    gallery->deleteSelectedImages();
}

} // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDesk"));
    const int frames = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 40;
    Application app;
    Window window;
    FrameDesk1AppDelegate delegate(&window);
    app.setDelegate(&delegate);
    // After the launch (and the store's set-up) has run.
    QTimer::singleShot(0, [frames] { startDeletion(frames); });
    return app.run();
}
