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
// replace. The desktop forms hand the item over as SocialHandoff::post does: the service's own page
// for a new post in the browser, the item on the clipboard and shown in the file manager. A page a
// browser opened counts as done once the user has answered what to do next, one that none opened
// as an error, one left while the browser was being asked as cancelled.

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

// The picture is written to tmp/handoff/<uuid>/quelp-image.jpg and handed to X's post intent, the
// text as the post's text.
class DesktopComposeSheet : public ComposeSheet {
  public:
    static inline const QString POST_PAGE = QStringLiteral("https://x.com/intent/post");
    // POST_PAGE with the text as its "text" value.
    static QUrl pageFor(const QString& text);
    void present(const QString& text, const QByteArray& jpegData, Completion completion) override;
};

// The photo, as JPEG at full quality, is written to tmp/handoff/<uuid>/quelp-image.jpg and handed
// to Facebook's sharer page (for the maker's web site: the page takes no picture of its own).
class DesktopPhotoShareDialog : public PhotoShareDialog {
  public:
    static inline const QString SHARER_PAGE = QStringLiteral("https://www.facebook.com/sharer/sharer.php");
    static QUrl page();
    void show(const QImage& photo, Completion completion) override;
};

// The movie saved in Photos under the request's local identifier is handed to TikTok's upload
// page; the answer comes with the hand-over's end: done once a browser opened it and the next step
// was answered, cancelled when the user left while the browser was asked, else the kit's general
// failure. The app registers no address of its own here, so no address is TikTok's return.
class DesktopTikTokShareKit : public TikTokShareKit {
  public:
    static inline const QString UPLOAD_PAGE = QStringLiteral("https://www.tiktok.com/upload");
    // The kit's code of a general failure.
    static constexpr int ERROR_CODE_COMMON = -1;
    void send(const Request& request, Completion completion) override;
    bool handleOpenURL(const QUrl& url) override;
};

// How the social shares hand an item to a service's web page on this desktop.
namespace SocialHandoff {
inline const QString PICTURE_NAME = QStringLiteral("quelp-image.jpg");
// Writes tmp/handoff/<uuid>/quelp-image.jpg and gives its path; an error (and nothing written)
// when it cannot, or when there is no picture.
std::optional<Error> writePicture(const QByteArray& jpegData, QString* path);

struct Post {
    // "X", "Facebook", "Instagram", "TikTok".
    QString service;
    // The file the user attaches to the post: a picture or a movie.
    QString filePath;
    bool isPicture = true;
    // The service's page for a new post.
    QUrl page;
    // Text the page cannot carry, told to the user with the next step (empty: none).
    QString caption;
};
// The error of a page no browser opened.
static constexpr int OPEN_ERROR_CODE = 400;

// Posted with noticeObject() as object while a page is handed to the browser: OPENING when it is
// given (userInfo SERVICE_KEY: the service, MESSAGE_KEY: what the user is told meanwhile), then
// OPENING_ENDED once the browser has answered or the hand-over was cancelled. Main thread.
inline const QString EVT_OPENING = QStringLiteral("SocialHandoff_Opening");
inline const QString EVT_OPENING_ENDED = QStringLiteral("SocialHandoff_OpeningEnded");
inline const QString SERVICE_KEY = QStringLiteral("service");
inline const QString MESSAGE_KEY = QStringLiteral("message");
const void* noticeObject();

enum class Outcome { Posted, Failed, Cancelled };
using Done = std::function<void(Outcome, std::optional<Error>)>;
// Puts the file on the clipboard (a picture as an image too) and shows it selected in the file
// manager, then opens the page in the browser and waits for the browser's own answer, however long
// it takes. `done` hears, on the main thread: Posted once a browser has the page and the user has
// answered the note of what to do next; Failed with the error when none opened it; Cancelled when
// cancelOpening() came first. The file stays where it is shown either way. A hand-over still
// opening when the next one starts is cancelled. Main thread.
void post(const Post& post, Done done);
// Ends the hand-over whose page the browser has not answered yet: it hears Cancelled at once, and
// the browser's later answer says nothing. False when none was opening. Main thread.
bool cancelOpening();
// What the user is told while the browser is asked for the page.
QString openingMessage(const Post& post);
// The alert of the next step: "Finish Your Post on <service>" and what to do.
QString nextStepTitle(const Post& post);
QString nextStepMessage(const Post& post);
// The description of the error of a page no browser opened.
QString notOpenedDescription(const Post& post);
// The description of a failed share to `service` that came without one.
QString openFailedDescription(const QString& service);
} // namespace SocialHandoff
