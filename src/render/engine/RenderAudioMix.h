#pragma once

#include "platform/media/AudioMixer.h"
#include "render/engine/RenderAudio.h"

#include <QString>

#include <memory>

// The sound of a render: the project's soundtrack from time zero, its voice-over once per pass
// of the frames, and a silent track that makes the sound at least as long as the movie, mixed
// into one reader. A soundtrack that cannot be used is left out with a warning (a protected one
// also posts "DRMProtectionDetected" with the render's manager as object), so the movie is made
// with what is left.
class RenderAudioMix : public RenderAudioReader {
  public:
    // Main thread (it reads the project and may show alerts). Never null.
    static std::unique_ptr<RenderAudioReader> prepareAudioForMovieRender(const RenderAudioRequest& request);

    // The length of one pass of the frames, the voice-over's repeat interval: frames over the
    // whole-number rate, below 1 FPS scaled so the timescale stays whole (0.5 FPS, 10 frames:
    // 20/1). Invalid when the rate or the frame count gives no pass.
    static MediaTime voiceOverRepeatInterval(int frameCount, double playbackSpeed);
    // The short silent WAV the silent track plays at volume 0 (written into tmp/ when missing).
    static QString dummySoundPath();

    static inline const QString WARNING_TITLE = QStringLiteral("Warning");
    static inline const QString DRM_PROTECTED_MESSAGE = QStringLiteral(
        "It appears the audio file associated with this project is DRM protected. Exported video will "
        "not include audio. Total length of video will be based on loops specified for project rather "
        "than audio time.");

    bool startReading() override;
    Status status() const override;
    std::optional<AudioSampleBuffer> copyNextSampleBuffer() override;
    void cancelReading() override;
    MediaTime soundtrackDuration() const override { return m_soundtrackDuration; }

    const AudioMixer& mixer() const { return m_mixer; }

  private:
    RenderAudioMix();
    void addLibraryMusicToAudioMix(const RenderAudioRequest& request);
    void addUserRecoredAudioToAudioMix(const RenderAudioRequest& request, const MediaTime& targetTime);
    void addSilentBackgroundTrackToSatisfyThingsSuchAsVine(const MediaTime& targetTime);

    AudioMixer m_mixer;
    MediaTime m_soundtrackDuration = MediaTime::zero();
};
