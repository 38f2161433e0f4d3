#pragma once

#include "sharing/share/SUShareServiceBase.h"

// A frame or a movie offered to the other programs of the desktop (ShareTargetPicker). Copies
// live in tmp/handoff/<uuid>/; a movie offered as itself is passed as it is. A file that a chosen
// program was handed is never removed from under it. Main thread.
class SUThirdPartyApps : public SUShareServiceBase {
  public:
    static inline const QString THIRD_PARTY_APPS_SHARE_CANCELLED =
        QStringLiteral("THIRD PARTY APP SHARE CANCELLED");
    static inline const QString DEFAULT_IMAGE_FILE_NAME = QStringLiteral("quelp-image.jpg");
    static constexpr double COPY_SPACE_FACTOR = 1.5;

    ~SUThirdPartyApps() override;

    // A frame (shareImage) or a movie (shareVideo, always started).
    bool start(SharingOperation operation, const ShareOptions& options) override;
    QString cancelledBeforeBeginningNotice() const override { return THIRD_PARTY_APPS_SHARE_CANCELLED; }
    // Options: "shareItem" = the movie's path, optional "fileName". Nothing happens without them.
    void shareVideo(const ShareOptions& options);
    // Options: "preparedImageData", optional "fileName". False (after the error is reported) when
    // there is no frame data or its file cannot be written; nothing is written or offered then.
    bool shareImage(const ShareOptions& options);
    void shareViaUIDocInteractionCont(const QString& filePath);
    // The picker's answers.
    void willBeginSendingToApplication();
    void doDismissForInteractionController();
    void cleanUp();

    bool optionsWasSelected() const { return optionsWasSelected_; }
    QString imageFileName() const { return imageFileName_; }
    QString videoFilePath() const { return videoFilePath_; }

  private:
    bool optionsWasSelected_ = false;
    QString imageFileName_;
    QString videoFilePath_;
    bool offerOpen_ = false;
};
