// Frames drawn ahead on several threads come out in order, never more than the window at once.
#include "render/engine/FramePrefetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The wait runs from 2100 microseconds for index 0 down to 300 for index 6, then starts again, so
// a frame begun later can be ready earlier. The index also goes into the red channel, which lets a
// test see that picture and number belong together.
FramePrefetcher::Frame drawNumbered(int index) {
    // Later frames finish first now and then, so order comes from the prefetcher, not luck.
    std::this_thread::sleep_for(std::chrono::microseconds((7 - index % 7) * 300));
    FramePrefetcher::Frame frame;
    frame.index = index;
    frame.image = QImage(4, 4, QImage::Format_RGB32);
    frame.image.fill(QColor(index % 256, 0, 0));
    return frame;
}

TEST(FramePrefetcherTest, HandsFramesOverInOrderWithinTheWindow) {
    std::vector<int> sequence;
    // This gives 0, 58, 2, 56 and so on. Each even number comes twice, 30 even twice in a row, so
    // frames can't be told apart by index alone.
    for (int i = 0; i < 60; ++i)
        sequence.push_back(i % 2 == 0 ? i : 59 - i); // not monotonic: order is the sequence's
    size_t next = 0;
    std::atomic<int> drawing{0};
    std::atomic<int> mostDrawing{0};
    FramePrefetcher prefetcher(
        3, 5,
        [&]() -> std::optional<int> {
            // The counter has no lock, so this callback relies on not being called from two
            // threads at once.
            return next < sequence.size() ? std::optional<int>(sequence[next++]) : std::nullopt;
        },
        [&](int index) {
            const int now = ++drawing;
            int seen = mostDrawing.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen, and the loop ends once another thread has stored as much or more.
            while (now > seen && !mostDrawing.compare_exchange_weak(seen, now)) {
            }
            FramePrefetcher::Frame frame = drawNumbered(index);
            --drawing;
            return frame;
        });
    EXPECT_EQ(prefetcher.workerCount(), 3);
    for (int wanted : sequence) {
        FramePrefetcher::Frame frame = prefetcher.take(wanted);
        ASSERT_EQ(frame.index, wanted);
        EXPECT_EQ(QColor(frame.image.pixel(0, 0)).red(), wanted % 256);
    }
    EXPECT_LE(prefetcher.peakInFlight(), 5);
    EXPECT_LE(mostDrawing.load(), 3);
}

TEST(FramePrefetcherTest, AFrameNotNextIsDrawnOnTheSpot) {
    int next = 0;
    FramePrefetcher prefetcher(
        2, 2, [&]() -> std::optional<int> { return next < 3 ? std::optional<int>(next++) : std::nullopt; },
        drawNumbered);
    EXPECT_EQ(prefetcher.take(0).index, 0);
    // Past the end of the sequence.
    EXPECT_EQ(prefetcher.take(1).index, 1);
    EXPECT_EQ(prefetcher.take(2).index, 2);
    // Index 7 never comes from the sequence, so waiting for a worker would never end; take has to
    // draw it itself.
    EXPECT_EQ(prefetcher.take(7).index, 7);
}

TEST(FramePrefetcherTest, EachWorkerIsToldItsOwnNumber) {
    // Workers keep scratch memory by number: one number per thread, -1 off the workers.
    std::mutex mutex;
    std::map<std::thread::id, std::set<int>> numbersOf;
    int next = 0;
    FramePrefetcher prefetcher(
        3, 4, [&]() -> std::optional<int> { return next < 40 ? std::optional<int>(next++) : std::nullopt; },
        FramePrefetcher::DrawOn([&](int index, int worker) {
            {
                // Drawing runs on several threads at once, and the map is shared between them.
                std::lock_guard lock(mutex);
                numbersOf[std::this_thread::get_id()].insert(worker);
            }
            return drawNumbered(index);
        }));
    for (int wanted = 0; wanted < 40; ++wanted)
        ASSERT_EQ(prefetcher.take(wanted).index, wanted);
    // The sequence has ended, so this frame is drawn on the test's own thread, which brings in the
    // -1 checked below.
    EXPECT_EQ(prefetcher.take(99).index, 99);
    std::lock_guard lock(mutex);
    std::set<int> seen;
    for (const auto& [thread, numbers] : numbersOf) {
        // A thread with two numbers fails here, and two threads with the same number fail at the
        // insert below. Together they let a worker use its scratch memory without a lock.
        ASSERT_EQ(numbers.size(), 1u);
        const int number = *numbers.begin();
        EXPECT_EQ(number == -1, thread == std::this_thread::get_id());
        EXPECT_TRUE(seen.insert(number).second) << "number " << number << " used twice";
        EXPECT_GE(number, -1);
        EXPECT_LT(number, 3);
    }
    EXPECT_TRUE(seen.count(-1));
}

TEST(FramePrefetcherTest, StopsWhileFramesAreStillComing) {
    std::atomic<int> drawn{0};
    auto prefetcher = std::make_unique<FramePrefetcher>(
        4, 8, [n = 0]() mutable -> std::optional<int> { return n++; },
        [&](int index) {
            ++drawn;
            return drawNumbered(index);
        });
    EXPECT_EQ(prefetcher->take(0).index, 0);
    prefetcher.reset(); // an endless sequence: the workers stop with the prefetcher
    // At most one frame taken, eight in the window and four in the workers' hands: 13. The count
    // is read after the prefetcher is gone, and it was declared first because the drawing callback
    // refers to it.
    EXPECT_LE(drawn.load(), 1 + 8 + 4);
}

TEST(FramePrefetcherTest, AFailedDrawingIsHandedOver) {
    int next = 0;
    FramePrefetcher prefetcher(
        1, 2, [&]() -> std::optional<int> { return next < 2 ? std::optional<int>(next++) : std::nullopt; },
        [](int index) {
            FramePrefetcher::Frame frame;
            frame.index = index;
            // Only frame 1 fails. It must still arrive in its turn with its flag, so the caller
            // learns of it and take does not wait forever.
            frame.failed = index == 1;
            return frame;
        });
    EXPECT_FALSE(prefetcher.take(0).failed);
    EXPECT_TRUE(prefetcher.take(1).failed);
}

} // namespace
