#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Speech recognition on PocketSphinx (United States English: the acoustic model and the CMU
// dictionary of pocketsphinx-en-us). It does not transcribe free speech: it spots the few
// command phrases of keyphrases(), each with a detection threshold tuned so that other speech is
// not forced onto a command. A transcription is the one command of an utterance: of the phrases
// spotted in it, the one that cleared its threshold by the most.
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

    struct Keyphrase {
        QString phrase;
        double threshold;
    };
    // The phrases spotted and their thresholds (tuned on espeak-ng's en-us voice and on other
    // speech of it).
    static const std::vector<Keyphrase>& keyphrases();
    // The decoder's settings besides the model, as pocketsphinx_continuous takes them.
    static QStringList decoderArguments();
    // Writes the keyphrases in PocketSphinx's keyphrase-list form ("phrase /threshold/").
    static bool writeKeyphraseFile(const QString& path);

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
