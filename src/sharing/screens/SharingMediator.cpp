/*
 * Turns a request to share an image or video into a call to SharingUtility, then follows that
 * share through notifications. Each entry method packs its item into the options and goes through
 * start(), which records the operation before dispatching. The utility's notices name no operation
 * to the handlers, so they read the recorded one to choose overlay texts, alerts and analytics.
 * Results go out again as notifications with the mediator as sender. SocialHandoff's notices reuse
 * or create the same progress overlay while a page is opening.
 */
#include "sharing/screens/SharingMediator.h"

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
#include "sharing/share/SocialShareKits.h"

#include <QLabel>

namespace {

// The item under this key is a file path for videos and a QImage for images; share() converts it
// back according to the operation.
const QString kShareItem = QStringLiteral("shareItem");
const QString kShareMessage = QStringLiteral("shareMessage");

} // namespace

SharingMediator::SharingMediator() {
    const void* utility = SharingUtility::sharedSharingUtility();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // One callback serves all five notices and onMainThread() tells them apart by name. The
    // utility is given as the sender to listen to, and this as the observer.
    for (const QString& name :
         {SharingUtility::EVT_STARTED, SharingUtility::EVT_COMPLETE, SharingUtility::EVT_CANCELLED,
          SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS, SharingUtility::EVT_ERROR}) {
        center.addObserver(
            name, utility,
            [this](const Notification& notification) {
                // The handlers touch widgets, so a notice from another thread is queued to the
                // main one. The notification is captured by value because the reference is not
                // valid once this callback returns.
                if (Dispatch::isMainThread()) {
                    onMainThread(notification);
                    return;
                }
                Dispatch::main([this, notification] { onMainThread(notification); });
            },
            this);
    }
    center.addObserver(
        SocialHandoff::EVT_OPENING, SocialHandoff::noticeObject(),
        [this](const Notification& notification) { pageOpening(notification.userInfo); }, this);
    center.addObserver(
        SocialHandoff::EVT_OPENING_ENDED, SocialHandoff::noticeObject(),
        [this](const Notification&) { pageOpeningEnded(); }, this);
}

ProgressView* SharingMediator::progressView() const {
    return progressView_.data();
}

// Replaces the call to SharingUtility in start(); passing an empty function brings the real
// dispatcher back.
void SharingMediator::setDispatchForTesting(DispatchHook dispatch) {
    dispatchForTesting_ = std::move(dispatch);
}

// The mediator is the sender of what it posts, which keeps its progress events apart from those an
// overlay posts itself.
void SharingMediator::post(const QString& name, const QVariantMap& userInfo) {
    NotificationCenter::defaultCenter().post(name, this, userInfo);
}

void SharingMediator::start(SharingOperation operation, const ShareOptions& options) {
    // Must be set before dispatching: a notice such as EVT_STARTED may arrive during the call, and
    // its handler reads the current operation. A later start overwrites it, so notices are read
    // against the latest share.
    setCurrentSharingOperation(operation);
    const unsigned result = dispatchForTesting_
                                ? dispatchForTesting_(operation, options)
                                : SharingUtility::sharedSharingUtility()->shareItemType(operation, options);
    // Only this result is handled here; how the share goes on is learned from the notices.
    if (result == SharingUtility::NotInstalled)
        post(EVT_THIRD_PARTY_APP_NOT_INSTALLED, {{CURRENT_OPERATION_KEY, unsigned(operation)}});
}

// General entry that unpacks the item and forwards to the method for the operation. The switch has
// no default, so a compiler that checks enum switches can point out an operation added without a
// case.
void SharingMediator::share(SharingOperation operation, const ShareOptions& options) {
    const QVariant item = options.value(kShareItem);
    switch (operation) {
    case SharingOperation::PhotosVideo:
        saveVideoToiOSLibraryforVideoAtPath(item.toString(),
                                            options.value(QStringLiteral("albumName")).toString());
        return;
    case SharingOperation::XImage:
        shareImageToTwitter(item.value<QImage>(), options);
        return;
    case SharingOperation::FacebookImage:
        shareImageToFacebook(item.value<QImage>(), options);
        return;
    case SharingOperation::EmailVideo:
        emailVideo(item.toString(), options);
        return;
    case SharingOperation::EmailImage:
        emailImage(item.value<QImage>(), options);
        return;
    case SharingOperation::InstagramImage:
        shareImageToInstagram(item.value<QImage>(), options);
        return;
    case SharingOperation::InstagramVideo:
        shareVideoToInstagram(item.toString(), options);
        return;
    case SharingOperation::TikTokVideo:
        shareVideoToTikTok(item.toString(), options);
        return;
    case SharingOperation::OtherAppsImage:
        shareImageToThirdPartyApps(options);
        return;
    case SharingOperation::OtherAppsVideo:
        shareVideoToThirdPartyApps(options);
        return;
    // Has no entry method, so it leaves the switch and ends in the warning below; nothing is
    // started and no notice follows.
    case SharingOperation::FacebookVideo:
        break;
    }
    fdWarn("sharing",
           QStringLiteral("PROGRAMMING ERROR: no entry shares operation %1").arg(unsigned(operation)));
}

