/*
 * Chooses the current project's soundtrack and plays it together with the recorded voice-over. A
 * choice comes either from the music library, which stores a song's ID in the project, or from a
 * file, which is copied into the project's audio folder and stored by name; both routes save the
 * project before announcing the choice. For playback, setAudioForCurrentProject has to run first:
 * it sets the two flags and makes the players that play, pause and scrubToAudio rely on.
 * stopAndEndAudioPlayback closes that cycle.
 */
#include "render/audio/AudioManager.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/media/AudioFileReader.h"
#include "platform/ui/AlertController.h"
#include "render/audio/AudioFilePicker.h"
#include "render/audio/MusicLibraryPicker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

Error importError(const QString& what, const QString& detail) {
    return Error(ErrorDomain::App, 1, QStringLiteral("%1: %2").arg(what, detail));
}

} // namespace

AudioManager::AudioManager() {
    setup();
}

AudioManager::~AudioManager() {
    // The observer's callback captures this, so it has to be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
    // A picker that is being presented is left alone here; only one without a presenter is deleted
    // directly.
    if (picker_ && !picker_->presentingViewController())
        delete picker_.data();
    delete filesPicker_.data();
}

void AudioManager::setup() {
    NotificationCenter::defaultCenter().addObserver(
        GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES, nullptr,
        [this](const Notification&) { suspendProcessesSignalReceived(); }, this);
}

// --- Sheets ---

void AudioManager::CreateAudioPickerActionSheetWithDelegate(ViewController* controller,
                                                            std::function<void(int)> onIndex) {
    AlertController* sheet = AlertController::withButtons(
        QString(), QString(), AlertController::Style::ActionSheet,
        {QStringLiteral("Select New Audio"), QStringLiteral("Remove Existing Audio")},
        QStringLiteral("Cancel"), {}, std::move(onIndex));
    sheet->show(controller);
}

void AudioManager::presentAudioPickerWithViewController(ViewController* controller, Result result) {
    // Presents from the parent when there is one, otherwise from the controller itself.
    ViewController* presenter =
        controller && controller->parentViewController() ? controller->parentViewController() : controller;
    // The user answers the sheet later, when the presenter may be gone; the guard then passes null
    // on, which both routes accept.
    QPointer<ViewController> guard(presenter);
    AlertController* sheet = AlertController::withButtons(
        QString(), QString(), AlertController::Style::ActionSheet,
        {QStringLiteral("Select From Music Folder"), QStringLiteral("Select Other Audio File")},
        QStringLiteral("Cancel"), {}, [this, guard, result](int index) {
            // The index follows the order of the button titles above. Any other index, such as
            // that of Cancel, does nothing, and result is not called.
            if (index == 0)
                presentMusicLibraryPickerWithViewController(guard, result);
            else if (index == 1)
                presentAppleFilesPickerWithViewController(guard, result);
        });
    sheet->show(presenter);
}

// --- Music library route ---

void AudioManager::presentMusicLibraryPickerWithViewController(ViewController* controller, Result result) {
    MusicLibrary& library = MusicLibrary::shared();
    switch (library.authorizationStatus()) {
    case MusicLibrary::AuthorizationStatus::Denied:
    case MusicLibrary::AuthorizationStatus::Restricted:
        UserAlerts::post(LIBRARY_DENIED_TITLE, LIBRARY_DENIED_MESSAGE);
        // The value passed to result tells whether the music library picker is about to open, not
        // whether audio was chosen. The files route therefore passes false although it shows its
        // dialog.
        if (result)
            result(false);
        return;
    case MusicLibrary::AuthorizationStatus::NotDetermined: {
        QPointer<ViewController> guard(controller);
        // The answer comes back on the main queue; the route then runs again.
        library.requestAuthorization([this, guard, result](MusicLibrary::AuthorizationStatus) {
            presentMusicLibraryPickerWithViewController(guard, result);
        });
        // Result is not called yet; the repeated call after the answer reports the outcome.
        return;
    }
    case MusicLibrary::AuthorizationStatus::Authorized:
        break;
    }
    if (result)
        result(true);
    // A fresh picker each time, with its callbacks set before it appears.
    createAudioPicker();
    if (controller)
        controller->presentViewController(picker_, true);
    else
        picker_->show();
}

