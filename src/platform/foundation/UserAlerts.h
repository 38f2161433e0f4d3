#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>

// How code without screens (the model, frame files, engines) tells the user something: one alert
// with a title, a message and an "OK" button. The app connects a presenter at start (the alert
// controller); code here never sees a widget. Alerts keep the order in which they were posted.
// Without a presenter an alert is only logged, loudly. Any thread.
class UserAlerts {
  public:
    UserAlerts() = delete;

    // Runs on the main thread once the user has dismissed the alert.
    using Acknowledged = std::function<void()>;
    // `acknowledged` may be empty.
    using Presenter =
        std::function<void(const QString& title, const QString& message, Acknowledged acknowledged)>;
    // An empty presenter disconnects.
    static void setPresenter(Presenter presenter);
    static bool hasPresenter();

    // Without a presenter `acknowledged` runs at once, on the main thread.
    static void post(const QString& title, const QString& message, Acknowledged acknowledged = {});
    // "Error" with the error's own description.
    static void postError(const Error& error);
    static inline const QString ERROR_TITLE = QStringLiteral("Error");
};