void SharingMediator::saveVideoToiOSLibraryforVideoAtPath(const QString& moviePath,
                                                          const QString& toSpecificAlbum) {
    ShareOptions options{{kShareItem, moviePath}};
    // An empty album name leaves the key out altogether, so the dispatcher sees no album rather
    // than an empty one. share() passes an empty string here when its options name none.
    if (!toSpecificAlbum.isEmpty())
        options.insert(QStringLiteral("albumName"), toSpecificAlbum);
    start(SharingOperation::PhotosVideo, options);
}

// Builds fresh options instead of copying: only "tweet" is carried over, as the share message. For
// example, {tweet: "Hi", other: 1} becomes {shareItem: image, shareMessage: "Hi"}; without "tweet"
// the message is an empty string.
void SharingMediator::shareImageToTwitter(const QImage& image, const ShareOptions& withOptions) {
    const ShareOptions options{
        {kShareItem, image},
        {kShareMessage, withOptions.value(QStringLiteral("tweet"), QString()).toString()}};
    start(SharingOperation::XImage, options);
}

// The caller's options are ignored; only the image is sent on.
void SharingMediator::shareImageToFacebook(const QImage& image, const ShareOptions&) {
    start(SharingOperation::FacebookImage, {{kShareItem, image}});
}

void SharingMediator::emailVideo(const QString& moviePath, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    // Works on a copy, so the caller's map is untouched; an item already under this key is
    // replaced by the path argument.
    options.insert(kShareItem, moviePath);
    start(SharingOperation::EmailVideo, options);
}

void SharingMediator::emailImage(const QImage& image, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, image);
    start(SharingOperation::EmailImage, options);
}

void SharingMediator::shareImageToInstagram(const QImage& image, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, image);
    // "description" becomes the share message and also stays under its own key. Without it, a
    // shareMessage the caller supplied is kept as it was.
    if (withOptions.contains(QStringLiteral("description")))
        options.insert(kShareMessage, withOptions.value(QStringLiteral("description")));
    start(SharingOperation::InstagramImage, options);
}

void SharingMediator::shareVideoToInstagram(const QString& moviePath, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, moviePath);
    if (withOptions.contains(QStringLiteral("description")))
        options.insert(kShareMessage, withOptions.value(QStringLiteral("description")));
    start(SharingOperation::InstagramVideo, options);
}

void SharingMediator::shareVideoToTikTok(const QString& moviePath, const ShareOptions& withOptions) {
    ShareOptions options = withOptions;
    options.insert(kShareItem, moviePath);
    start(SharingOperation::TikTokVideo, options);
}

// The options pass through unchanged, so the caller must already have put the item in them.
void SharingMediator::shareImageToThirdPartyApps(const ShareOptions& options) {
    start(SharingOperation::OtherAppsImage, options);
}

void SharingMediator::shareVideoToThirdPartyApps(const ShareOptions& options) {
    start(SharingOperation::OtherAppsVideo, options);
}

// Runs when the user cancels in the overlay. It only asks for the cancellation; the analytics
// event and the mediator's own CANCEL post wait for the utility's cancelled notice.
void SharingMediator::cancelExport() {
    // A hand-over cancelled while opening reports the cancellation through its service.
    if (!SocialHandoff::cancelOpening())
        SharingUtility::sharedSharingUtility()->cancelAllRequests();
}

// --- The dispatcher's notices ---

void SharingMediator::onMainThread(const Notification& notification) {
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

ProgressView* SharingMediator::presentOverlay() {
    Window* window = GlobalFunctions::getMainApplicationWindow();
    // Without a window the share itself goes on; callers get null and skip the overlay.
    if (window == nullptr) {
        fdWarn("sharing", QStringLiteral("No window to show the share's progress in"));
        return nullptr;
    }
    auto* overlay = new ProgressView();
    progressView_ = overlay;
    overlay->setProcessIsAllowedToRunInBackground(true);
    overlay->setTarget(this);
    // Listens to this overlay only. shareCancelled() posts the same event name with the mediator
    // as sender, and without the sender filter that post would lead back into cancelExport().
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::CANCEL, overlay, [this](const Notification&) { cancelExport(); }, this);
    // Removes the observer when the overlay closes, so none stays registered under the pointer of
    // an overlay that is gone.
    QObject::connect(overlay, &ProgressView::closed, overlay, [this, overlay] {
        NotificationCenter::defaultCenter().removeObserver(this, ProgressEvent::CANCEL, overlay);
    });
    overlay->presentInWindow(window);
    return overlay;
}

