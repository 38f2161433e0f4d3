/*
 * Shares a movie in two steps: it is saved to Photos first, and the identifier of the saved asset,
 * not the file, is then sent to the TikTok kit. Control passes from postVideoWithPath() to
 * videoSaved() and on to shareResponse(), each reached through a callback that does nothing once
 * the service is gone. Two flags steer cancelling: cancelled_ silences late callbacks, and
 * handedOff_ marks the point after which the base has nothing to cancel.
 */
#include "sharing/share/SUTikTokShare.h"

#include "core/analytics/BuildSettings.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

bool SUTikTokShare::start(SharingOperation, const ShareOptions& options) {
    postVideoWithPath(movieItem(options), options);
    return true;
}

void SUTikTokShare::postVideoWithPath(const QString& moviePath, const ShareOptions& options) {
    reportStarted();
    const QVariant album = options.value(QStringLiteral("albumName"));
    // Checked by type because toString() would also convert other values: a number 7 would become
    // an album called "7".
    const QString albumName = album.typeId() == QMetaType::QString ? album.toString() : QString();
    std::weak_ptr<SUTikTokShare> weak = std::static_pointer_cast<SUTikTokShare>(shared_from_this());
    shareVideoToCameraRoll(moviePath, albumName, [weak](const QUrl& url, std::optional<Error> error) {
        // The save may answer on another thread, so the flags are touched after a hop to the main
        // thread.
        Dispatch::main([weak, url, error] {
            if (const std::shared_ptr<SUTikTokShare> self = weak.lock())
                self->videoSaved(url, error);
        });
    });
}

void SUTikTokShare::videoSaved(const QUrl& assetURL, std::optional<Error> error) {
    if (cancelled_)
        return;
    if (error) {
        reportError(*error);
        return;
    }
    const std::optional<PhotoLibrary::Asset> asset = fetchAssetWithURL(assetURL);
    if (!asset) {
        // The saved movie is not in Photos after all: say so rather than end without a word.
        fdWarn("sharing", QStringLiteral("The movie saved for TikTok was not found in Photos"));
        reportError(Error(ErrorDomain::TikTok, UNKNOWN_ERROR_CODE, UNKNOWN_ERROR_DESCRIPTION));
        return;
    }
    TikTokShareKit::Request request;
    request.localIdentifiers = {asset->localIdentifier};
    request.mediaType = TikTokShareKit::MEDIA_TYPE_VIDEO;
    request.redirectURI = BuildSettings::universalLinkBaseURL();
    // Set before send(), so a cancel that arrives during the call already counts as one after the
    // hand-off.
    handedOff_ = true;
    std::weak_ptr<SUTikTokShare> weak = std::static_pointer_cast<SUTikTokShare>(shared_from_this());
    TikTokShareKit::shared()->send(request, [weak](const TikTokShareKit::Response& response) {
        if (const std::shared_ptr<SUTikTokShare> self = weak.lock())
            self->shareResponse(response);
    });
}

void SUTikTokShare::shareResponse(const TikTokShareKit::Response& response) {
    if (cancelled_)
        return;
    // The order matters: a cancelled state wins over whatever error code comes with it, and code 0
    // means success only after that. A code of 5 without a description is reported as 5 with
    // SHARE_ERROR_DESCRIPTION.
    if (!response.isShareResponse)
        reportError(Error(ErrorDomain::TikTok, UNKNOWN_ERROR_CODE, UNKNOWN_ERROR_DESCRIPTION));
    else if (response.shareState == TikTokShareKit::SHARE_STATE_CANCELLED)
        reportCancelled();
    else if (response.errorCode == 0)
        reportComplete();
    else
        reportError(
            Error(ErrorDomain::TikTok, response.errorCode,
                  response.errorDescription.isEmpty() ? SHARE_ERROR_DESCRIPTION : response.errorDescription));
}

void SUTikTokShare::cancelRequest() {
    // Not set back anywhere in this class, so a cancelled instance stays silent and a new share
    // needs a new one.
    cancelled_ = true;
    if (!handedOff_)
        SUShareServiceBase::cancelRequest();
}

bool SUTikTokShare::canHandle(const QUrl& url) {
    return TikTokShareKit::shared()->handleOpenURL(url);
}

bool SUTikTokShare::handleOpen(const UserActivity& activity) {
    if (activity.webpageURL.isEmpty())
        return false;
    return TikTokShareKit::shared()->handleOpenURL(activity.webpageURL);
}
