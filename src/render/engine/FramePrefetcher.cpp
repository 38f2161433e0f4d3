/*
 * Worker threads pull frame numbers from one shared sequence, draw them without the lock and leave
 * the results in a queue of slots. A worker claims its number and its slot under one hold of the
 * lock, so the queue keeps the sequence's order even when a later frame is finished first. The
 * consumer takes from the front only, and one condition variable signals freed slots, finished
 * frames, the sequence's end and a stop.
 */
#include "render/engine/FramePrefetcher.h"

#include "platform/foundation/Log.h"

#include <algorithm>

FramePrefetcher::FramePrefetcher(int workers, int lookAhead, NextIndex next, Draw draw)
    : FramePrefetcher(workers, lookAhead, std::move(next),
                      DrawOn([draw = std::move(draw)](int index, int) { return draw(index); })) {}

FramePrefetcher::FramePrefetcher(int workers, int lookAhead, NextIndex next, DrawOn draw)
    : m_next(std::move(next)), m_draw(std::move(draw)), m_lookAhead(std::max(1, lookAhead)) {
    // The window limits how many can draw at once: 8 workers with a look-ahead of 3 give 3
    // threads.
    const int count = std::clamp(workers, 1, m_lookAhead);
    m_threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

FramePrefetcher::~FramePrefetcher() {
    stop();
}

void FramePrefetcher::stop() {
    {
        // Set under the mutex, or a worker that has just tested its condition could miss the
        // wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

int FramePrefetcher::peakInFlight() const {
    std::lock_guard lock(m_mutex);
    return m_peak;
}

void FramePrefetcher::work(int worker) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(
            lock, [this] { return m_stopping || (!m_sequenceEnded && int(m_slots.size()) < m_lookAhead); });
        if (m_stopping)
            return;
        // The held lock is what keeps these calls one at a time.
        const std::optional<int> index = m_next();
        if (!index) {
            m_sequenceEnded = true;
            m_changed.notify_all();
            continue;
        }
        // References to deque elements survive pushes at the back and pops at the front.
        Slot& slot = m_slots.emplace_back();
        slot.index = *index;
        m_peak = std::max(m_peak, int(m_slots.size()));
        lock.unlock();
        Frame frame = m_draw(*index, worker);
        lock.lock();
        // The slot is still there: take() pops only a front that is ready.
        slot.frame = std::move(frame);
        slot.ready = true;
        m_changed.notify_all();
    }
}

FramePrefetcher::Frame FramePrefetcher::take(int index) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_stopping || (!m_slots.empty() && m_slots.front().ready) ||
                   (m_slots.empty() && m_sequenceEnded);
        });
        if (m_stopping || m_slots.empty())
            break;
        Slot& front = m_slots.front();
        if (front.index == index) {
            Frame frame = std::move(front.frame);
            m_slots.pop_front();
            m_changed.notify_all();
            return frame;
        }
        fdWarn("render",
               QStringLiteral("frame %1 drawn ahead but frame %2 wanted").arg(front.index).arg(index));
        m_slots.pop_front();
        m_changed.notify_all();
    }
    // After a stop or the sequence's end the caller's own thread draws.
    lock.unlock();
    return m_draw(index, -1);
}