void SharingMediator::shareStarted() {
    const SharingOperation operation = currentSharingOperation();
    // TikTok shows its own interface.
    if (operation == SharingOperation::TikTokVideo)
        return;
    ProgressView* overlay = presentOverlay();
    if (overlay == nullptr)
        return;
    if (operation == SharingOperation::PhotosVideo) {
        overlay->infoTitle()->setText(QStringLiteral("Saving Video"));
        overlay->setMessage(QStringLiteral("Saving to Pictures"));
    } else if (operation == SharingOperation::InstagramVideo) {
        overlay->infoTitle()->setText(QStringLiteral("Sharing to Instagram"));
        overlay->setMessage(QStringLiteral("1. Saving to Pictures\n2. Opening in Instagram"));
    }
    // These two shares start without a cancel button; for Instagram's movie, pageOpening() shows
    // it again once the page is being opened.
    if (operation == SharingOperation::PhotosVideo || operation == SharingOperation::InstagramVideo)
        overlay->cancel()->setHidden(true);
}

void SharingMediator::pageOpening(const QVariantMap& info) {
    // The share's own overlay (Instagram's movie) goes on to say it; otherwise one of its own.
    ProgressView* overlay = progressView_;
    // An overlay that was dismissed or cancelled may still be pointed to, so existence alone is
    // not enough to reuse it. presentOverlay() then stores the new one in progressView_.
    if (overlay == nullptr || overlay->hasBeenDismissed() || overlay->isOperationCancelled())
        overlay = presentOverlay();
    if (overlay == nullptr)
        return;
    overlay->infoTitle()->setText(
        QStringLiteral("Sharing to %1").arg(info.value(SocialHandoff::SERVICE_KEY).toString()));
    overlay->setMessage(info.value(SocialHandoff::MESSAGE_KEY).toString());
    // A browser may take long to answer, or answer only when it quits: the user may leave.
    overlay->cancel()->setHidden(false);
}

void SharingMediator::pageOpeningEnded() {
    // Dismisses whichever overlay is current, including one that shareStarted() put up; does
    // nothing when there is none.
    if (progressView_)
        progressView_->dismiss();
}

void SharingMediator::shareComplete() {
    // Progress ends before success is announced, so observers of the success notice run after the
    // END event has been sent.
    post(ProgressEvent::END);
    post(EVT_SHARING_SUCCESSFUL);
    trackSuccess(currentSharingOperation());
}

void SharingMediator::shareCancelled() {
    post(ProgressEvent::CANCEL);
    trackCancellation(currentSharingOperation());
}

// Posts no progress event, unlike shareCancelled(). For the two other-apps operations the
// analytics count this as a success, while observers still get the cancelled-by-user notice.
void SharingMediator::shareCancelledBeforeBeginning() {
    const SharingOperation operation = currentSharingOperation();
    if (operation == SharingOperation::OtherAppsImage || operation == SharingOperation::OtherAppsVideo)
        trackSuccess(operation);
    else
        trackCancellation(operation);
    post(EVT_SHARING_CANCELLED_BY_USER);
}

void SharingMediator::shareFailed(const QVariantMap& error) {
    post(ProgressEvent::END);
    const SharingOperation operation = currentSharingOperation();
    // A missing or non-numeric code reads as 0, which matches no special case and gives the
    // general "Error" alert with the description.
    const int code = error.value(QStringLiteral("code")).toInt();
    const QString description = error.value(QStringLiteral("description")).toString();
    QString title = QStringLiteral("Error");
    QString body = description;
    // Codes mean something only together with the operation: code 3 from an e-mailed video gives
    // the title "File Size Limit" with the original description, while code 3 from a Photos save
    // stays "Error".
    if (operation == SharingOperation::EmailVideo && code == 3) {
        title = QStringLiteral("File Size Limit");
    } else if (operation == SharingOperation::PhotosVideo) {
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
    // The mediator is passed along to be told about the alert; EVT_SHARING_FAILED is posted from
    // alertView(), not here, so the failure notice follows the alert.
    GlobalFunctions::sendUserAlertWithTitle(title, body, this);
}

// The button index is ignored because whichever button is chosen, the outcome is the same failure.
void SharingMediator::alertView(AlertController*, int) {
    post(EVT_SHARING_FAILED);
}

// --- Analytics ---

QVariantMap SharingMediator::analyticsOptions(SharingOperation operation) {
    QVariantMap options{{QStringLiteral("content_type"), SharingOperations::contentType(operation)}};
    // The Photos save goes to no network.
    if (const QString network = SharingOperations::network(operation); !network.isEmpty())
        options.insert(QStringLiteral("network"), network);
    return options;
}

void SharingMediator::trackSuccess(SharingOperation operation) {
    // A Photos save is recorded as an export under its own category, without options; other
    // operations are recorded as shares, with content type and, if there is one, network.
    if (operation == SharingOperation::PhotosVideo)
        Tracker::trackEventWithCategory(Tracker::RenderExportImport, QStringLiteral("Export Video"));
    else
        Tracker::trackEventWithCategory(Tracker::Share, QString(), analyticsOptions(operation));
}

// Makes no exception for the Photos save: its cancellation is recorded here too, with a content
// type but no network.
void SharingMediator::trackCancellation(SharingOperation operation) {
    Tracker::trackEventWithCategory(Tracker::Social, QStringLiteral("Cancelled Share"),
                                    analyticsOptions(operation));
}
