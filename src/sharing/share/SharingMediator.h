#pragma once

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "sharing/share/SUShareServiceBase.h"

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
class SharingMediator : public AlertViewDelegate {
  public:
    enum SharingOperation : unsigned {
        PhotosVideo = 0,
        XImage = 1,
        FacebookVideo = 2,
        FacebookImage = 3,
        EmailVideo = 4,
        EmailImage = 5,
        InstagramImage = 6,
        InstagramVideo = 7,
        TikTokVideo = 8,
        OtherAppsImage = 9,
        OtherAppsVideo = 10,
    };

    // Outcome notices, with the mediator as object.
    static inline const QString EVT_SHARING_SUCCESSFUL = QStringLiteral("kSM_Event_SharingSuccessful");
    static inline const QString EVT_SHARING_FAILED = QStringLiteral("kSM_Event_SharingFailed");
    static inline const QString EVT_SHARING_CANCELLED_BY_USER =
        QStringLiteral("kSM_Event_SharingCancelledByUser");
    static inline const QString EVT_THIRD_PARTY_APP_NOT_INSTALLED =
        QStringLiteral("kSM_Event_ThirdPartyAppNotInstalled");
    static inline const QString CURRENT_OPERATION_KEY = QStringLiteral("currentOperation");

    static SharingMediator* shareSharingMediator() { return SharedInstance<SharingMediator>::get(); }

    unsigned currentSharingOperation() const { return currentSharingOperation_.load(); }
    void setCurrentSharingOperation(unsigned operation) { currentSharingOperation_.store(operation); }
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

    // The overlay's cancel: stops the running request.
    void cancelExport();

    // AlertViewDelegate: the user dismissed the error alert of this share.
    void alertView(AlertController* alertView, int didDismissWithButtonIndex) override;

    // The analytics names of an operation: {"network", "content_type"}.
    static QVariantMap analyticsOptions(unsigned operation);

    // Tests: what the entries call instead of the dispatcher (item kind, share type, options ->
    // result); empty: the dispatcher.
    using DispatchHook = std::function<unsigned(int, int, const ShareOptions&)>;
    void setDispatchForTesting(DispatchHook dispatch);

  private:
    friend class SharedInstance<SharingMediator>;
    SharingMediator();

    // Records the operation and dispatches; `notInstalledIsPosted`: a result 2 posts the
    // missing-app notice.
    void start(unsigned operation, int itemKind, int shareType, const ShareOptions& options,
               bool notInstalledIsPosted);
    void onMainThread(const Notification& notification);
    void shareStarted();
    void shareComplete();
    void shareCancelled();
    void shareCancelledBeforeBeginning();
    void shareFailed(const QVariantMap& error);
    void trackSuccess(unsigned operation);
    void trackCancellation(unsigned operation);
    void post(const QString& name, const QVariantMap& userInfo = {});

    SingletonGuard singletonGuard_{QStringLiteral("SharingMediator")};
    std::atomic<unsigned> currentSharingOperation_{0};
    QPointer<ProgressView> progressView_;
    DispatchHook dispatchForTesting_;
};
