#pragma once

#include "platform/foundation/UserActivity.h"
#include "sharing/share/SUShareServiceBase.h"
#include "sharing/share/SocialShareKits.h"

// A movie saved to Photos and sent to TikTok through its share kit (TikTokShareKit); the kit's
// answer ends the share (the desktop's answers once a browser has TikTok's upload page; a kit that
// hands control to another program answers when it comes back by address, and one that never
// comes back leaves the share without an end: the next share starts cleanly). Main thread.
class SUTikTokShare : public SUShareServiceBase {
  public:
    static constexpr int UNKNOWN_ERROR_CODE = 15670;
    static inline const QString UNKNOWN_ERROR_DESCRIPTION = QStringLiteral("An unknown error occurred.");
    static inline const QString SHARE_ERROR_DESCRIPTION = QStringLiteral("Error sharing to TikTok");

    // A movie: postVideoWithPath.
    bool start(SharingOperation operation, const ShareOptions& options) override;
    QUrl appCheckAddress() const override { return QUrl(DesktopTikTokShareKit::UPLOAD_PAGE); }
    // Options: "albumName" (used when it is a text).
    void postVideoWithPath(const QString& moviePath, const ShareOptions& options);

    // An address that opened the app, offered to the kit: whether it was TikTok's return.
    static bool canHandle(const QUrl& url);
    // A continued activity: its web page address, when it has one, offered likewise.
    static bool handleOpen(const UserActivity& activity);

    // The kit's answer.
    void shareResponse(const TikTokShareKit::Response& response);
    // Before the hand-off, as the base; once TikTok has the movie there is nothing left to stop
    // and nothing is reported.
    void cancelRequest() override;

  private:
    void videoSaved(const QUrl& assetURL, std::optional<Error> error);

    bool handedOff_ = false;
    bool cancelled_ = false;
};
