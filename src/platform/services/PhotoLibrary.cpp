/*
 * Keeps photos as plain files under the Pictures root, with an SQLite index that gives saved items
 * their identifier and URL. A save runs on queue_: the bytes go to a hidden file, publish() links
 * it to a numbered name and adds an index row. Albums are folders holding hard links, so device
 * and inode tie an album's file to its row. Staged images are written ahead on stagingQueue_ and
 * collected by the save on queue_. mutex_ guards the index connection and the test hooks; the
 * completions of writes run on queue_, not on the main thread.
 */
#include "platform/services/PhotoLibrary.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QUuid>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Error posixError(int code, const QString& what) {
    return Error(ErrorDomain::Posix, code,
                 what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
}

Error deniedError() {
    return Error(PhotoLibrary::ERROR_DOMAIN, -3311,
                 QStringLiteral("Access to the photo library was denied."));
}

// Keeps ASCII letters and digits, in upper case, and at most 8 of them: "jpeg" gives "JPEG",
// "tar.gz" gives "TARGZ" and an empty text gives "JPG". The result goes into a file name and a URL
// query, where a slash or an ampersand would change the meaning.
QString upperExtension(const QString& extension) {
    QString ext;
    for (const QChar ch : extension)
        if (ch.isLetterOrNumber() && ch.unicode() < 128)
            ext.append(ch.toUpper());
    return ext.isEmpty() ? QStringLiteral("JPG") : ext.left(8);
}

bool isImageName(const QString& name) {
    static const QSet<QString> kinds = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("png"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("dng")};
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

// An inode number is unique just within its device, so the two together tell whether two paths are
// the same file. `valid` stays false when the file could not be examined, so that two failures are
// not taken for a match.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool valid = false;
};

FileId fileId(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), true};
}

// A hidden file beside the final place; published by linking, so a killed write never shows.
QString incomingPath(const QString& folder) {
    // The folder is the final one, so the later link stays on one file system. The leading dot
    // also keeps the file out of imageFiles(), whose iterator does not ask for hidden entries.
    return folder + QStringLiteral("/.incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<Error> writeNewFile(const QString& path, const QByteArray& data) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes an existing name fail with EEXIST instead of being overwritten, so the unlink
    // below can remove nothing but the file created here.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return posixError(errno, QStringLiteral("Cannot create %1").arg(path));
    bool ok = AtomicWrite::writeAll(fd, data) && AtomicWrite::syncFile(fd);
    const int code = errno;
    // close() stands first in the condition so that the descriptor is released after a failed
    // write too.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(name.constData());
        return posixError(code ? code : EIO, QStringLiteral("Cannot write %1").arg(path));
    }
    return std::nullopt;
}

std::optional<Error> copyToNewFile(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Error(ErrorDomain::Posix, ENOENT, QStringLiteral("Cannot read %1").arg(source));
    const QByteArray name = QFile::encodeName(target);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return posixError(errno, QStringLiteral("Cannot create %1").arg(target));
    bool ok = true;
    // The file goes over in pieces of 1 MiB. An empty piece before the end means that reading
    // failed, and it ends the loop instead of letting it spin.
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && AtomicWrite::writeAll(fd, chunk);
    }
    ok = ok && AtomicWrite::syncFile(fd);
    const int code = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(name.constData());
        return posixError(code ? code : EIO, QStringLiteral("Cannot copy to %1").arg(target));
    }
    return std::nullopt;
}

// Links `source` under `folder` as `stem` + `.ext`, or `stem_2.ext` and so on when the name is
// taken; nothing is replaced. `sameFileIsDone`: a name already holding this very file counts.
std::optional<Error> linkFresh(const QString& source, const QString& folder, const QString& stem,
                               const QString& ext, bool sameFileIsDone, int* next, QString* placed) {
    const FileId sourceId = fileId(source);
    // With `next` the names are numbered from the caller's counter, as in IMG_0007; without it the
    // plain stem is tried first, then stem_2, stem_3. link() fails when the name exists, so
    // testing and taking a name are one step and no other process can slip in between.
    for (int attempt = 0; attempt < 1000000; ++attempt) {
        const int n = next ? (*next)++ : attempt + 1;
        QString name = stem;
        if (next)
            name = stem + QStringLiteral("_%1").arg(n, 4, 10, QLatin1Char('0'));
        else if (n > 1)
            name = stem + QStringLiteral("_%1").arg(n);
        const QString target = folder + QLatin1Char('/') + name + QLatin1Char('.') + ext;
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
            *placed = target;
            return std::nullopt;
        }
        const int code = errno;
        // A taken name normally moves the loop on to the next one. With sameFileIsDone, a name
        // that already leads to the source's own inode is success, which makes a repeated add
        // harmless.
        if (code == EEXIST) {
            const FileId there = fileId(target);
            if (sameFileIsDone && there.valid && sourceId.valid && there.device == sourceId.device &&
                there.inode == sourceId.inode) {
                *placed = target;
                return std::nullopt;
            }
            continue;
        }
        // These codes mean another file system, one that refuses hard links, or an inode with its
        // full number of links. A copy gets an inode of its own, so look-ups by device and inode
        // treat it as a separate file.
        if (code == EXDEV || code == EPERM || code == EMLINK || code == ENOTSUP) {
            // No link possible here: a copy, still under a fresh name.
            std::optional<Error> copied = copyToNewFile(source, target);
            // The copy also creates its target exclusively, so a name taken in the meantime leads
            // to the next attempt.
            if (copied && copied->code == EEXIST)
                continue;
            if (!copied)
                *placed = target;
            return copied;
        }
        return posixError(code, QStringLiteral("Cannot place %1").arg(target));
    }
    return Error(ErrorDomain::Posix, EEXIST, QStringLiteral("No free name in %1").arg(folder));
}

} // namespace

