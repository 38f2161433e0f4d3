#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Speech recognition on PocketSphinx (United States English: the acoustic model and the CMU
// dictionary of pocketsphinx-en-us). It hears utterances (speech between two pauses) and reports
// the ones that are a command, in its words: decoded over a grammar of the commands, the
// utterance must be the command's words alone (no other voice around or between them), and they
// must explain its sound nearly as well as any run of the model's phones does; "start the car"
// and "stop it now" are other words, not a command.
//
// Audio (16 kHz mono) is appended to a request from any thread; decoding runs on the
// recogniser's own thread. Each utterance is reported once it ends (the speaker falls silent),
// as a final result on the main queue, to the newest recognition.

struct SpeechRecognitionResult {
    QString bestTranscription;
    bool isFinal = false;
};

class SpeechRecognizer;

// The audio of one recognition; appended to on the audio thread.
class SpeechAudioBufferRecognitionRequest {
  public:
    enum class TaskHint { Unspecified, Dictation, Search, Confirmation };
    void setTaskHint(TaskHint hint) { taskHint_ = hint; }
    TaskHint taskHint() const { return taskHint_; }
    // Float samples in -1..1 at SpeechRecognizer::SAMPLE_RATE, one channel. Any thread.
    void append(const float* samples, size_t frames);
    // No more audio: the recognition finishes what it heard.
    void endAudio();

  private:
    friend class SpeechRecognizer;
    using Sink = std::function<void(std::vector<short> samples, bool end)>;
    void attach(Sink sink);

    std::atomic<TaskHint> taskHint_{TaskHint::Unspecified};
    std::mutex mutex_;
    Sink sink_;
    std::vector<short> early_;
    bool ended_ = false;
};

// One running recognition; cancelled, it reports nothing more.
class SpeechRecognitionTask {
  public:
    using ResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>& result,
                                             const std::optional<Error>& error)>;
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

  private:
    friend class SpeechRecognizer;
    std::atomic<bool> cancelled_{false};
    ResultHandler handler_;
};

class SpeechRecognizer {
  public:
    static constexpr int SAMPLE_RATE = 16000;
    // Where the model is looked for (a folder with en-us/ and cmudict-en-us.dict in it);
    // FRAMEDESK_SPEECH_MODEL names another one.
    static inline const char* const ENV_MODEL_DIR = "FRAMEDESK_SPEECH_MODEL";
    // The Debian package that installs the model in the default folder.
    static inline const char* const MODEL_PACKAGE = "pocketsphinx-en-us";
    static QString modelDirectory();

    // The commands, in the words a result reports them.
    static const QStringList& commands();

    // A recogniser for the locale, or nullptr when there is none for it (only "en-US").
    static std::unique_ptr<SpeechRecognizer> forLocale(const QString& localeIdentifier);
    SpeechRecognizer();
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    // The model files loaded; why not when they did not (a phrase that names what is missing).
    bool isAvailable() const;
    QString loadError() const;

    // Starts recognising the request's audio; the handler runs on the main thread until the task
    // is cancelled (copies of it are kept while it runs).
    std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                    SpeechRecognitionTask::ResultHandler handler);

    // Audio appended but not decoded yet, and decoded so far (tests wait on them before they look
    // at results: a result is on the main queue once the audio it came from is decoded).
    size_t pendingFrames() const;
    size_t decodedFrames() const;

  private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};