void AudioManager::createAudioPicker() {
    if (picker_) {
        // The old picker may live on for a while, so its callbacks are cleared first and it can no
        // longer report into this object. A presented one is not deleted here, and deleteLater is
        // needed because this can run from inside the picker's own callback, through dismiss.
        picker_->setOnPicked({});
        picker_->setOnCancelled({});
        if (!picker_->presentingViewController())
            picker_->deleteLater();
    }
    picker_ = new MusicLibraryPicker;
    picker_->setOnPicked([this](const MusicLibrary::Song& song) { mediaPickerDidPickMediaItems({song}); });
    picker_->setOnCancelled([this] { mediaPickerDidCancel(); });
}

void AudioManager::mediaPickerDidPickMediaItems(const QList<MusicLibrary::Song>& items) {
    Project* project = Model::sharedModel()->currentProject();
    // Only the first song counts. Without a project or a song the picker just closes and no event
    // is posted.
    if (project != nullptr && !items.isEmpty()) {
        const MusicLibrary::Song& song = items.first();
        project->setAudioFileID(qint64(song.persistentID));
        project->setAudioFileTitle(MusicLibraryPicker::rowText(song));
        // Saved before the event goes out, so observers that read the project find the new
        // soundtrack.
        project->saveDataChanges();
        NotificationCenter::defaultCenter().post(EVT_MEDIA_CHOSEN(), this);
        dismiss();
        GlobalFunctions::trackAudioFileChange(project);
        return;
    }
    dismiss();
}

void AudioManager::mediaPickerDidCancel() {
    NotificationCenter::defaultCenter().post(EVT_MEDIA_CHOOSING_CANCELLED(), this);
    dismiss();
}

void AudioManager::dismiss() {
    if (picker_) {
        if (picker_->presentingViewController())
            picker_->dismissViewController(true);
        else
            picker_->hide();
    }
    // The picker just closed is replaced at once, so picker_ holds an unused one ready for the
    // next time.
    createAudioPicker();
}

void AudioManager::suspendProcessesSignalReceived() {
    // With no picker on screen there is no choice to cancel, so no event may go out.
    if (!picker_ || !(picker_->presentingViewController() || picker_->isVisible()))
        return;
    if (picker_->presentingViewController())
        picker_->dismissViewController(false);
    else
        picker_->hide();
    // To listeners a suspension looks the same as the user pressing Cancel.
    NotificationCenter::defaultCenter().post(EVT_MEDIA_CHOOSING_CANCELLED(), this);
    createAudioPicker();
}

// --- Files route ---

void AudioManager::presentAppleFilesPickerWithViewController(ViewController* controller, Result result) {
    // Only one file dialog at a time; deleting null is harmless when there was none or its window
    // already destroyed it.
    delete filesPicker_.data();
    QWidget* parent = controller ? controller->window() : nullptr;
    filesPicker_ = new AudioFilePicker(
        parent, [this](const QList<QUrl>& copies) { documentPickerDidPickDocumentsAtURLs(copies); });
    filesPicker_->present();
    if (result)
        result(false);
}

// Takes the ID3 title, then the album, then the file name. A tag with an empty title and the album
// "Demos" gives "Demos"; "take.wav" without ID3 gives "take.wav".
QString AudioManager::titleForImportedFile(const QString& path) {
    const std::optional<AudioFileTags> tags = AudioFileReader::readTags(path);
    // Only the ID3 title and album frames name a file; anything else goes by its name.
    if (tags && tags->hasID3) {
        if (!tags->title.isEmpty())
            return tags->title;
        if (!tags->album.isEmpty())
            return tags->album;
    }
    return QFileInfo(path).fileName();
}

