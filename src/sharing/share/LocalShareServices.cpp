/*
 * Registers the Photos, e-mail and other-apps services with the dispatcher. Each entry pairs a
 * factory with a start function that picks the service's method from the kind of item and turns
 * its answer into Started or NotStarted. The start functions downcast without a check, so each
 * must be given a service made by the factory of its own entry.
 */
#include "sharing/share/LocalShareServices.h"

#include "sharing/share/SUEmailShare.h"
#include "sharing/share/SUThirdPartyApps.h"
#include "sharing/share/SUiOSLibraryShare.h"
#include "sharing/share/SharingUtility.h"

namespace {

const QString kShareItem = QStringLiteral("shareItem");

unsigned startedWhen(bool started) {
    return started ? SharingUtility::Started : SharingUtility::NotStarted;
}

} // namespace

void LocalShareServices::registerWithDispatcher() {
    SharingUtility* utility = SharingUtility::sharedSharingUtility();

    SharingUtility::Service photos;
    photos.make = [] { return std::make_shared<SUiOSLibraryShare>(); };
    photos.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        // Photos takes movies alone here; a frame is refused before the service is touched, and no
        // error is reported.
        if (itemKind != SharingUtility::Movie)
            return unsigned(SharingUtility::NotStarted);
        return startedWhen(
            static_cast<SUiOSLibraryShare&>(service).saveVideoToiOSLibraryforVideoAtPath(options));
    };
    utility->setService(SharingUtility::Photos, photos);

    SharingUtility::Service email;
    email.make = [] { return std::make_shared<SUEmailShare>(); };
    email.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        auto& mail = static_cast<SUEmailShare&>(service);
        if (itemKind == SharingUtility::Frame)
            return startedWhen(mail.emailImage(options.value(kShareItem).value<QImage>(), options));
        return startedWhen(mail.emailVideo(options.value(kShareItem).toString(), options));
    };
    // SUEmailShare posts this name, and calls no delegate, when the composer is cancelled, so the
    // dispatcher needs it to recognise that ending.
    email.cancelledBeforeBeginningNotice = SUEmailShare::EVT_EMAIL_CANCELLED;
    utility->setService(SharingUtility::Email, email);

    SharingUtility::Service otherApps;
    otherApps.make = [] { return std::make_shared<SUThirdPartyApps>(); };
    otherApps.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        auto& apps = static_cast<SUThirdPartyApps&>(service);
        if (itemKind == SharingUtility::Frame)
            return startedWhen(apps.shareImage(options));
        // No result of shareVideo is used, so a movie counts as started whatever follows.
        apps.shareVideo(options);
        return unsigned(SharingUtility::Started);
    };
    otherApps.cancelledBeforeBeginningNotice = SUThirdPartyApps::THIRD_PARTY_APPS_SHARE_CANCELLED;
    utility->setService(SharingUtility::OtherApps, otherApps);
}
