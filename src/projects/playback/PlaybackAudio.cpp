/*
 * Keeps the registered audio player in one process-wide slot and hands out a do-nothing object
 * while that slot is empty, so callers can use the result of shared() without a null check.
 */
#include "projects/playback/PlaybackAudio.h"

namespace {

class SilentPlaybackAudio : public PlaybackAudio {
  public:
    void setAudioForCurrentProject() override {}
    void play(double) override {}
    void scrubToAudio(double) override {}
    void pause() override {}
    void stopAndEndAudioPlayback() override {}
    void rewindAndResetAudioPlayback() override {}
};

std::shared_ptr<PlaybackAudio>& registered() {
    static std::shared_ptr<PlaybackAudio> audio;
    return audio;
}

} // namespace

std::shared_ptr<PlaybackAudio> PlaybackAudio::shared() {
    // Kept apart from the registered slot, so isRegistered() stays false while this one is handed
    // out.
    static const std::shared_ptr<PlaybackAudio> silent = std::make_shared<SilentPlaybackAudio>();
    const std::shared_ptr<PlaybackAudio>& audio = registered();
    return audio ? audio : silent;
}

void PlaybackAudio::setShared(std::shared_ptr<PlaybackAudio> audio) {
    registered() = std::move(audio);
}

bool PlaybackAudio::isRegistered() {
    return registered() != nullptr;
}
