#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/AudioOutput.h"

#include <QString>

#include <memory>
#include <mutex>

class AudioFileReader;

// Plays one audio file through an AudioOutput: play, pause, stop, the duration, the current
// time (settable, also while playing) and whether it is playing. Reaching the end stops it at
// the end. Main thread (the output may pull from its own thread).
class AudioPlayer {
  public:
    // None (error set) when the file cannot be read as audio.
    static std::unique_ptr<AudioPlayer> make(const QString& path, Error* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playing; the current time stays where it got to.
    void stop();
    bool isPlaying();

    double duration() const { return m_duration; }
    double currentTime();
    void setCurrentTime(double seconds);

    QString path() const { return m_path; }
    AudioOutput::Sink sink() const { return m_output.sink(); }

  private:
    AudioPlayer(const QString& path, double duration);
    bool positionReader(int64_t frame);
    size_t pull(float* out, size_t frames);
    // Takes in an ending the output saw.
    void settle();

    QString m_path;
    double m_duration = 0;
    AudioOutput m_output{44100, 2};
    std::unique_ptr<AudioFileReader> m_reader;
    std::vector<float> m_pending;
    int64_t m_startFrame = 0; // where the current run of playing began
    int64_t m_position = 0;   // while paused: where it stands
    bool m_playing = false;
    std::mutex m_readerMutex;
};

// The audio session's category: "ambient" (the default: the app's sound mixes with others),
// "playback" (the app's soundtrack plays) or "record" (the microphone is listened to). A state
// holder that the soundtrack, the recorder and the voice commands set and tests read.
class AudioSession {
  public:
    static inline const QString CATEGORY_AMBIENT = QStringLiteral("ambient");
    static inline const QString CATEGORY_PLAYBACK = QStringLiteral("playback");
    // Recording: the voice commands set it, with the measurement mode, while they listen.
    static inline const QString CATEGORY_RECORD = QStringLiteral("record");
    static inline const QString MODE_DEFAULT = QStringLiteral("default");
    static inline const QString MODE_MEASUREMENT = QStringLiteral("measurement");

    static AudioSession& sharedInstance();
    QString category() const;
    bool setCategory(const QString& category, Error* error = nullptr);
    // The category with a mode and options (none are defined here: 0).
    bool setCategory(const QString& category, const QString& mode, int options, Error* error = nullptr);
    QString mode() const;
    // Nothing arbitrates between apps on this platform: activating cannot fail here.
    bool setActive(bool active, Error* error = nullptr);
    bool isActive() const;

  private:
    AudioSession() = default;
    mutable std::mutex m_mutex;
    QString m_category = CATEGORY_AMBIENT;
    QString m_mode = MODE_DEFAULT;
    bool m_active = false;
};
