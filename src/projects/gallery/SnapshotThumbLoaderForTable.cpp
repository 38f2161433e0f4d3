/*
 * Fills gallery thumbnails with decoded pictures, looking in the cache first and choosing how to
 * decode by whether the grid is moving. On a still grid the calling thread waits for the decode;
 * while the user scrolls, a worker decodes and a second block on the main queue stores and shows
 * the result. Both blocks hold the shared state weakly and compare its generation with the one
 * noted at the request, so resetting or destroying the loader makes late results void. Workers get
 * copied paths and numbers, not snapshots.
 */
#include "projects/gallery/SnapshotThumbLoaderForTable.h"

#include "core/data/Snapshot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/ui/CollectionView.h"
#include "projects/gallery/ThumbView.h"

#include <QPointer>

#include <cmath>

// Shared with the background work, which may outlive the loader.
struct SnapshotThumbLoaderForTable::State {
    explicit State(ThumbImageCache::Limits limits) : cache(limits) {}

    // Main thread only.
    ThumbImageCache cache;
    int decodedOnMainThread = 0;
    // Any thread.
    std::atomic<quint64> generation{0};
    std::atomic<int> decodedInBackground{0};
    std::atomic<int> skipped{0};
    // Raised when a request is queued and lowered once, either where the worker skips it or where
    // its result reaches the main queue.
    std::atomic<int> pending{0};
};

SnapshotThumbLoaderForTable::SnapshotThumbLoaderForTable()
    : SnapshotThumbLoaderForTable(ThumbImageCache::Limits{}) {}

SnapshotThumbLoaderForTable::SnapshotThumbLoaderForTable(ThumbImageCache::Limits limits)
    : state_(std::make_shared<State>(limits)) {}

SnapshotThumbLoaderForTable::~SnapshotThumbLoaderForTable() {
    // Work still queued finds the list gone and does nothing.
    state_->generation.fetch_add(1);
}

bool SnapshotThumbLoaderForTable::gridIsStill(const CollectionView* grid) {
    return grid != nullptr && !grid->isDragging() && !grid->isDecelerating() &&
           grid->tag() != PROGRAM_SCROLL_TAG;
}

QImage SnapshotThumbLoaderForTable::generateImage(const QString& path, int orientation, int pixelSide) {
    if (path.isEmpty())
        return {};
    Result<QByteArray> bytes = ImageFile::read(path);
    if (!bytes)
        return {};
    DecodeOptions options;
    if (pixelSide > 0)
        options.minSize = QSize(pixelSide, pixelSide);
    Result<DecodedImage> decoded = ImageCodec::decode(*bytes, options);
    if (!decoded) {
        fdWarn("gallery",
               QStringLiteral("Cannot show the thumbnail %1: %2").arg(path, decoded.error().description));
        return {};
    }
    // The frame's own orientation decides, as everywhere frames are shown.
    const int tag = Snapshot::exifOrientationForImageOrientation(orientation);
    QImage image = ImageOps::applyExifOrientation(decoded->image, tag);
    // A picture with neither side over pixelSide is left as it is, not enlarged.
    if (pixelSide > 0 && (image.width() > pixelSide || image.height() > pixelSide))
        image = ImageOps::aspectFillSquare(image, pixelSide);
    return image;
}

QImage SnapshotThumbLoaderForTable::generateImageForPath(const QString& path, int orientation, int index,
                                                         int pixelSide) {
    QImage image = generateImage(path, orientation, pixelSide);
    // A failed decode is not stored, so the next request for this frame tries the file again.
    if (!image.isNull())
        state_->cache.insert(index, image);
    return image;
}

namespace {
int thumbPixelSide(const CollectionView* gallery) {
    // Rounded up so that the picture covers the square: a side of 75 at a ratio of 1.25 gives
    // 93.75, hence 94 pixels.
    return int(std::ceil(gallery->gridLayout().itemSize.width() *
                         std::max<qreal>(1.0, gallery->devicePixelRatioF())));
}
} // namespace

