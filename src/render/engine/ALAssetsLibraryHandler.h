#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class PhotoLibrary;

// What every path into the photo library shares: the one library writer, the placement of a
// freshly saved item into the album of a title (the project's album), and the one notice through
// which album and library errors reach the screens. No instances, no state besides the writer.
class ALAssetsLibraryHandler {
  public:
    ALAssetsLibraryHandler() = delete;

    // Posted with getSharedLibrary() as object, userInfo {"error": errorInfo(error)}.
    static inline const QString EVT_ERROR = QStringLiteral("kALAssetsLibraryHandler_Error");
    static inline const QString ERROR_KEY = QStringLiteral("error");
    // The item of a URL is not in the library, or the album is still missing after its creation.
    static constexpr int ALBUM_PLACEMENT_ERROR_CODE = 4444;
    static inline const QString ALBUM_PLACEMENT_ERROR_DESCRIPTION =
        QStringLiteral("There was an error placing the photo in the correct album");

    static PhotoLibrary* getSharedLibrary();

    // Puts the item saved under `url` into the album titled `toAlbum`, creating the album when it
    // is missing. The title is user text: the album's folder is its cleaned file-name form, and
    // look-up and creation use the same form. An unknown URL completes at once, on the caller's
    // thread, with code 4444 and no album made; every other outcome completes on the library's
    // worker.
    static void addAssetURL(const QUrl& url, const QString& toAlbum,
                            std::function<void(std::optional<Error>)> withCompletionBlock);
    // Posts EVT_ERROR. Any thread.
    static void handleAlbumsError(const Error& error);

    // The album title as the library keeps it.
    static QString albumTitleFor(const QString& name);
    // {"code", "domain", "description", "failureReason"} of an error, as the screens read it.
    static QVariantMap errorInfo(const Error& error);
    static Error albumPlacementError();

  private:
    static void addToExistingAlbum(const QUrl& url, const QString& title, bool mayCreate,
                                   std::function<void(std::optional<Error>)> completion);
};
