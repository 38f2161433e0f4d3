#include "platform/ui/AlertLog.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

AlertLog& AlertLog::shared() {
    static AlertLog log;
    return log;
}

int AlertLog::record(const QString& title, const QString& message, const QStringList& buttons,
                     bool actionSheet) {
    AlertRecord r;
    r.title = title;
    r.message = message;
    r.buttons = buttons;
    r.actionSheet = actionSheet;
    r.shownAt = Clock::shared()->currentDateTime();
    {
        std::lock_guard lock(mutex_);
        r.id = nextId_++;
        records_.append(r);
    }
    // An action sheet often has no title: its choices say what was asked.
    fdLog(actionSheet ? "action sheet" : "alert", !title.isEmpty()     ? title
                                                  : !message.isEmpty() ? message
                                                                       : buttons.join(QStringLiteral(" | ")));
    return r.id;
}

void AlertLog::setAnswer(int id, const QString& answer) {
    std::lock_guard lock(mutex_);
    for (auto& r : records_)
        if (r.id == id)
            r.answer = answer;
}

QList<AlertRecord> AlertLog::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

int AlertLog::count() const {
    std::lock_guard lock(mutex_);
    return int(records_.size());
}

AlertRecord AlertLog::last() const {
    std::lock_guard lock(mutex_);
    return records_.isEmpty() ? AlertRecord{} : records_.last();
}

QStringList AlertLog::titles() const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& r : records_)
        out.append(r.title);
    return out;
}

void AlertLog::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}
