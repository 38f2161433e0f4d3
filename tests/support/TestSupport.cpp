/*
 * Gives tests their paths, waits, child processes and a way to make folder permissions count for
 * root. waitUntil() polls a condition while it runs the event loop, and waitScale() stretches its
 * limit; the process helpers block on QProcess instead. FolderPermissionsBind changes the
 * capabilities of the calling thread, so create and destroy it on the same thread.
 */
#include "TestSupport.h"
#include "WaitScale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

QString homeDir() {
    return qEnvironmentVariable("FRAMEDESK_HOME");
}

QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(FRAMEDESK_SCREENSHOT_DIR));
    return QStringLiteral(FRAMEDESK_SCREENSHOT_DIR) + QLatin1Char('/') + name +
           (name.endsWith(QLatin1String(".png")) ? QString() : QStringLiteral(".png"));
}

QString fixturePath(const QString& name) {
    return QStringLiteral(FRAMEDESK_FIXTURE_DIR) + QLatin1Char('/') + name;
}

int waitScale() {
    // Read once and kept, so later changes to the variable have no effect. Unset or not a number
    // reads as 0, which becomes 1.
    static const int scale = std::max(1, qEnvironmentVariableIntValue("FRAMEDESK_TEST_WAIT_SCALE"));
    return scale;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    // Widened to 64 bits before multiplying; 5000 ms at scale 3 waits up to 15000 ms.
    QDeadlineTimer deadline(qint64(timeoutMs) * waitScale());
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Keeps the loop from spinning when no events are waiting.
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

QByteArray startAppAndReadFirstLine(QProcess& app, const QString& program, const QStringList& arguments,
                                    const QString& home, int timeoutMs) {
    QProcessEnvironment env = app.processEnvironment();
    // Inserting into an empty environment would start the child with just the three variables
    // below, without PATH and the rest.
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FRAMEDESK_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(program, arguments);
    if (!app.waitForStarted(10000))
        return {};
    // Setting up a project takes a while on a loaded machine.
    const QDeadlineTimer deadline(timeoutMs);
    // Waits in slices of at most 500 ms, so that a child that exits early ends the wait. A line it
    // printed before exiting can still be read below.
    while (!app.canReadLine() && app.state() == QProcess::Running && !deadline.hasExpired())
        app.waitForReadyRead(500);
    return app.canReadLine() ? app.readLine().trimmed() : QByteArray();
}

QStringList sqlite3(const QString& path, const QString& query) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, query});
    process.waitForFinished(20000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // Splitting an empty string would give one empty entry, not an empty list.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

namespace {

// The calling thread's capabilities (Linux keeps them per thread; new threads inherit them).
bool capabilities(__user_cap_data_struct (&data)[2]) {
    // Version 3 passes the capability bits in two 32-bit structs, and pid 0 means the calling
    // thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Root's way past the permission bits of files and folders.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

FolderPermissionsBind::FolderPermissionsBind() {
    if (::geteuid() != 0)
        return;
    __user_cap_data_struct data[2]{};
    active_ = capabilities(data);
    // Without the overrides the permissions bind already; dropped_ stays false, so the destructor
    // restores nothing.
    if (!active_ || (data[0].effective & kOverrides) == 0)
        return;
    data[0].effective &= ~kOverrides;
    active_ = setCapabilities(data);
    dropped_ = active_;
    // The pool's threads were started with the overrides; new ones start from this thread.
    QThreadPool::globalInstance()->waitForDone();
}

FolderPermissionsBind::~FolderPermissionsBind() {
    if (!dropped_)
        return;
    QThreadPool::globalInstance()->waitForDone();
    __user_cap_data_struct data[2]{};
    if (capabilities(data)) {
        // Only the effective bits were cleared. The permitted ones remain, which is what lets them
        // be raised again.
        data[0].effective |= data[0].permitted & kOverrides;
        setCapabilities(data);
    }
}

} // namespace testsupport
