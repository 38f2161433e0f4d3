/*
 * Enforces one live claim per singleton name through a process-wide set of names, and reports a
 * second claim through a replaceable handler. The handler and the set have separate mutexes, and
 * neither is held while the handler runs.
 */
#include "platform/foundation/Singleton.h"

#include <QSet>

#include <mutex>

namespace {

std::mutex handlerMutex;
Singleton::AssertionHandler currentHandler;

// Never destroyed: singletons outlive static destruction order, and their guards may run
// after this file's statics would be gone.
std::mutex& claimsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
QSet<QString>& claims() {
    static auto* names = new QSet<QString>;
    return *names;
}

} // namespace

Singleton::AssertionHandler Singleton::setAssertionHandler(AssertionHandler handler) {
    std::lock_guard lock(handlerMutex);
    return std::exchange(currentHandler, std::move(handler));
}

void Singleton::assertionFailed(const QString& message) {
    // Called through a copy made under the lock, so the handler may itself call
    // setAssertionHandler without deadlocking.
    AssertionHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = currentHandler;
    }
    if (handler) {
        handler(message);
        return;
    }
    // Passed as an argument to "%s" so that percent signs in the message are not read as format
    // directives.
    qFatal("%s", qPrintable(message));
}

QString Singleton::secondInstanceMessage(const QString& name) {
    return QStringLiteral("Attempted to allocate a second instance of a singleton: ") + name +
           QLatin1Char('.');
}

SingletonGuard::SingletonGuard(QString name) : name_(std::move(name)) {
    {
        std::lock_guard lock(claimsMutex());
        if (!claims().contains(name_)) {
            claims().insert(name_);
            claimed_ = true;
        }
    }
    if (!claimed_)
        Singleton::assertionFailed(Singleton::secondInstanceMessage(name_));
}

SingletonGuard::~SingletonGuard() {
    // A guard whose claim failed must leave the name alone, as it still belongs to the first
    // guard.
    if (!claimed_)
        return;
    std::lock_guard lock(claimsMutex());
    claims().remove(name_);
}
