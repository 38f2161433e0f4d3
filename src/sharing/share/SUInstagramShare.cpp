#include "sharing/share/SUInstagramShare.h"

#include "platform/foundation/Dispatch.h"
#include "platform/services/AppLauncher.h"
#include "platform/ui/AlertController.h"

namespace {

QString queryComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString SUInstagramShare::videoAlertBody() {
    return QStringLiteral(
               "Hashtag %1 to get featured!\n\nVideo has been saved to Pictures and will now open in "
               "Instagram!")
        .arg(HASHTAG);
}

QString SUInstagramShare::composeInstagramURL(const QUrl& assetURL, const QString& caption) {
    return QStringLiteral("instagram://library?AssetPath=%1&InstagramCaption=%2")
        .arg(queryComponent(assetURL.toString(QUrl::FullyEncoded)), queryComponent(caption));
}

void SUInstagramShare::shareImage(const QImage& image, const QString& withMessage) {
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    shareSingleImageToCameraRoll(
        image, QString(), [weak, withMessage](const QUrl& url, std::optional<Error> error) {
            Dispatch::main([weak, withMessage, url, error] {
                const std::shared_ptr<SUInstagramShare> self = weak.lock();
                if (!self || self->cancelled_)
                    return;
                if (error) {
                    self->reportError(*error);
                    return;
                }
                const QUrl address = QUrl::fromEncoded(composeInstagramURL(url, withMessage).toLatin1());
                if (!AppLauncher::shared()->openURL(address))
                    self->reportError(Error(ErrorDomain::Share, OPEN_ERROR_CODE, OPEN_ERROR_DESCRIPTION));
            });
        });
}

void SUInstagramShare::shareVideo(const ShareOptions& options) {
    videoOptions_ = options;
    sharingVideo_ = true;
    reportStarted();
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    shareVideoToCameraRoll(options.value(QStringLiteral("shareItem")).toString(),
                           options.value(QStringLiteral("albumName")).toString(),
                           [weak](const QUrl& url, std::optional<Error> error) {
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
    const QString address =
        composeInstagramURL(assetURL, videoOptions_.value(QStringLiteral("shareMessage")).toString());
    videoOptions_.insert(INSTAGRAM_URL_KEY, address);
    if (!AppLauncher::shared()->canOpenURL(QUrl::fromEncoded(address.toLatin1()))) {
        reportError(Error(ErrorDomain::Share, OPEN_ERROR_CODE, OPEN_ERROR_DESCRIPTION));
        return;
    }
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    Dispatch::after(VIDEO_ALERT_DELAY, [weak] {
        if (const std::shared_ptr<SUInstagramShare> self = weak.lock())
            self->showVideoAlert();
    });
}

void SUInstagramShare::showVideoAlert() {
    if (cancelled_)
        return;
    auto* alert = new AlertController(VIDEO_ALERT_TITLE, videoAlertBody(), AlertController::Style::Alert);
    std::weak_ptr<SUInstagramShare> weak = std::static_pointer_cast<SUInstagramShare>(shared_from_this());
    alert->addAction({QStringLiteral("OK"), AlertAction::Style::Cancel, [weak] {
                          if (const std::shared_ptr<SUInstagramShare> self = weak.lock())
                              self->alertViewDidDismiss();
                      }});
    alert_ = alert;
    alert->show(nullptr);
}

void SUInstagramShare::alertViewDidDismiss() {
    alert_.clear();
    if (cancelled_)
        return;
    const QUrl address = QUrl::fromEncoded(videoOptions_.value(INSTAGRAM_URL_KEY).toString().toLatin1());
    if (AppLauncher::shared()->openURL(address))
        reportComplete();
    else
        reportError(Error(ErrorDomain::Share, OPEN_ERROR_CODE, OPEN_ERROR_DESCRIPTION));
}

void SUInstagramShare::cancelRequest() {
    cancelled_ = true;
    if (AlertController* alert = alert_.data()) {
        alert_.clear();
        alert->dismissAlert();
    }
    if (sharingVideo_)
        SUShareServiceBase::cancelRequest();
}