// --- The index ---

struct PhotoLibrary::Index {
    // The struct has no lock of its own: run() must be called with the library's mutex_ held.
    // openPath names the database that db belongs to and is empty while none is ready.
    sqlite3* db = nullptr;
    QString openPath;

    ~Index() { close(); }
    void close() {
        if (db)
            sqlite3_close(db);
        db = nullptr;
        openPath.clear();
    }

    // The connection to the index of the current home (reopened when tests move the home).
    sqlite3* connection(Error* error) {
        const QString path = PhotoLibrary::indexPath();
        if (db && openPath == path)
            return db;
        // Reached when nothing is open yet or the path has changed; the old handle has to go
        // before db is overwritten.
        close();
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            if (error)
                *error = Error(ErrorDomain::App, 1,
                               QStringLiteral("Cannot open the photo index: %1")
                                   .arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : "")));
            // SQLite usually hands out a handle even when opening fails, and that handle must be
            // closed as well.
            close();
            return nullptr;
        }
        // A lock held by another connection is waited for up to 5 seconds before a statement fails
        // as busy.
        sqlite3_busy_timeout(db, 5000);
        // WAL with NORMAL sync: a killed process loses no commit, and a commit costs no flush.
        const char* schema =
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE IF NOT EXISTS assets("
            " local_identifier TEXT PRIMARY KEY, url TEXT NOT NULL UNIQUE, path TEXT NOT NULL,"
            " created REAL NOT NULL, device INTEGER, inode INTEGER);"
            "CREATE INDEX IF NOT EXISTS assets_inode ON assets(device, inode);"
            "CREATE TABLE IF NOT EXISTS album_members("
            " album TEXT NOT NULL, local_identifier TEXT NOT NULL, path TEXT NOT NULL,"
            " PRIMARY KEY(album, local_identifier));";
        // The tables are made with IF NOT EXISTS, so the same script serves a new index and an
        // existing one. The paths stored in both tables are relative to rootPath(), so rows stay
        // usable when the whole root is moved.
        char* message = nullptr;
        if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
            if (error)
                *error = Error(
                    ErrorDomain::App, 1,
                    QStringLiteral("Cannot prepare the photo index: %1").arg(QString::fromUtf8(message)));
            sqlite3_free(message);
            close();
            return nullptr;
        }
        // Set once the schema stands, because a matching openPath is what lets the next call reuse
        // the handle without preparing it again.
        openPath = path;
        return db;
    }

    // Runs one statement with every value bound; rows go to `row`.
    bool run(const char* sql, const QVariantList& values, Error* error,
             const std::function<void(sqlite3_stmt*)>& row = {}) {
        sqlite3* c = connection(error);
        if (!c)
            return false;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(c, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            if (error)
                *error = Error(ErrorDomain::App, 1, QString::fromUtf8(sqlite3_errmsg(c)));
            return false;
        }
        // SQLite counts parameters from 1, so values[0] goes to the first question mark. Doubles
        // and the listed integer types keep their type; other values are bound as text, and a null
        // string becomes an empty text rather than NULL.
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(stmt, i + 1, v.toDouble());
            else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong ||
                     v.typeId() == QMetaType::Int)
                sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            else {
                const QByteArray text = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since `text` is gone before the
                // statement runs.
                sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        // Rows are handed over as they come, so some may already have reached `row` when a later
        // step fails and run() returns false. Text from a column must be copied inside the
        // callback, as columnText() does.
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            if (row)
                row(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            if (error)
                *error = Error(ErrorDomain::App, 1, QString::fromUtf8(sqlite3_errmsg(c)));
            return false;
        }
        return true;
    }
};

