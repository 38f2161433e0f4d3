#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The pictures of the flip-book: each frame's retina preview turned by its stored orientation.
// A few worker threads decode the frames the clock will ask for next, so playback keeps its rate,
// while only those few pictures (and the one on screen) are held, whatever the frame count.
//
// The frame list and the wishes come from the main thread; the store is never touched here (the
// screen reads the frames' paths and orientations once). A picture not ready when asked for is
// decoded at once on the asking thread.
class PlaybackFrameLoader {
  public:
    struct Source {
        QString path;
        // The frame's stored orientation (read as Snapshot::exifOrientationForImageOrientation).
        int imageOrientation = 0;
    };
    struct Picture {
        QImage image;
        // No file: the frame's preview is still to be made.
        bool missing = false;
    };

    // workers 0: one per two processors, at least one and at most four.
    explicit PlaybackFrameLoader(int workers = 0, int window = 8);
    ~PlaybackFrameLoader();
    PlaybackFrameLoader(const PlaybackFrameLoader&) = delete;
    PlaybackFrameLoader& operator=(const PlaybackFrameLoader&) = delete;

    // New frames: every picture held or under way is forgotten.
    void setFrames(const QList<Source>& frames);
    int frameCount() const;
    // Pictures are decoded at least this large as shown (JPEG then decodes at a smaller scale when
    // that still covers it); an empty size decodes at full size. A change forgets the pictures.
    void setTargetSize(QSize pixels);
    QSize targetSize() const;

    // The frames to have ready next, most urgent first (at most `window` are taken). Pictures of
    // other frames are let go, except the one last handed out.
    void prefetch(const QList<int>& indices);
    // The picture of one frame: the one prepared, else decoded now (waiting instead when a worker
    // is on it already).
    Picture picture(int index);

    // Decodes one frame's preview at a size that covers minSize (as shown).
    static Picture decode(const Source& source, QSize minSize);

    // Figures for tests and the benchmark.
    int window() const { return m_window; }
    int workerCount() const { return int(m_threads.size()); }
    int heldCount() const;
    int peakHeldCount() const;
    qint64 peakHeldBytes() const;
    // Pictures asked for that were ready / that had to be decoded on the asking thread.
    int readyHits() const;
    int misses() const;

  private:
    void work();
    // Decodes one frame with the lock released and keeps the picture when it is still wanted.
    Picture decodeAndKeep(std::unique_lock<std::mutex>& lock, int index);
    void startWorkersLocked();
    void dropUnwantedLocked();
    void noteHeldLocked();
    bool isWantedLocked(int index) const;

    const int m_workerTarget;
    const int m_window;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Source> m_frames;
    QSize m_targetSize;
    // Bumped whenever the frames or the size change, so late results of the old ones are dropped.
    quint64 m_generation = 0;
    std::vector<int> m_wanted;
    int m_lastHandedOut = -1;
    std::map<int, Picture> m_held;
    std::set<int> m_underWay;
    bool m_stopping = false;
    int m_peakHeld = 0;
    qint64 m_peakBytes = 0;
    int m_hits = 0;
    int m_misses = 0;
    std::vector<std::thread> m_threads;
};
