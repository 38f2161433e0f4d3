#pragma once

#include "platform/media/MovieWriter.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Draws a render's frames ahead of the encoder on a few worker threads and hands them over in
// order. At most lookAhead frames are drawn or waiting at any time, so memory stays bounded
// whatever the frame count; the workers stop when the sequence ends or the prefetcher goes.
class FramePrefetcher {
  public:
    struct Frame {
        int index = -1;
        QImage image;
        // Or the frame already in the movie's format.
        MoviePicture picture;
        // The buffer could not be made (out of memory): the render cannot go on.
        bool failed = false;
    };
    // The frame numbers in the order they will be taken; none at the end. Called on the workers,
    // one call at a time.
    using NextIndex = std::function<std::optional<int>()>;
    // Draws one frame; called on several workers at once.
    using Draw = std::function<Frame(int index)>;
    // The same, told which worker (0 .. workers - 1) draws, so each can keep its own scratch
    // memory; -1 when the frame is drawn off the workers.
    using DrawOn = std::function<Frame(int index, int worker)>;

    FramePrefetcher(int workers, int lookAhead, NextIndex next, Draw draw);
    FramePrefetcher(int workers, int lookAhead, NextIndex next, DrawOn draw);
    ~FramePrefetcher();
    FramePrefetcher(const FramePrefetcher&) = delete;
    FramePrefetcher& operator=(const FramePrefetcher&) = delete;

    // The next frame of the sequence, waiting for it when needed. Asked for a frame that is not
    // next (which the render never does), it draws that one itself.
    Frame take(int index);
    // Stops the workers (a drawing under way finishes) and joins them.
    void stop();

    // Workers and window (for tests and the benchmark).
    int workerCount() const { return int(m_threads.size()); }
    int lookAhead() const { return m_lookAhead; }
    // The most frames ever drawn or waiting at once.
    int peakInFlight() const;

  private:
    struct Slot {
        int index = -1;
        bool ready = false;
        Frame frame;
    };

    void work(int worker);

    NextIndex m_next;
    DrawOn m_draw;
    int m_lookAhead = 1;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Slot> m_slots;
    bool m_sequenceEnded = false;
    bool m_stopping = false;
    int m_peak = 0;
    std::vector<std::thread> m_threads;
};
