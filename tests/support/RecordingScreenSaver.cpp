/*
 * Plays the desktop's screen saver over D-Bus: offer() opens a named connection and exports this
 * object's slots on it, calls from the bus then arrive in Inhibit and UnInhibit, and withdraw()
 * finds the same connection by its name.
 */
#include "support/RecordingScreenSaver.h"

#include <QDBusConnection>

namespace testsupport {

namespace {
const QString kConnection = QStringLiteral("desktop");
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
} // namespace

bool RecordingScreenSaver::offer(const QString& address) {
    QDBusConnection desktop = QDBusConnection::connectToBus(address, kConnection);
    // The object goes up before the name, so a caller that sees the name finds the object there.
    return desktop.isConnected() && desktop.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           desktop.registerService(kService);
}

void RecordingScreenSaver::withdraw() {
    QDBusConnection desktop(kConnection);
    desktop.unregisterService(kService);
    desktop.unregisterObject(kPath);
}

uint RecordingScreenSaver::Inhibit(const QString& application, const QString& reason) {
    const uint cookie = next_++;
    active.insert(cookie);
    calls.append(QStringLiteral("Inhibit %1 (%2)").arg(application, reason));
    return cookie;
}

void RecordingScreenSaver::UnInhibit(uint cookie) {
    active.remove(cookie);
    calls.append(QStringLiteral("UnInhibit"));
}

} // namespace testsupport
