#pragma once

#include "platform/foundation/Dispatch.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A value worked out on the shared worker pool, or by the first thread that asks for it before
// the pool has started it. A pool thread that waits for such a value then never waits for a free
// thread of the pool: on a machine of one or two cores a few waiters would hold them all.
template <class T> class PoolResult {
  public:
    PoolResult() = default;
    explicit PoolResult(std::function<T()> work) : state_(std::make_shared<State>()) {
        state_->work = std::move(work);
        Dispatch::global([state = state_] { state->run(); });
    }

    bool valid() const { return state_ != nullptr; }

    // The value; works it out here when no thread has begun it, else waits for it.
    const T& get() const {
        state_->run();
        std::unique_lock lock(state_->mutex);
        state_->done.wait(lock, [this] { return state_->value.has_value(); });
        return *state_->value;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::function<T()> work;
        bool started = false;
        std::optional<T> value;

        void run() {
            std::function<T()> taken;
            {
                std::lock_guard lock(mutex);
                if (started)
                    return;
                started = true;
                taken = std::move(work);
            }
            T result = taken();
            {
                std::lock_guard lock(mutex);
                value.emplace(std::move(result));
            }
            done.notify_all();
        }
    };
    std::shared_ptr<State> state_;
};
