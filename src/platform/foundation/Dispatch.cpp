/*
 * Moves work between threads: Qt's event loop carries main-thread tasks, the global QThreadPool
 * carries concurrent ones, and each serial queue owns a thread that drains a deque guarded by a
 * mutex. The blocking calls mainSync and sync run the task inline when already on the target
 * thread; otherwise they go through runAndWait, which posts a wrapper and blocks on a future.
 * apply shares one atomic counter between pool threads and its caller. The public calls that take
 * a function ignore an empty one.
 */
#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

// Hands fn to post, which runs it on another thread, and waits until it has run.
void runAndWait(const std::function<void(Dispatch::Task)>& post, const Dispatch::Task& fn) {
    // The posted wrapper refers to this frame's promise and to fn by reference, which holds
    // because the frame stays until the wait ends. post must really run the task: a dropped one
    // would leave the wait unending, which is why mainSync checks for the application object
    // first.
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

} // namespace

void Dispatch::main(Task fn) {
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fdWarn("dispatch", QStringLiteral("no application object; main-queue task dropped"));
        return;
    }
    // Queued events to one receiver are delivered in posting order.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void Dispatch::mainSync(const Task& fn) {
    if (!fn)
        return;
    // Waiting here would block the very event loop that has to run the task.
    if (isMainThread()) {
        fn();
        return;
    }
    if (!QCoreApplication::instance()) {
        fdWarn("dispatch", QStringLiteral("no application object; main-queue task dropped"));
        return;
    }
    runAndWait(&Dispatch::main, fn);
}

bool Dispatch::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Dispatch::global(Task fn) {
    if (!fn)
        return;
    QThreadPool::globalInstance()->start(std::move(fn));
}

void Dispatch::apply(int count, const std::function<void(int)>& fn) {
    if (count <= 0 || !fn)
        return;
    // Shared with the helpers: one that starts after the work is done finds nothing left and
    // must not touch the caller's stack.
    struct Work {
        std::function<void(int)> fn;
        int count = 0;
        // Next index to hand out. It may end above count, since each thread that runs out of work
        // has added one more.
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        int done = 0;

        void take() {
            for (int i; (i = next.fetch_add(1)) < count;) {
                fn(i);
                std::lock_guard lock(mutex);
                // Counted under the mutex, so the last notification cannot fall between the
                // caller's check of done and its going to sleep.
                if (++done == count)
                    finished.notify_all();
            }
        }
    };
    auto work = std::make_shared<Work>();
    work->fn = fn;
    work->count = count;
    // The caller is one of the workers, hence the minus one: count 10 with 4 pool threads gives 3
    // helpers, and count 1 gives none, so the work runs inline.
    const int helpers = std::min(count, QThreadPool::globalInstance()->maxThreadCount()) - 1;
    for (int h = 0; h < helpers; ++h)
        QThreadPool::globalInstance()->start([work] { work->take(); });
    work->take();
    std::unique_lock lock(work->mutex);
    work->finished.wait(lock, [&] { return work->done == work->count; });
}

void Dispatch::after(double seconds, Task fn) {
    if (!fn)
        return;
    Clock::shared()->scheduleTimer(seconds, false, std::move(fn));
}

struct SerialQueue::Impl {
    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    std::thread thread;
    // Kept apart from thread, whose get_id() no longer names the thread once it is detached or
    // joined.
    std::thread::id threadId;

    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                // Stopping alone does not end the loop: tasks still queued are taken one by one,
                // and only an empty deque leads to the return.
                wake.wait(lock, [&] { return stopping || !tasks.empty(); });
                if (tasks.empty())
                    return; // stopping and drained
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs without the mutex, so a task may queue more work here.
            task();
        }
    }
};

SerialQueue::SerialQueue(QString label) : d(std::make_unique<Impl>()) {
    d->label = std::move(label);
    std::promise<void> started;
    auto ready = started.get_future();
    d->thread = std::thread([impl = d.get(), &started] {
        // Thread names are limited to 15 bytes; the tail of a reverse-DNS label says the most.
        QByteArray name = impl->label.toUtf8().right(15);
        pthread_setname_np(pthread_self(), name.constData());
        started.set_value();
        impl->run();
    });
    d->threadId = d->thread.get_id();
    // The new thread uses started by reference, so this frame must not end before the signal.
    ready.wait();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_one();
    if (isCurrent()) {
        // Destroyed by one of its own tasks: the thread cannot join itself.
        fdWarn("dispatch", QStringLiteral("serial queue %1 destroyed from its own thread").arg(d->label));
        d->thread.detach();
        d.release(); // the detached thread still uses it
        return;
    }
    d->thread.join();
}

const QString& SerialQueue::label() const {
    return d->label;
}

void SerialQueue::async(Task fn) {
    if (!fn)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->tasks.push_back(std::move(fn));
    }
    d->wake.notify_one();
}

void SerialQueue::sync(const Task& fn) {
    if (!fn)
        return;
    // Queuing and waiting from the queue's own thread would deadlock. The inline call runs ahead
    // of tasks already queued.
    if (isCurrent()) {
        fn();
        return;
    }
    runAndWait([this](Task task) { async(std::move(task)); }, fn);
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == d->threadId;
}
