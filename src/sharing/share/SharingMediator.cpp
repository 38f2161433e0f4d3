/*
 * Connects the screens' share requests with the dispatcher, SharingUtility, and turns its notices
 * into progress, alerts, outcome notices and analytics. Each share method builds the options for
 * its destination and calls start(), which records the operation and dispatches it. The
 * dispatcher's notices then reach onMainThread(), which picks one handler for each. The handlers
 * get no operation with the notice: they read currentSharingOperation(), so the share started last
 * decides which texts, alerts and analytics are used.
 */
#include "sharing/share/SharingMediator.h"

#include "core/analytics/Tracker.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Window.h"
#include "render/engine/ALAssetsLibraryHandler.h"
#include "sharing/share/SharingUtility.h"

#include <QLabel>

namespace {

const QString kShareItem = QStringLiteral("shareItem");
const QString kShareMessage = QStringLiteral("shareMessage");

// The app names of the share types that need one, for "not available".
QString destinationName(int shareType) {
    // Share types without a case of their own, Photos among them, fall to the default.
    switch (shareType) {
    case SharingUtility::X:
        return QStringLiteral("X");
    case SharingUtility::Facebook:
        return QStringLiteral("Facebook");
    case SharingUtility::Instagram:
        return QStringLiteral("Instagram");
    case SharingUtility::TikTok:
        return QStringLiteral("TikTok");
    case SharingUtility::Email:
        return QStringLiteral("Email");
    case SharingUtility::OtherApps:
        return QStringLiteral("other apps");
    default:
        return QStringLiteral("Photos");
    }
}

} // namespace

SharingMediator::SharingMediator() {
    // Used as the object of the observers, so that notices of the same name from other senders are
    // not taken for the dispatcher's.
    const void* utility = SharingUtility::sharedSharingUtility();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const QString& name :
         {SharingUtility::EVT_STARTED, SharingUtility::EVT_COMPLETE, SharingUtility::EVT_CANCELLED,
          SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS, SharingUtility::EVT_ERROR}) {
        center.addObserver(
            name, utility,
            [this](const Notification& notification) {
                // On the main thread the notice is handled before the post returns; from a worker
                // it is copied and handled on a later turn, because the reference does not outlive
                // the post.
                if (Dispatch::isMainThread()) {
                    onMainThread(notification);
                    return;
                }
                Dispatch::main([this, notification] { onMainThread(notification); });
            },
            this);
    }
}

ProgressView* SharingMediator::progressView() const {
    return progressView_.data();
}

void SharingMediator::setDispatchForTesting(DispatchHook dispatch) {
    dispatchForTesting_ = std::move(dispatch);
}

void SharingMediator::post(const QString& name, const QVariantMap& userInfo) {
    NotificationCenter::defaultCenter().post(name, this, userInfo);
}

void SharingMediator::start(unsigned operation, int itemKind, int shareType, const ShareOptions& options,
                            bool notInstalledIsPosted) {
    // Recorded before the dispatch, since a service can report its start, or an error, while it is
    // still being started, and the handlers read the operation then.
    setCurrentSharingOperation(operation);
    const unsigned result =
        dispatchForTesting_
            ? dispatchForTesting_(itemKind, shareType, options)
            : SharingUtility::sharedSharingUtility()->shareItemType(itemKind, shareType, options);
    // With notInstalledIsPosted false, as for Photos, e-mail and other apps, this result passes
    // through and nothing is posted or shown.
    if (result == SharingUtility::NotInstalled && notInstalledIsPosted) {
        post(EVT_THIRD_PARTY_APP_NOT_INSTALLED, {{CURRENT_OPERATION_KEY, operation}});
        return;
    }
    // A destination whose service is not built says so rather than doing nothing.
    if (result == SharingUtility::NotStarted && !dispatchForTesting_ &&
        !SharingUtility::sharedSharingUtility()->offersShareType(shareType))
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("Not Available Yet"),
            QStringLiteral("Sharing to %1 is not available yet.").arg(destinationName(shareType)));
}

void SharingMediator::saveVideoToiOSLibraryforVideoAtPath(const QString& moviePath,
                                                          const QString& toSpecificAlbum) {
    ShareOptions options{{kShareItem, moviePath}};
    // The key is left out when there is no album, and the Photos save then takes its path without
    // one.
    if (!toSpecificAlbum.isEmpty())
        options.insert(QStringLiteral("albumName"), toSpecificAlbum);
    start(PhotosVideo, SharingUtility::Movie, SharingUtility::Photos, options, false);
}

void SharingMediator::shareImageToTwitter(const QImage& image, const ShareOptions& withOptions) {
    // Built from nothing rather than copied: the service gets the picture and the text, and other
    // options of the caller are dropped. A missing "tweet" gives an empty text.
    const ShareOptions options{
        {kShareItem, image},
        {kShareMessage, withOptions.value(QStringLiteral("tweet"), QString()).toString()}};
    start(XImage, SharingUtility::Frame, SharingUtility::X, options, true);
}

