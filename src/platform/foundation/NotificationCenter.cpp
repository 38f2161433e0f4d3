/*
 * Keeps registrations in one list per name plus one for observers of every name, all behind a
 * single mutex. Posting copies the matching registrations into a local snapshot under that lock
 * and calls their handlers after releasing it. Removal takes a registration out of its list and
 * clears its active flag, so snapshots already taken skip it as well. Shared ownership keeps a
 * removed registration's memory valid until the last snapshot holding it is gone.
 */
#include "platform/foundation/NotificationCenter.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct Registration {
    std::uint64_t id = 0;
    QString name;
    const void* object = nullptr;
    const void* owner = nullptr;
    NotificationCenter::Handler handler;
    // Cleared on removal; checked right before each call so a registration removed during a
    // delivery is skipped for the rest of it.
    std::atomic<bool> active{true};
};

using RegistrationPtr = std::shared_ptr<Registration>;

} // namespace

struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    // Starts at 1 because a token with id 0 counts as invalid.
    std::uint64_t nextId = 1;
    // Observers of one name, and observers of every name; each list in registration order.
    QHash<QString, std::vector<RegistrationPtr>> byName;
    std::vector<RegistrationPtr> anyName;
    // Total over all lists; addObserver and removeIf must keep it in step with them.
    int count = 0;

    // Creates the list for a name not seen before, so it suits adding; the caller holds the mutex.
    std::vector<RegistrationPtr>& listFor(const QString& name) {
        return name.isEmpty() ? anyName : byName[name];
    }

    // Removes every registration matching pred; caller holds the mutex.
    template <class Pred> void removeIf(Pred pred) {
        auto sweep = [&](std::vector<RegistrationPtr>& list) {
            auto it = std::remove_if(list.begin(), list.end(), [&](const RegistrationPtr& r) {
                if (!pred(*r))
                    return false;
                r->active.store(false);
                --count;
                return true;
            });
            list.erase(it, list.end());
        };
        sweep(anyName);
        // Lists left empty are dropped, so names without observers do not pile up in the hash.
        for (auto it = byName.begin(); it != byName.end();) {
            sweep(it.value());
            if (it.value().empty())
                it = byName.erase(it);
            else
                ++it;
        }
    }
};

NotificationCenter::NotificationCenter() : d(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may still be removed from static destructors at exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, Handler handler,
                                              const void* owner) {
    // The invalid token returned here is harmless to pass to removeObserver, which ignores it.
    if (!handler)
        return {};
    auto reg = std::make_shared<Registration>();
    reg->name = name;
    reg->object = object;
    reg->owner = owner;
    reg->handler = std::move(handler);
    std::lock_guard lock(d->mutex);
    // Numbered and appended under the same lock, so ids rise along each list; post relies on this
    // when it merges two lists.
    reg->id = d->nextId++;
    d->listFor(name).push_back(reg);
    ++d->count;
    return ObserverToken{reg->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token)
        return;
    std::lock_guard lock(d->mutex);
    d->removeIf([&](const Registration& r) { return r.id == token.id; });
}

void NotificationCenter::removeObserver(const void* owner) {
    if (!owner)
        return;
    std::lock_guard lock(d->mutex);
    d->removeIf([&](const Registration& r) { return r.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name, const void* object) {
    if (!owner)
        return;
    std::lock_guard lock(d->mutex);
    // The name must match exactly: an empty one selects the owner's every-name registrations, not
    // all of them. A null object leaves the poster out of the comparison.
    d->removeIf([&](const Registration& r) {
        return r.owner == owner && r.name == name && (!object || r.object == object);
    });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<RegistrationPtr> targets;
    {
        std::lock_guard lock(d->mutex);
        auto take = [&](const std::vector<RegistrationPtr>& list) {
            for (const auto& r : list)
                if (!r->object || r->object == notification.object)
                    targets.push_back(r);
        };
        if (!notification.name.isEmpty()) {
            // A lookup that does not insert, so posting a name nobody observes leaves the hash
            // unchanged.
            auto it = d->byName.constFind(notification.name);
            if (it != d->byName.constEnd())
                take(it.value());
        }
        // Sorting is needed only when both lists may have contributed. With ids 1 and 4 under the
        // name and 2 under every name, the snapshot reads 1, 4, 2 and is sorted to 1, 2, 4, the
        // order of registration.
        const bool mixed = !targets.empty();
        take(d->anyName);
        if (mixed && targets.size() > 1)
            std::stable_sort(
                targets.begin(), targets.end(),
                [](const RegistrationPtr& a, const RegistrationPtr& b) { return a->id < b->id; });
    }
    // Called without the lock: handlers may post, add and remove.
    for (const auto& r : targets)
        if (r->active.load())
            r->handler(notification);
}

int NotificationCenter::observerCount() const {
    std::lock_guard lock(d->mutex);
    return d->count;
}
