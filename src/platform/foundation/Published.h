#pragma once

#include "platform/foundation/Dispatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// How a subscriber of a Published value hears of a new value.
enum class Delivery {
    // Inside the assignment, before the value is stored (the subscriber still reads the old one).
    Synchronous,
    // One turn of the main loop later, with the value that was announced.
    NextTurn,
};

// Ends a subscription when it goes (or on cancel()). Move-only; may outlive the value.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(cancel_, {}))
            fn();
    }
    bool active() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

// One observable value of a model. Every assignment is announced, an equal value too, before the
// value is stored; each subscriber chooses synchronous or next-turn delivery. A next-turn delivery
// is dropped when its subscription has ended by then. Main thread only.
template <typename T> class Published {
  public:
    using Handler = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        // A copy, so handlers may subscribe or cancel while we announce.
        const std::vector<std::shared_ptr<Entry>> entries = state_->entries;
        for (const auto& entry : entries) {
            if (!entry->alive)
                continue;
            if (entry->delivery == Delivery::Synchronous) {
                entry->handler(value);
            } else {
                std::weak_ptr<Entry> weak = entry;
                Dispatch::main([weak, value] {
                    if (auto e = weak.lock(); e && e->alive)
                        e->handler(value);
                });
            }
        }
        value_ = std::move(value);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // An in-place change counts as one assignment once it is done.
    template <typename F> void modify(F&& change) {
        T copy = value_;
        change(copy);
        set(std::move(copy));
    }

    [[nodiscard]] Subscription subscribe(Handler handler, Delivery delivery = Delivery::Synchronous) {
        auto entry = std::make_shared<Entry>();
        entry->handler = std::move(handler);
        entry->delivery = delivery;
        state_->entries.push_back(entry);
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakState, weakEntry] {
            auto e = weakEntry.lock();
            if (!e)
                return;
            e->alive = false;
            if (auto s = weakState.lock())
                std::erase(s->entries, e);
        });
    }

    std::size_t subscriberCount() const { return state_->entries.size(); }

  private:
    struct Entry {
        Handler handler;
        Delivery delivery = Delivery::Synchronous;
        bool alive = true;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };

    T value_{};
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A two-way binding to a value another object owns: read, write and (optionally) observe it. A
// view made with bindings writes through them and hears of outside changes without knowing the
// model's class.
template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
    std::function<Subscription(std::function<void(const T&)>, Delivery)> observe;

    static Binding to(Published<T>& published) {
        Published<T>* p = &published;
        return Binding{
            [p] { return p->get(); }, [p](const T& v) { p->set(v); },
            [p](std::function<void(const T&)> h, Delivery d) { return p->subscribe(std::move(h), d); }};
    }

    // A binding to a value of its own (for previews and tests of views).
    static Binding constant(T value) {
        auto box = std::make_shared<T>(std::move(value));
        return Binding{[box] { return *box; }, [box](const T& v) { *box = v; }, {}};
    }
};
