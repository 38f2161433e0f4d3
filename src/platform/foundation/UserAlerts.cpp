/*
 * Passes alerts and questions from code without screens to two process-wide callbacks, one for
 * plain alerts and one for questions with buttons. One mutex guards both slots, and a callback
 * runs in the thread that posts. While a slot is empty, its text goes to the log instead.
 */
#include "platform/foundation/UserAlerts.h"

#include "platform/foundation/Log.h"

#include <mutex>

namespace {

std::mutex& presenterMutex() {
    static std::mutex m;
    return m;
}

UserAlerts::Presenter& presenterSlot() {
    static UserAlerts::Presenter p;
    return p;
}

UserAlerts::Asker& askerSlot() {
    static UserAlerts::Asker a;
    return a;
}

} // namespace

void UserAlerts::setPresenter(Presenter presenter) {
    std::lock_guard lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

bool UserAlerts::hasPresenter() {
    std::lock_guard lock(presenterMutex());
    return bool(presenterSlot());
}

void UserAlerts::post(const QString& title, const QString& message) {
    Presenter presenter;
    {
        std::lock_guard lock(presenterMutex());
        // The copy is called after the lock is released. The mutex is not recursive, so a
        // presenter that posts another alert or replaces the presenter would deadlock if it ran
        // under the lock.
        presenter = presenterSlot();
    }
    if (!presenter) {
        fdWarn("alerts", QStringLiteral("NO ALERT PRESENTER: %1: %2").arg(title, message));
        return;
    }
    presenter(title, message);
}

void UserAlerts::postError(const Error& error) {
    post(ERROR_TITLE, error.localizedDescription());
}

void UserAlerts::setAsker(Asker asker) {
    std::lock_guard lock(presenterMutex());
    askerSlot() = std::move(asker);
}

bool UserAlerts::hasAsker() {
    std::lock_guard lock(presenterMutex());
    return bool(askerSlot());
}

void UserAlerts::ask(const QString& title, const QString& message, const QStringList& buttons,
                     std::function<void(int)> answer) {
    Asker asker;
    {
        std::lock_guard lock(presenterMutex());
        asker = askerSlot();
    }
    if (!asker) {
        fdWarn("alerts",
               QStringLiteral("NO ALERT PRESENTER: %1: %2 [%3]").arg(title, message, buttons.join(u'|')));
        return;
    }
    asker(title, message, buttons, std::move(answer));
}
