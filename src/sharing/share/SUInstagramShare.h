#pragma once

#include "sharing/share/SUShareServiceBase.h"
#include "sharing/share/SocialShareKits.h"

// A frame or a movie saved to Photos, then handed to Instagram's upload page as SocialHandoff
// posts it: the saved file on the clipboard and shown in the file manager, the page in the browser,
// the caption told to the user. Main thread; the Photos saves answer on the main thread too.
class SUInstagramShare : public SUShareServiceBase {
  public:
    static inline const QString UPLOAD_PAGE = QStringLiteral("https://www.instagram.com/create/select/");
    static inline const QString INSTAGRAM_URL_KEY = QStringLiteral("instagramURL");
    static inline const QString HASHTAG = QStringLiteral("#framedesk");
    static inline const QString VIDEO_ALERT_TITLE = QStringLiteral("Instagram Video");
    // Seconds from the saved movie to the hashtag alert (shared clock).
    static constexpr double VIDEO_ALERT_DELAY = 4.0;
    static QString videoAlertBody();

    // A frame (shareImage with "shareMessage") or a movie (shareVideo).
    bool start(SharingOperation operation, const ShareOptions& options) override;
    QUrl appCheckAddress() const override { return QUrl(UPLOAD_PAGE); }

    // Saved without an album, then handed over at once; the end is reported once the browser has
    // the page (a failed save or a page no browser opened is reported as an error). No start.
    void shareImage(const QImage& image, const QString& withMessage);
    // Options: "shareItem" (movie path), "albumName", "shareMessage" (caption). Reports the start,
    // saves into the album, and after the hashtag alert hands the saved movie over and reports the
    // end.
    void shareVideo(const ShareOptions& options);
    // The options of the movie share, with "instagramURL" (the page) once the movie is saved.
    ShareOptions videoOptions() const { return videoOptions_; }

    // The hashtag alert's end: hands the saved movie over.
    void alertViewDidDismiss();
    // A movie share still under way is cancelled (its alert hands nothing over any more); a
    // frame's share reported no start and is forgotten without a word.
    void cancelRequest() override;

  private:
    void videoSaved(const QUrl& assetURL, std::optional<Error> error);
    void showVideoAlert();
    // Hands the saved item of assetURL over; reports the end or the error.
    void handOver(const QUrl& assetURL, bool isPicture, const QString& caption);

    ShareOptions videoOptions_;
    QUrl savedVideo_;
    bool sharingVideo_ = false;
    bool cancelled_ = false;
};
