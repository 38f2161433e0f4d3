/*
 * Builds the sound of a movie as tracks in one mixer, then serves as a thin reader over that
 * mixer. Preparation runs in a fixed order: the soundtrack comes first because its length can
 * decide the movie's length, and the voice-over and the silent track are then laid out against
 * that length. Trouble with one source is reported and that step ends early, while the remaining
 * steps still run. Afterwards the reading methods pass through to the mixer, translating its
 * status and logging its errors.
 */
#include "render/engine/RenderAudioMix.h"

#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/MediaError.h"
#include "render/engine/ExportManager.h"
#include "render/engine/MovieRenderState.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

const QString kUnknownAudioProblem = QStringLiteral(
    "There is an unknown problem with the audio file associated with this project.  Exported video "
    "will not include audio");

// 0.1 s of 16-bit mono silence at 44.1 kHz.
QByteArray silentWav() {
    const quint32 frames = 4410;
    const quint32 dataBytes = frames * 2;
    QByteArray wav;
    // RIFF numbers are little-endian and these helpers copy the host's bytes as they lie, so the
    // header relies on a little-endian machine.
    auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF", 4);
    u32(36 + dataBytes);
    wav.append("WAVEfmt ", 8);
    // The RIFF size counts what follows it: 36 bytes of headers and 4410 x 2 = 8820 of samples,
    // 8856 in all.
    u32(16);
    u16(1); // PCM
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    wav.append("data", 4);
    u32(dataBytes);
    wav.append(QByteArray(int(dataBytes), '\0'));
    return wav;
}

} // namespace

RenderAudioMix::RenderAudioMix() : m_mixer(renderFormat(), 1024) {}

QString RenderAudioMix::dummySoundPath() {
    const QString path = AppPaths::tmp() + QStringLiteral("/dummysound.wav");
    if (!QFileInfo(path).isFile()) {
        // QSaveFile puts the file in place only on commit, so an interrupted write leaves no
        // partial file for the check above to accept.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(silentWav());
            file.commit();
        }
    }
    return path;
}

MediaTime RenderAudioMix::voiceOverRepeatInterval(int frameCount, double playbackSpeed) {
    // A rate of 0 (a damaged record) would repeat the voice-over at the same place for ever.
    if (frameCount <= 0 || !std::isfinite(playbackSpeed) || playbackSpeed <= 0)
        return MediaTime::invalid();
    // The fraction of the rate is dropped: 25 frames at 12.5 FPS repeat every 25/12 s.
    if (playbackSpeed >= 1) {
        // The cap keeps the conversion within int32_t, whose largest value is 2147483647.
        const auto timescale = int32_t(std::min(std::trunc(playbackSpeed), 2.0e9));
        return MediaTime::make(frameCount, timescale);
    }
    // Below 1 FPS the pass length is exact on the multiplied timescale (one pass, no loops).
    return GlobalFunctions::calculateVideoTimeSansAudio(frameCount, 0, playbackSpeed);
}

std::unique_ptr<RenderAudioReader>
RenderAudioMix::prepareAudioForMovieRender(const RenderAudioRequest& request) {
    // The constructor is private, out of reach of make_unique, hence the plain new.
    std::unique_ptr<RenderAudioMix> mix(new RenderAudioMix);
    mix->addLibraryMusicToAudioMix(request);
    // With the soundtrack known, the movie's length is known.
    const MediaTime targetTime = MovieRenderState::targetTimeFor(
        request.loopToEndOfAudio, mix->m_soundtrackDuration,
        request.videoTimeWithoutAudio.isValid() ? request.videoTimeWithoutAudio : request.targetTime);
    mix->addUserRecoredAudioToAudioMix(request, targetTime);
    mix->addSilentBackgroundTrackToSatisfyThingsSuchAsVine(targetTime);
    return mix;
}

