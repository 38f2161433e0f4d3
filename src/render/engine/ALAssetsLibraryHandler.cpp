/*
 * Places a saved photo-library item into an album by title, and turns library errors into a
 * notification. addAssetURL checks that the item exists and cleans the title; addToExistingAlbum
 * then looks the album up and, when it is missing, creates it and runs once more with creation
 * turned off. Failures of a placement go to the completion block; posting them through
 * handleAlbumsError is a separate step left to the caller.
 */
#include "render/engine/ALAssetsLibraryHandler.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/PhotoLibrary.h"

PhotoLibrary* ALAssetsLibraryHandler::getSharedLibrary() {
    return PhotoLibrary::shared();
}

QString ALAssetsLibraryHandler::albumTitleFor(const QString& name) {
    return GlobalFunctions::sanitizeFileNameString(name);
}

Error ALAssetsLibraryHandler::albumPlacementError() {
    return Error(ErrorDomain::Cocoa, ALBUM_PLACEMENT_ERROR_CODE, ALBUM_PLACEMENT_ERROR_DESCRIPTION);
}

QVariantMap ALAssetsLibraryHandler::errorInfo(const Error& error) {
    // The one description fills both text keys.
    return {{QStringLiteral("code"), error.code},
            {QStringLiteral("domain"), error.domain},
            {QStringLiteral("description"), error.description},
            {QStringLiteral("failureReason"), error.description}};
}

void ALAssetsLibraryHandler::handleAlbumsError(const Error& error) {
    NotificationCenter::defaultCenter().post(EVT_ERROR, getSharedLibrary(), {{ERROR_KEY, errorInfo(error)}});
}

void ALAssetsLibraryHandler::addAssetURL(const QUrl& url, const QString& toAlbum,
                                         std::function<void(std::optional<Error>)> withCompletionBlock) {
    // An item that is not there changes no album, whether the album exists or not.
    if (!getSharedLibrary()->fetchAssetWithURL(url)) {
        if (withCompletionBlock)
            withCompletionBlock(albumPlacementError());
        return;
    }
    addToExistingAlbum(url, albumTitleFor(toAlbum), true, std::move(withCompletionBlock));
}

// mayCreate bounds the recursion: it is true on the first pass and false on the pass after
// createAlbum, so one request creates at most one album.
void ALAssetsLibraryHandler::addToExistingAlbum(const QUrl& url, const QString& title, bool mayCreate,
                                                std::function<void(std::optional<Error>)> completion) {
    PhotoLibrary* library = getSharedLibrary();
    // Lets the code below report without testing for an empty completion, and holds it by copy
    // because createAlbum's callback needs it later.
    const auto done = [completion](std::optional<Error> error) {
        if (completion)
            completion(std::move(error));
    };
    const QList<PhotoLibrary::Album> albums = library->fetchUserAlbumsWithTitle(title);
    if (!albums.isEmpty()) {
        // Looked up again because the item may have gone while the album was being created.
        const std::optional<PhotoLibrary::Asset> asset = library->fetchAssetWithURL(url);
        if (!asset) {
            done(albumPlacementError());
            return;
        }
        library->addAssetToAlbum(*asset, albums.first(), done);
        return;
    }
    // Made once; an album that still cannot be found then ends the operation.
    if (!mayCreate) {
        done(albumPlacementError());
        return;
    }
    library->createAlbum(title, [url, title, done](std::optional<Error> error) {
        if (error) {
            done(std::move(error));
            return;
        }
        addToExistingAlbum(url, title, false, done);
    });
}
