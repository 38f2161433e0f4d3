/*
 * Checks the item, places it as a file in a new hand-off folder and gives the mail composer a
 * message with that attachment. Frames and movies take separate paths that meet in compose, which
 * marks the service as composing and waits for the composer's answer. That answer becomes a
 * completion, an error or the cancelled notice. When a start returns false, its error has already
 * been reported to the delegate.
 */
#include "sharing/share/SUEmailShare.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/services/HandoffFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Error cocoa(int code, const QString& description) {
    return Error(ErrorDomain::Cocoa, code, description);
}

Error writeError(const QString& name, const QString& why) {
    return Error(ErrorDomain::Cocoa, 512,
                 QStringLiteral("The attachment “%1” could not be written: %2").arg(name, why));
}

// The attachment's file name: the cleaned name, or the fallback when nothing usable is left.
QString attachmentName(const QString& wanted, const QString& fallback) {
    return HandoffFolder::usableFileName(GlobalFunctions::sanitizeFileNameString(wanted), fallback);
}

} // namespace

bool SUEmailShare::start(SharingOperation operation, const ShareOptions& options) {
    if (SharingOperations::sharesFrame(operation))
        return emailImage(frameItem(options), options);
    return emailVideo(movieItem(options), options);
}

bool SUEmailShare::emailImage(const QImage& image, const ShareOptions& options) {
    if (!MailComposer::shared()->canSendMail()) {
        reportError(cocoa(1, NOT_ENABLED_DESCRIPTION));
        return false;
    }
    const QString base = options.value(QStringLiteral("fileNameWithNotExtension")).toString();
    // The presence of the key decides, not its content. A base of "Holiday" gives "Holiday.jpg"
    // before cleaning, while an empty base gives ".jpg" and leaves the choice of the fallback to
    // attachmentName.
    const QString name = options.contains(QStringLiteral("fileNameWithNotExtension"))
                             ? attachmentName(base + QStringLiteral(".jpg"), QStringLiteral("Image.jpg"))
                             : QStringLiteral("Image.jpg");
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(image, 1.0);
    if (!jpeg.ok()) {
        reportError(jpeg.error());
        return false;
    }
    const QString folder = HandoffFolder::makeFolder();
    QSaveFile file(QDir(folder).filePath(name));
    // The folder is tested first because an empty one would make the path relative, and the file
    // would be opened in the working directory. QSaveFile puts the file under its final name only
    // at commit, so a failed or short write leaves no partial attachment.
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(*jpeg) != jpeg->size() ||
        !file.commit()) {
        reportError(
            writeError(name, folder.isEmpty() ? QStringLiteral("no hand-off folder") : file.errorString()));
        return false;
    }
    compose(file.fileName(), options);
    return true;
}

bool SUEmailShare::emailVideo(const QString& moviePath, const ShareOptions& options) {
    // A later failing check replaces the error of an earlier one.
    std::optional<Error> error;
    if (!MailComposer::shared()->canSendMail())
        error = cocoa(1, NOT_ENABLED_DESCRIPTION);
    if (options.isEmpty() || options.value(QStringLiteral("mimeType")).toString().isEmpty())
        error = cocoa(2, NO_MIME_TYPE_DESCRIPTION);
    struct stat info {};
    // The same call supplies the size that the limit below is checked against.
    const bool readable = ::stat(QFile::encodeName(moviePath).constData(), &info) == 0;
    if (!readable) {
        // errno is copied at once, because the calls that build the message may change it.
        const int code = errno;
        error = Error(ErrorDomain::Posix, code,
                      QStringLiteral("The file “%1” couldn’t be opened: %2")
                          .arg(QFileInfo(moviePath).fileName(), QString::fromLocal8Bit(std::strerror(code))));
    }
    if (error) {
        reportError(*error);
        return false;
    }
    // The limit counts binary megabytes and is itself excluded: 20971520 bytes give exactly 20.0
    // and are refused, one byte fewer passes.
    const double megabytes = double(info.st_size) / 1024.0 / 1024.0;
    if (megabytes >= MAX_MOVIE_MB) {
        reportError(cocoa(3, fileSizeLimitDescription()));
        return false;
    }
    const QString name =
        options.contains(QStringLiteral("fileName"))
            ? attachmentName(options.value(QStringLiteral("fileName")).toString(), QStringLiteral("Video"))
            : QStringLiteral("Video");
    const QString folder = HandoffFolder::makeFolder();
    // With an empty folder this path would be relative, but the folder is tested before the link
    // or copy is tried. A hard link shares the movie's data: the attachment survives removal of
    // the original name, yet a write into the original in place would show in it.
    const QString attachment = QDir(folder).filePath(name);
    // A link costs no space; a copy where the hand-off folder is on another volume.
    const bool placed = !folder.isEmpty() && (::link(QFile::encodeName(moviePath).constData(),
                                                     QFile::encodeName(attachment).constData()) == 0 ||
                                              QFile::copy(moviePath, attachment));
    if (!placed) {
        reportError(writeError(name, folder.isEmpty() ? QStringLiteral("no hand-off folder")
                                                      : QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    compose(attachment, options);
    return true;
}

void SUEmailShare::compose(const QString& attachment, const ShareOptions& options) {
    MailComposer::Message message;
    message.subject = options.value(QStringLiteral("subject")).toString();
    message.htmlBody = options.value(QStringLiteral("body")).toString();
    message.attachments = {attachment};
    // Set before the composer is called, so that an answer given during the call is not dropped by
    // the test in mailComposeControllerDidFinish.
    composing_ = true;
    // The callback holds a strong reference, which keeps the service alive until the composer has
    // answered, even if its owner lets go earlier.
    auto self = std::static_pointer_cast<SUEmailShare>(shared_from_this());
    MailComposer::shared()->compose(message, [self](MailComposer::Result result, std::optional<Error> error) {
        self->mailComposeControllerDidFinish(result, std::move(error));
    });
}

// Only the first answer after compose counts: the flag is cleared before anything is reported, so
// a repeated answer does nothing. An error takes precedence over the result that comes with it.
void SUEmailShare::mailComposeControllerDidFinish(MailComposer::Result result, std::optional<Error> error) {
    if (!composing_)
        return;
    composing_ = false;
    if (error) {
        reportError(*error);
        return;
    }
    switch (result) {
    // A mail kept as a draft counts as a finished share, just like one that was sent.
    case MailComposer::Result::Saved:
    case MailComposer::Result::Sent:
        reportComplete();
        break;
    case MailComposer::Result::Cancelled:
        // A cancelled mail is announced as a notice and not through reportCancelled. The cast
        // makes the object the base pointer, the type by which a holder of any share service knows
        // it.
        NotificationCenter::defaultCenter().post(EVT_EMAIL_CANCELLED, static_cast<SUShareServiceBase*>(this));
        break;
    case MailComposer::Result::Failed:
        reportError(cocoa(4, SEND_FAILED_DESCRIPTION));
        break;
    }
}