namespace {
// A NULL column gives a null string, which the look-ups treat like an empty one.
QString columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text) : QString();
}
} // namespace

// --- Life ---

PhotoLibrary* PhotoLibrary::shared() {
    static PhotoLibrary library;
    return &library;
}

PhotoLibrary::PhotoLibrary()
    : queue_(std::make_unique<SerialQueue>(QStringLiteral("PhotoLibrary"))),
      stagingQueue_(std::make_unique<SerialQueue>(QStringLiteral("PhotoLibrary staging"))),
      index_(std::make_unique<Index>()) {}

// A save on queue_ may be waiting in take() for a job of the staging queue, so the staging queue
// has to outlive queue_.
PhotoLibrary::~PhotoLibrary() {
    queue_.reset();
    stagingQueue_.reset();
}

// An empty job on the serial queue returns after the jobs queued before it. Staging alone is not
// waited for, but a queued save of a staged image is, since it waits for that image itself.
void PhotoLibrary::waitUntilIdle() {
    queue_->sync([] {});
}

// --- Places ---

QString PhotoLibrary::rootPath() {
    // The environment is read at each call, so a changed FRAMEDESK_HOME takes effect at once. The
    // result is absolute and clean, without a trailing slash, which the comparison in
    // albumFolderPath() relies on.
    const QString home = qEnvironmentVariable("FRAMEDESK_HOME");
    QString root;
    if (!home.isEmpty())
        root = home + QStringLiteral("/Pictures");
    else
        root = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/Pictures");
    return QDir::cleanPath(QDir(root).absolutePath());
}

QString PhotoLibrary::savedPhotosPath() {
    return rootPath() + QLatin1Char('/') + SAVED_PHOTOS_FOLDER;
}

// The folder is made here because SQLite creates a missing database file but not the directories
// above it.
QString PhotoLibrary::indexPath() {
    const QString folder = AppPaths::library() + QStringLiteral("/PhotoLibrary");
    AppPaths::ensureDir(folder);
    return folder + QStringLiteral("/index.sqlite");
}

// An empty result means that the title cannot name an album, and callers must check for it. "Trip"
// gives the folder Trip under the root, while "", "..", "a/b" and titles with control characters
// give nothing.
QString PhotoLibrary::albumFolderPath(const QString& title) {
    if (title.isEmpty() || title == QLatin1String(".") || title == QLatin1String(".."))
        return {};
    for (const QChar ch : title)
        if (ch == QLatin1Char('/') || ch.unicode() == 0 || ch.category() == QChar::Other_Control)
            return {};
    const QString root = rootPath();
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + title);
    // One name directly under the root, whatever the title held.
    if (QFileInfo(path).absolutePath() != root)
        return {};
    return path;
}

// --- Authorisation ---

PhotoLibrary::AuthorizationStatus PhotoLibrary::authorizationStatus() {
    {
        std::lock_guard lock(mutex_);
        if (testStatus_)
            return *testStatus_;
    }
    // Asking for the status creates the saved-photos folder when it is missing. Adding entries to
    // a directory takes both write and execute permission, so both are tested. Without a status
    // set for testing the answer is either Authorized or Denied.
    const QString saved = savedPhotosPath();
    if (!AppPaths::ensureDir(saved))
        return AuthorizationStatus::Denied;
    return ::access(QFile::encodeName(saved).constData(), W_OK | X_OK) == 0 ? AuthorizationStatus::Authorized
                                                                            : AuthorizationStatus::Denied;
}

// The status is worked out on the calling thread, and just the answer goes to the main queue.
void PhotoLibrary::requestAuthorization(const std::function<void(AuthorizationStatus)>& completion) {
    const AuthorizationStatus status = authorizationStatus();
    Dispatch::main([completion, status] {
        if (completion)
            completion(status);
    });
}

void PhotoLibrary::setAuthorizationStatusForTesting(std::optional<AuthorizationStatus> status) {
    std::lock_guard lock(mutex_);
    testStatus_ = status;
}

void PhotoLibrary::setAlbumChangeFaultForTesting(std::function<std::optional<Error>()> fault) {
    std::lock_guard lock(mutex_);
    albumFault_ = std::move(fault);
}

std::optional<Error> PhotoLibrary::albumChangeFault() {
    // The hook is copied under the lock and called after its release, so a hook that sets another
    // hook does not meet a held mutex.
    std::function<std::optional<Error>()> fault;
    {
        std::lock_guard lock(mutex_);
        fault = albumFault_;
    }
    return fault ? fault() : std::nullopt;
}

// --- Writes ---

