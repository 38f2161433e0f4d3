#include "render/audio/AudioManager.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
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

#include <fcntl.h>
#include <unistd.h>

namespace {

Error importError(const QString& what, const QString& detail) {
    return Error(ErrorDomain::App, 1, QStringLiteral("%1: %2").arg(what, detail));
}

// Flushes a written file to the disk, so the rename that follows never publishes a file whose
// bytes a crash could still lose.
bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

AudioManager::AudioManager() {
    setup();
}

AudioManager::~AudioManager() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_picker && !m_picker->presentingViewController())
        delete m_picker.data();
    delete m_filesPicker.data();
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
    ViewController* presenter =
        controller && controller->parentViewController() ? controller->parentViewController() : controller;
    QPointer<ViewController> guard(presenter);
    AlertController* sheet = AlertController::withButtons(
        QString(), QString(), AlertController::Style::ActionSheet,
        {QStringLiteral("Select From Apple Music"), QStringLiteral("Select Other Audio File")},
        QStringLiteral("Cancel"), {}, [this, guard, result](int index) {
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
        if (result)
            result(false);
        return;
    case MusicLibrary::AuthorizationStatus::NotDetermined: {
        QPointer<ViewController> guard(controller);
        // The answer comes back on the main queue; the route then runs again.
        library.requestAuthorization([this, guard, result](MusicLibrary::AuthorizationStatus) {
            presentMusicLibraryPickerWithViewController(guard, result);
        });
        return;
    }
    case MusicLibrary::AuthorizationStatus::Authorized:
        break;
    }
    if (result)
        result(true);
    createAudioPicker();
    if (controller)
        controller->presentViewController(m_picker, true);
    else
        m_picker->show();
}

void AudioManager::createAudioPicker() {
    if (m_picker) {
        m_picker->setOnPicked({});
        m_picker->setOnCancelled({});
        if (!m_picker->presentingViewController())
            m_picker->deleteLater();
    }
    m_picker = new MusicLibraryPicker;
    m_picker->setOnPicked([this](const MusicLibrary::Song& song) { mediaPickerDidPickMediaItems({song}); });
    m_picker->setOnCancelled([this] { mediaPickerDidCancel(); });
}