void SharingMediator::shareImageToFacebook(const QImage& image, const ShareOptions&) {
    // The caller's options are not used: the picture is all that is passed on.
    start(FacebookImage, SharingUtility::Frame, SharingUtility::Facebook, {{kShareItem, image}}, true);
}

void SharingMediator::emailVideo(const QString& moviePath, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    // insert() replaces an existing value, so a "shareItem" already among the caller's options
    // gives way to the movie path.
    options.insert(kShareItem, moviePath);
    start(EmailVideo, SharingUtility::Movie, SharingUtility::Email, options, false);
}

void SharingMediator::emailImage(const QImage& image, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, image);
    start(EmailImage, SharingUtility::Frame, SharingUtility::Email, options, false);
}

void SharingMediator::shareImageToInstagram(const QImage& image, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, image);
    // The screens say "description" and the service reads "shareMessage". Without a description, a
    // "shareMessage" set by the caller is passed on unchanged.
    if (withOptions.contains(QStringLiteral("description")))
        options.insert(kShareMessage, withOptions.value(QStringLiteral("description")));
    start(InstagramImage, SharingUtility::Frame, SharingUtility::Instagram, options, true);
}

void SharingMediator::shareVideoToInstagram(const QString& moviePath, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, moviePath);
    if (withOptions.contains(QStringLiteral("description")))
        options.insert(kShareMessage, withOptions.value(QStringLiteral("description")));
    start(InstagramVideo, SharingUtility::Movie, SharingUtility::Instagram, options, true);
}

void SharingMediator::shareVideoToTikTok(const QString& moviePath, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, moviePath);
    start(TikTokVideo, SharingUtility::Movie, SharingUtility::TikTok, options, true);
}

void SharingMediator::shareImageToThirdPartyApps(const ShareOptions& options) {
    // No item is added here, so the caller's options must already hold what SUThirdPartyApps
    // reads: "preparedImageData" for a frame.
    start(OtherAppsImage, SharingUtility::Frame, SharingUtility::OtherApps, options, false);
}

void SharingMediator::shareVideoToThirdPartyApps(const ShareOptions& options) {
    // As with the frame, the caller supplies the item itself: without "shareItem",
    // SUThirdPartyApps::shareVideo() offers nothing.
    start(OtherAppsVideo, SharingUtility::Movie, SharingUtility::OtherApps, options, false);
}

void SharingMediator::cancelExport() {
    // Reached from the overlay's Cancel as well as from callers. It asks the dispatcher to stop;
    // the tracking follows if a cancelled notice comes back.
    SharingUtility::sharedSharingUtility()->cancelAllRequests();
}

// --- The dispatcher's notices ---

void SharingMediator::onMainThread(const Notification& notification) {
    // The five names match those registered in the constructor; a name added there needs a branch
    // here, or its notice is ignored. An error's details travel as a map under ERROR_KEY.
    if (notification.name == SharingUtility::EVT_STARTED)
        shareStarted();
    else if (notification.name == SharingUtility::EVT_COMPLETE)
        shareComplete();
    else if (notification.name == SharingUtility::EVT_CANCELLED)
        shareCancelled();
    else if (notification.name == SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS)
        shareCancelledBeforeBeginning();
    else if (notification.name == SharingUtility::EVT_ERROR)
        shareFailed(notification.userInfo.value(SharingUtility::ERROR_KEY).toMap());
}

void SharingMediator::shareStarted() {
    const unsigned operation = currentSharingOperation();
    // TikTok shows its own interface.
    if (operation == TikTokVideo)
        return;
    Window* window = GlobalFunctions::getMainApplicationWindow();
    if (window == nullptr) {
        // The share itself goes on; it just runs without an overlay.
        fdWarn("sharing", QStringLiteral("No window to show the share's progress in"));
        return;
    }
    auto* overlay = new ProgressView();
    progressView_ = overlay;
    overlay->setProcessIsAllowedToRunInBackground(true);
    // The mediator is also the sender of the END and CANCEL notices posted by shareComplete(),
    // shareFailed() and shareCancelled().
    overlay->setTarget(this);
    // Tied to this overlay as the sender. The mediator's own CANCEL in shareCancelled() has
    // another sender, so it does not lead back into cancelExport().
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::CANCEL, overlay, [this](const Notification&) { cancelExport(); }, this);
    // Takes the observer away with the overlay, so that closed overlays do not pile up as senders
    // to listen to. The overlay is also the connection's context, which ends the connection when
    // it is destroyed.
    QObject::connect(overlay, &ProgressView::closed, overlay, [this, overlay] {
        NotificationCenter::defaultCenter().removeObserver(this, ProgressEvent::CANCEL, overlay);
    });
    overlay->presentInWindow(window);
    // Other operations keep whatever texts the overlay has by itself.
    if (operation == PhotosVideo) {
        overlay->infoTitle()->setText(QStringLiteral("Saving Video"));
        overlay->setMessage(QStringLiteral("Saving to Photos"));
    } else if (operation == InstagramVideo) {
        overlay->infoTitle()->setText(QStringLiteral("Sharing to Instagram"));
        overlay->setMessage(QStringLiteral("1. Saving to Photos\n2. Opening in Instagram"));
    }
    // These two saves offer no Cancel button, so cancelExport() is not reached from their
    // overlays.
    if (operation == PhotosVideo || operation == InstagramVideo)
        overlay->cancel()->setHidden(true);
}

