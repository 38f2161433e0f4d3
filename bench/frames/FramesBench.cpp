// Frame previews: the retina preview and the retina thumbnail of 12-megapixel JPEG originals,
// made in-process by the frame store (decode, scale, encode, files written through a temporary
// name and flushed, the frame record saved), side by side in one run with the vipsthumbnail tool
// making the same two sizes from the same files (one call per size over all files, so its start-up
// is shared by every frame).
#include "BenchSupport.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageProbe.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int Frames = 12;
constexpr int Rounds = 3;
const QSize Original(4032, 3024);

QSize jpegSize(const QString& path) {
    Result<QByteArray> bytes = ImageFile::read(path);
    if (!bytes)
        return {};
    Result<ImageInfo> info = ImageProbe::info(*bytes);
    return info ? info->size : QSize();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DeviceProfile phone; // 390 x 844 points at scale 3: previews 1560 x 1170, thumbnails 330 x 330
    DeviceProfile::setCurrent(phone);

    std::printf("making %d photo-like %d x %d JPEG originals...\n", Frames, Original.width(),
                Original.height());
    std::vector<QByteArray> originals;
    qint64 totalBytes = 0;
    for (int i = 0; i < Frames; ++i) {
        originals.push_back(benchsupport::photoLikeJPEG(i + 1, Original));
        totalBytes += originals.back().size();
    }
    std::printf("originals: %.1f MB each on average\n", double(totalBytes) / Frames / 1e6);
    std::printf(
        "same work on both sides: the same files to the same two sizes at JPEG quality 90 (the frame\n"
        "store also flushes its files and saves the frame record)\n");

    // The frame store: a project whose frames hold the originals.
    const std::unique_ptr<ManagedObjectContext> store = benchsupport::openFrameStore(dir.path());
    if (!store)
        return 1;
    ManagedObjectContext& context = *store;

    std::vector<double> ours;
    std::vector<double> vips;
    std::vector<double> vipsSingle;
    QSize ourPreview, ourThumb, vipsPreview, vipsThumb;
    for (int round = 0; round < Rounds; ++round) {
        Project* project = benchsupport::newProject(context, round);
        std::vector<Snapshot*> frames;
        QStringList inputs;
        for (const QByteArray& original : originals) {
            Snapshot* frame = project->addImage(original, {});
            if (frame == nullptr)
                return 1;
            frames.push_back(frame);
            inputs << Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
        }

        // Same files, same two sizes, in alternating order from round to round.
        const QString out = dir.filePath(QStringLiteral("vips%1").arg(round));
        QDir().mkpath(out);
        auto runVips = [&] {
            for (const bool single : {false, true})
                (single ? vipsSingle : vips)
                    .push_back(benchsupport::millisecondsOf([&] {
                                   benchsupport::vipsPreviews(inputs, out, QSize(1560, 1170), single);
                                   benchsupport::vipsThumbnails(inputs, out, 330, single);
                               }) /
                               Frames);
        };
        auto runOurs = [&] {
            ours.push_back(benchsupport::millisecondsOf([&] {
                               for (Snapshot* frame : frames)
                                   if (std::optional<Error> failed =
                                           project->createPreviewImagesForSnapshot(frame, true))
                                       std::fprintf(stderr, "previews: %s\n",
                                                    qPrintable(failed->description));
                           }) /
                           Frames);
        };
        if (round % 2 == 0) {
            runOurs();
            runVips();
        } else {
            runVips();
            runOurs();
        }
        Snapshot* first = dynamic_cast<Snapshot*>(context.existingObjectWithID(frames.front()->objectID()));
        ourPreview = jpegSize(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, first));
        ourThumb = jpegSize(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, first));
        vipsPreview = jpegSize(out + QStringLiteral("/original_preview.jpg"));
        vipsThumb = jpegSize(out + QStringLiteral("/original_thumbnail.jpg"));
    }

    const double ourMs = benchsupport::median(ours);
    const double vipsMs = benchsupport::median(vips);
    std::printf("sizes: ours preview %dx%d thumbnail %dx%d; vipsthumbnail preview %dx%d thumbnail %dx%d\n",
                ourPreview.width(), ourPreview.height(), ourThumb.width(), ourThumb.height(),
                vipsPreview.width(), vipsPreview.height(), vipsThumb.width(), vipsThumb.height());
    std::printf("preview + thumbnail per 12 MP frame (median of %d rounds of %d frames):\n", Rounds, Frames);
    std::printf("  frame store (in-process, files flushed, record saved): %8.1f ms\n", ourMs);
    std::printf("  vipsthumbnail (one call per size for all frames):      %8.1f ms\n", vipsMs);
    std::printf("  ratio vipsthumbnail / frame store: %.2fx (above 1: the frame store is faster)\n",
                vipsMs / ourMs);
    // The frame store works on the calling thread alone; libvips uses a thread per core.
    const double vipsSingleMs = benchsupport::median(vipsSingle);
    std::printf("threads: frame store 1, vipsthumbnail %u (one per core); single-thread figure:\n",
                std::thread::hardware_concurrency());
    std::printf("  vipsthumbnail, VIPS_CONCURRENCY=1:                     %8.1f ms\n", vipsSingleMs);
    std::printf("  ratio single-thread vipsthumbnail / frame store: %.2fx\n", vipsSingleMs / ourMs);
    return 0;
}
