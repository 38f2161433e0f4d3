#pragma once

#include "platform/foundation/Error.h"
#include "platform/services/PhotoLibrary.h"
#include "sharing/share/SharingOperation.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SharingProgressDelegate;

// The base of every share service, and what the dispatcher asks of one: start a request, the
// address that must open on this desktop first, the notice of a user who left before the share
// began, and the cancellation. It also holds the reference to the dispatcher that hears the
// service, the Photos permission test, and the saves of a frame or a movie into the Photos library
// (optionally into an album) before a service hands it on. A service serves one request and is
// held by shared_ptr, so a save still running keeps it alive after it was abandoned.
class SUShareServiceBase : public std::enable_shared_from_this<SUShareServiceBase> {
  public:
    using SaveCompletion = std::function<void(const QUrl& assetURL, std::optional<Error> error)>;

    static constexpr int PERMISSION_ERROR_CODE = 4372;
    static inline const QString PERMISSION_ERROR_DESCRIPTION =
        QStringLiteral("Pictures folder permissions are necessary to perform this share operation.");
    static constexpr int INCOMPATIBLE_VIDEO_ERROR_CODE = 401;
    static inline const QString INCOMPATIBLE_VIDEO_ERROR_DESCRIPTION =
        QStringLiteral("There was a problem encountered trying to save video to Pictures");

    SUShareServiceBase() = default;
    virtual ~SUShareServiceBase() = default;
    SUShareServiceBase(const SUShareServiceBase&) = delete;
    SUShareServiceBase& operator=(const SUShareServiceBase&) = delete;

    SharingProgressDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(SharingProgressDelegate* delegate) { delegate_.store(delegate); }

    // Starts the request of `operation`, one the service was registered for; "shareItem" of the
    // options holds the frame's picture or the movie's path. False when it refused at once (its
    // error reported where there is one).
    virtual bool start(SharingOperation operation, const ShareOptions& options) = 0;
    // An address that a program of this desktop must open before the service is started (the
    // web page a social share opens in the browser); empty: none.
    virtual QUrl appCheckAddress() const { return {}; }
    // What the service posts, with itself as object, when the user leaves before the share began
    // (empty: nothing).
    virtual QString cancelledBeforeBeginningNotice() const { return {}; }
    // Tells the delegate the request was cancelled (services may do more).
    virtual void cancelRequest();

    // None when Photos may be written; else Cocoa 4372 (the permission alert has been shown).
    static std::optional<Error> testCameraRollPermissions();
    // The image as JPEG at full quality, without metadata, into the saved photos and then the
    // album when one is named. Completion: on the main thread when an album was named, else on
    // the library's worker; at once on the calling thread for a permission error.
    void shareSingleImageToCameraRoll(const QImage& image, const QString& albumName,
                                      SaveCompletion withCompletionBlock);
    // The movie file as it is; an incompatible movie gives com.ferrowgladden.quelp 401 and writes
    // nothing. Completion as for a frame.
    void shareVideoToCameraRoll(const QString& moviePath, const QString& albumName,
                                SaveCompletion withCompletionBlock);

    // "shareItem" as a frame's picture (null when it holds none), or as a movie's path.
    static QImage frameItem(const ShareOptions& options);
    static QString movieItem(const ShareOptions& options);

    // The Photos item saved under an assets-library URL (none when it is not there).
    static std::optional<PhotoLibrary::Asset> fetchAssetWithURL(const QUrl& assetURL);

    // A QuickTime / MPEG-4 file with a video stream whose first picture decodes.
    static bool videoIsCompatibleWithSavedPhotosAlbum(const QString& moviePath);

  protected:
    // The callbacks to the delegate, naming this service.
    void reportStarted();
    void reportComplete();
    void reportCancelled();
    void reportError(const Error& error);

  private:
    void saveWritten(const QUrl& url, std::optional<Error> error, const QString& albumName,
                     SaveCompletion completion);

    std::atomic<SharingProgressDelegate*> delegate_{nullptr};
};
