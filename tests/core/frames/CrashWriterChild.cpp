// A program that stores frames with their previews as fast as it can until it is killed: the
// crash test kills it at random moments and checks that no file under a real name is partial.
//   frames_crash_writer <store path> <frame base folder>

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    if (!coordinator->addPersistentStore(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return 1;
    }
    Project::setBaseBathForFileStorage(QString::fromLocal8Bit(argv[2]));
    ManagedObjectContext context(coordinator);
    auto* project = context.insertNewObject<Project>(Project::ENTITY);
    project->setName(QStringLiteral("crash"));
    project->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
    project->setContext(&context);
    if (!context.save())
        return 1;

    // Noise compresses badly, so every original takes a while to write.
    QImage picture(3000, 2000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    Result<QByteArray> original = ImageCodec::encodeJPEG(picture, 0.95);
    if (!original)
        return 1;
    for (int n = 1;; ++n) {
        Snapshot* frame = project->addImage(*original, {});
        if (frame == nullptr)
            return 1;
        project->createPreviewImagesForSnapshot(frame, true);
        std::printf("frame %d\n", n);
        std::fflush(stdout);
    }
}
