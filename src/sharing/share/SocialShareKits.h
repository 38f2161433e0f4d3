#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The kits the X, Facebook and TikTok shares talk to, each behind one small interface that tests
// replace. The desktop forms hand the item to the program registered for the app's own address
// (through AppLauncher); an accepted hand-off counts as done, a refused one as an error.

// X: text and a picture in; done, cancelled (or, on the desktop, failed) out.
class ComposeSheet {
  public:
    enum class Result { Done, Cancelled, Failed };
    using Completion = std::function<void(Result, std::optional<Error>)>;

    virtual ~ComposeSheet() = default;
    // `jpegData`: the picture as it is attached. Main thread; the completion may run at once.
    virtual void present(const QString& text, const QByteArray& jpegData, Completion completion) = 0;

    static std::shared_ptr<ComposeSheet> shared();
    // nullptr: the desktop's.
    static void setShared(std::shared_ptr<ComposeSheet> sheet);
};

// Facebook: the share dialog for one photo made by the user.
class PhotoShareDialog {
  public:
    enum class Outcome { Completed, Failed, Cancelled };
    using Completion = std::function<void(Outcome, std::optional<Error>)>;

    virtual ~PhotoShareDialog() = default;
    // Main thread; the completion may run at once.
    virtual void show(const QImage& photo, Completion completion) = 0;

    static std::shared_ptr<PhotoShareDialog> shared();
    static void setShared(std::shared_ptr<PhotoShareDialog> dialog);
};

// TikTok: a request for items of the Photos library; the answer arrives when TikTok hands control
// back to the app by address (handleOpenURL).
class TikTokShareKit {
  public:
    static constexpr int MEDIA_TYPE_VIDEO = 1;
    // The share state of a user who cancelled in TikTok.
    static constexpr int SHARE_STATE_CANCELLED = 20013;

    struct Request {
        QStringList localIdentifiers;
        int mediaType = MEDIA_TYPE_VIDEO;
        QString redirectURI;
    };
    struct Response {
        // False: the answer was some other kind of response.
        bool isShareResponse = true;
        int shareState = 0;
        int errorCode = 0;
        QString errorDescription;
    };
    using Completion = std::function<void(const Response&)>;

    virtual ~TikTokShareKit() = default;
    // Sends the request; TikTok opens. The completion hears the answer (once), possibly at once.
    virtual void send(const Request& request, Completion completion) = 0;
    // The kit's handler of addresses that open the app: whether it was TikTok's return; when it
    // was and a request is waiting, its completion gets the answer.
    virtual bool handleOpenURL(const QUrl& url) = 0;

    static std::shared_ptr<TikTokShareKit> shared();
    static void setShared(std::shared_ptr<TikTokShareKit> kit);
};

// The desktop's forms.

// The picture is written to tmp/handoff/<uuid>/quelp-image.jpg and "twitter://app" is opened.
class DesktopComposeSheet : public ComposeSheet {
  public:
    static inline const QString APP_ADDRESS = QStringLiteral("twitter://app");
    void present(const QString& text, const QByteArray& jpegData, Completion completion) override;
};

// The photo is written to tmp/handoff/<uuid>/quelp-image.jpg and "fbauth2://app" is opened.
class DesktopPhotoShareDialog : public PhotoShareDialog {
  public:
    static inline const QString APP_ADDRESS = QStringLiteral("fbauth2://app");
    void show(const QImage& photo, Completion completion) override;
};

// "tiktok://" is opened; a refusal is answered at once as a failed share. The app registers no
// address of its own here, so TikTok's return never arrives: no address is TikTok's return.
class DesktopTikTokShareKit : public TikTokShareKit {
  public:
    static inline const QString APP_ADDRESS = QStringLiteral("tiktok://");
    // The kit's code of a general failure.
    static constexpr int ERROR_CODE_COMMON = -1;
    void send(const Request& request, Completion completion) override;
    bool handleOpenURL(const QUrl& url) override;
};

// What the desktop forms share.
namespace SocialHandoff {
inline const QString PICTURE_NAME = QStringLiteral("quelp-image.jpg");
// Writes tmp/handoff/<uuid>/quelp-image.jpg and gives its path; an error when it cannot.
std::optional<Error> writePicture(const QByteArray& jpegData, QString* path);
// The description of a refused hand-off to `app`.
QString openFailedDescription(const QString& app);
} // namespace SocialHandoff