// m_soundtrackDuration becomes non-zero only on the last line. Every earlier return leaves it
// zero, and targetTimeFor then falls back to the frames and loops.
void RenderAudioMix::addLibraryMusicToAudioMix(const RenderAudioRequest& request) {
    Project* project = request.project;
    if (project == nullptr || !project->hasAudioForPlayback())
        return;
    const QUrl url = project->getAudioFileForPlaybackURL();
    bool isProtected = url.isEmpty() || !url.isLocalFile();
    // A song from the music library is also looked up there; an item that is no longer found
    // counts as protected.
    if (!isProtected && project->hasMusicLibraryIDOfAudioFile()) {
        const std::optional<Project::MusicLibraryItem> item =
            Project::getMediaQueryBasedOnMediaItemID(*project->audioFileID());
        isProtected = !item || item->hasProtectedContent;
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // A local path without a file is not asked about protection. It goes on to the length check
    // below and, failing that, gets the other warning.
    if (!isProtected && QFileInfo(path).isFile())
        isProtected = AudioFileReader::hasProtectedContent(path);
    if (isProtected) {
        // A song without a usable file counts as protected too: the screens rely on the notice.
        UserAlerts::post(WARNING_TITLE, DRM_PROTECTED_MESSAGE);
        m_soundtrackDuration = MediaTime::zero();
        NotificationCenter::defaultCenter().post(ExportManager::EVT_DRM_PROTECTION_DETECTED,
                                                 ExportManager::sharedExportManager());
        return;
    }
    Error error;
    const MediaTime length = AudioMixer::fileDuration(path, &error);
    if (!length.isNumeric() || length <= MediaTime::zero()) {
        fdWarn("render", QStringLiteral("the soundtrack cannot be read: %1").arg(error.description));
        UserAlerts::post(WARNING_TITLE, kUnknownAudioProblem + QStringLiteral(" : Error 1002"));
        return;
    }
    const int track = m_mixer.addTrack(path, 1.0f);
    if (!m_mixer.insertTimeRange(track, MediaTime::zero(), length, MediaTime::zero(), &error)) {
        UserAlerts::postError(error);
        return;
    }
    // Set only once the range is in the mix, so a failed insertion cannot stretch the movie to a
    // soundtrack it does not carry.
    m_soundtrackDuration = length;
}

void RenderAudioMix::addUserRecoredAudioToAudioMix(const RenderAudioRequest& request,
                                                   const MediaTime& targetTime) {
    if (!VoiceOverFile::userRecordingExistsForProject(request.project))
        return;
    const QString path = VoiceOverFile::finalizedRecordingPathForProject(request.project);
    const MediaTime interval = voiceOverRepeatInterval(request.frameCount, request.playbackSpeed);
    // The loop below advances by this interval, so a zero or negative one would never reach the
    // target.
    if (!interval.isNumeric() || interval <= MediaTime::zero()) {
        fdWarn("render", QStringLiteral("the voice-over is left out: the frames give no pass length"));
        return;
    }
    Error error;
    const MediaTime recording = AudioMixer::fileDuration(path, &error);
    if (!recording.isNumeric() || recording <= MediaTime::zero()) {
        UserAlerts::postError(error.code != 0 ? error
                                              : Error(MediaError::Domain, MediaError::DecodingFailed,
                                                      QStringLiteral("The voice-over is empty")));
        return;
    }
    // A recording longer than a pass is cut so that repeats do not overlap; a shorter one leaves
    // the rest of the pass without voice. With a 10 s recording, a 4 s pass and a 10 s movie, 4 s
    // pieces start at 0, 4 and 8.
    const MediaTime piece = MediaTime::minimum(interval, recording);
    const int track = m_mixer.addTrack(path, 1.0f);
    for (MediaTime start = MediaTime::zero(); start < targetTime; start = start + interval) {
        // The last piece is not trimmed to the target: in that example it runs on to 12 s.
        if (!m_mixer.insertTimeRange(track, MediaTime::zero(), piece, start, &error)) {
            UserAlerts::postError(error);
            break;
        }
    }
}

void RenderAudioMix::addSilentBackgroundTrackToSatisfyThingsSuchAsVine(const MediaTime& targetTime) {
    const QString path = dummySoundPath();
    Error error;
    const MediaTime sound = AudioMixer::fileDuration(path, &error);
    const double target = targetTime.isNumeric() ? targetTime.seconds() : 0.0;
    const double d = sound.isNumeric() ? sound.seconds() : 0.0;
    // The silent sound goes at the end, not the start, so that the track reaches the target: for
    // 10 s and a 0.1 s sound, 9.9 s stay empty. A target shorter than the sound gives 0, and the
    // sound starts at once.
    const double e = std::max(target - d, 0.0);
    fdLog("render", QStringLiteral("TOTAL SILENT AUDIO SECONDS: %1").arg(e + d, 0, 'f', 2));
    fdLog("render", QStringLiteral("EMPTY RANGE AUDIO SECONDS: %1").arg(e, 0, 'f', 2));
    const int track = m_mixer.addTrack(path, 0.0f);
    // The start is cut to whole ten-thousandths of a second.
    const MediaTime emptyRange = MediaTime::make(int64_t(e * 10000.0), 10000);
    if (!sound.isNumeric() || !m_mixer.insertTimeRange(track, MediaTime::zero(), sound, emptyRange, &error)) {
        fdWarn("render", QStringLiteral("SILENT AUDIO INSERT ERROR: %1").arg(error.description));
        UserAlerts::postError(error);
    }
}

bool RenderAudioMix::startReading() {
    Error error;
    if (m_mixer.startReading(&error))
        return true;
    fdWarn("render", QStringLiteral("the audio mix cannot be read: %1").arg(error.description));
    return false;
}

RenderAudioReader::Status RenderAudioMix::status() const {
    // The two enums are separate types, so each value is mapped by name and does not depend on
    // their order. The return after the switch covers a value outside the enumerators.
    switch (m_mixer.status()) {
    case AudioMixer::Status::Unknown:
        return Status::Unknown;
    case AudioMixer::Status::Reading:
        return Status::Reading;
    case AudioMixer::Status::Completed:
        return Status::Completed;
    case AudioMixer::Status::Failed:
        return Status::Failed;
    case AudioMixer::Status::Cancelled:
        return Status::Cancelled;
    }
    return Status::Unknown;
}

std::optional<AudioSampleBuffer> RenderAudioMix::copyNextSampleBuffer() {
    Error error;
    std::optional<AudioSampleBuffer> buffer = m_mixer.copyNextSampleBuffer(&error);
    // No buffer and no error code is an ordinary end, so only a real error is logged.
    if (!buffer && error.code != 0)
        fdWarn("render", QStringLiteral("the audio mix failed: %1").arg(error.description));
    return buffer;
}

void RenderAudioMix::cancelReading() {
    // Readers may be cancelled from any thread, so this relies on the mixer's cancel allowing that
    // as well.
    m_mixer.cancelReading();
}
