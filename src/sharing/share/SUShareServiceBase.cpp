/*
 * Passes a service's progress to its delegate and saves frames and movies into the photo library
 * for the derived services. Both saves check permission and item first, then write, and meet in
 * saveWritten, which adds the item to an album when one is named. A completion receives either a
 * URL without an error or an empty URL with one. The library callbacks hold a strong reference, so
 * the service must already be owned by a shared_ptr when a save begins; otherwise shared_from_this
 * throws.
 */
#include "sharing/share/SUShareServiceBase.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/media/MovieReader.h"
#include "platform/services/PhotoLibrary.h"
#include "render/engine/ALAssetsLibraryHandler.h"
#include "sharing/share/SharingProgressDelegate.h"

void SUShareServiceBase::reportStarted() {
    // The delegate is read once, so the null test and the call use the same pointer even if
    // another thread replaces it in between. Without a delegate the report is dropped, and the
    // same holds for the three reports below.
    if (SharingProgressDelegate* d = delegate())
        d->handleRequestStarted(this);
}

void SUShareServiceBase::reportComplete() {
    if (SharingProgressDelegate* d = delegate())
        d->handleRequestComplete(this);
}

void SUShareServiceBase::reportCancelled() {
    if (SharingProgressDelegate* d = delegate())
        d->handleRequestCancelled(this);
}

void SUShareServiceBase::reportError(const Error& error) {
    if (SharingProgressDelegate* d = delegate())
        d->handleError(this, error);
}

void SUShareServiceBase::cancelRequest() {
    reportCancelled();
}

std::optional<Error> SUShareServiceBase::testCameraRollPermissions() {
    if (GlobalFunctions::testAndNotifyForCamerRollPermissions())
        return std::nullopt;
    return Error(ErrorDomain::Cocoa, PERMISSION_ERROR_CODE, PERMISSION_ERROR_DESCRIPTION);
}

QImage SUShareServiceBase::frameItem(const ShareOptions& options) {
    const QVariant item = options.value(QStringLiteral("shareItem"));
    // The stored type must be QImage itself; a movie path, for example, gives a null image and no
    // conversion is tried.
    return item.typeId() == QMetaType::QImage ? item.value<QImage>() : QImage();
}

QString SUShareServiceBase::movieItem(const ShareOptions& options) {
    return options.value(QStringLiteral("shareItem")).toString();
}

std::optional<PhotoLibrary::Asset> SUShareServiceBase::fetchAssetWithURL(const QUrl& assetURL) {
    // Failed saves hand out an empty URL, which ends here without asking the library.
    if (!assetURL.isValid())
        return std::nullopt;
    return ALAssetsLibraryHandler::getSharedLibrary()->fetchAssetWithURL(assetURL);
}

// The checks run from cheap to costly. A file whose format name is "matroska,webm" fails the name
// test before a reader is opened. Whole names are compared, so "mov" inside a longer name does not
// count.
bool SUShareServiceBase::videoIsCompatibleWithSavedPhotosAlbum(const QString& moviePath) {
    const std::optional<MovieInfo> info = MovieInfo::probe(moviePath);
    if (!info || !info->hasVideo)
        return false;
    // FFmpeg names the QuickTime / MPEG-4 family "mov,mp4,m4a,3gp,3g2,mj2".
    if (!info->formatName.split(QLatin1Char(',')).contains(QStringLiteral("mov")))
        return false;
    // A header can announce a video stream whose data does not decode, so the first picture is
    // really read. The reader is tested first because opening may yield none.
    const std::unique_ptr<MovieFrameReader> reader = MovieFrameReader::open(moviePath);
    return reader && !reader->frame(0).isNull();
}

void SUShareServiceBase::shareSingleImageToCameraRoll(const QImage& image, const QString& albumName,
                                                      SaveCompletion withCompletionBlock) {
    if (const std::optional<Error> error = testCameraRollPermissions()) {
        withCompletionBlock({}, error);
        return;
    }
    Result<QByteArray> jpeg = ImageCodec::encodeJPEG(image, 1.0);
    // Like the permission error, an encoding error is delivered before this method returns, so a
    // caller must have its own state ready before calling.
    if (!jpeg.ok()) {
        withCompletionBlock({}, jpeg.error());
        return;
    }
    auto self = shared_from_this();
    ALAssetsLibraryHandler::getSharedLibrary()->writeImageDataToSavedPhotosAlbum(
        *jpeg, QStringLiteral("JPG"),
        [self, albumName, withCompletionBlock](const QUrl& url, std::optional<Error> error) {
            self->saveWritten(url, std::move(error), albumName, withCompletionBlock);
        });
}

void SUShareServiceBase::shareVideoToCameraRoll(const QString& moviePath, const QString& albumName,
                                                SaveCompletion withCompletionBlock) {
    if (const std::optional<Error> error = testCameraRollPermissions()) {
        withCompletionBlock({}, error);
        return;
    }
    // The probe and the decoding of the first picture run on the calling thread, before the write
    // is handed to the library.
    if (!videoIsCompatibleWithSavedPhotosAlbum(moviePath)) {
        withCompletionBlock({}, Error(ErrorDomain::Share, INCOMPATIBLE_VIDEO_ERROR_CODE,
                                      INCOMPATIBLE_VIDEO_ERROR_DESCRIPTION));
        return;
    }
    auto self = shared_from_this();
    ALAssetsLibraryHandler::getSharedLibrary()->writeFileToSavedPhotosAlbum(
        moviePath, [self, albumName, withCompletionBlock](const QUrl& url, std::optional<Error> error) {
            self->saveWritten(url, std::move(error), albumName, withCompletionBlock);
        });
}

// Takes the library's answer to either save. A write error ends the save at once, so an album is
// touched only after the item has been written.
void SUShareServiceBase::saveWritten(const QUrl& url, std::optional<Error> error, const QString& albumName,
                                     SaveCompletion completion) {
    if (error) {
        completion({}, std::move(error));
        return;
    }
    // This completion stays on the thread that delivered the write, so callers that need the main
    // thread must move there themselves.
    if (albumName.isEmpty()) {
        completion(url, std::nullopt);
        return;
    }
    auto self = shared_from_this();
    ALAssetsLibraryHandler::addAssetURL(url, albumName,
                                        [self, url, completion](std::optional<Error> albumError) {
                                            // Both album outcomes are moved to the main thread. An
                                            // album error is passed on without the URL, although
                                            // the item itself has been written by then.
                                            Dispatch::main([self, url, completion, albumError] {
                                                if (albumError)
                                                    completion({}, albumError);
                                                else
                                                    completion(url, std::nullopt);
                                            });
                                        });
}
