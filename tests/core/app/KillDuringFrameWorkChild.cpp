// The app as main.cpp starts it, doing one piece of frame work once launched, for a test that kills
// it after any one of its file-system steps (KillPoints) and starts it again.
//
//   kill_during_frame_work_child setup <frames> [<width>]
//                                                makes "Trip" (frames with previews, turned,
//                                                mirrored, dated; one kept in the store as older
//                                                versions did, one without previews, a voice-over)
//                                                and an empty "Target"; prints "ready"
//   kill_during_frame_work_child copy            copies all frames of "Trip" into "Target"
//   kill_during_frame_work_child clone           clones "Trip"
//   kill_during_frame_work_child delete          deletes "Trip" as the projects list does
//   kill_during_frame_work_child start           prints "started" once launched
//
// The work is armed as it starts; when it has ended the child prints "steps <n>", the number of
// steps it took, and quits.
#include "KillPoints.h"

#include "core/app/FrameDesk1AppDelegate.h"
#include "core/cloning/CloningManager.h"
#include "core/data/LegacyImageRecords.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cstdio>

namespace {

// A picture of width x (3/4 width): a colour per frame, grain over it so that large ones are large
// files, as photos are.
QByteArray jpeg(int n, int width) {
    QImage picture(width, width * 3 / 4, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((n * 47) % 360, 200, 220));
    if (width > 200) {
        static QImage grain;
        if (grain.isNull()) {
            grain = QImage(256, 256, QImage::Format_ARGB32);
            quint32 seed = 7;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    grain.setPixel(x, y, qRgba(seed >> 24, seed >> 16, seed >> 8, 90));
                }
        }
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QBrush(grain));
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), width / 10));
        painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(n));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return bytes;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    QCoreApplication::exit(3);
}

void say(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

Project* projectNamed(const QString& name) {
    for (Project* project : Model::sharedModel()->projects())
        if (project->name() == name)
            return project;
    return nullptr;
}

void setUp(int frames, int width) {
    Model* model = Model::sharedModel();
    Project* trip = model->createNewProject(QStringLiteral("Trip"));
    if (trip == nullptr || model->createNewProject(QStringLiteral("Target")) == nullptr)
        return fail("no projects");
    ManagedObjectContext* context = trip->managedObjectContext();
    Snapshot* previous = nullptr;
    for (int i = 0; i < frames; ++i) {
        Snapshot* frame = nullptr;
        if (i == 1) {
            // Kept in the store, as older versions kept their originals.
            frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
            frame->setPhotoCaptureFormat(0);
            frame->setOrderingIndex(previous != nullptr ? previous->orderingIndex() + 1 : 0);
            frame->setProject(trip);
            auto* original = context->insertNewObject<OriginalImage>(OriginalImage::ENTITY);
            original->setImageData(jpeg(i, width));
            frame->setRelatedObject(QStringLiteral("originalImage"), original);
            frame->setNeedsPreviewImageGeneration(true);
        } else {
            frame = trip->addImage(jpeg(i, width),
                                   {{PhotoInfoDictionary::UIImageOrientation, (i * 3) % 8},
                                    {PhotoInfoDictionary::deviceWasMirrored, i % 2 == 0}},
                                   context);
            if (frame == nullptr)
                return fail("frame not added");
            // The last frame's previews are still to be made.
            if (i + 1 < frames && trip->createPreviewImagesForSnapshot(frame, true))
                return fail("no previews");
        }
        frame->setImageOrientation((i * 3) % 8);
        frame->setDateCreated(QDateTime(QDate(2020, 1, 1 + i), QTime(12, 0), Qt::UTC));
        if (!context->save())
            return fail("frame not saved");
        previous = frame;
    }
    const QString voice = ProjectFolders::userRecordedAudioFolder(trip->uniqueID());
    QDir().mkpath(voice);
    QFile file(voice + QStringLiteral("/voice.caf"));
    if (!file.open(QIODevice::WriteOnly) || file.write("voice") != 5)
        return fail("no voice-over");
    file.close();
    model->saveAllData();
    say("ready");
    QCoreApplication::exit(0);
}

void ended() {
    say("steps " + QByteArray::number(qlonglong(KillPoints::count())));
    QCoreApplication::exit(0);
}

void start(const QString& work) {
    Model* model = Model::sharedModel();
    Project* trip = projectNamed(QStringLiteral("Trip"));
    if (trip == nullptr)
        return fail("no Trip");
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (work == QLatin1String("delete")) {
        center.addObserver(ProgressEvent::END, model, [](const Notification&) { ended(); });
        center.addObserver(ProgressEvent::CANCEL, model,
                           [](const Notification&) { fail("deletion stopped"); });
        KillPoints::arm();
        model->saveAllData();
        Dispatch::global([model, trip] { model->deleteProjectOnBackgroundThread(trip); });
        return;
    }
    CloningManager* cloning = CloningManager::sharedCloningManager();
    center.addObserver(CloningManager::EVT_COPY_IMAGES_COMPLETE, cloning,
                       [](const Notification&) { ended(); });
    center.addObserver(CloningManager::EVT_COPY_IMAGES_CANCELLED, cloning,
                       [](const Notification&) { fail("copy cancelled"); });
    KillPoints::arm();
    if (work == QLatin1String("copy")) {
        Project* target = projectNamed(QStringLiteral("Target"));
        if (target == nullptr)
            return fail("no Target");
        cloning->copyImagesFromProject(trip, target, std::nullopt);
    } else {
        cloning->cloneProject(trip);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDesk"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int frames = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    const int width = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 96;
    Application app;
    Window window;
    FrameDesk1AppDelegate delegate(&window);
    app.setDelegate(&delegate);
    // After the launch (and the store's set-up and the start-up check) has run.
    QTimer::singleShot(0, [mode, frames, width] {
        if (mode == QLatin1String("setup"))
            setUp(frames, width);
        else if (mode == QLatin1String("start")) {
            say("started");
            QCoreApplication::exit(0);
        } else if (mode == QLatin1String("copy") || mode == QLatin1String("clone") ||
                   mode == QLatin1String("delete"))
            start(mode);
        else
            fail("unknown mode");
    });
    return app.run();
}