// Puts the file in place in two steps, a copy under a temporary name and then a rename, so a
// failure at any step leaves an existing file of that name as it was. The error pointer is written
// without a check and must not be null. The name has to be a plain file name, which the caller
// tests beforehand.
bool AudioManager::placeImportedFile(const QString& picked, const QString& folder, const QString& name,
                                     Error* error) {
    if (!QDir().mkpath(folder)) {
        *error = importError(QStringLiteral("ERROR CREATING DIRECTORY"),
                             QStringLiteral("The folder \"%1\" cannot be created.").arg(folder));
        return false;
    }
    // The temporary file sits in the target folder because a rename works only within one file
    // system. The unique name also keeps QFile::copy from failing on an existing file.
    const QString temporary = QDir(folder).filePath(
        QStringLiteral(".import-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QFile source(picked);
    // Flushed before the rename, so the name never shows a file a crash could still lose.
    if (!source.copy(temporary) || !AtomicWrite::syncFile(temporary)) {
        *error = importError(QStringLiteral("ERROR MOVING FILE"),
                             QStringLiteral("\"%1\" cannot be copied: %2").arg(name, source.errorString()));
        QFile::remove(temporary);
        return false;
    }
    const QString target = QDir(folder).filePath(name);
    // POSIX rename replaces an existing target in one step, while QFile::rename would refuse to.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = importError(
            QStringLiteral("ERROR MOVING FILE"),
            QStringLiteral("\"%1\" cannot be put in place: %2").arg(name, qt_error_string(errno)));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

void AudioManager::documentPickerDidPickDocumentsAtURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    Project* project = Model::sharedModel()->currentProject();
    if (project == nullptr)
        return;
    const QString picked = urls.first().toLocalFile();
    const QString name = QFileInfo(picked).fileName();
    const QString folder = project->importedAudioFolder();
    Error error;
    if (!AudioFileReader::decodes(picked, &error)) {
        // Found now, not at the render: the old soundtrack stays.
        fdWarn("audio", error.description);
        // This is the inbox copy made by the picker, so removing it does not touch the user's own
        // file.
        QFile::remove(picked);
        UserAlerts::post(NOT_AUDIO_TITLE, NOT_AUDIO_MESSAGE.arg(name));
        return;
    }
    // The name becomes part of a path inside the project's folder, so it must not contain a path
    // of its own.
    if (!ProjectFolders::isPlainComponent(name) || folder.isEmpty()) {
        error = importError(QStringLiteral("ERROR MOVING FILE"),
                            QStringLiteral("\"%1\" cannot be used as a file name.").arg(name));
    } else if (placeImportedFile(picked, folder, name, &error)) {
        // The new file is in place: only now does the project let go of the old one.
        QFile::remove(picked);
        // Read from the placed file, since the picked copy has just been removed.
        const QString title = titleForImportedFile(QDir(folder).filePath(name));
        project->setAudioFileTitle(title);
        // Only the name is stored, not the full path; the file itself lies in the project's
        // imported audio folder.
        project->setAudioFileExternalPath(name);
        project->saveDataChanges();
        NotificationCenter::defaultCenter().post(EVT_MEDIA_CHOSEN(), this);
        GlobalFunctions::trackAudioFileChange(project);
        return;
    }
    fdWarn("audio", error.description);
    // The old soundtrack and its fields stay as they were; nothing counts as chosen.
    UserAlerts::postError(error);
}

// --- Playback ---

void AudioManager::setAudioForCurrentProject() {
    Project* project = Model::sharedModel()->currentProject();
    // Both flags are worked out anew for the current project, because play and scrubToAudio test
    // them before touching a player.
    thereIsLibraryAudio_ = project != nullptr && project->hasAudioForPlayback();
    thereIsUserRecordedAudio_ = VoiceOverFile::userRecordingExistsForCurrentProject();
    if (thereIsLibraryAudio_ || thereIsUserRecordedAudio_)
        AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_PLAYBACK);
    if (thereIsLibraryAudio_) {
        const QUrl url = project->getAudioFileForPlaybackURL();
        if (!url.isEmpty()) {
            createPlayerForMusicLibraryAudioWithURL(url);
        } else {
            Project::handleAudioRefNotLocated(project);
            // The project names a soundtrack that has no file to play; clearing the flag makes
            // play skip it, while the voice-over can still be set up below.
            thereIsLibraryAudio_ = false;
        }
    }
    if (thereIsUserRecordedAudio_)
        createPlayerForUserRecoredAudio();
}