std::optional<Error> PhotoLibrary::publish(const QString& tempPath, const QString& extension,
                                           const QDateTime& taken, QUrl* url) {
    // Takes over a finished file in the saved-photos folder: the temporary name is removed whether
    // or not publishing succeeds. nextNumber_ is used before mutex_ is taken, so calls must come
    // from queue_, as the three writers' do.
    const QString folder = savedPhotosPath();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString ext = upperExtension(extension);
    // The next number to try; a name found taken moves it on, so a long run never rescans.
    int& next = nextNumber_[folder];
    // A folder not seen before starts at 0, which becomes 1. With IMG_0001.JPG and IMG_0002.JPG
    // present, a JPG is placed as IMG_0003.JPG and the counter stands at 4. The counter is shared
    // by the extensions, but a name is taken just when its extension matches too.
    if (next < 1)
        next = 1;
    QString placed;
    std::optional<Error> error =
        linkFresh(tempPath, folder, QStringLiteral("IMG"), ext, false, &next, &placed);
    ::unlink(QFile::encodeName(tempPath).constData());
    if (error)
        return error;

    // %1 is filled in twice with the extension and %2 once with the uuid. The text of this URL is
    // the key that fetchAssetWithURL() compares, so its form must not change while rows with the
    // old form exist.
    const QUrl assetURL(QStringLiteral("assets-library://asset/asset.%1?id=%2&ext=%1").arg(ext, uuid));
    const QString identifier = uuid + QStringLiteral("/L0/001");
    // Taken from the placed file and not from the temporary one, since linkFresh() may have made a
    // copy with another inode.
    const FileId id = fileId(placed);
    Error indexError;
    std::lock_guard lock(mutex_);
    // The creation time is stored in seconds with fractions, so 1500 ms becomes 1.5. Without a
    // valid date the file's modification time is used. Device and inode are cast to signed 64
    // bits, and fetchImages() must cast them the same way to find the row.
    if (!index_->run(
            "INSERT INTO assets(local_identifier, url, path, created, device, inode) "
            "VALUES(?, ?, ?, ?, ?, ?)",
            {identifier, assetURL.toString(), QDir(rootPath()).relativeFilePath(placed),
             double((taken.isValid() ? taken : QFileInfo(placed).lastModified()).toMSecsSinceEpoch()) /
                 1000.0,
             qlonglong(id.device), qlonglong(id.inode)},
            &indexError)) {
        // An item the index cannot name is no item: take the file back.
        ::unlink(QFile::encodeName(placed).constData());
        return indexError;
    }
    *url = assetURL;
    return std::nullopt;
}

void PhotoLibrary::writeImageDataToSavedPhotosAlbum(
    const QByteArray& data, const QString& extension,
    std::function<void(const QUrl&, std::optional<Error>)> completion) {
    // Each way through the job calls the completion once. Just Denied and Restricted stop the
    // save; NotDetermined goes on and leaves the verdict to the file system.
    queue_->async([this, data, extension, completion = std::move(completion)] {
        const AuthorizationStatus status = authorizationStatus();
        if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
            completion({}, deniedError());
            return;
        }
        if (data.isEmpty()) {
            completion({}, Error(ERROR_DOMAIN, 3302, QStringLiteral("There is no image data to save.")));
            return;
        }
        // A status set for testing returns before authorizationStatus() has made the folder, so it
        // is made here as well.
        const QString folder = savedPhotosPath();
        if (!AppPaths::ensureDir(folder)) {
            completion({}, deniedError());
            return;
        }
        const QString temp = incomingPath(folder);
        if (std::optional<Error> error = writeNewFile(temp, data)) {
            completion({}, *error);
            return;
        }
        // The date the picture was taken is kept in the index, so look-ups never parse the file.
        Result<ImageMetadataInfo> info = ImageMetadata::read(data);
        // Metadata that cannot be read does not fail the save: an invalid date makes publish()
        // fall back on the file's time.
        const QDateTime taken = info ? info->dateTimeOriginalLocal() : QDateTime();
        QUrl url;
        std::optional<Error> error = publish(temp, extension, taken, &url);
        completion(url, error);
    });
}

// Written ahead as a file without a name in the saved-photos folder (O_TMPFILE): nothing shows in
// the folder before the save, and a photo dropped unsaved or a killed process leaves nothing.
// Where the folder's file system has no such files, the bytes wait here for the save instead.
class PhotoLibrary::StagedImage {
  public:
    // Waits for the staging job, then closes a descriptor that no save has taken. With its last
    // descriptor gone, a file without a name is freed by the kernel.
    ~StagedImage() {
        std::unique_lock lock(mutex);
        written.wait(lock, [this] { return done; });
        if (fd >= 0)
            ::close(fd);
    }

    // Holds either an open descriptor or, with fd at -1, the bytes still to be written. Whoever
    // calls take() owns the descriptor and must close it.
    struct Contents {
        int fd = -1;
        QByteArray data;
        QDateTime taken;
    };

