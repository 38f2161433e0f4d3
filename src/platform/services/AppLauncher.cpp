/*
 * Hands addresses to desktop programs by running xdg-mime, gio and xdg-open as child processes,
 * and keeps one process-wide launcher behind a mutex. An address must first pass openableAddress;
 * openURL then picks gio or xdg-open by its scheme, while XdgAppLauncher::openWebPage uses
 * xdg-open alone and learns the outcome from the process's signals. Asking for a handler and
 * opening through gio block the calling thread until the child ends or a timeout passes. The
 * recording launcher starts nothing and keeps its lists under its own mutex.
 */
#include "platform/services/AppLauncher.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// A function-local static is built on first use, and C++ makes that thread-safe, so shared() works
// even while other globals are still being constructed.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AppLauncher>& sharedSlot() {
    static std::shared_ptr<AppLauncher> launcher;
    return launcher;
}

// A well-formed address with a scheme; anything else is opened by nothing.
bool openableAddress(const QUrl& url) {
    return url.isValid() && AppLauncher::isPlainScheme(url.scheme());
}

} // namespace

std::shared_ptr<AppLauncher> AppLauncher::shared() {
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot())
        sharedSlot() = std::make_shared<XdgAppLauncher>();
    return sharedSlot();
}

// A null pointer empties the slot, and the next shared() builds a new XdgAppLauncher. Callers that
// already hold the old pointer keep using the old object.
void AppLauncher::setShared(std::shared_ptr<AppLauncher> launcher) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(launcher);
}

// openURL runs to its end on the calling thread and may block it; only the answer is posted.
void AppLauncher::openWebPage(const QUrl& url, std::function<void(bool)> opened) {
    const bool taken = openURL(url);
    Dispatch::main([opened = std::move(opened), taken] { opened(taken); });
}

// The first letter is required, so an empty scheme fails and a relative address such as "a/b" is
// refused, while "fbauth2" passes.
bool AppLauncher::isPlainScheme(const QString& scheme) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return plain.match(scheme).hasMatch();
}

QString XdgAppLauncher::defaultHandlerFor(const QString& mimeType) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return {};
    QProcess query;
    query.start(program, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // Also false when the program could not be started. After a timeout, the short wait following
    // the kill lets the child end before query is destroyed.
    if (!query.waitForFinished(15000)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

bool XdgAppLauncher::openWithGio(const QString& program, const QUrl& url) {
    QProcess open;
    // Only the standard output is dropped; the error output is kept for the warning below.
    open.setStandardOutputFile(QProcess::nullDevice());
    open.start(program, {QStringLiteral("open"), url.toString(QUrl::FullyEncoded)});
    // gio returns once the handler is started; its answer says whether one took the address.
    if (!open.waitForFinished(15000)) {
        open.kill();
        open.waitForFinished(1000);
        fdWarn("services", QStringLiteral("gio open did not finish for %1").arg(url.scheme()));
        return false;
    }
    if (open.exitStatus() != QProcess::NormalExit || open.exitCode() != 0) {
        fdWarn("services", QStringLiteral("No handler took the %1 address: %2")
                               .arg(url.scheme(), QString::fromUtf8(open.readAllStandardError()).trimmed()));
        return false;
    }
    return true;
}

bool XdgAppLauncher::canOpenURL(const QUrl& url) {
    if (!openableAddress(url))
        return false;
    return !defaultHandlerFor(QStringLiteral("x-scheme-handler/") + url.scheme().toLower()).isEmpty();
}

bool XdgAppLauncher::openURL(const QUrl& url) {
    if (!openableAddress(url)) {
        fdWarn("services", QStringLiteral("Not an address to open: %1").arg(url.toString()));
        return false;
    }
    // xdg-open outside a desktop session (no display) hands an app's own address to no handler at
    // all, and never one whose scheme holds a digit ("fbauth2"); gio asks the registered handler.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("file")) {
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        // A refusal by gio is final: xdg-open gets such an address only when gio is not installed.
        if (!gio.isEmpty())
            return openWithGio(gio, url);
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        fdWarn("services", QStringLiteral("xdg-open is missing; %1 not opened").arg(url.toString()));
        return false;
    }
    // Detached: the opened program outlives the app; xdg-open's own answer is not waited for.
    if (!QProcess::startDetached(program, {url.toString(QUrl::FullyEncoded)})) {
        fdWarn("services", QStringLiteral("xdg-open did not start for %1").arg(url.toString()));
        return false;
    }
    // True here says only that xdg-open was started, whereas true from openWithGio means that gio
    // exited with 0.
    return true;
}

void XdgAppLauncher::openWebPage(const QUrl& url, std::function<void(bool)> opened) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!openableAddress(url) || program.isEmpty()) {
        fdWarn("services", QStringLiteral("No xdg-open for %1").arg(url.toString()));
        Dispatch::main([opened = std::move(opened)] { opened(false); });
        return;
    }
    // Answered once, by xdg-open's end: a launcher still running may yet fail.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(opened));
    // Both signal handlers share the one callback through pending. It is emptied before it is
    // called, so a second answer finds nothing to run.
    const auto answer = [pending](bool taken) {
        if (*pending)
            std::exchange(*pending, nullptr)(taken);
    };
    // Without a parent: at quit it is left running rather than stopped with its browser.
    auto* process = new QProcess();
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(
        process, &QProcess::finished, process, [process, answer, url](int code, QProcess::ExitStatus status) {
            const bool taken = status == QProcess::NormalExit && code == 0;
            if (!taken)
                fdWarn("services", QStringLiteral("No browser opened %1: %2")
                                       .arg(url.toString(),
                                            QString::fromUtf8(process->readAllStandardError()).trimmed()));
            answer(taken);
            // The process has no parent to free it and is still emitting its signal, so its
            // deletion is left to the event loop.
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
            // A crash is reported here and through finished as well, which answers and cleans up.
            // A failed start never reaches finished, so it has to be dealt with here.
            if (error != QProcess::FailedToStart)
                return;
            fdWarn("services", QStringLiteral("xdg-open did not start: %1").arg(process->errorString()));
            answer(false);
            process->deleteLater();
        });
    // Started only after both connections are made, since a failed start can be reported from
    // within start().
    process->start(program, {url.toString(QUrl::FullyEncoded)});
}

bool RecordingAppLauncher::canOpenURL(const QUrl& url) {
    std::lock_guard lock(mutex_);
    asked_.append(url);
    return installed_.contains(url.scheme(), Qt::CaseInsensitive);
}

// Succeeds whether or not the scheme is listed as installed. The inherited openWebPage ends here
// too, so web pages are recorded in opened_ and answered with true.
bool RecordingAppLauncher::openURL(const QUrl& url) {
    std::lock_guard lock(mutex_);
    opened_.append(url);
    return true;
}

QList<QUrl> RecordingAppLauncher::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

QList<QUrl> RecordingAppLauncher::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void RecordingAppLauncher::setInstalledSchemes(QStringList schemes) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(schemes);
}
