#pragma once

// Records the alerts of code without screens (UserAlerts) for test programs that show no widgets.
// Header-only. Any thread.

#include "platform/foundation/UserAlerts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace testsupport {

class UserAlertRecorder {
  public:
    struct Alert {
        QString title;
        QString message;
    };

    // Becomes the presenter of UserAlerts until it goes.
    UserAlertRecorder() {
        std::weak_ptr<State> weak = state_;
        UserAlerts::setPresenter(
            [weak](const QString& title, const QString& message, UserAlerts::Acknowledged) {
                if (const auto state = weak.lock()) {
                    std::lock_guard lock(state->mutex);
                    state->alerts.append({title, message});
                }
            });
    }
    ~UserAlertRecorder() { UserAlerts::setPresenter({}); }
    UserAlertRecorder(const UserAlertRecorder&) = delete;
    UserAlertRecorder& operator=(const UserAlertRecorder&) = delete;

    QList<Alert> alerts() const {
        std::lock_guard lock(state_->mutex);
        return state_->alerts;
    }
    int count() const { return int(alerts().size()); }
    Alert last() const {
        const QList<Alert> all = alerts();
        return all.isEmpty() ? Alert{} : all.last();
    }
    QStringList titles() const {
        QStringList out;
        for (const Alert& alert : alerts())
            out.append(alert.title);
        return out;
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->alerts.clear();
    }

  private:
    struct State {
        std::mutex mutex;
        QList<Alert> alerts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace testsupport