    // Waits for the write; the descriptor (or the bytes) pass to the caller.
    std::optional<Error> take(Contents* contents) {
        std::unique_lock lock(mutex);
        written.wait(lock, [this] { return done; });
        if (error)
            return error;
        // The exchange leaves -1 behind, so the destructor does not close the descriptor a second
        // time. The contents can therefore be taken just once.
        contents->fd = std::exchange(fd, -1);
        contents->data = std::exchange(data, QByteArray());
        contents->taken = taken;
        return std::nullopt;
    }

    // `done` changes under the mutex that the waiting side holds while testing it, so the wake-up
    // cannot be missed. The notice goes out after the unlock, so a woken thread finds the mutex
    // free.
    void finish(int writtenFd, const QByteArray& unwritten, const QDateTime& date,
                std::optional<Error> failure) {
        {
            std::lock_guard lock(mutex);
            fd = writtenFd;
            data = unwritten;
            taken = date;
            error = std::move(failure);
            done = true;
        }
        written.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable written;
    bool done = false;
    int fd = -1;
    QByteArray data;
    QDateTime taken;
    std::optional<Error> error;
};

std::shared_ptr<PhotoLibrary::StagedImage> PhotoLibrary::stageImageData(const QByteArray& data) {
    auto staged = std::make_shared<StagedImage>();
    // The caller gets its handle at once, before anything is written. A failure is kept in the
    // handle and comes out through take() when the photo is saved. The job's own share of the
    // handle keeps it alive until finish() has run.
    stagingQueue_->async([this, data, staged] {
        const AuthorizationStatus status = authorizationStatus();
        if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
            staged->finish(-1, {}, {}, deniedError());
            return;
        }
        if (data.isEmpty()) {
            staged->finish(-1, {}, {},
                           Error(ERROR_DOMAIN, 3302, QStringLiteral("There is no image data to save.")));
            return;
        }
        const QString folder = savedPhotosPath();
        if (!AppPaths::ensureDir(folder)) {
            staged->finish(-1, {}, {}, deniedError());
            return;
        }
        Result<ImageMetadataInfo> info = ImageMetadata::read(data);
        const QDateTime taken = info ? info->dateTimeOriginalLocal() : QDateTime();
        // O_TMPFILE takes the directory, not a file name. The descriptor is opened for reading
        // too, because nameUnnamedFile() may have to read the bytes back. O_EXCL is left out,
        // since with it the file could never be given a name.
        const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        // A refusal here is not reported: the bytes are kept and the save writes them through
        // writeNewFile(), which reports an error if the folder really cannot be written.
        if (fd < 0) {
            staged->finish(-1, data, taken, std::nullopt);
            return;
        }
        if (!AtomicWrite::writeAll(fd, data)) {
            // errno is kept before close() can change it.
            const int code = errno ? errno : EIO;
            ::close(fd);
            staged->finish(-1, {}, {},
                           posixError(code, QStringLiteral("Cannot write a new photo in %1").arg(folder)));
            return;
        }
        // The disk starts on it now; the flush before its name then mostly finds it written.
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        staged->finish(fd, {}, taken, std::nullopt);
    });
    return staged;
}

namespace {

// Gives a flushed file without a name the hidden name `path`; where the link cannot be made, a
// flushed copy of its bytes takes that name.
std::optional<Error> nameUnnamedFile(int fd, const QString& path) {
    // The entry in /proc is a symbolic link to the open file, and AT_SYMLINK_FOLLOW makes linkat()
    // link the file behind it. Linking straight from the descriptor with AT_EMPTY_PATH generally
    // needs a privilege.
    const QByteArray procPath = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[1 << 16];
    // The writes have left the file position at the end, so pread() with its own offset reads from
    // the start. An interrupted read is repeated, and 0 bytes mark the end of the file.
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return posixError(errno, QStringLiteral("Cannot read back a new photo for %1").arg(path));
        if (n == 0)
            break;
        bytes.append(buffer, n);
        offset += n;
    }
    return writeNewFile(path, bytes);
}

} // namespace

