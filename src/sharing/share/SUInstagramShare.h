#pragma once

#include "sharing/share/SUShareServiceBase.h"

#include <QPointer>

class AlertController;

// A frame or a movie saved to Photos and opened in Instagram through its library address, with
// the item's assets-library URL and a caption. Main thread; the Photos saves answer on the main
// thread too.
class SUInstagramShare : public SUShareServiceBase {
  public:
    static inline const QString INSTAGRAM_URL_KEY = QStringLiteral("instagramURL");
    static constexpr int OPEN_ERROR_CODE = 400;
    static inline const QString OPEN_ERROR_DESCRIPTION =
        QStringLiteral("There was a problem encountered trying to open Instagram");
    static inline const QString HASHTAG = QStringLiteral("#framedesk");
    static inline const QString VIDEO_ALERT_TITLE = QStringLiteral("Instagram Video");
    // Seconds from the saved movie to the hashtag alert (shared clock).
    static constexpr double VIDEO_ALERT_DELAY = 4.0;
    static QString videoAlertBody();

    // "instagram://library?AssetPath=<asset URL>&InstagramCaption=<caption>", each value
    // percent-encoded as a query component (only RFC 3986's unreserved characters stay), so a
    // caption's "#", "&" or "=" stays inside the caption.
    static QString composeInstagramURL(const QUrl& assetURL, const QString& caption);

    // Saved without an album, then Instagram opens at once; no start and no end are reported
    // (a failed save or a refused opening is reported as an error).
    void shareImage(const QImage& image, const QString& withMessage);
    // Options: "shareItem" (movie path), "albumName", "shareMessage" (caption). Reports the start,
    // saves into the album, and after the hashtag alert opens Instagram and reports the end.
    void shareVideo(const ShareOptions& options);
    // The options of the movie share, with "instagramURL" once the movie is saved.
    ShareOptions videoOptions() const { return videoOptions_; }

    // The hashtag alert's end: opens the kept address.
    void alertViewDidDismiss();
    // A movie share still under way is cancelled (its alert goes, nothing opens); a frame's share
    // reported no start and is forgotten without a word.
    void cancelRequest() override;

  private:
    void videoSaved(const QUrl& assetURL, std::optional<Error> error);
    void showVideoAlert();

    ShareOptions videoOptions_;
    bool sharingVideo_ = false;
    bool cancelled_ = false;
    QPointer<AlertController> alert_;
};
