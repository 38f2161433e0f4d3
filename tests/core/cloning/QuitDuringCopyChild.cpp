// The app as main.cpp starts it, with one addition: once launched, it fills a project "Source"
// with many small frames and copies them all into "Target". Every progress update holds the main
// thread a little, as a busy app would, so the copy is still running (and its worker often waiting
// for the main thread) when the test ends the process with SIGTERM. Prints "copying" at the first
// update.
//
//   quit_during_copy_child <frame count>
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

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

void startCopy(int frames) {
    Model* model = Model::sharedModel();
    Project* source = model->createNewProject(QStringLiteral("Source"));
    Project* target = model->createNewProject(QStringLiteral("Target"));
    if (source == nullptr || target == nullptr) {
        std::fprintf(stderr, "no projects\n");
        QCoreApplication::exit(3);
        return;
    }
    for (int i = 0; i < frames; ++i)
        if (source->addImage(smallJPEG(i), {}, source->managedObjectContext()) == nullptr) {
            std::fprintf(stderr, "frame %d not added\n", i);
            QCoreApplication::exit(3);
            return;
        }
    CloningManager* cloning = CloningManager::sharedCloningManager();
    NotificationCenter::defaultCenter().addObserver(ProgressEvent::UPDATE, cloning, [](const Notification&) {
        static bool first = true;
        if (first) {
            first = false;
            std::printf("copying\n");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    cloning->copyImagesFromProject(source, target, std::nullopt);
}

} // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDesk"));
    const int frames = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    Application app;
    Window window;
    FrameDesk1AppDelegate delegate(&window);
    app.setDelegate(&delegate);
    // After the launch (and the store's set-up) has run.
    QTimer::singleShot(0, [frames] { startCopy(frames); });
    return app.run();
}
