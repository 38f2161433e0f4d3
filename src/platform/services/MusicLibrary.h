#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

// The user's music: the audio files under the XDG Music folder ($FRAMEDESK_HOME/Music when
// FRAMEDESK_HOME is set), read with libavformat. A song's persistent id is a non-zero 64-bit
// number derived from its path inside that folder, so it stays the same across runs; its asset
// URL is its file. A song whose file is gone no longer resolves. A song is protected when its
// audio stream is encrypted (a protected store purchase), and such a song cannot be used in a
// movie.
//
// Access is authorised when the folder can be read and denied otherwise. Tests may set any of
// the four states and mark songs protected. Any thread; requestAuthorization answers on the main
// queue.
class MusicLibrary {
  public:
    enum class AuthorizationStatus { NotDetermined, Denied, Restricted, Authorized };

    struct Song {
        quint64 persistentID = 0;
        QString title;  // the file's name without its extension when it has no title tag
        QString artist; // empty when the file names none
        QString album;
        double playbackDuration = 0; // seconds
        QUrl assetURL;               // the file
        bool hasProtectedAsset = false;
    };

    static MusicLibrary& shared();

    // $FRAMEDESK_HOME/Music, else the desktop's Music folder.
    static QString musicFolder();
    // The id of the song at `relativePath` inside the music folder (FNV-1a, never 0).
    static quint64 persistentIDForRelativePath(const QString& relativePath);

    AuthorizationStatus authorizationStatus() const;
    // An undetermined status is decided (from whether the folder can be read) and handed to
    // `answer` on the main queue; a decided one is handed over as it is.
    void requestAuthorization(std::function<void(AuthorizationStatus)> answer);

    // Every audio file of the folder and its sub-folders, by title; empty without access.
    QList<Song> songs() const;
    // The song with that id whose file is still there.
    std::optional<Song> songWithPersistentID(quint64 persistentID) const;

    // For tests: a status in place of the folder's answer (none: the folder decides again), and
    // songs marked protected.
    void setAuthorizationStatusForTesting(std::optional<AuthorizationStatus> status);
    void setProtectedForTesting(quint64 persistentID, bool isProtected);

  private:
    MusicLibrary() = default;
    std::optional<Song> songAt(const QString& folder, const QString& relativePath) const;

    mutable std::mutex m_mutex;
    std::optional<AuthorizationStatus> m_status; // decided or set by a test
    std::map<quint64, bool> m_protectedOverrides;
};