void AudioManager::mediaPickerDidPickMediaItems(const QList<MusicLibrary::Song>& items) {
    Project* project = Model::sharedModel()->currentProject();
    if (project != nullptr && !items.isEmpty()) {
        const MusicLibrary::Song& song = items.first();
        project->setAudioFileID(qint64(song.persistentID));
        project->setAudioFileTitle(MusicLibraryPicker::rowText(song));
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
    if (m_picker) {
        if (m_picker->presentingViewController())
            m_picker->dismissViewController(true);
        else
            m_picker->hide();
    }
    createAudioPicker();
}

void AudioManager::suspendProcessesSignalReceived() {
    if (!m_picker || !(m_picker->presentingViewController() || m_picker->isVisible()))
        return;
    if (m_picker->presentingViewController())
        m_picker->dismissViewController(false);
    else
        m_picker->hide();
    NotificationCenter::defaultCenter().post(EVT_MEDIA_CHOOSING_CANCELLED(), this);
    createAudioPicker();
}

// --- Files route ---

void AudioManager::presentAppleFilesPickerWithViewController(ViewController* controller, Result result) {
    delete m_filesPicker.data();
    QWidget* parent = controller ? controller->window() : nullptr;
    m_filesPicker = new AudioFilePicker(
        parent, [this](const QList<QUrl>& copies) { documentPickerDidPickDocumentsAtURLs(copies); });
    m_filesPicker->present();
    if (result)
        result(false);
}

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

bool AudioManager::placeImportedFile(const QString& picked, const QString& folder, const QString& name,
                                     Error* error) {
    if (!QDir().mkpath(folder)) {
        *error = importError(QStringLiteral("ERROR CREATING DIRECTORY"),
                             QStringLiteral("The folder \"%1\" cannot be created.").arg(folder));
        return false;
    }
    const QString temporary = QDir(folder).filePath(
        QStringLiteral(".import-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QFile source(picked);
    if (!source.copy(temporary) || !syncFile(temporary)) {
        *error = importError(QStringLiteral("ERROR MOVING FILE"),
                             QStringLiteral("\"%1\" cannot be copied: %2").arg(name, source.errorString()));
        QFile::remove(temporary);
        return false;
    }
    const QString target = QDir(folder).filePath(name);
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
        QFile::remove(picked);
        UserAlerts::post(NOT_AUDIO_TITLE, NOT_AUDIO_MESSAGE.arg(name));
        return;
    }
    if (!ProjectFolders::isPlainComponent(name) || folder.isEmpty()) {
        error = importError(QStringLiteral("ERROR MOVING FILE"),
                            QStringLiteral("\"%1\" cannot be used as a file name.").arg(name));
    } else if (placeImportedFile(picked, folder, name, &error)) {
        // The new file is in place: only now does the project let go of the old one.
        QFile::remove(picked);
        const QString title = titleForImportedFile(QDir(folder).filePath(name));
        project->setAudioFileTitle(title);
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
    m_thereIsLibraryAudio = project != nullptr && project->hasAudioForPlayback();
    m_thereIsUserRecordedAudio = VoiceOverFile::userRecordingExistsForCurrentProject();
    if (m_thereIsLibraryAudio || m_thereIsUserRecordedAudio)
        AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_PLAYBACK);
    if (m_thereIsLibraryAudio) {
        const QUrl url = project->getAudioFileForPlaybackURL();
        if (!url.isEmpty()) {
            createPlayerForMusicLibraryAudioWithURL(url);
        } else {
            Project::handleAudioRefNotLocated(project);
            m_thereIsLibraryAudio = false;
        }
    }
    if (m_thereIsUserRecordedAudio)
        createPlayerForUserRecoredAudio();
}

void AudioManager::createPlayerForMusicLibraryAudioWithURL(const QUrl& url) {
    m_musicPlayer.reset();
    Error error;
    m_musicPlayer = url.isLocalFile() ? AudioPlayer::make(url.toLocalFile(), &error) : nullptr;
    if (m_musicPlayer)
        m_musicPlayer->prepareToPlay();
    else
        fdWarn("audio", QStringLiteral("the soundtrack cannot be played: %1").arg(error.description));
}

void AudioManager::createPlayerForUserRecoredAudio() {
    m_voicePlayer.reset();
    if (!VoiceOverFile::userRecordingExistsForCurrentProject())
        return;
    Error error;
    m_voicePlayer = AudioPlayer::make(VoiceOverFile::finalizedRecordingPathForCurrentProject(), &error);
    if (!m_voicePlayer) {
        fdWarn("audio", QStringLiteral("the voice-over cannot be played: %1").arg(error.description));
        return;
    }
    m_voicePlayer->prepareToPlay();
    m_userRecordedAudioDuration = m_voicePlayer->duration();
}

void AudioManager::play(double seconds) {
    if (m_thereIsLibraryAudio && m_musicPlayer && !m_musicPlayer->isPlaying())
        m_musicPlayer->play();
    if (m_thereIsUserRecordedAudio && m_voicePlayer && !m_voicePlayer->isPlaying() &&
        seconds < m_userRecordedAudioDuration)
        m_voicePlayer->play();
}

void AudioManager::pause() {
    if (m_musicPlayer)
        m_musicPlayer->pause();
    if (m_voicePlayer)
        m_voicePlayer->pause();
}

void AudioManager::scrubToAudio(double seconds) {
    if (!m_thereIsUserRecordedAudio || !(seconds < m_userRecordedAudioDuration))
        return;
    if (!m_voicePlayer)
        createPlayerForUserRecoredAudio();
    if (m_voicePlayer)
        m_voicePlayer->setCurrentTime(seconds);
}

void AudioManager::rewindAndResetAudioPlayback() {
    pause();
    if (m_musicPlayer)
        m_musicPlayer->setCurrentTime(0);
    if (m_voicePlayer)
        m_voicePlayer->setCurrentTime(0);
}

void AudioManager::stopAndEndAudioPlayback() {
    if (m_musicPlayer)
        m_musicPlayer->stop();
    destroyUserRecoredAudioPlayer();
    destroyMusicAudioPlayer();
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_AMBIENT);
}
