#include "platform/services/SpeechRecognizer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <string>
#include <thread>

namespace {

constexpr const char* DEFAULT_MODEL_DIR = "/usr/share/pocketsphinx/model/en-us";

short toSample(float value) {
    // 16-bit samples read from a file come back exactly.
    return static_cast<short>(std::clamp(std::lround(value * 32768.0f), -32768L, 32767L));
}

} // namespace

// ---- Request

void SpeechAudioBufferRecognitionRequest::append(const float* samples, size_t frames) {
    std::vector<short> block(frames);
    std::transform(samples, samples + frames, block.begin(), toSample);
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
    if (sink_)
        sink_(std::move(block), false);
    else
        early_.insert(early_.end(), block.begin(), block.end());
}

void SpeechAudioBufferRecognitionRequest::endAudio() {
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
    ended_ = true;
    if (sink_)
        sink_({}, true);
}

void SpeechAudioBufferRecognitionRequest::attach(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    if (!early_.empty())
        sink_(std::move(early_), false);
    early_.clear();
    if (ended_)
        sink_({}, true);
}

// ---- Decoder thread

struct SpeechRecognizer::Worker {
    struct Job {
        std::uint64_t task = 0;
        std::weak_ptr<SpeechRecognitionTask> owner;
        std::vector<short> samples;
        bool end = false;
    };

    ps_decoder_t* decoder = nullptr;
    cmd_ln_t* config = nullptr;
    std::vector<std::string> argStrings;
    std::vector<char*> argv;
    QString loadError;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool quit = false;
    std::atomic<size_t> pending{0};
    std::atomic<std::uint64_t> nextTask{1};
    std::thread thread;

    // The decoder thread's own state. The decoder hears the input as one stream, whichever
    // recognition it is for: a new recognition only sees what is spotted after it began (the
    // hypothesis grows within an utterance), so the acoustics are never cut off mid-stream.
    std::uint64_t current = 0;
    bool inSpeech = false;
    std::string hypothesis;
    size_t reported = 0;
    bool heard = false;

    ~Worker() {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }

    void push(Job job) {
        {
            std::lock_guard lock(mutex);
            if (quit)
                return;
            pending += job.samples.size();
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void run() {
        ps_start_utt(decoder);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || !jobs.empty(); });
                if (quit) {
                    ps_end_utt(decoder);
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            decode(job);
            pending -= job.samples.size();
        }
    }

    // The end of a request's audio changes nothing here: the stream goes on for the next one.
    void decode(const Job& job) {
        if (job.task != current) {
            current = job.task;
            reported = hypothesis.size();
            heard = false;
        }
        if (!job.samples.empty()) {
            ps_process_raw(decoder, job.samples.data(), job.samples.size(), FALSE, FALSE);
            const bool speech = ps_get_in_speech(decoder) != 0;
            heard = heard || speech;
            const std::string now = currentHypothesis();
            if (now != hypothesis && !now.empty()) {
                // It grows by the phrases spotted; should it ever change otherwise, all of it is new.
                if (now.compare(0, hypothesis.size(), hypothesis) != 0)
                    reported = 0;
                hypothesis = now;
                post(job.owner, hypothesis.substr(reported), false);
            }
            if (inSpeech && !speech) {
                // The speaker fell silent: the recognition's final hypothesis (when it spotted
                // anything), and a fresh utterance.
                if (heard && hypothesis.size() > reported)
                    post(job.owner, hypothesis.substr(reported), true);
                ps_end_utt(decoder);
                ps_start_utt(decoder);
                hypothesis.clear();
                reported = 0;
                heard = false;
            }
            inSpeech = speech;
        }
    }

    std::string currentHypothesis() const {
        const char* now = ps_get_hyp(decoder, nullptr);
        return now ? std::string(now) : std::string();
    }

    static void post(const std::weak_ptr<SpeechRecognitionTask>& owner, const std::string& hypothesis,
                     bool final) {
        SpeechRecognitionResult result;
        // The spotter ends each phrase with a space and may put two between phrases.
        result.bestTranscription = QString::fromStdString(hypothesis).simplified();
        result.isFinal = final;
        Dispatch::main([owner, result] {
            std::shared_ptr<SpeechRecognitionTask> task = owner.lock();
            if (!task || task->isCancelled())
                return;
            // A copy: the handler may cancel and drop its own task.
            SpeechRecognitionTask::ResultHandler handler = task->handler_;
            if (handler)
                handler(result, std::nullopt);
        });
    }
};

// ---- Recogniser

QString SpeechRecognizer::modelDirectory() {
    const QString configured = qEnvironmentVariable(ENV_MODEL_DIR);
    return configured.isEmpty() ? QString::fromLatin1(DEFAULT_MODEL_DIR) : configured;
}

