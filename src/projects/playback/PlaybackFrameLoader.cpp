/*
 * Decodes preview images ahead of playback on a small pool of threads and keeps the few that are
 * wanted in memory. prefetch() replaces the wish list and starts the threads on first need; each
 * thread loops in work(), picking the first wished frame that is neither held nor being decoded.
 * picture() takes a held result, waits for a decode already under way, or decodes on the calling
 * thread. Both paths meet in decodeAndKeep(), which gives up the lock while decoding. One mutex
 * guards the lists, maps and counters, and methods ending in Locked expect it to be held.
 */
#include "projects/playback/PlaybackFrameLoader.h"

#include "core/data/Snapshot.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageOrientation.h"

#include <QFileInfo>

#include <algorithm>

namespace {

int defaultWorkerCount() {
    // The count may be reported as 0 when it is unknown, and the clamp then still gives one
    // worker; 6 processors give 3, and 16 give 8, cut to 4.
    const int processors = int(std::thread::hardware_concurrency());
    return std::clamp(processors / 2, 1, 4);
}

} // namespace

PlaybackFrameLoader::PlaybackFrameLoader(int workers, int window)
    : m_workerTarget(workers > 0 ? workers : defaultWorkerCount()), m_window(std::max(1, window)) {}

PlaybackFrameLoader::~PlaybackFrameLoader() {
    {
        // Set under the mutex so a worker between testing its wait condition and going to sleep
        // can't miss the change; join() then waits for decodes in progress to finish.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void PlaybackFrameLoader::setFrames(const QList<Source>& frames) {
    std::lock_guard lock(m_mutex);
    m_frames.assign(frames.begin(), frames.end());
    // An index may now stand for a different file, so a decode started earlier must not be stored;
    // its older generation number gives it away in decodeAndKeep().
    ++m_generation;
    m_wanted.clear();
    m_held.clear();
    m_lastHandedOut = -1;
}

int PlaybackFrameLoader::frameCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_frames.size());
}

void PlaybackFrameLoader::setTargetSize(QSize pixels) {
    {
        std::lock_guard lock(m_mutex);
        if (pixels == m_targetSize)
            return;
        m_targetSize = pixels;
        ++m_generation;
        m_held.clear();
    }
    // The wanted frames are decoded again at the new size.
    m_changed.notify_all();
}

QSize PlaybackFrameLoader::targetSize() const {
    std::lock_guard lock(m_mutex);
    return m_targetSize;
}

void PlaybackFrameLoader::prefetch(const QList<int>& indices) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted.clear();
        // Out-of-range and repeated indices use up no place: with 10 frames and a window of 3, the
        // wishes 4, 4, 12, 5, 6, 7 become 4, 5, 6.
        for (int index : indices) {
            if (int(m_wanted.size()) >= m_window)
                break;
            if (index >= 0 && index < int(m_frames.size()) &&
                std::find(m_wanted.begin(), m_wanted.end(), index) == m_wanted.end())
                m_wanted.push_back(index);
        }
        dropUnwantedLocked();
        if (!m_wanted.empty())
            startWorkersLocked();
    }
    m_changed.notify_all();
}

PlaybackFrameLoader::Picture PlaybackFrameLoader::picture(int index) {
    std::unique_lock lock(m_mutex);
    if (index < 0 || index >= int(m_frames.size()))
        return {};
    // Set first, so that a worker finishing this very frame keeps it for us.
    m_lastHandedOut = index;
    // The wait gives up the mutex, so the worker can store its result. That result may have been
    // discarded after a size change, in which case the code below decodes the frame again.
    m_changed.wait(lock, [&] { return m_stopping || m_underWay.count(index) == 0; });
    if (auto found = m_held.find(index); found != m_held.end()) {
        ++m_hits;
        Picture picture = found->second;
        dropUnwantedLocked();
        return picture;
    }
    ++m_misses;
    Picture picture = decodeAndKeep(lock, index);
    dropUnwantedLocked();
    lock.unlock();
    m_changed.notify_all();
    return picture;
}