void PhotoLibrary::writeStagedImageToSavedPhotosAlbum(
    std::shared_ptr<StagedImage> staged, const QString& extension,
    std::function<void(const QUrl&, std::optional<Error>)> completion) {
    queue_->async(
        [this, staged = std::move(staged), extension, completion = std::move(completion)]() mutable {
            StagedImage::Contents contents;
            // Blocks queue_ until the staging job is done, so saves queued after this one wait as
            // well and photos are numbered in the order in which they were saved.
            std::optional<Error> error = staged->take(&contents);
            staged.reset();
            if (error) {
                completion({}, *error);
                return;
            }
            // Set up as soon as the descriptor belongs to this job, so the returns below all close
            // it. Once the file has a name, closing the descriptor does not remove it.
            const auto closeFd = qScopeGuard([&contents] {
                if (contents.fd >= 0)
                    ::close(contents.fd);
            });
            // Asked again because access may have changed between staging and saving.
            const AuthorizationStatus status = authorizationStatus();
            if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
                completion({}, deniedError());
                return;
            }
            const QString folder = savedPhotosPath();
            if (!AppPaths::ensureDir(folder)) {
                completion({}, deniedError());
                return;
            }
            const QString temp = incomingPath(folder);
            // No descriptor means that staging could not open a file without a name, so the bytes
            // are written now. Otherwise the file is flushed first and then named.
            if (contents.fd < 0) {
                error = writeNewFile(temp, contents.data);
            } else if (!AtomicWrite::syncFile(contents.fd)) {
                // Whole on disk before it has a name, as every saved photo.
                error = posixError(errno, QStringLiteral("Cannot write a new photo in %1").arg(folder));
            } else {
                error = nameUnnamedFile(contents.fd, temp);
            }
            if (error) {
                completion({}, *error);
                return;
            }
            QUrl url;
            error = publish(temp, extension, contents.taken, &url);
            completion(url, error);
        });
}

void PhotoLibrary::writeFileToSavedPhotosAlbum(
    const QString& sourcePath, std::function<void(const QUrl&, std::optional<Error>)> completion) {
    queue_->async([this, sourcePath, completion = std::move(completion)] {
        const AuthorizationStatus status = authorizationStatus();
        if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
            completion({}, deniedError());
            return;
        }
        const QString folder = savedPhotosPath();
        if (!AppPaths::ensureDir(folder)) {
            completion({}, deniedError());
            return;
        }
        const QString temp = incomingPath(folder);
        // The source is copied, not linked, so later changes to it do not reach the saved photo.
        if (std::optional<Error> error = copyToNewFile(sourcePath, temp)) {
            completion({}, *error);
            return;
        }
        QUrl url;
        // The extension comes from the source, as the temporary name carries none of use.
        // creationDate() runs as an argument, before publish() removes the temporary name that it
        // reads.
        std::optional<Error> error = publish(temp, QFileInfo(sourcePath).suffix(), creationDate(temp), &url);
        completion(url, error);
    });
}

void PhotoLibrary::createAlbum(const QString& title, std::function<void(std::optional<Error>)> completion) {
    queue_->async([this, title, completion = std::move(completion)] {
        if (std::optional<Error> fault = albumChangeFault()) {
            completion(fault);
            return;
        }
        const QString path = albumFolderPath(title);
        if (path.isEmpty()) {
            completion(Error(ERROR_DOMAIN, 3300,
                             QStringLiteral("The album title \"%1\" cannot name an album.").arg(title)));
            return;
        }
        const QString root = rootPath();
        if (!AppPaths::ensureDir(root)) {
            completion(deniedError());
            return;
        }
        // The folder is made without a test beforehand, and EEXIST is judged afterwards: a real
        // directory already there counts as success, so creating an album twice is no error. A
        // symbolic link or a plain file of that name is refused, in line with the look-ups, which
        // do not accept a link as an album.
        if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0) {
            // errno is kept before the file queries below can change it.
            const int code = errno;
            const QFileInfo there(path);
            if (!(code == EEXIST && there.isDir() && !there.isSymLink())) {
                completion(posixError(code, QStringLiteral("Cannot create the album \"%1\"").arg(title)));
                return;
            }
        }
        completion(std::nullopt);
    });
}

void PhotoLibrary::addAssetToAlbum(const Asset& asset, const Album& album,
                                   std::function<void(std::optional<Error>)> completion) {
    queue_->async([this, asset, album, completion = std::move(completion)] {
        if (std::optional<Error> fault = albumChangeFault()) {
            completion(fault);
            return;
        }
        const QString folder = albumFolderPath(album.title);
        const QFileInfo info(folder);
        // The folder itself decides whether an album exists; the index is not asked. The album of
        // all photos cannot take members.
        if (album.kind != Album::Kind::User || folder.isEmpty() || !info.isDir() || info.isSymLink()) {
            completion(Error(ERROR_DOMAIN, 3300,
                             QStringLiteral("The album \"%1\" does not exist.").arg(album.title)));
            return;
        }
        const QFileInfo file(asset.path);
        QString placed;
        // The asset keeps its file name in the album: IMG_0001.JPG stays IMG_0001.JPG, or becomes
        // IMG_0001_2.JPG when another file holds that name. Adding the same asset again finds its
        // own inode there and changes nothing.
        if (std::optional<Error> error = linkFresh(asset.path, folder, file.completeBaseName(), file.suffix(),
                                                   true, nullptr, &placed)) {
            completion(error);
            return;
        }
        Error indexError;
        std::lock_guard lock(mutex_);
        // A failure here is just logged, because albums are listed from their folders and the link
        // is already in place.
        if (!index_->run(
                "INSERT OR REPLACE INTO album_members(album, local_identifier, path) VALUES(?, ?, ?)",
                {album.title, asset.localIdentifier, QDir(rootPath()).relativeFilePath(placed)}, &indexError))
            fdWarn("photos", QStringLiteral("Album member not indexed: %1").arg(indexError.description));
        completion(std::nullopt);
    });
}

