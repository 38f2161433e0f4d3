#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>

// How code without screens (the model, frame files, engines) tells the user something: one alert
// with a title, a message and an "OK" button. The app connects a presenter at start (the alert
// controller); code here never sees a widget. Alerts keep the order in which they were posted.
// Without a presenter an alert is only logged, loudly. Any thread.
class UserAlerts {
  public:
    UserAlerts() = delete;

    using Presenter = std::function<void(const QString& title, const QString& message)>;
    // An empty presenter disconnects.
    static void setPresenter(Presenter presenter);
    static bool hasPresenter();

    static void post(const QString& title, const QString& message);
    // "Error" with the error's own description.
    static void postError(const Error& error);

    // An alert with choices: `answer` hears the index of the button the user taps, on the main
    // thread. Its presenter is connected beside the plain one; without it the question is only
    // logged, loudly, and never answered.
    using Asker = std::function<void(const QString& title, const QString& message, const QStringList& buttons,
                                     std::function<void(int)> answer)>;
    static void setAsker(Asker asker);
    static bool hasAsker();
    static void ask(const QString& title, const QString& message, const QStringList& buttons,
                    std::function<void(int)> answer);
    static inline const QString ERROR_TITLE = QStringLiteral("Error");
};
