/*
 * Shows a frame in the photo share dialog and passes the outcome to the delegate after a delay.
 * postImage sends each outcome to its own method, which schedules the matching report. The
 * callbacks hold weak references, so the owner must keep the service until the outcome has been
 * reported; a service released earlier reports nothing.
 */
#include "sharing/share/SUFacebookShare.h"

#include "platform/foundation/Dispatch.h"
#include "sharing/share/SocialShareKits.h"

bool SUFacebookShare::start(SharingOperation, const ShareOptions& options) {
    const QImage image = frameItem(options);
    // Nothing is reported for a missing picture; the caller learns of it from the return value
    // alone.
    if (image.isNull())
        return false;
    postImage(image, options.value(QStringLiteral("shareMessage")).toString());
    return true;
}

QUrl SUFacebookShare::appCheckAddress() const {
    return QUrl(DesktopPhotoShareDialog::SHARER_PAGE);
}

void SUFacebookShare::postImage(const QImage& image, const QString&) {
    std::weak_ptr<SUFacebookShare> weak = std::static_pointer_cast<SUFacebookShare>(shared_from_this());
    PhotoShareDialog::shared()->show(image, [weak](PhotoShareDialog::Outcome outcome,
                                                   std::optional<Error> error) {
        const std::shared_ptr<SUFacebookShare> self = weak.lock();
        if (!self)
            return;
        switch (outcome) {
        case PhotoShareDialog::Outcome::Completed:
            self->sharerDidComplete();
            break;
        case PhotoShareDialog::Outcome::Failed:
            // The dialog's own error is preferred; the general one fills in when a failure arrives
            // without any.
            self->sharerDidFail(error.value_or(Error(
                ErrorDomain::Share, 400, SocialHandoff::openFailedDescription(QStringLiteral("Facebook")))));
            break;
        case PhotoShareDialog::Outcome::Cancelled:
            self->sharerDidCancel();
            break;
        }
    });
}

void SUFacebookShare::sharerDidComplete() {
    std::weak_ptr<SUFacebookShare> weak = std::static_pointer_cast<SUFacebookShare>(shared_from_this());
    // The reference is locked when the delay ends, so the wait itself does not prolong the
    // service's life.
    Dispatch::after(OUTCOME_DELAY, [weak] {
        if (const auto self = weak.lock())
            self->reportComplete();
    });
}

void SUFacebookShare::sharerDidFail(const Error& error) {
    std::weak_ptr<SUFacebookShare> weak = std::static_pointer_cast<SUFacebookShare>(shared_from_this());
    // The error is captured by copy, because the caller's reference may be gone when the delay
    // ends.
    Dispatch::after(OUTCOME_DELAY, [weak, error] {
        if (const auto self = weak.lock())
            self->reportError(error);
    });
}

void SUFacebookShare::sharerDidCancel() {
    std::weak_ptr<SUFacebookShare> weak = std::static_pointer_cast<SUFacebookShare>(shared_from_this());
    Dispatch::after(OUTCOME_DELAY, [weak] {
        if (const auto self = weak.lock())
            self->reportCancelled();
    });
}