void AudioManager::createPlayerForMusicLibraryAudioWithURL(const QUrl& url) {
    musicPlayer_.reset();
    Error error;
    // Only local files get a player. For any other URL the pointer stays null, and the playback
    // methods check for that.
    musicPlayer_ = url.isLocalFile() ? AudioPlayer::make(url.toLocalFile(), &error) : nullptr;
    if (musicPlayer_)
        musicPlayer_->prepareToPlay();
    else
        fdWarn("audio", QStringLiteral("the soundtrack cannot be played: %1").arg(error.description));
}

void AudioManager::createPlayerForUserRecoredAudio() {
    voicePlayer_.reset();
    // Checked again because scrubToAudio also calls this, possibly long after the flags were set.
    if (!VoiceOverFile::userRecordingExistsForCurrentProject())
        return;
    Error error;
    voicePlayer_ = AudioPlayer::make(VoiceOverFile::finalizedRecordingPathForCurrentProject(), &error);
    if (!voicePlayer_) {
        fdWarn("audio", QStringLiteral("the voice-over cannot be played: %1").arg(error.description));
        return;
    }
    voicePlayer_->prepareToPlay();
    // Kept as the limit that play and scrubToAudio compare positions with.
    userRecordedAudioDuration_ = voicePlayer_->duration();
}

// Starts whatever is not already playing. The position matters only for the voice-over, which may
// be shorter than the project: with a recording of 12 seconds, a call at 11.9 starts it and a call
// at 12 does not.
void AudioManager::play(double seconds) {
    if (thereIsLibraryAudio_ && musicPlayer_ && !musicPlayer_->isPlaying())
        musicPlayer_->play();
    if (thereIsUserRecordedAudio_ && voicePlayer_ && !voicePlayer_->isPlaying() &&
        seconds < userRecordedAudioDuration_)
        voicePlayer_->play();
}

void AudioManager::pause() {
    if (musicPlayer_)
        musicPlayer_->pause();
    if (voicePlayer_)
        voicePlayer_->pause();
}

void AudioManager::scrubToAudio(double seconds) {
    // Moves the voice-over only; the soundtrack keeps its position. The negated comparison also
    // turns away a NaN position, which "seconds >= duration" would let through.
    if (!thereIsUserRecordedAudio_ || !(seconds < userRecordedAudioDuration_))
        return;
    if (!voicePlayer_)
        createPlayerForUserRecoredAudio();
    if (voicePlayer_)
        voicePlayer_->setCurrentTime(seconds);
}

void AudioManager::rewindAndResetAudioPlayback() {
    // Paused before the positions go back to 0, so neither player runs on from the start. The
    // players are kept, and play can start them again.
    pause();
    if (musicPlayer_)
        musicPlayer_->setCurrentTime(0);
    if (voicePlayer_)
        voicePlayer_->setCurrentTime(0);
}

void AudioManager::stopAndEndAudioPlayback() {
    if (musicPlayer_)
        musicPlayer_->stop();
    destroyUserRecoredAudioPlayer();
    destroyMusicAudioPlayer();
    // Undoes the playback category that setAudioForCurrentProject set, once the players have been
    // dealt with.
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_AMBIENT);
}
