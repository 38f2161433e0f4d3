#pragma once

#include <QString>

#include <functional>
#include <memory>

// Queues in the manner of the phone's dispatch library. The main queue is the Qt main event loop
// (the thread of the QCoreApplication).
class Dispatch {
  public:
    using Task = std::function<void()>;

    // Runs fn on the main thread at a later turn of the event loop; callable from any thread.
    // Tasks posted from one thread run in the order they were posted.
    static void main(Task fn);
    // Runs fn on the main thread and waits for it; runs inline when already on the main thread.
    static void mainSync(const Task& fn);
    static bool isMainThread();
    // Runs fn on the shared concurrent worker pool.
    static void global(Task fn);
    // Runs fn(0) .. fn(count - 1) at once on the worker pool and the calling thread, and returns
    // when every one has run. The caller takes iterations too, so a busy pool only slows it down.
    static void apply(int count, const std::function<void(int)>& fn);
    // Runs fn on the main thread after `seconds`, measured by the shared Clock (so it runs in
    // simulated time under a SimulatedClock).
    static void after(double seconds, Task fn);
};

// A serial queue: tasks run one at a time, in FIFO order, on one dedicated thread.
// The destructor runs every task already queued, then joins the thread.
class SerialQueue {
  public:
    using Task = std::function<void()>;

    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const;
    void async(Task fn);
    // Runs fn on the queue and waits for it; inline when called from the queue itself.
    void sync(const Task& fn);
    // True when the calling thread is this queue's thread.
    bool isCurrent() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