// --- Look-ups ---

std::optional<PhotoLibrary::Asset> PhotoLibrary::assetForRow(const QString& localIdentifier,
                                                             const QString& url, const QString& path,
                                                             double created) {
    // A row can outlive its file. When the file is gone the asset counts as missing, though the
    // row stays in the index.
    const QString absolute = QDir::cleanPath(rootPath() + QLatin1Char('/') + path);
    if (!QFileInfo(absolute).isFile())
        return std::nullopt;
    Asset asset;
    asset.localIdentifier = localIdentifier;
    asset.assetURL = QUrl(url);
    asset.path = absolute;
    // Rounding undoes the small error of storing milliseconds as fractions of a second; cutting
    // off could lose a millisecond.
    asset.creationDate = QDateTime::fromMSecsSinceEpoch(qRound64(created * 1000.0));
    asset.uniformTypeIdentifier = uniformTypeIdentifier(absolute);
    return asset;
}

std::optional<PhotoLibrary::Asset> PhotoLibrary::fetchAssetWithURL(const QUrl& url) {
    if (url.scheme() != QLatin1String("assets-library"))
        return std::nullopt;
    QString identifier, path;
    double created = 0;
    {
        // The lock covers the query alone; the file is examined after its release.
        std::lock_guard lock(mutex_);
        Error error;
        index_->run("SELECT local_identifier, path, created FROM assets WHERE url = ?", {url.toString()},
                    &error, [&](sqlite3_stmt* stmt) {
                        identifier = columnText(stmt, 0);
                        path = columnText(stmt, 1);
                        created = sqlite3_column_double(stmt, 2);
                    });
    }
    // An empty identifier stands for both an unknown URL and a failed query, and the caller sees
    // none in either case.
    if (identifier.isEmpty())
        return std::nullopt;
    return assetForRow(identifier, url.toString(), path, created);
}

std::optional<PhotoLibrary::Asset>
PhotoLibrary::fetchAssetWithLocalIdentifier(const QString& localIdentifier) {
    QString url, path;
    double created = 0;
    {
        std::lock_guard lock(mutex_);
        Error error;
        index_->run("SELECT url, path, created FROM assets WHERE local_identifier = ?", {localIdentifier},
                    &error, [&](sqlite3_stmt* stmt) {
                        url = columnText(stmt, 0);
                        path = columnText(stmt, 1);
                        created = sqlite3_column_double(stmt, 2);
                    });
    }
    // The url column is NOT NULL and filled by publish(), so an empty value means that no row was
    // read.
    if (url.isEmpty())
        return std::nullopt;
    return assetForRow(localIdentifier, url, path, created);
}

QList<PhotoLibrary::Album> PhotoLibrary::fetchUserAlbumsWithTitle(const QString& title) {
    const QString path = albumFolderPath(title);
    // Gives one album at most, since a title is a folder name under the root. Symbolic links are
    // passed over, so an album cannot lead outside the root.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir() || info.isSymLink())
        return {};
    return {Album{Album::Kind::User, title, path}};
}

QList<PhotoLibrary::Album> PhotoLibrary::fetchUserAlbums() {
    QList<Album> albums;
    const QDir root(rootPath());
    // The folders on disk are the list of albums, so one made by another program shows up too. The
    // saved-photos folder lies beside them and is left out.
    for (const QFileInfo& info : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isSymLink() || info.fileName() == SAVED_PHOTOS_FOLDER)
            continue;
        albums.append({Album::Kind::User, info.fileName(), info.absoluteFilePath()});
    }
    return albums;
}

PhotoLibrary::Album PhotoLibrary::allPhotosAlbum() {
    return {Album::Kind::AllPhotos, ALL_PHOTOS_TITLE, rootPath()};
}