void SnapshotThumbLoaderForTable::prefetchImages(const QList<QPair<int, Snapshot*>>& frames,
                                                 CollectionView* gallery) {
    if (!gridIsStill(gallery))
        return;
    struct Job {
        int index;
        QString path;
        int orientation;
        QImage image;
    };
    std::vector<Job> jobs;
    // Looking a frame up also marks it as recently used, so those already cached are not the first
    // to go when the new ones are stored.
    for (const auto& [index, snapshot] : frames)
        if (snapshot != nullptr && state_->cache.image(index).isNull())
            jobs.push_back({index,
                            Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, snapshot),
                            snapshot->imageOrientation(),
                            {}});
    // One picture is decoded where it is asked for.
    if (jobs.size() < 2)
        return;
    const int pixelSide = thumbPixelSide(gallery);
    // Each call writes only its own element and the vector keeps its size meanwhile, so no lock is
    // needed. The cache is filled afterwards, on this thread.
    Dispatch::apply(int(jobs.size()), [&jobs, pixelSide](int i) {
        jobs[size_t(i)].image = generateImage(jobs[size_t(i)].path, jobs[size_t(i)].orientation, pixelSide);
    });
    for (const Job& job : jobs) {
        ++state_->decodedOnMainThread;
        if (!job.image.isNull())
            state_->cache.insert(job.index, job.image);
    }
}

void SnapshotThumbLoaderForTable::fetchImageforThumb(ThumbView* thumb, Snapshot* snapshot,
                                                     CollectionView* gallery) {
    if (thumb == nullptr)
        return;
    const int index = thumb->tag();
    QImage cached = state_->cache.image(index);
    if (!cached.isNull()) {
        thumb->setThumbImage(cached);
        return;
    }
    if (snapshot == nullptr || gallery == nullptr) {
        thumb->setThumbImage({});
        return;
    }
    const QString path = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, snapshot);
    const int orientation = snapshot->imageOrientation();
    const int pixelSide = thumbPixelSide(gallery);
    if (gridIsStill(gallery)) {
        ++state_->decodedOnMainThread;
        thumb->setThumbImage(generateImageForPath(path, orientation, index, pixelSide));
        return;
    }
    // The thumbnail may still hold another frame's picture, so it is emptied before any wait, also
    // when nothing will be loaded.
    thumb->setThumbImage({});
    if (gallery->tag() == PROGRAM_SCROLL_TAG)
        return;

    std::shared_ptr<State> state = state_;
    std::weak_ptr<State> weakState = state_;
    const quint64 generation = state->generation.load();
    // The worker reads the tag through this token, since the widget itself belongs to the main
    // thread and may be destroyed first.
    std::shared_ptr<const std::atomic<int>> token = thumb->tagToken();
    QPointer<ThumbView> target(thumb);
    // Raised before queueing, or a quick worker could lower it below zero.
    state->pending.fetch_add(1);
    Dispatch::global([weakState, generation, token, target, path, orientation, index, pixelSide] {
        std::shared_ptr<State> live = weakState.lock();
        if (!live)
            return;
        // A thumbnail reused for another frame, or a list replaced meanwhile: not worth decoding.
        if (token->load() != index || live->generation.load() != generation) {
            live->skipped.fetch_add(1);
            live->pending.fetch_sub(1);
            return;
        }
        // Lets go of the state for the slow part, so a decode under way does not keep the cache in
        // memory after the loader is destroyed.
        live.reset();
        QImage image = generateImage(path, orientation, pixelSide);
        Dispatch::main([weakState, generation, target, image, index] {
            std::shared_ptr<State> back = weakState.lock();
            if (!back)
                return;
            back->pending.fetch_sub(1);
            back->decodedInBackground.fetch_add(1);
            // A result from before a reset counts as work done but stays out of the cache, where
            // its index may now mean another frame.
            if (back->generation.load() != generation || image.isNull())
                return;
            back->cache.insert(index, image);
            // Checked again here: the thumbnail may have moved on while the picture was decoded.
            if (target && target->tag() == index)
                target->setThumbImage(image);
        });
    });
}

void SnapshotThumbLoaderForTable::reset() {
    // A request noted at generation 0 finds 1 after this and drops its result. Clearing alone
    // would let it put an old picture back into the cache. The counters run on.
    state_->generation.fetch_add(1);
    state_->cache.clear();
}

void SnapshotThumbLoaderForTable::clearOutMemoryAndReset() {
    fdLog("gallery", QStringLiteral("MEMORY EXAUSTED"));
    reset();
}

const ThumbImageCache& SnapshotThumbLoaderForTable::cache() const {
    return state_->cache;
}

SnapshotThumbLoaderForTable::Counters SnapshotThumbLoaderForTable::counters() const {
    // The values are read one after another, so while workers run they need not belong to the same
    // moment.
    Counters c;
    c.decodedOnMainThread = state_->decodedOnMainThread;
    c.decodedInBackground = state_->decodedInBackground.load();
    c.skipped = state_->skipped.load();
    c.pending = state_->pending.load();
    return c;
}
