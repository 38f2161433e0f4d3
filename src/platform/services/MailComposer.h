#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Hands a mail to the desktop's mail program: recipients, subject, body and attached files. The
// program takes it from there, so an accepted hand-off counts as sent; the user's later choice in
// the mail program (send, keep, discard) is not seen here.
class MailComposer {
  public:
    // The phone's composer results; a hand-off never answers Cancelled or Saved.
    enum class Result { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

    struct Message {
        QStringList recipients;
        QString subject;
        QString htmlBody;
        // Files handed over by path: the mail program names each attachment by its file name.
        QStringList attachments;
    };

    virtual ~MailComposer() = default;

    // A mail program can take a mail now.
    virtual bool canSendMail() = 0;
    // Hands the mail over; completion on the main thread. A refused hand-off is Failed (its
    // reason is logged); an error value comes only from a composer that has one to tell.
    virtual void compose(const Message& message,
                         std::function<void(Result, std::optional<Error>)> completion) = 0;

    // The composer in use (an XdgMailComposer unless one was set). Any thread.
    static std::shared_ptr<MailComposer> shared();
    static void setShared(std::shared_ptr<MailComposer> composer);

    // The body as plain text: tags dropped, entities decoded, a link as "text (address)".
    static QString plainTextFromHtml(const QString& html);
};

// `xdg-email` (xdg-utils) run with an argument list, never through a shell. Can send when
// xdg-email is on PATH and a program is registered for mailto: links.
class XdgMailComposer : public MailComposer {
  public:
    bool canSendMail() override;
    void compose(const Message& message,
                 std::function<void(Result, std::optional<Error>)> completion) override;
    // The arguments given to xdg-email for a message.
    static QStringList arguments(const Message& message);
};

// Records what it is handed and answers as told (main thread).
class RecordingMailComposer : public MailComposer {
  public:
    bool canSendMail() override;
    void compose(const Message& message,
                 std::function<void(Result, std::optional<Error>)> completion) override;

    void setCanSendMail(bool can);
    // Answer of the next compositions (Sent by default).
    void setResult(Result result, std::optional<Error> error = std::nullopt);
    QList<Message> composed() const;

  private:
    mutable std::mutex mutex_;
    bool canSend_ = true;
    Result result_ = Result::Sent;
    std::optional<Error> error_;
    QList<Message> composed_;
};