void SharingMediator::shareComplete() {
    // The progress ends before the success is announced, so a listener that shows something new is
    // not told while the overlay is still due to end.
    post(ProgressEvent::END);
    post(EVT_SHARING_SUCCESSFUL);
    trackSuccess(currentSharingOperation());
}

void SharingMediator::shareCancelled() {
    post(ProgressEvent::CANCEL);
    trackCancellation(currentSharingOperation());
}

void SharingMediator::shareCancelledBeforeBeginning() {
    // Read once and tracked before the notice goes out, because a listener could start another
    // share and change the current operation.
    const unsigned operation = currentSharingOperation();
    if (operation == OtherAppsImage || operation == OtherAppsVideo)
        trackSuccess(operation);
    else
        trackCancellation(operation);
    post(EVT_SHARING_CANCELLED_BY_USER);
}

void SharingMediator::shareFailed(const QVariantMap& error) {
    // Ends the progress first, so that the alert does not compete with a running overlay.
    post(ProgressEvent::END);
    const unsigned operation = currentSharingOperation();
    // Missing entries become 0 and an empty text, which leads to the plain "Error" alert.
    const int code = error.value(QStringLiteral("code")).toInt();
    const QString description = error.value(QStringLiteral("description")).toString();
    QString title = QStringLiteral("Error");
    QString body = description;
    // Only the title changes here; the text stays the one that came with the error.
    if (operation == EmailVideo && code == 3) {
        title = QStringLiteral("File Size Limit");
    } else if (operation == PhotosVideo) {
        // For a Photos save, code 1 replaces both title and text. Code 2 matches nothing here and,
        // unless its text contains "denied", is shown as "Error" with its own description.
        if (code == 1) {
            title = QStringLiteral("Insufficient Disk Space");
            body = QStringLiteral("The disk space on your device is not sufficient to complete the request "
                                  "operation. Please free up disk space and try again.");
        } else if (code == -3311 || description.contains(QStringLiteral("denied"))) {
            // The album helper's notice tells the user; this share posts no failure.
            ALAssetsLibraryHandler::handleAlbumsError(
                Error(error.value(QStringLiteral("domain")).toString(), code, description));
            return;
        }
    }
    // The mediator goes along to receive the alert's answer: EVT_SHARING_FAILED is posted from
    // alertView(), not here, so listeners hear of the failure after the user has answered.
    GlobalFunctions::sendUserAlertWithTitle(title, body, this);
}

void SharingMediator::alertView(AlertController*, int) {
    post(EVT_SHARING_FAILED);
}

// --- Analytics ---

QVariantMap SharingMediator::analyticsOptions(unsigned operation) {
    struct Names {
        const char* network;
        const char* contentType;
    };
    // The row number is the operation's number, so the rows must keep the order of the operations,
    // and a new operation needs a row in its place. For example, 3 gives Facebook and Photo, and 6
    // gives Instagram and Photo.
    static const Names names[] = {
        {"", "Video"},       {"X", "Photo"},           {"Facebook", "Video"},    {"Facebook", "Photo"},
        {"Email", "Video"},  {"Email", "Photo"},       {"Instagram", "Photo"},   {"Instagram", "Video"},
        {"TikTok", "Video"}, {"Third Party", "Photo"}, {"Third Party", "Video"},
    };
    // With eleven rows, 10 is the last operation with names; from 11 on the result is empty, and
    // the event is still tracked, without details.
    if (operation >= std::size(names))
        return {};
    QVariantMap options{{QStringLiteral("content_type"), QString::fromLatin1(names[operation].contentType)}};
    // The Photos save goes to no network.
    if (names[operation].network[0] != '\0')
        options.insert(QStringLiteral("network"), QString::fromLatin1(names[operation].network));
    return options;
}

void SharingMediator::trackSuccess(unsigned operation) {
    // A Photos save counts as an export and carries no options; the other operations go to the
    // share category, told apart by their options alone, as the event text is empty.
    if (operation == PhotosVideo)
        Tracker::trackEventWithCategory(Tracker::RenderExportImport, QStringLiteral("Export Video"));
    else
        Tracker::trackEventWithCategory(Tracker::Share, QString(), analyticsOptions(operation));
}

void SharingMediator::trackCancellation(unsigned operation) {
    // Photos has no case of its own here: its cancellation carries the content type and no
    // network.
    Tracker::trackEventWithCategory(Tracker::Social, QStringLiteral("Cancelled Share"),
                                    analyticsOptions(operation));
}
