#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/MovieWriter.h"

#include <cstdint>
#include <optional>

// The one render that runs at a time: where it stands in the project's frames and on the movie's
// timeline. The video side is pure arithmetic (nextVideoStep), so a look-ahead can run a copy of
// the same state ahead of the render and know which frames it will ask for.
struct MovieRenderState {
    // --- Fixed for the render ---
    int32_t frameCount = 0;
    int32_t loopCount = 0;
    MediaTime soundtrackDuration = MediaTime::zero();
    MediaTime videoTimeWithoutAudio = MediaTime::zero();
    // The movie length T.
    MediaTime targetTime = MediaTime::zero();
    int32_t outputFPS = 24;
    // Project frames per second, read once at the start.
    double playbackSpeed = 1;
    // Passes wrap without limit (looping to the end of the soundtrack): only T ends the video.
    bool loopsWithoutLimit = false;

    // --- Progress ---
    // Position in the project's frames, in frames; each appended output frame adds
    // playbackSpeed / outputFPS. Kept as exact counts so that frame boundaries land where the
    // arithmetic says (12 steps of 10/24 are 5 frames, not 4.9999).
    double framePosition = 0;
    int32_t framesWritten = 0;
    int32_t loopsDone = 0;
    MediaTime currentTime = MediaTime::zero();
    MediaTime lastAudioTime = MediaTime::zero();
    bool videoDone = false;
    bool audioDone = false;

    // The frame drawn last, reused while the render stays on it.
    MoviePicture cachedFrameBuffer;
    int32_t cachedFrameIndex = -1;

    // Starts a render's video side afresh (the fixed fields set beforehand).
    void resetProgress();

    struct VideoStep {
        int32_t frameIndex = 0;     // in the project's frames
        MediaTime presentationTime; // of this picture
        bool first = false;         // also goes in at time 0
        bool clamped = false;       // the position ran past the last frame
    };
    // The next picture of the video, or none once the video is done: marks it done when T is
    // reached or the last pass ends, wraps passes, and advances past the returned frame.
    std::optional<VideoStep> nextVideoStep();

    // The output frame rate for a project speed: its whole part, halved (rounding half away
    // from zero) while above 100, at least 24.
    static int32_t outputFPSForSpeed(double playbackSpeed);
    // The length T: the soundtrack's when looping to its end and it has a length, else frames
    // and loops at the project speed.
    static MediaTime targetTimeFor(bool loopToEndOfAudio, const MediaTime& soundtrackDuration,
                                   const MediaTime& videoTimeWithoutAudio);

  private:
    void updateFramePosition();

    int64_t m_steps = 0;         // output frames appended so far
    int64_t m_wrappedFrames = 0; // frames taken off the position by wrapped passes
};
