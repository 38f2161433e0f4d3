#pragma once

// A private D-Bus session bus for one test program: started by the suite, made this process's
// session bus, stopped at the end. Start it before anything in the program opens the session bus.

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace testsupport {

class PrivateSessionBus {
  public:
    // Its address, or "" when there is no dbus-daemon to run one.
    static QString start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return {};
        process() = new QProcess;
        QProcess* bus = process();
        bus->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
        if (!bus->waitForStarted(5000) || !waitUntil([bus] { return bus->canReadLine(); }, 5000))
            return {};
        const QString address = QString::fromUtf8(bus->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        return address;
    }
    static void stop() {
        if (QProcess* bus = process()) {
            bus->kill();
            bus->waitForFinished(5000);
            delete bus;
            process() = nullptr;
        }
    }

  private:
    static QProcess*& process() {
        static QProcess* bus = nullptr;
        return bus;
    }
};

} // namespace testsupport
