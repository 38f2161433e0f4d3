#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

// One posted event: a name, the object that posted it (compared by identity only, never
// dereferenced) and a dictionary of details.
struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

// Handle of one registration; keep it to remove that observer later.
struct ObserverToken {
    std::uint64_t id = 0;
    bool isValid() const { return id != 0; }
    explicit operator bool() const { return isValid(); }
    bool operator==(const ObserverToken&) const = default;
};

// The process-wide event hub. Delivery is synchronous, on the posting thread, in the order the
// observers were added. No lock is held while a handler runs, so handlers may post, add and
// remove observers. Once removeObserver returns, no new call of that observer begins, also not
// later in a delivery already under way; a call already running on another thread finishes.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // name empty = every name; object nullptr = any poster. owner groups registrations so that
    // one removeObserver(owner) drops them all (typically the observing screen's `this`).
    ObserverToken addObserver(const QString& name, const void* object, Handler handler,
                              const void* owner = nullptr);

    void removeObserver(ObserverToken token);
    // Every registration made with this owner.
    void removeObserver(const void* owner);
    // The owner's registrations for one name (and, when object is given, for that object only).
    void removeObserver(const void* owner, const QString& name, const void* object = nullptr);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

    // Number of live registrations (for tests and leak checks).
    int observerCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
