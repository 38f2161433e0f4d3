#pragma once

#include <memory>

// What the flip-book asks of the project's soundtrack and voice-over: prepare the current
// project's sound, play it from a position of the loop, jump, pause, stop. The soundtrack player
// registers itself with setShared when it starts; until one does, playback is silent (every call
// does nothing) and the screen claims no sound.
//
// Positions are seconds into one loop of the flip-book. Main thread only.
class PlaybackAudio {
  public:
    virtual ~PlaybackAudio() = default;

    // Loads the sound of the current project (nothing when it has none).
    virtual void setAudioForCurrentProject() = 0;
    virtual void play(double fromSeconds) = 0;
    virtual void scrubToAudio(double seconds) = 0;
    virtual void pause() = 0;
    virtual void stopAndEndAudioPlayback() = 0;
    // Back to the start, not playing.
    virtual void rewindAndResetAudioPlayback() = 0;

    // The registered player, or a silent one.
    static std::shared_ptr<PlaybackAudio> shared();
    // nullptr puts the silent one back.
    static void setShared(std::shared_ptr<PlaybackAudio> audio);
    static bool isRegistered();
};