PlaybackFrameLoader::Picture PlaybackFrameLoader::decodeAndKeep(std::unique_lock<std::mutex>& lock,
                                                                int index) {
    // Copied while the lock is held, because setFrames() or setTargetSize() may replace the
    // originals during the decode.
    const Source source = m_frames[size_t(index)];
    const QSize size = m_targetSize;
    const quint64 generation = m_generation;
    m_underWay.insert(index);
    lock.unlock();
    Picture picture = decode(source, size);
    lock.lock();
    // While listed here the index is skipped by the other workers, even after a generation change;
    // the caller's notify after this removal lets them look at it again.
    m_underWay.erase(index);
    // A picture nobody wants any more (the clock moved on, the frames changed) is let go.
    if (generation == m_generation && isWantedLocked(index)) {
        m_held[index] = picture;
        noteHeldLocked();
    }
    return picture;
}

PlaybackFrameLoader::Picture PlaybackFrameLoader::decode(const Source& source, QSize minSize) {
    if (source.path.isEmpty() || !QFileInfo::exists(source.path))
        return {QImage(), true};
    // For an orientation that turns by 90 degrees, a wanted 300 x 200 becomes 200 x 300 for the
    // stored pixels.
    const int exifTag = Snapshot::exifOrientationForImageOrientation(source.imageOrientation);
    DecodeOptions options;
    // The size asked for is as shown; the stored picture is turned by the frame's orientation.
    options.minSize = ExifOrientation::swapsDimensions(exifTag) ? minSize.transposed() : minSize;
    Result<DecodedImage> decoded = ImageFile::decode(source.path, options);
    if (!decoded) {
        fdWarn("playback",
               QStringLiteral("Cannot show %1: %2").arg(source.path, decoded.error().description));
        return {};
    }
    return {ImageOps::applyExifOrientation(decoded->image, exifTag), false};
}

int PlaybackFrameLoader::heldCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_held.size());
}

int PlaybackFrameLoader::peakHeldCount() const {
    std::lock_guard lock(m_mutex);
    return m_peakHeld;
}

qint64 PlaybackFrameLoader::peakHeldBytes() const {
    std::lock_guard lock(m_mutex);
    return m_peakBytes;
}

int PlaybackFrameLoader::readyHits() const {
    std::lock_guard lock(m_mutex);
    return m_hits;
}

int PlaybackFrameLoader::misses() const {
    std::lock_guard lock(m_mutex);
    return m_misses;
}

void PlaybackFrameLoader::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        int next = -1;
        m_changed.wait(lock, [&] {
            if (m_stopping)
                return true;
            for (int index : m_wanted)
                if (m_held.count(index) == 0 && m_underWay.count(index) == 0) {
                    next = index;
                    return true;
                }
            return false;
        });
        if (m_stopping)
            return;
        decodeAndKeep(lock, next);
        m_changed.notify_all();
    }
}

void PlaybackFrameLoader::startWorkersLocked() {
    while (int(m_threads.size()) < m_workerTarget)
        m_threads.emplace_back([this] { work(); });
}

void PlaybackFrameLoader::dropUnwantedLocked() {
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (isWantedLocked(it->first))
            ++it;
        else
            it = m_held.erase(it);
    }
}

bool PlaybackFrameLoader::isWantedLocked(int index) const {
    return index == m_lastHandedOut || std::find(m_wanted.begin(), m_wanted.end(), index) != m_wanted.end();
}

void PlaybackFrameLoader::noteHeldLocked() {
    qint64 bytes = 0;
    for (const auto& [index, picture] : m_held)
        bytes += picture.image.sizeInBytes();
    m_peakHeld = std::max(m_peakHeld, int(m_held.size()));
    m_peakBytes = std::max(m_peakBytes, bytes);
}
