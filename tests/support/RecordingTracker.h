/*
 * Keeps the reported screen names and events in two lists behind one mutex, so that code on other
 * threads can report while a test reads. events() and screens() copy their list under the lock.
 * The other queries work on a copy from events(), so they see one moment and hold no lock while
 * they filter.
 */
#pragma once

// The analytics service of tests that check the app's usage reports: it keeps what it is told.
// Header-only. Any thread.

#include "core/analytics/Tracker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

namespace testsupport {

class RecordingTracker : public TrackingService {
  public:
    struct Event {
        QString category;
        QString action;
        QVariantMap options;
    };

    // Keeps the name alone; the options of a screen view are dropped.
    void trackScreenView(const QString& name, const QVariantMap&) override {
        std::lock_guard lock(mutex_);
        screens_.append(name);
    }
    void trackEventWithCategory(const QString& category, const QString& action,
                                const QVariantMap& options) override {
        std::lock_guard lock(mutex_);
        events_.append({category, action, options});
    }
    void requestImmediateDataDispatch() override {}

    QList<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    QStringList screens() const {
        std::lock_guard lock(mutex_);
        return screens_;
    }
    // Each event as "<category>: <action>".
    QStringList lines() const {
        QStringList out;
        // events() takes the lock itself, so mutex_ must not be held here: a std::mutex can't be
        // locked twice by one thread.
        for (const Event& event : events())
            out.append(event.category + QStringLiteral(": ") + event.action);
        return out;
    }
    QStringList actions() const {
        QStringList out;
        for (const Event& event : events())
            out.append(event.action);
        return out;
    }
    QStringList categories() const {
        QStringList out;
        for (const Event& event : events())
            out.append(event.category);
        return out;
    }
    // Matches whole names, case included: after "open", "Open" and "open", count("open") is 2.
    int count(const QString& action) const { return int(actions().count(action)); }
    // The options of the last event with this action; none when there is no such event.
    QVariantMap optionsOf(const QString& action) const {
        const QList<Event> all = events();
        // Walks back from the newest event, so a repeated action answers with its latest options.
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->action == action)
                return it->options;
        return {};
    }
    QList<Event> eventsWithAction(const QString& action) const {
        QList<Event> out;
        for (const Event& event : events())
            if (event.action == action)
                out.append(event);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        screens_.clear();
    }

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    QList<Event> events_;
    QStringList screens_;
};

} // namespace testsupport
