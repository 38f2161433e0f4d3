/*
 * Installs itself as the presenter and asker of UserAlerts and keeps what they are handed in a
 * shared State. The callbacks hold that State weakly, so one that outlives the recorder does
 * nothing. Tests read copies taken under the mutex, and answer() passes the index of a button back
 * to the code that asked.
 */
#pragma once

// Records the alerts of code without screens (UserAlerts) for test programs that show no widgets.
// Header-only. Any thread.

#include "platform/foundation/UserAlerts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace testsupport {

class UserAlertRecorder {
  public:
    struct Alert {
        QString title;
        QString message;
        // A question's buttons; empty for a plain alert.
        QStringList buttons;
    };

    // Becomes the presenter of UserAlerts, plain alerts and questions, until it goes.
    UserAlertRecorder() {
        std::weak_ptr<State> weak = state_;
        UserAlerts::setPresenter([weak](const QString& title, const QString& message) {
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->alerts.append({title, message, {}});
            }
        });
        UserAlerts::setAsker([weak](const QString& title, const QString& message, const QStringList& buttons,
                                    std::function<void(int)> answer) {
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->alerts.append({title, message, buttons});
                // One callback is kept at a time: a newer question replaces the one still waiting.
                state->pendingAnswer = std::move(answer);
            }
        });
    }
    ~UserAlertRecorder() {
        UserAlerts::setPresenter({});
        UserAlerts::setAsker({});
    }
    UserAlertRecorder(const UserAlertRecorder&) = delete;
    UserAlertRecorder& operator=(const UserAlertRecorder&) = delete;

    QList<Alert> alerts() const {
        std::lock_guard lock(state_->mutex);
        return state_->alerts;
    }
    int count() const { return int(alerts().size()); }
    Alert last() const {
        // Checks and reads the same copy, so an alert recorded or cleared meanwhile can't come
        // between the two.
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
    // Taps the button of the last question asked (main thread); false when none waits.
    bool answer(const QString& button) {
        std::function<void(int)> answer;
        int index = -1;
        {
            std::lock_guard lock(state_->mutex);
            // Searches back past plain alerts to the newest question. With the buttons "Cancel"
            // and "Delete", "Delete" gives 1; an unknown label gives -1 and leaves the callback
            // waiting.
            for (auto it = state_->alerts.crbegin(); it != state_->alerts.crend(); ++it) {
                if (!it->buttons.isEmpty()) {
                    index = int(it->buttons.indexOf(button));
                    break;
                }
            }
            if (index >= 0)
                answer = std::exchange(state_->pendingAnswer, {});
        }
        if (!answer)
            return false;
        // Called with the mutex released, because the callback may raise another alert, and
        // recording that locks the same mutex.
        answer(index);
        return true;
    }

  private:
    struct State {
        std::mutex mutex;
        QList<Alert> alerts;
        std::function<void(int)> pendingAnswer;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace testsupport