const std::vector<SpeechRecognizer::Keyphrase>& SpeechRecognizer::keyphrases() {
    // The longer the phrase, the smaller its score: each threshold sits between what the en-us
    // voice scores saying it and what other sentences score against it.
    static const std::vector<Keyphrase> phrases{
        {QStringLiteral("snap photo"), 1e-40},
        {QStringLiteral("shoot"), 1e-17},
        {QStringLiteral("start timer"), 1e-52},
        {QStringLiteral("stop timer"), 1e-50},
    };
    return phrases;
}

QStringList SpeechRecognizer::decoderArguments() {
    // Beams wide enough for the two-word phrases, whose scores fall below the default beams.
    return {QStringLiteral("-beam"), QStringLiteral("1e-80"),  QStringLiteral("-pbeam"),
            QStringLiteral("1e-80"), QStringLiteral("-wbeam"), QStringLiteral("1e-60")};
}

bool SpeechRecognizer::writeKeyphraseFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const Keyphrase& keyphrase : keyphrases())
        file.write(
            QStringLiteral("%1 /%2/\n").arg(keyphrase.phrase).arg(keyphrase.threshold, 0, 'g', 3).toUtf8());
    return file.flush();
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::forLocale(const QString& localeIdentifier) {
    QString locale = localeIdentifier;
    locale.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale.compare(QStringLiteral("en-US"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return std::make_unique<SpeechRecognizer>();
}

SpeechRecognizer::SpeechRecognizer() : worker_(std::make_shared<Worker>()) {
    const QDir model(modelDirectory());
    const QString acoustic = model.filePath(QStringLiteral("en-us"));
    const QString dictionary = model.filePath(QStringLiteral("cmudict-en-us.dict"));
    for (const QString& needed : {QDir(acoustic).filePath(QStringLiteral("mdef")), dictionary}) {
        if (!QFileInfo(needed).isFile()) {
            worker_->loadError = QStringLiteral("The speech model file %1 is missing.").arg(needed);
            fdWarn("speech", worker_->loadError);
            return;
        }
    }
    // PocketSphinx reads the phrases from a file while it loads.
    QTemporaryDir scratch;
    const QString phrases = scratch.filePath(QStringLiteral("commands.kws"));
    if (!scratch.isValid() || !writeKeyphraseFile(phrases)) {
        worker_->loadError = QStringLiteral("The command phrases could not be written.");
        return;
    }
    QStringList arguments{QStringLiteral("framedesk"),
                          QStringLiteral("-hmm"),
                          acoustic,
                          QStringLiteral("-dict"),
                          dictionary,
                          QStringLiteral("-kws"),
                          phrases,
                          QStringLiteral("-logfn"),
                          QStringLiteral("/dev/null")};
    arguments += decoderArguments();
    for (const QString& argument : arguments)
        worker_->argStrings.push_back(argument.toStdString());
    for (std::string& argument : worker_->argStrings)
        worker_->argv.push_back(argument.data());
    worker_->config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(worker_->argv.size()),
                                     worker_->argv.data(), TRUE);
    if (worker_->config)
        worker_->decoder = ps_init(worker_->config);
    if (!worker_->decoder) {
        worker_->loadError = QStringLiteral("The speech model in %1 could not be loaded.").arg(model.path());
        fdWarn("speech", worker_->loadError);
        return;
    }
    Worker* worker = worker_.get();
    worker_->thread = std::thread([worker] { worker->run(); });
}

SpeechRecognizer::~SpeechRecognizer() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->quit = true;
        worker_->jobs.clear();
    }
    worker_->wake.notify_all();
    if (worker_->thread.joinable())
        worker_->thread.join();
}

bool SpeechRecognizer::isAvailable() const {
    return worker_->decoder != nullptr;
}

QString SpeechRecognizer::loadError() const {
    return worker_->loadError;
}

size_t SpeechRecognizer::pendingFrames() const {
    return worker_->pending;
}

std::shared_ptr<SpeechRecognitionTask>
SpeechRecognizer::recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                  SpeechRecognitionTask::ResultHandler handler) {
    auto task = std::make_shared<SpeechRecognitionTask>();
    task->handler_ = std::move(handler);
    if (!request)
        return task;
    if (!isAvailable()) {
        const Error error(ErrorDomain::App, 1, loadError());
        std::weak_ptr<SpeechRecognitionTask> owner = task;
        Dispatch::main([owner, error] {
            std::shared_ptr<SpeechRecognitionTask> running = owner.lock();
            if (!running || running->isCancelled())
                return;
            SpeechRecognitionTask::ResultHandler handler = running->handler_;
            if (handler)
                handler(std::nullopt, error);
        });
        return task;
    }
    const std::uint64_t id = worker_->nextTask++;
    std::weak_ptr<Worker> worker = worker_;
    std::weak_ptr<SpeechRecognitionTask> owner = task;
    request->attach([worker, owner, id](std::vector<short> samples, bool end) {
        if (std::shared_ptr<Worker> running = worker.lock())
            running->push({id, owner, std::move(samples), end});
    });
    return task;
}
