/*
 * Posts a frame with a text through the compose sheet for X. start() refuses a missing picture,
 * shareImage() re-encodes the frame and presents the sheet, and the sheet's result becomes exactly
 * one report: complete, cancelled or failed.
 */
#include "sharing/share/SUTwitterShare.h"

#include "core/data/Project.h"
#include "platform/foundation/Dispatch.h"
#include "sharing/share/SocialShareKits.h"

QByteArray SUTwitterShare::attachmentData(const QImage& image) {
    // The target size is worked out from the image's own size, so the attachment need not have the
    // frame's dimensions.
    return Project::generatePreviewImageDataWithImage(
        image, Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(image.size()),
        ATTACHMENT_QUALITY);
}

bool SUTwitterShare::start(SharingOperation, const ShareOptions& options) {
    const QImage image = frameItem(options);
    // Nothing is reported here; the false result is the caller's sign that no sheet was opened.
    if (image.isNull())
        return false;
    shareImage(image, options.value(QStringLiteral("shareMessage")).toString());
    return true;
}

QUrl SUTwitterShare::appCheckAddress() const {
    return QUrl(DesktopComposeSheet::POST_PAGE);
}

void SUTwitterShare::shareImage(const QImage& image, const QString& withMessage) {
    // Held weakly, so an open sheet does not keep the service alive; an answer that comes after
    // the service is gone is dropped.
    std::weak_ptr<SUTwitterShare> weak = std::static_pointer_cast<SUTwitterShare>(shared_from_this());
    ComposeSheet::shared()->present(
        withMessage, attachmentData(image), [weak](ComposeSheet::Result result, std::optional<Error> error) {
            // The sheet's answer is handled on a later turn of the main thread, never inside the
            // dispatch that started it.
            Dispatch::main([weak, result, error] {
                const std::shared_ptr<SUTwitterShare> self = weak.lock();
                if (!self)
                    return;
                switch (result) {
                case ComposeSheet::Result::Done:
                    self->reportComplete();
                    break;
                case ComposeSheet::Result::Cancelled:
                    self->reportCancelled();
                    break;
                case ComposeSheet::Result::Failed:
                    // An error from the sheet itself is passed on as it is; the general "could not
                    // open" error stands in when the sheet failed without giving one.
                    self->reportError(error.value_or(Error(
                        ErrorDomain::Share, 400, SocialHandoff::openFailedDescription(QStringLiteral("X")))));
                    break;
                }
            });
        });
}
