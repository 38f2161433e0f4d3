/*
 * Keeps a list of indexes in order of use beside a hash of pictures, each entry holding its place
 * in the list, so lookup, reordering and removal need no search through the list. The byte total
 * is adjusted with each insertion and removal.
 */
#include "projects/gallery/ThumbImageCache.h"

#include <algorithm>

ThumbImageCache::ThumbImageCache() : ThumbImageCache(Limits{}) {}

ThumbImageCache::ThumbImageCache(Limits limits) : limits_(limits) {
    limits_.maxCount = std::max(1, limits_.maxCount);
    limits_.maxBytes = std::max<qint64>(1, limits_.maxBytes);
}

QImage ThumbImageCache::image(int index) {
    auto it = entries_.find(index);
    if (it == entries_.end())
        return {};
    // splice moves the node without invalidating the iterator held in the entry.
    order_.splice(order_.begin(), order_, it->place);
    return it->image;
}

void ThumbImageCache::insert(int index, const QImage& image) {
    if (image.isNull())
        return;
    const qint64 cost = costOf(image);
    auto it = entries_.find(index);
    if (it != entries_.end()) {
        bytes_ -= costOf(it->image);
        order_.erase(it->place);
        entries_.erase(it);
    }
    // Checked after the old picture was removed, so an oversized replacement leaves nothing under
    // this index.
    if (cost > limits_.maxBytes)
        return;
    order_.push_front(index);
    entries_.insert(index, Entry{image, order_.begin()});
    bytes_ += cost;
    evict();
    peakCount_ = std::max(peakCount_, count());
    peakBytes_ = std::max(peakBytes_, bytes_);
}

void ThumbImageCache::evict() {
    while (!order_.empty() && (count() > limits_.maxCount || bytes_ > limits_.maxBytes)) {
        const int oldest = order_.back();
        order_.pop_back();
        auto it = entries_.find(oldest);
        bytes_ -= costOf(it->image);
        entries_.erase(it);
    }
}

void ThumbImageCache::clear() {
    entries_.clear();
    order_.clear();
    bytes_ = 0;
}
