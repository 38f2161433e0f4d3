#pragma once

#include "platform/services/MailComposer.h"
#include "sharing/share/SUShareServiceBase.h"

// A frame or a movie attached to a mail handed to the desktop's mail program. The attachment is
// a file under tmp/handoff/<uuid>/ named as the mail should show it. Main thread.
class SUEmailShare : public SUShareServiceBase {
  public:
    static inline const QString EVT_EMAIL_CANCELLED = QStringLiteral("evtEmailCancelled");
    static constexpr int MAX_MOVIE_MB = 20;
    static inline const QString NOT_ENABLED_DESCRIPTION = QStringLiteral(
        "Email is not properly enabled on your device. Please check your email settings and try again.");
    static inline const QString NO_MIME_TYPE_DESCRIPTION =
        QStringLiteral("A proper MIME type must be specified for the file attachment");
    static inline const QString SEND_FAILED_DESCRIPTION =
        QStringLiteral("An error occurred. Unable to send email.");
    static QString fileSizeLimitDescription() {
        return QStringLiteral("File size must be below %1 MB").arg(MAX_MOVIE_MB);
    }

    // A frame (emailImage) or a movie (emailVideo).
    bool start(SharingOperation operation, const ShareOptions& options) override;
    QString cancelledBeforeBeginningNotice() const override { return EVT_EMAIL_CANCELLED; }
    // Options: "subject", "body" (HTML), "fileNameWithNotExtension". True when the mail was handed on.
    bool emailImage(const QImage& image, const ShareOptions& options);
    // Options: "mimeType" (required), "fileName", "subject", "body". True when handed on.
    bool emailVideo(const QString& moviePath, const ShareOptions& options);
    // The mail program's answer.
    void mailComposeControllerDidFinish(MailComposer::Result result, std::optional<Error> error);

  private:
    void compose(const QString& attachment, const ShareOptions& options);
    bool composing_ = false;
};