namespace {
// Image files of an album, one per file (hard links of one item counted once).
QStringList imageFiles(const PhotoLibrary::Album& album) {
    QStringList files;
    QSet<QPair<quint64, quint64>> seen;
    // The album of all photos starts at the root and goes down into the saved photos and the
    // albums; a user album is a single folder without its sub-folders.
    const auto flags = album.kind == PhotoLibrary::Album::Kind::AllPhotos ? QDirIterator::Subdirectories
                                                                          : QDirIterator::NoIteratorFlags;
    QDirIterator it(album.path, QDir::Files | QDir::NoDotAndDotDot, flags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isImageName(path))
            continue;
        const FileId id = fileId(path);
        // A photo linked into two albums is met three times in the walk over the root but has one
        // inode, so it is listed once, under the path met first. A file that can no longer be
        // examined is left out.
        if (id.valid && !seen.contains({id.device, id.inode})) {
            seen.insert({id.device, id.inode});
            files.append(path);
        }
    }
    // The directory walk has no set order, so the paths are sorted.
    files.sort();
    return files;
}
} // namespace

QList<PhotoLibrary::Asset> PhotoLibrary::fetchImages(const Album& album) {
    QList<Asset> assets;
    for (const QString& path : imageFiles(album)) {
        const FileId id = fileId(path);
        Asset asset;
        {
            std::lock_guard lock(mutex_);
            Error error;
            // The row is found by inode because an album's link has another path than the one
            // stored. A picture put into the folder by another program has no row; it is still
            // listed, with an empty identifier and URL.
            index_->run("SELECT local_identifier, url FROM assets WHERE device = ? AND inode = ?",
                        {qlonglong(id.device), qlonglong(id.inode)}, &error, [&](sqlite3_stmt* stmt) {
                            asset.localIdentifier = columnText(stmt, 0);
                            asset.assetURL = QUrl(columnText(stmt, 1));
                        });
        }
        asset.path = path;
        asset.creationDate = creationDate(path);
        asset.uniformTypeIdentifier = uniformTypeIdentifier(path);
        assets.append(asset);
    }
    // Pictures with equal dates keep the path order that imageFiles() gave them.
    std::stable_sort(assets.begin(), assets.end(),
                     [](const Asset& a, const Asset& b) { return a.creationDate < b.creationDate; });
    return assets;
}

// Goes through the same list as fetchImages(), so the numbers agree, but opens no picture and asks
// no index.
int PhotoLibrary::countImages(const Album& album) {
    return int(imageFiles(album).size());
}

QStringList PhotoLibrary::albumMembers(const Album& album) {
    return imageFiles(album);
}

// --- Reading a file ---

QDateTime PhotoLibrary::creationDate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The EXIF block sits near the start of every kind the library keeps.
    const QByteArray head = file.read(256 * 1024);
    Result<ImageMetadataInfo> info = ImageMetadata::read(head);
    // The first 256 KiB are tried alone, which spares reading large files whole. Just when they
    // yield no valid date is the file read again from its start to its end.
    if (!info || !info->dateTimeOriginalLocal().isValid()) {
        file.seek(0);
        info = ImageMetadata::read(file.readAll());
    }
    if (info && info->dateTimeOriginalLocal().isValid())
        return info->dateTimeOriginalLocal();
    // Without a date in the metadata the modification time stands in; a file that cannot be opened
    // has already given an invalid date.
    return QFileInfo(path).lastModified();
}

QString PhotoLibrary::uniformTypeIdentifier(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first bytes decide, so a PNG named .jpg is still reported as PNG. Content that is not
    // recognised, or a file that cannot be opened, gives an empty string.
    const QByteArray head = file.read(16);
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("public.jpeg");
    if (head.startsWith("\x89PNG"))
        return QStringLiteral("public.png");
    if (head.startsWith("II*") || head.startsWith("MM\0*")) {
        // DNG is built on TIFF and starts with the same bytes, so the suffix tells the two apart.
        return QFileInfo(path).suffix().compare(QLatin1String("dng"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("com.adobe.raw-image")
                   : QStringLiteral("public.tiff");
    }
    // In this container format bytes 0 to 3 hold the size of the first box, 4 to 7 its type and 8
    // to 11 the main brand, hence the 12 bytes needed. Another brand, such as one for video, falls
    // through to the empty result.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        const QByteArray brand = head.mid(8, 4);
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim")
            return QStringLiteral("public.heic");
    }
    return {};
}

void PhotoLibrary::requestThumbnail(const QString& path, QSize size, std::function<void(QImage)> completion) {
    // Runs on the same serial queue as the saves, so it waits behind those already queued. The
    // picture is fitted inside `size` with its shape kept: 4000 x 3000 into 200 x 200 gives 200 x
    // 150. A file that cannot be read or decoded, or an invalid size, gives a null image, and the
    // completion is still called.
    queue_->async([path, size, completion = std::move(completion)] {
        QImage thumbnail;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && size.isValid()) {
            DecodeOptions options;
            options.minSize = size;
            options.applyOrientation = true;
            Result<DecodedImage> decoded = ImageCodec::decode(file.readAll(), options);
            if (decoded)
                thumbnail = decoded->image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        Dispatch::main([completion, thumbnail] { completion(thumbnail); });
    });
}
