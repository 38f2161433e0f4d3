/*
 * Saves a movie file into the Photos library, in one of two ways. Before anything starts, the file
 * must be readable, must fit into the free space and must be of a kind the library takes; a failed
 * check reports one error and returns false. With an album name the movie is written and then
 * added to that album, otherwise it is only written. The callbacks hold the service strongly, so
 * it lives until the save has ended.
 */
#include "sharing/share/SUiOSLibraryShare.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/PhotoLibrary.h"
#include "render/engine/ALAssetsLibraryHandler.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

Error cocoa(int code, const QString& description) {
    return Error(ErrorDomain::Cocoa, code, description);
}

} // namespace

SUiOSLibraryShare::Space SUiOSLibraryShare::spaceFor(const QString& moviePath) {
    struct stat info {};
    if (::stat(QFile::encodeName(moviePath).constData(), &info) != 0) {
        // Copied at once, because the calls that build the message may change errno.
        const int code = errno;
        reportError(
            Error(ErrorDomain::Posix, code,
                  QStringLiteral("The file “%1” couldn’t be opened: %2")
                      .arg(QFileInfo(moviePath).fileName(), QString::fromLocal8Bit(std::strerror(code)))));
        return Space::MovieUnreadable;
    }
    const double free = GlobalFunctions::getFreeHardDriveSpaceInBytes();
    // Guards the division below, and treats free space that could not be read like a full disk.
    if (free <= 0)
        return Space::NotEnough;
    // With 1000 MB free, a movie of 800 MB gives 0.8 and passes, while one of 950 MB gives 0.95
    // and fails.
    return double(info.st_size) / free <= MAX_SHARE_OF_FREE_SPACE ? Space::Enough : Space::NotEnough;
}

bool SUiOSLibraryShare::sufficientDiskSpaceExists(const QString& moviePath) {
    return spaceFor(moviePath) == Space::Enough;
}

bool SUiOSLibraryShare::start(SharingOperation, const ShareOptions& options) {
    return saveVideoToiOSLibraryforVideoAtPath(options);
}

bool SUiOSLibraryShare::saveVideoToiOSLibraryforVideoAtPath(const ShareOptions& options) {
    const QString path = options.value(QStringLiteral("shareItem")).toString();
    const QString album = options.value(QStringLiteral("albumName")).toString();
    switch (spaceFor(path)) {
    case Space::MovieUnreadable:
        // Reported once, with its own error.
        return false;
    case Space::NotEnough:
        // Code 1 is what SharingMediator::shareFailed() looks for to show its disk space alert, so
        // the two must change together.
        reportError(cocoa(1, INSUFFICIENT_SPACE_DESCRIPTION));
        return false;
    case Space::Enough:
        break;
    }
    if (!album.isEmpty()) {
        if (!videoIsCompatibleWithSavedPhotosAlbum(path)) {
            reportError(cocoa(73, NOT_COMPATIBLE_DESCRIPTION));
            return false;
        }
        reportStarted();
        saveVideoUsingALAssetsLibrary(path, album);
        return true;
    }
    // The same check as for an album, but with its own code and text.
    if (!videoIsCompatibleWithSavedPhotosAlbum(path)) {
        reportError(cocoa(2, UNKNOWN_REASON_DESCRIPTION));
        return false;
    }
    // Started before the save runs: a save that finishes at once must not close the overlay first.
    reportStarted();
    saveVideoUsingLowLevelToGeneralCameraRoll(path);
    return true;
}

void SUiOSLibraryShare::saveVideoUsingALAssetsLibrary(const QString& moviePath, const QString& albumName) {
    auto self = std::static_pointer_cast<SUiOSLibraryShare>(shared_from_this());
    ALAssetsLibraryHandler::getSharedLibrary()->writeFileToSavedPhotosAlbum(
        moviePath, [self, albumName](const QUrl& url, std::optional<Error> error) {
            // Without a saved movie there is nothing to add, so the album step is skipped and this
            // is the one report.
            if (error) {
                self->reportError(*error);
                return;
            }
            ALAssetsLibraryHandler::addAssetURL(url, albumName, [self](std::optional<Error> albumError) {
                Dispatch::main([self, albumError] {
                    // The movie is already in the library at this point: an error here concerns
                    // the album step alone.
                    if (albumError)
                        self->reportError(*albumError);
                    else
                        self->reportComplete();
                });
            });
        });
}

void SUiOSLibraryShare::saveVideoUsingLowLevelToGeneralCameraRoll(const QString& moviePath) {
    auto self = std::static_pointer_cast<SUiOSLibraryShare>(shared_from_this());
    ALAssetsLibraryHandler::getSharedLibrary()->writeFileToSavedPhotosAlbum(
        moviePath, [self](const QUrl&, std::optional<Error> error) {
            // Reported on whatever thread the library answers on; SharingMediator moves notices
            // from other threads to the main one.
            if (error)
                self->reportError(*error);
            else
                self->reportComplete();
        });
}
