#pragma once

#include <QHash>
#include <QImage>

#include <list>

// Decoded thumbnails by frame index, least recently used first out once either bound is passed:
// the number of pictures or their bytes. The desktop hears no memory warnings, so the bounds are
// what keeps a project of tens of thousands of frames from filling memory while it is scrolled.
// Main thread only.
class ThumbImageCache {
  public:
    struct Limits {
        int maxCount = 1000;
        qint64 maxBytes = qint64(64) * 1024 * 1024;
    };

    ThumbImageCache();
    explicit ThumbImageCache(Limits limits);

    const Limits& limits() const { return limits_; }
    // The picture, now the most recently used; null when it is not cached.
    QImage image(int index);
    bool contains(int index) const { return entries_.contains(index); }
    // Stores (or replaces) the picture; a picture larger than the byte bound is not kept.
    void insert(int index, const QImage& image);
    void clear();

    int count() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }
    // The most the cache has held since it was made (clear does not reset these).
    int peakCount() const { return peakCount_; }
    qint64 peakBytes() const { return peakBytes_; }
    static qint64 costOf(const QImage& image) { return image.sizeInBytes(); }

  private:
    struct Entry {
        QImage image;
        std::list<int>::iterator place;
    };
    void evict();

    Limits limits_;
    // Most recently used first.
    std::list<int> order_;
    QHash<int, Entry> entries_;
    qint64 bytes_ = 0;
    int peakCount_ = 0;
    qint64 peakBytes_ = 0;
};
