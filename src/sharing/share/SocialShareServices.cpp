/*
 * Gives the dispatcher one entry per network, each a pair of functions: make builds the network's
 * share object, start checks the kind of the item, takes the item and the message out of the
 * options and passes them to that object. Start answers NotStarted for an item it turns away and
 * Started once the share object has been called, so Started says nothing about how the share ends.
 */
#include "sharing/share/SocialShareServices.h"

#include "sharing/share/SUFacebookShare.h"
#include "sharing/share/SUInstagramShare.h"
#include "sharing/share/SUTikTokShare.h"
#include "sharing/share/SUTwitterShare.h"
#include "sharing/share/SharingUtility.h"

namespace {

// What lies under this key depends on the kind of item: a QImage for a frame, the path as a string
// for the movie TikTok gets.
const QString kShareItem = QStringLiteral("shareItem");
const QString kShareMessage = QStringLiteral("shareMessage");

// The frame of a frame share, or a null image when the item is none.
QImage frameOf(int itemKind, const ShareOptions& options) {
    const QVariant item = options.value(kShareItem);
    // The stored type must be exactly QImage. A QPixmap or a path under the key gives the null
    // image too, with no conversion tried.
    if (itemKind != SharingUtility::Frame || item.typeId() != QMetaType::QImage)
        return {};
    return item.value<QImage>();
}

} // namespace

void SocialShareServices::registerWithDispatcher() {
    SharingUtility* utility = SharingUtility::sharedSharingUtility();

    SharingUtility::Service x;
    x.make = [] { return std::make_shared<SUTwitterShare>(); };
    x.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        const QImage image = frameOf(itemKind, options);
        if (image.isNull())
            return unsigned(SharingUtility::NotStarted);
        // The cast holds because this entry's make built the object; a start function must be
        // given only objects from its own entry.
        static_cast<SUTwitterShare&>(service).shareImage(image, options.value(kShareMessage).toString());
        return unsigned(SharingUtility::Started);
    };
    utility->setService(SharingUtility::X, x);

    SharingUtility::Service facebook;
    facebook.make = [] { return std::make_shared<SUFacebookShare>(); };
    facebook.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        const QImage image = frameOf(itemKind, options);
        if (image.isNull())
            return unsigned(SharingUtility::NotStarted);
        static_cast<SUFacebookShare&>(service).postImage(image, options.value(kShareMessage).toString());
        return unsigned(SharingUtility::Started);
    };
    utility->setService(SharingUtility::Facebook, facebook);

    SharingUtility::Service instagram;
    instagram.make = [] { return std::make_shared<SUInstagramShare>(); };
    instagram.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        auto& share = static_cast<SUInstagramShare&>(service);
        // Takes both kinds: a frame goes out as image and message, anything else as a video with
        // the whole options.
        if (itemKind == SharingUtility::Frame)
            share.shareImage(frameOf(itemKind, options), options.value(kShareMessage).toString());
        else
            share.shareVideo(options);
        return unsigned(SharingUtility::Started);
    };
    utility->setService(SharingUtility::Instagram, instagram);

    SharingUtility::Service tikTok;
    tikTok.make = [] { return std::make_shared<SUTikTokShare>(); };
    tikTok.start = [](SUShareServiceBase& service, int itemKind, const ShareOptions& options) {
        // Turned away before the item is read, since a frame's image would be no path.
        if (itemKind != SharingUtility::Movie)
            return unsigned(SharingUtility::NotStarted);
        static_cast<SUTikTokShare&>(service).postVideoWithPath(options.value(kShareItem).toString(), options);
        return unsigned(SharingUtility::Started);
    };
    utility->setService(SharingUtility::TikTok, tikTok);
}
