#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Long-lived managers are created on first use through a class accessor under a class-wide lock,
// and allocating a second one is a programming error.
//
//   class Model {
//   public:
//       static Model* sharedModel() { return SharedInstance<Model>::get(); }
//   private:
//       friend class SharedInstance<Model>;
//       Model() = default;
//       SingletonGuard singletonGuard_{"Model"};   // first member
//   };

namespace Singleton {
using AssertionHandler = std::function<void(const QString& message)>;
// Replaces what a failed singleton assertion does (default: qFatal with the message). An empty
// handler restores the default. Returns the previous handler.
AssertionHandler setAssertionHandler(AssertionHandler handler);
// Reports a failed assertion through the current handler.
void assertionFailed(const QString& message);
// "Attempted to allocate a second instance of a singleton: <name>."
QString secondInstanceMessage(const QString& name);
} // namespace Singleton

// Claims the name for as long as it lives; a second live claim of the same name fails the
// singleton assertion. Destroying the guard frees the name again.
class SingletonGuard {
  public:
    explicit SingletonGuard(QString name);
    ~SingletonGuard();
    SingletonGuard(const SingletonGuard&) = delete;
    SingletonGuard& operator=(const SingletonGuard&) = delete;

    const QString& name() const { return name_; }

  private:
    QString name_;
    bool claimed_ = false;
};

// The shared instance of T, created on first use under a lock of its own. T may keep its
// constructor private and befriend SharedInstance<T>.
template <class T> class SharedInstance {
  public:
    static T* get() {
        std::lock_guard lock(mutex());
        if (!slot())
            slot() = new T();
        return slot();
    }
    static T* existing() {
        std::lock_guard lock(mutex());
        return slot();
    }
    // Destroys the instance so the next get() makes a fresh one (tests only).
    static void destroyForTesting() {
        T* old = nullptr;
        {
            std::lock_guard lock(mutex());
            old = std::exchange(slot(), nullptr);
        }
        delete old;
    }

  private:
    // Recursive so that a constructor asking for its own class fails the singleton assertion
    // instead of deadlocking.
    static std::recursive_mutex& mutex() {
        static auto* m = new std::recursive_mutex;
        return *m;
    }
    // The instance lives for the whole process, as the managers it holds expect: it is never
    // destroyed during static destruction, after Qt and other singletons are gone.
    static T*& slot() {
        static T* instance = nullptr;
        return instance;
    }
};
