/*
 * Finds the audio files under the music folder and describes them as songs, with no database
 * behind it: a look-up walks the folder again. An id is a hash of the relative path, so songs()
 * and songWithPersistentID() arrive at the same id for the same file. Both ask
 * authorizationStatus() first and build their results through songAt(). m_mutex guards the status
 * and the protection overrides and is not held while audio files are read.
 */
#include "platform/services/MusicLibrary.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/AudioFileReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QStringList& audioSuffixes() {
    static const QStringList suffixes{QStringLiteral("mp3"),  QStringLiteral("m4a"), QStringLiteral("m4p"),
                                      QStringLiteral("aac"),  QStringLiteral("wav"), QStringLiteral("aif"),
                                      QStringLiteral("aiff"), QStringLiteral("caf"), QStringLiteral("flac"),
                                      QStringLiteral("ogg"),  QStringLiteral("opus")};
    return suffixes;
}

// Listing a directory needs the read permission, and opening the files in it needs the execute
// one.
bool folderReadable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

} // namespace

MusicLibrary& MusicLibrary::shared() {
    static MusicLibrary library;
    return library;
}

QString MusicLibrary::musicFolder() {
    const QString home = qEnvironmentVariable("FRAMEDESK_HOME");
    if (!home.isEmpty())
        return QDir(home).filePath(QStringLiteral("Music"));
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

// The path is cleaned first, so "a//b.mp3" and "a/b.mp3" share an id. The cast to quint8 keeps
// bytes above 127 from being sign-extended into the upper bits of the hash. A hash of 0 becomes 1,
// because songWithPersistentID() takes 0 to mean no song.
quint64 MusicLibrary::persistentIDForRelativePath(const QString& relativePath) {
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : QDir::cleanPath(relativePath).toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    return hash != 0 ? hash : 1;
}

// A status held in m_status wins; without one the folder is checked anew at each call, so a change
// of its permissions shows at once.
MusicLibrary::AuthorizationStatus MusicLibrary::authorizationStatus() const {
    {
        std::lock_guard lock(m_mutex);
        if (m_status)
            return *m_status;
    }
    return folderReadable(musicFolder()) ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
}

void MusicLibrary::requestAuthorization(std::function<void(AuthorizationStatus)> answer) {
    AuthorizationStatus status;
    {
        // An empty m_status does not equal NotDetermined, so just a status set to that value is
        // replaced and kept. The block ends before authorizationStatus() is called, since that
        // locks the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        if (m_status == AuthorizationStatus::NotDetermined)
            m_status =
                folderReadable(musicFolder()) ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    }
    status = authorizationStatus();
    Dispatch::main([answer = std::move(answer), status] {
        if (answer)
            answer(status);
    });
}

void MusicLibrary::setAuthorizationStatusForTesting(std::optional<AuthorizationStatus> status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void MusicLibrary::setProtectedForTesting(quint64 persistentID, bool isProtected) {
    std::lock_guard lock(m_mutex);
    m_protectedOverrides[persistentID] = isProtected;
}

std::optional<MusicLibrary::Song> MusicLibrary::songAt(const QString& folder,
                                                       const QString& relativePath) const {
    const QString path = QDir(folder).filePath(relativePath);
    const std::optional<AudioFileTags> tags = AudioFileReader::readTags(path);
    if (!tags)
        return std::nullopt;
    Song song;
    song.persistentID = persistentIDForRelativePath(relativePath);
    song.title = tags->title.isEmpty() ? QFileInfo(path).completeBaseName() : tags->title;
    song.artist = tags->artist;
    song.album = tags->album;
    song.playbackDuration = tags->duration.isNumeric() ? std::max(0.0, tags->duration.seconds()) : 0.0;
    song.assetURL = QUrl::fromLocalFile(path);
    {
        std::lock_guard lock(m_mutex);
        // A mark set for this id decides without opening the file again. Otherwise the lock is
        // released before hasProtectedContent() reads the file.
        const auto mark = m_protectedOverrides.find(song.persistentID);
        if (mark != m_protectedOverrides.end()) {
            song.hasProtectedAsset = mark->second;
            return song;
        }
    }
    song.hasProtectedAsset = AudioFileReader::hasProtectedContent(path);
    return song;
}

QList<MusicLibrary::Song> MusicLibrary::songs() const {
    if (authorizationStatus() != AuthorizationStatus::Authorized)
        return {};
    const QString folder = musicFolder();
    QList<Song> found;
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!audioSuffixes().contains(QFileInfo(path).suffix().toLower()))
            continue;
        if (std::optional<Song> song = songAt(folder, QDir(folder).relativeFilePath(path)))
            found.append(*song);
    }
    // Equal titles are ordered by id, so the order does not depend on how the directory walk
    // happens to list the files.
    std::sort(found.begin(), found.end(), [](const Song& a, const Song& b) {
        const int byTitle = a.title.localeAwareCompare(b.title);
        return byTitle != 0 ? byTitle < 0 : a.persistentID < b.persistentID;
    });
    return found;
}

std::optional<MusicLibrary::Song> MusicLibrary::songWithPersistentID(quint64 persistentID) const {
    if (persistentID == 0 || authorizationStatus() != AuthorizationStatus::Authorized)
        return std::nullopt;
    // Only the file with that id is read.
    const QString folder = musicFolder();
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        // The id is compared before the suffix and the tags, so a file that does not match costs
        // one hash. The first match ends the walk, and it gives none when its tags cannot be read.
        if (persistentIDForRelativePath(relative) == persistentID &&
            audioSuffixes().contains(QFileInfo(relative).suffix().toLower()))
            return songAt(folder, relative);
    }
    return std::nullopt;
}
