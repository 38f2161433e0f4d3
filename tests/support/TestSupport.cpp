#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QThread>

namespace testsupport {

QString homeDir() { return qEnvironmentVariable("FRAMEDESK_HOME"); }

QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(FRAMEDESK_SCREENSHOT_DIR));
    return QStringLiteral(FRAMEDESK_SCREENSHOT_DIR) + QLatin1Char('/') + name +
           (name.endsWith(QLatin1String(".png")) ? QString() : QStringLiteral(".png"));
}

QString fixturePath(const QString& name) { return QStringLiteral(FRAMEDESK_FIXTURE_DIR) + QLatin1Char('/') + name; }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QStringList sqlite3(const QString& path, const QString& query) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, query});
    process.waitForFinished(20000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

} // namespace testsupport
