/*
 * Saves a frame or a movie to the photo library and then hands the saved item to SocialHandoff
 * together with the upload page. A frame goes to the hand-over as soon as it is saved. A movie
 * first waits through a delay and an alert, and its options and saved URL are kept in members
 * between those steps. The steps that run later hold weak references and test cancelled_, which is
 * never reset, so an object serves one share.
 */
#include "sharing/share/SUInstagramShare.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserAlerts.h"

QString SUInstagramShare::videoAlertBody() {
    return QStringLiteral(
               "Hashtag %1 to get featured!\n\nVideo has been saved to Pictures and will now open in "
               "Instagram!")
        .arg(HASHTAG);
}

// The result is true for both kinds, so a failed save or hand-over reaches the caller through the
// delegate and not through the return value.
bool SUInstagramShare::start(SharingOperation operation, const ShareOptions& options) {
    if (SharingOperations::sharesFrame(operation))
        shareImage(frameItem(options), options.value(QStringLiteral("shareMessage")).toString());
    else
        shareVideo(options);
    return true;
}

void SUInstagramShare::shareImage(const QImage& image, const QString& withMessage) {
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    shareSingleImageToCameraRoll(image, QString(),
                                 [weak, withMessage](const QUrl& url, std::optional<Error> error) {
                                     // Without an album the completion can run on the library's
                                     // worker. The move to the main thread is needed because
                                     // cancelled_ is a plain bool and the reports belong there.
                                     Dispatch::main([weak, withMessage, url, error] {
                                         const std::shared_ptr<SUInstagramShare> self = weak.lock();
                                         // Cancelling during the save does not undo it; the
                                         // picture may already be in the library, and only the
                                         // hand-over is dropped.
                                         if (!self || self->cancelled_)
                                             return;
                                         if (error) {
                                             self->reportError(*error);
                                             return;
                                         }
                                         self->handOver(url, true, withMessage);
                                     });
                                 });
}

void SUInstagramShare::handOver(const QUrl& assetURL, bool isPicture, const QString& caption) {
    // The hand-over needs a file path, so the library's URL is resolved back to its item. An
    // invalid URL or an item no longer found ends the share with an error.
    const std::optional<PhotoLibrary::Asset> saved = fetchAssetWithURL(assetURL);
    if (!saved) {
        reportError(Error(ErrorDomain::Share, SocialHandoff::OPEN_ERROR_CODE,
                          QStringLiteral("The item saved to Photos could not be found.")));
        return;
    }
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    SocialHandoff::post({QStringLiteral("Instagram"), saved->path, isPicture, QUrl(UPLOAD_PAGE), caption},
                        [weak](SocialHandoff::Outcome outcome, std::optional<Error> error) {
                            const std::shared_ptr<SUInstagramShare> self = weak.lock();
                            // After a cancel even a successful post is ignored, so the delegate
                            // does not hear a completion following the cancellation.
                            if (!self || self->cancelled_)
                                return;
                            switch (outcome) {
                            case SocialHandoff::Outcome::Posted:
                                self->reportComplete();
                                break;
                            case SocialHandoff::Outcome::Cancelled:
                                self->reportCancelled();
                                break;
                            case SocialHandoff::Outcome::Failed:
                                self->reportError(error.value_or(Error(
                                    ErrorDomain::Share, SocialHandoff::OPEN_ERROR_CODE,
                                    SocialHandoff::openFailedDescription(QStringLiteral("Instagram")))));
                                break;
                            }
                        });
}

void SUInstagramShare::shareVideo(const ShareOptions& options) {
    videoOptions_ = options;
    // Set before the start is reported, so that a cancel made from within that report is already
    // passed on to the delegate by cancelRequest.
    sharingVideo_ = true;
    reportStarted();
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    shareVideoToCameraRoll(options.value(QStringLiteral("shareItem")).toString(),
                           options.value(QStringLiteral("albumName")).toString(),
                           [weak](const QUrl& url, std::optional<Error> error) {
                               // The completion may come at once on the calling thread, from the
                               // library's worker or on the main thread, depending on the error
                               // and the album. This step gives videoSaved the main thread in each
                               // case.
                               Dispatch::main([weak, url, error] {
                                   if (const std::shared_ptr<SUInstagramShare> self = weak.lock())
                                       self->videoSaved(url, error);
                               });
                           });
}

void SUInstagramShare::videoSaved(const QUrl& assetURL, std::optional<Error> error) {
    if (cancelled_)
        return;
    if (error) {
        reportError(*error);
        return;
    }
    savedVideo_ = assetURL;
    videoOptions_.insert(INSTAGRAM_URL_KEY, UPLOAD_PAGE);
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    // The weak reference lets the service go during the wait, in which case no alert appears.
    Dispatch::after(VIDEO_ALERT_DELAY, [weak] {
        if (const std::shared_ptr<SUInstagramShare> self = weak.lock())
            self->showVideoAlert();
    });
}

void SUInstagramShare::showVideoAlert() {
    // Tested again because a cancel may have arrived during the four seconds since the movie was
    // saved.
    if (cancelled_)
        return;
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    UserAlerts::post(VIDEO_ALERT_TITLE, videoAlertBody(), [weak] {
        if (const std::shared_ptr<SUInstagramShare> self = weak.lock())
            self->alertViewDidDismiss();
    });
}

void SUInstagramShare::alertViewDidDismiss() {
    // cancelRequest does not withdraw an alert already posted, so its dismissal can still arrive
    // after a cancel.
    if (cancelled_)
        return;
    handOver(savedVideo_, false, videoOptions_.value(QStringLiteral("shareMessage")).toString());
}

// The flag is set before the delegate is told, so any step that runs in response already finds the
// share cancelled.
void SUInstagramShare::cancelRequest() {
    cancelled_ = true;
    if (sharingVideo_)
        SUShareServiceBase::cancelRequest();
}
