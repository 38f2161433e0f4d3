#pragma once

#include "projects/gallery/ThumbImageCache.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class CollectionView;
class Snapshot;
class ThumbView;

// The gallery's thumbnail pictures: from the cache when it has them, decoded at once while the
// grid stands still, otherwise decoded in the background and handed to the thumbnail on the main
// queue. A scroll made by the gallery itself (the grid's tag PROGRAM_SCROLL_TAG) loads nothing;
// the gallery asks again for empty thumbnails when it ends.
//
// The cache belongs to one frame list (reset at each refresh) and is bounded by count and bytes.
// Pictures are reduced to the grid's thumbnail side in pixels, so a cached picture costs what it
// shows. Background work that finishes after a reset, or for a thumbnail that shows another
// frame by then, is dropped. Main thread, except the decoding itself.
class SnapshotThumbLoaderForTable {
  public:
    static constexpr int PROGRAM_SCROLL_TAG = 100;

    SnapshotThumbLoaderForTable();
    explicit SnapshotThumbLoaderForTable(ThumbImageCache::Limits limits);
    ~SnapshotThumbLoaderForTable();
    SnapshotThumbLoaderForTable(const SnapshotThumbLoaderForTable&) = delete;
    SnapshotThumbLoaderForTable& operator=(const SnapshotThumbLoaderForTable&) = delete;

    // Neither dragged nor decelerating, and not scrolled by the gallery.
    static bool gridIsStill(const CollectionView* grid);

    // The thumbnail shows frame `thumb->tag()`, which is `snapshot`.
    void fetchImageforThumb(ThumbView* thumb, Snapshot* snapshot, CollectionView* gallery);
    // Frames (index, snapshot) coming on screen together: while the grid stands still, those not
    // cached are decoded at once on the worker pool and this thread and go into the cache, so the
    // thumbnails asked for next find them there. Main thread.
    void prefetchImages(const QList<QPair<int, Snapshot*>>& frames, CollectionView* gallery);
    // Decodes the thumbnail file as the frame's orientation shows it, reduced (aspect fill) to at
    // most pixelSide square when pixelSide > 0; null when there is no file or it cannot be read.
    // Any thread.
    static QImage generateImage(const QString& path, int orientation, int pixelSide);
    // generateImage, and the picture goes into the cache under index. Main thread.
    QImage generateImageForPath(const QString& path, int orientation, int index, int pixelSide = 0);

    // A new frame list: the cache empties and work under way for the old list is dropped.
    void reset();
    // Memory is short: logs it and resets.
    void clearOutMemoryAndReset();

    const ThumbImageCache& cache() const;

    // Work counters since the loader was made, for tests and the benchmark.
    struct Counters {
        // Decoded while the main thread waited (alone or with the worker pool).
        int decodedOnMainThread = 0;
        int decodedInBackground = 0;
        // Background requests that found their thumbnail showing another frame and skipped.
        int skipped = 0;
        // Background requests not finished yet.
        int pending = 0;
    };
    Counters counters() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};
