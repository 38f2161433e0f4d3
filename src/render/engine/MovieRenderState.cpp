/*
 * Works out by counting which project frame each output picture shows, and when. The position is
 * recomputed from the total of steps, less the frames of finished passes, so rounding errors do
 * not add up. nextVideoStep tests the end conditions first, then fills in the step, and moves the
 * counters on last.
 */
#include "render/engine/MovieRenderState.h"

#include <cmath>

void MovieRenderState::resetProgress() {
    m_steps = 0;
    m_wrappedFrames = 0;
    framePosition = 0;
    framesWritten = 0;
    loopsDone = 0;
    currentTime = MediaTime::make(0, outputFPS);
    lastAudioTime = MediaTime::make(0, 1);
    videoDone = false;
    audioDone = false;
}

void MovieRenderState::updateFramePosition() {
    // steps x speed is exact (speeds are quarters); one division, then whole frames off.
    framePosition = double(m_steps) * playbackSpeed / double(outputFPS) - double(m_wrappedFrames);
}

std::optional<MovieRenderState::VideoStep> MovieRenderState::nextVideoStep() {
    if (!videoDone && currentTime >= targetTime)
        videoDone = true;

    // End of a pass.
    if (frameCount > 0 && std::floor(framePosition) >= frameCount) {
        // loopCount counts the repeats: with 2, the frames run three times.
        if (!loopsWithoutLimit && loopsDone >= loopCount) {
            videoDone = true;
        } else {
            // Taking off a whole pass keeps the fraction: 10.25 of 10 frames becomes 0.25.
            m_wrappedFrames += frameCount;
            ++loopsDone;
            updateFramePosition();
        }
    }
    if (frameCount <= 0)
        videoDone = true;
    if (videoDone)
        return std::nullopt;

    VideoStep step;
    double index = std::floor(framePosition);
    if (index < 0)
        index = 0;
    // One call takes off one pass, so a step of 2 frames over a 1-frame project still ends up
    // here.
    if (index > frameCount - 1) {
        index = frameCount - 1;
        step.clamped = true;
    }
    step.frameIndex = int32_t(index);
    currentTime = MediaTime::make(framesWritten, outputFPS);
    step.presentationTime = currentTime + MediaTime::make(1, outputFPS);
    step.first = framesWritten == 0;

    ++m_steps;
    updateFramePosition();
    ++framesWritten;
    return step;
}

int32_t MovieRenderState::outputFPSForSpeed(double playbackSpeed) {
    // Written as a negation so that NaN also gives 24.
    if (!(playbackSpeed > 0))
        return 24;
    double fps = std::trunc(playbackSpeed);
    // For example 225 becomes 113, then 57.
    while (fps > 100)
        fps = std::round(fps / 2.0); // half away from zero
    return fps > 24 ? int32_t(fps) : 24;
}

MediaTime MovieRenderState::targetTimeFor(bool loopToEndOfAudio, const MediaTime& soundtrackDuration,
                                          const MediaTime& videoTimeWithoutAudio) {
    // A soundtrack that reports no length would make an empty movie: frames and loops decide.
    if (loopToEndOfAudio && soundtrackDuration.isNumeric() && soundtrackDuration > MediaTime::zero())
        return soundtrackDuration;
    return videoTimeWithoutAudio;
}
