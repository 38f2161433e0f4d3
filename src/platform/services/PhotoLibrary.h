#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;

// The photo library of the desktop: image files under the user's Pictures folder.
//
// - The root is $FRAMEDESK_HOME/Pictures when FRAMEDESK_HOME is set, else the XDG Pictures folder.
// - Saved photos go to <root>/FrameDesk, each under a fresh name made exclusively: nothing that
//   is there is ever replaced.
// - A user album is a direct sub-folder of the root, titled by its folder name; adding an item
//   hard-links its file there (copies it where a link is impossible), so one item stays one file.
// - Items are known by an assets-library URL and a local identifier, kept in an SQLite index under
//   Library/PhotoLibrary. An item whose file was removed is simply not found.
//
// Writes and album changes run on the library's worker thread and their completions run there.
// Look-ups and reads are plain calls on any thread; thumbnails are made on the worker.
class PhotoLibrary {
  public:
    // The numbers of the phone's authorisation status.
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    struct Asset {
        QString localIdentifier;
        QUrl assetURL;
        QString path; // absolute path of the file in <root>/FrameDesk (or where it was found)
        QDateTime creationDate;
        QString uniformTypeIdentifier;
        bool operator==(const Asset&) const = default;
    };

    struct Album {
        enum class Kind { User, AllPhotos };
        Kind kind = Kind::User;
        QString title;
        QString path; // the folder; the root for "All Photos"
        bool operator==(const Album&) const = default;
    };

    static inline const QString SAVED_PHOTOS_FOLDER = QStringLiteral("FrameDesk");
    static inline const QString ALL_PHOTOS_TITLE = QStringLiteral("All Photos");
    static inline const QString ERROR_DOMAIN = QStringLiteral("PHPhotosErrorDomain");

    static PhotoLibrary* shared();
    PhotoLibrary();
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // --- Places ---
    static QString rootPath();
    static QString savedPhotosPath();
    // Library/PhotoLibrary/index.sqlite
    static QString indexPath();
    // The folder of a user album titled `title`; empty when the title cannot name a folder
    // directly under the root ("", ".", "..", a "/", NUL or another control character).
    static QString albumFolderPath(const QString& title);

    // --- Authorisation ---
    // Authorised when the root and the saved-photos folder can be made and written, denied
    // otherwise; a status set for tests wins.
    AuthorizationStatus authorizationStatus();
    void requestAuthorization(const std::function<void(AuthorizationStatus)>& completion);
    // Tests: a fixed status (none: the real one).
    void setAuthorizationStatusForTesting(std::optional<AuthorizationStatus> status);

    // --- Writes (completion on the worker) ---
    // Writes image data into <root>/FrameDesk under a fresh name with `extension` ("JPG").
    void writeImageDataToSavedPhotosAlbum(const QByteArray& data, const QString& extension,
                                          std::function<void(const QUrl&, std::optional<Error>)> completion);
    // A batch writes its next photos ahead while the current one is saved: stageImageData writes
    // the data at once, unseen (a file without a name in <root>/FrameDesk), on a writer of its own,
    // not the worker; writeStagedImageToSavedPhotosAlbum then saves it as
    // writeImageDataToSavedPhotosAlbum would (flushed before it gets its fresh name). A staged
    // photo dropped unsaved leaves nothing (the last owner waits for its write to end).
    class StagedImage;
    std::shared_ptr<StagedImage> stageImageData(const QByteArray& data);
    void
    writeStagedImageToSavedPhotosAlbum(std::shared_ptr<StagedImage> staged, const QString& extension,
                                       std::function<void(const QUrl&, std::optional<Error>)> completion);
    // Copies a file into <root>/FrameDesk (movies and other originals kept as they are).
    void writeFileToSavedPhotosAlbum(const QString& sourcePath,
                                     std::function<void(const QUrl&, std::optional<Error>)> completion);
    // Makes the album folder; an album that exists already is no error.
    void createAlbum(const QString& title, std::function<void(std::optional<Error>)> completion);
    // Links the item into the album folder (once: an item already there is no error).
    void addAssetToAlbum(const Asset& asset, const Album& album,
                         std::function<void(std::optional<Error>)> completion);

    // --- Look-ups (any thread) ---
    std::optional<Asset> fetchAssetWithURL(const QUrl& url);
    std::optional<Asset> fetchAssetWithLocalIdentifier(const QString& localIdentifier);
    // User albums whose title equals `title`, in folder-name order.
    QList<Album> fetchUserAlbumsWithTitle(const QString& title);
    QList<Album> fetchUserAlbums();
    Album allPhotosAlbum();
    // Image files of an album in creation-date order (then by path); count without reading them.
    QList<Asset> fetchImages(const Album& album);
    int countImages(const Album& album);
    // The paths in an album folder that are the given item's file (same inode), for checks.
    QStringList albumMembers(const Album& album);

    // --- Reading a file ---
    // The EXIF date as taken, else the file's modification time.
    static QDateTime creationDate(const QString& path);
    // "public.jpeg", "public.heic", "public.tiff", "public.png", "com.adobe.raw-image"; empty
    // for anything else.
    static QString uniformTypeIdentifier(const QString& path);
    // A picture fitting `size`, upright, made on the worker; completion on the main thread
    // (a null image when the file cannot be read).
    void requestThumbnail(const QString& path, QSize size, std::function<void(QImage)> completion);

    // Tests: an error returned by the next album changes instead of doing them (none: off).
    void setAlbumChangeFaultForTesting(std::function<std::optional<Error>()> fault);
    // Waits until every queued write and change has completed.
    void waitUntilIdle();

  private:
    struct Index;
    std::optional<Asset> assetForRow(const QString& localIdentifier, const QString& url, const QString& path,
                                     double created);
    std::optional<Error> publish(const QString& tempPath, const QString& extension, const QDateTime& taken,
                                 QUrl* url);
    std::optional<Error> albumChangeFault();

    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<SerialQueue> stagingQueue_;
    std::unique_ptr<Index> index_;
    std::mutex mutex_;
    std::optional<AuthorizationStatus> testStatus_;
    std::function<std::optional<Error>()> albumFault_;
    // Worker only: the next fresh-name number per saved-photos folder.
    QHash<QString, int> nextNumber_;
};
