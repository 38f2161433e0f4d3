/*
 * Turns a message into an xdg-email command line, runs it and reports how it ended.
 * XdgMailComposer builds the arguments on the calling thread, then starts the process from the
 * main queue, where its signals also arrive; completion is posted through that queue as well, so
 * it never runs inside compose. RecordingMailComposer launches nothing: it stores the message and
 * answers with a preset result. The composer in use sits in one slot behind a mutex and is made on
 * first request.
 */
#include "platform/services/MailComposer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/services/AppLauncher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocumentFragment>

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MailComposer>& sharedSlot() {
    static std::shared_ptr<MailComposer> composer;
    return composer;
}

// A refused hand-off is a plain failure; why is logged.
void logRefusal(const QString& why) {
    fdWarn("services", QStringLiteral("The mail was not handed to the mail program: %1").arg(why));
}

} // namespace

// The caller shares ownership, so a composer taken here stays alive even if setShared replaces it
// meanwhile.
std::shared_ptr<MailComposer> MailComposer::shared() {
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot())
        sharedSlot() = std::make_shared<XdgMailComposer>();
    return sharedSlot();
}

void MailComposer::setShared(std::shared_ptr<MailComposer> composer) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(composer);
}

QString MailComposer::plainTextFromHtml(const QString& html) {
    // A link keeps its address beside its text, since the plain body cannot carry it otherwise.
    static const QRegularExpression link(
        QStringLiteral(R"re(<a\s[^>]*href\s*=\s*(?:'([^']*)'|"([^"]*)")[^>]*>(.*?)</a\s*>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString withAddresses;
    // End of the last link copied; the text between links is taken over unchanged from here.
    qsizetype from = 0;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        withAddresses += html.mid(from, match.capturedStart() - from);
        // The address is in group 1 when it was in single quotes and in group 2 when in double
        // quotes.
        const QString address = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        const QString text = match.captured(3);
        // Both values go into one arg call, so a %2 inside the link text is not taken for a
        // placeholder. The address is escaped because the result is parsed as HTML again below.
        withAddresses += QStringLiteral("%1 (%2)").arg(text, address.toHtmlEscaped());
        from = match.capturedEnd();
    }
    withAddresses += html.mid(from);
    return QTextDocumentFragment::fromHtml(withAddresses).toPlainText();
}

bool XdgMailComposer::canSendMail() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty())
        return false;
    return !XdgAppLauncher::defaultHandlerFor(QStringLiteral("x-scheme-handler/mailto")).isEmpty();
}

QStringList XdgMailComposer::arguments(const Message& message) {
    QStringList args{QStringLiteral("--utf8")};
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.htmlBody.isEmpty())
        args << QStringLiteral("--body") << plainTextFromHtml(message.htmlBody);
    for (const QString& path : message.attachments)
        args << QStringLiteral("--attach") << path;
    // Recipients last; one that looks like an option is no address.
    for (const QString& recipient : message.recipients) {
        // An empty recipient is left out as well. With no usable recipient the command carries
        // only the options.
        if (!recipient.isEmpty() && !recipient.startsWith(QLatin1Char('-')))
            args << recipient;
    }
    return args;
}

void XdgMailComposer::compose(const Message& message,
                              std::function<void(Result, std::optional<Error>)> completion) {
    // Every outcome goes through here, including a missing program, so callers see the same order
    // of events in each case.
    const auto finish = [completion](Result result, std::optional<Error> error) {
        Dispatch::main([completion, result, error] {
            if (completion)
                completion(result, error);
        });
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        logRefusal(QStringLiteral("xdg-email is missing"));
        finish(Result::Failed, std::nullopt);
        return;
    }
    const QStringList args = arguments(message);
    Dispatch::main([program, args, finish] {
        // The application owns the process until one of the two handlers below schedules its
        // deletion. Both are connected before start(), since a start can fail at once.
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments(args);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process,
                         [process, finish](int exitCode, QProcess::ExitStatus status) {
                             // Both tests are needed, as the exit code says nothing useful after a
                             // crash.
                             if (status == QProcess::NormalExit && exitCode == 0) {
                                 finish(Result::Sent, std::nullopt);
                             } else {
                                 logRefusal(QStringLiteral("xdg-email ended with %1").arg(exitCode));
                                 finish(Result::Failed, std::nullopt);
                             }
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, finish](QProcess::ProcessError e) {
                             // Only a failed start is answered here, because no finished signal
                             // follows it. After a crash finished does arrive, and answering twice
                             // would call completion twice.
                             if (e != QProcess::FailedToStart)
                                 return;
                             logRefusal(process->errorString());
                             finish(Result::Failed, std::nullopt);
                             process->deleteLater();
                         });
        process->start();
    });
}

bool RecordingMailComposer::canSendMail() {
    std::lock_guard lock(mutex_);
    return canSend_;
}

void RecordingMailComposer::compose(const Message& message,
                                    std::function<void(Result, std::optional<Error>)> completion) {
    Result result;
    std::optional<Error> error;
    {
        // The answer is copied under the lock and the lock released before dispatching, so
        // completion can call this object's methods without blocking on it. The message is
        // recorded whatever canSend_ or the result says.
        std::lock_guard lock(mutex_);
        composed_.append(message);
        result = result_;
        error = error_;
    }
    Dispatch::main([completion, result, error] {
        if (completion)
            completion(result, error);
    });
}

void RecordingMailComposer::setCanSendMail(bool can) {
    std::lock_guard lock(mutex_);
    canSend_ = can;
}

// Stays in force for every later compose until set again; leaving out the error clears an earlier
// one.
void RecordingMailComposer::setResult(Result result, std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    result_ = result;
    error_ = std::move(error);
}

// Answers a copy, so the caller's list does not change with later compositions.
QList<MailComposer::Message> RecordingMailComposer::composed() const {
    std::lock_guard lock(mutex_);
    return composed_;
}
