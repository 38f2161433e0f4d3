#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/AudioPlayer.h"
#include "platform/services/MusicLibrary.h"
#include "render/audio/AudioFilePicker.h"
#include "render/audio/MusicLibraryPicker.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class Project;
class ViewController;

// The soundtrack: choosing it (from the music library or from Files) for the current project,
// and playing it with the voice-over beside the flip-book. It posts "evtMediaChosen" when a song or a file
// became the project's soundtrack and the project was saved, and "evtMediaCancelled" when the music-library
// picker was cancelled or closed by a suspension; both with the manager as object. Main thread.
class AudioManager {
  public:
    static AudioManager* sharedAudioManager() { return SharedInstance<AudioManager>::get(); }
    ~AudioManager();

    static QString EVT_MEDIA_CHOSEN() { return QStringLiteral("evtMediaChosen"); }
    static QString EVT_MEDIA_CHOOSING_CANCELLED() { return QStringLiteral("evtMediaCancelled"); }

    // A picked file that holds no sound to play.
    static inline const QString NOT_AUDIO_TITLE = QStringLiteral("Cannot Use This File");
    static inline const QString NOT_AUDIO_MESSAGE =
        QStringLiteral("\"%1\" holds no sound that can be played. The soundtrack stays as it was.");
    static inline const QString LIBRARY_DENIED_TITLE = QStringLiteral("Music Library Access Denied");
    static inline const QString LIBRARY_DENIED_MESSAGE = QStringLiteral(
        "It appears FrameDesk may not have permissions to access your Music folder. Music folder "
        "access is required to complete the requested operation. You can adjust its permissions "
        "in your file manager: open your home folder, choose Properties on the Music folder and allow "
        "your user to read it.");

    using Result = std::function<void(bool)>;

    // The change-or-remove sheet: "Select New Audio" (0), "Remove Existing Audio" (1), "Cancel"
    // (2); the index reaches `onIndex`.
    static void CreateAudioPickerActionSheetWithDelegate(ViewController* controller,
                                                         std::function<void(int)> onIndex);
    // The source sheet: "Select From Music Folder", "Select Other Audio File", "Cancel".
    void presentAudioPickerWithViewController(ViewController* controller, Result result = {});
    void presentMusicLibraryPickerWithViewController(ViewController* controller, Result result = {});
    void presentAppleFilesPickerWithViewController(ViewController* controller, Result result = {});

    // A song was picked in the music-library picker / it was cancelled.
    void mediaPickerDidPickMediaItems(const QList<MusicLibrary::Song>& items);
    void mediaPickerDidCancel();
    // Files handed over by the Files picker (copies the app may move).
    void documentPickerDidPickDocumentsAtURLs(const QList<QUrl>& urls);

    // The title a picked file gets: its ID3 title, else its ID3 album, else its file name.
    static QString titleForImportedFile(const QString& path);

    // The pickers while they are shown (tests answer them), else nullptr.
    MusicLibraryPicker* audioPicker() const { return picker_; }
    AudioFilePicker* filesPicker() const { return filesPicker_; }

    // "evtSuspendAllCurrentProcesses": an open music-library picker closes (and the choice
    // counts as cancelled).
    void suspendProcessesSignalReceived();

    // --- Playback beside the flip-book; positions are seconds into one loop ---
    // Makes the players of the current project's soundtrack and voice-over. A library song that
    // is gone gets the "Missing Audio" handling and playback goes on without it.
    void setAudioForCurrentProject();
    // Starts the soundtrack where it stands (it is never moved), and the voice-over while the
    // position lies inside the recording.
    void play(double seconds);
    void pause();
    // Moves the voice-over to the position, only while the position lies inside the recording.
    void scrubToAudio(double seconds);
    // Pauses both and sets both to the start.
    void rewindAndResetAudioPlayback();
    // Stops and lets go of both players; the audio session goes back to ambient.
    void stopAndEndAudioPlayback();

    AudioPlayer* getCurrentPlayer() const { return musicPlayer_.get(); }
    AudioPlayer* userRecordedAudioPlayer() const { return voicePlayer_.get(); }
    void createPlayerForMusicLibraryAudioWithURL(const QUrl& url);
    void createPlayerForUserRecoredAudio();
    void destroyUserRecoredAudioPlayer() { voicePlayer_.reset(); }
    void destroyMusicAudioPlayer() { musicPlayer_.reset(); }
    bool thereIsLibaryAudioForCurrentProject() const { return thereIsLibraryAudio_; }
    bool thereIsUserRecordedAudioForCurrentProject() const { return thereIsUserRecordedAudio_; }
    double userRecordedAudioDuration() const { return userRecordedAudioDuration_; }

  private:
    friend class SharedInstance<AudioManager>;
    AudioManager();
    void setup();
    void createAudioPicker();
    void dismiss();
    // Puts the file at `picked` into the project's imported-audio folder under `name`: copied
    // under a temporary name, then renamed into place. False (error set) when it is not there.
    static bool placeImportedFile(const QString& picked, const QString& folder, const QString& name,
                                  Error* error);

    SingletonGuard singletonGuard_{QStringLiteral("AudioManager")};
    QPointer<MusicLibraryPicker> picker_;
    QPointer<AudioFilePicker> filesPicker_;

    std::unique_ptr<AudioPlayer> musicPlayer_;
    std::unique_ptr<AudioPlayer> voicePlayer_;
    bool thereIsLibraryAudio_ = false;
    bool thereIsUserRecordedAudio_ = false;
    double userRecordedAudioDuration_ = 0;
};
