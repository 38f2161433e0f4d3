#pragma once

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "sharing/share/Sharing.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class ProgressView;

// Every share of a rendered movie or of a frame enters here. One entry per destination records
// which share runs (`currentSharingOperation`), turns the call into the options of the dispatcher
// (SharingUtility) and starts it; the dispatcher's notices become a progress overlay, error
// alerts, analytics events and the four outcome notices the calling screens answer. One share
// runs at a time. Entries on the main thread; the dispatcher's notices may come from any thread
// and are handled on the main thread.
class SharingMediator : public Sharing, public AlertViewDelegate {
  public:
    static SharingMediator* shareSharingMediator() { return SharedInstance<SharingMediator>::get(); }

    // Sharing: the entry of the operation below, from "shareItem" and the options.
    void share(SharingOperation operation, const ShareOptions& options) override;
    SharingOperation currentSharingOperation() const override { return currentSharingOperation_.load(); }
    const void* noticeObject() const override { return this; }
    void setCurrentSharingOperation(SharingOperation operation) { currentSharingOperation_.store(operation); }
    // The overlay of the running share, or none.
    ProgressView* progressView() const;

    // --- Entries (main thread) ---
    // Album name empty: no album.
    void saveVideoToiOSLibraryforVideoAtPath(const QString& moviePath, const QString& toSpecificAlbum);
    void shareImageToTwitter(const QImage& image, const ShareOptions& withOptions);
    void shareImageToFacebook(const QImage& image, const ShareOptions& withOptions);
    void emailVideo(const QString& moviePath, const ShareOptions& withOptions);
    void emailImage(const QImage& image, const ShareOptions& withOptions);
    void shareImageToInstagram(const QImage& image, const ShareOptions& withOptions);
    void shareVideoToInstagram(const QString& moviePath, const ShareOptions& withOptions);
    void shareVideoToTikTok(const QString& moviePath, const ShareOptions& withOptions);
    void shareImageToThirdPartyApps(const ShareOptions& options);
    void shareVideoToThirdPartyApps(const ShareOptions& options);

    // The overlay's cancel: stops the page a browser is being asked for, else the running request.
    void cancelExport();

    // AlertViewDelegate: the user dismissed the error alert of this share.
    void alertView(AlertController* alertView, int didDismissWithButtonIndex) override;

    // The analytics names of an operation: {"network", "content_type"}.
    static QVariantMap analyticsOptions(SharingOperation operation);

    // Tests: what the entries call instead of the dispatcher (operation, options -> result);
    // empty: the dispatcher.
    using DispatchHook = std::function<unsigned(SharingOperation, const ShareOptions&)>;
    void setDispatchForTesting(DispatchHook dispatch);

  private:
    friend class SharedInstance<SharingMediator>;
    SharingMediator();

    // Records the operation and dispatches; a program missing to open the share is posted as the
    // missing-app notice.
    void start(SharingOperation operation, const ShareOptions& options);
    void onMainThread(const Notification& notification);
    // A new overlay of the running share, bound to this mediator; none without a window.
    ProgressView* presentOverlay();
    void shareStarted();
    // A social share's page is with the browser, which has not answered yet: "Opening …", which
    // the user may cancel; it goes when the browser has answered.
    void pageOpening(const QVariantMap& info);
    void pageOpeningEnded();
    void shareComplete();
    void shareCancelled();
    void shareCancelledBeforeBeginning();
    void shareFailed(const QVariantMap& error);
    void trackSuccess(SharingOperation operation);
    void trackCancellation(SharingOperation operation);
    void post(const QString& name, const QVariantMap& userInfo = {});

    SingletonGuard singletonGuard_{QStringLiteral("SharingMediator")};
    std::atomic<SharingOperation> currentSharingOperation_{SharingOperation::PhotosVideo};
    QPointer<ProgressView> progressView_;
    DispatchHook dispatchForTesting_;
};
