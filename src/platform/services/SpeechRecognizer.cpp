#include "platform/services/SpeechRecognizer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>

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

namespace {

// A phrase spotted in an utterance and by how much it cleared its own threshold (the decoder's
// log units, less a constant it takes off every phrase alike). Raw scores do not compare across
// phrases: a longer phrase scores lower.
struct Spotted {
    std::string phrase;
    int margin = 0;
};

// A voice rises well above its own pauses; silence, hum and hiss stay level. The samples from
// the first to the last frame (10 ms) of the voice, 0 when there is none.
size_t voicedLength(const std::vector<short>& samples) {
    constexpr size_t frame = SpeechRecognizer::SAMPLE_RATE / 100;
    std::vector<double> levels;
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        double power = 0;
        for (size_t i = at; i < at + frame; ++i)
            power += double(samples[i]) * double(samples[i]);
        levels.push_back(std::sqrt(power / frame));
    }
    if (levels.empty())
        return 0;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // 20 dB over the quietest tenth, and more than the last bit of a 16-bit sample.
    const double floor = std::max(1.0, 10 * sorted[sorted.size() / 10]);
    const auto loud = [floor](double level) { return level > floor; };
    const auto first = std::find_if(levels.begin(), levels.end(), loud);
    if (first == levels.end())
        return 0;
    const auto last = std::find_if(levels.rbegin(), levels.rend(), loud).base();
    return size_t(last - first) * frame;
}

} // namespace

struct SpeechRecognizer::Worker {
    ps_decoder_t* decoder = nullptr;
    cmd_ln_t* config = nullptr;
    std::vector<std::string> argStrings;
    std::vector<char*> argv;
    QString loadError;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<short>> jobs;
    bool quit = false;
    std::atomic<size_t> pending{0};
    std::atomic<size_t> decoded{0};
    std::thread thread;

    // Main thread: the recognition results go to (the newest one; nothing once it is cancelled).
    std::weak_ptr<SpeechRecognitionTask> current;

    // The decoder thread's own state. The decoder hears the input as one stream, whichever
    // recognition it is for, utterance by utterance (the speaker falls silent between two).
    // The cepstral normalisation (CMN) carries over from one to the next: it is what the decoder
    // knows of the voice and the microphone.
    struct Normalisation {
        std::vector<mfcc_t> mean;
        std::vector<mfcc_t> sum;
        int32 frames = 0;
    };
    bool inSpeech = false;
    bool learnedVoice = false;
    bool normalisationShifted = false;
    std::vector<short> utterance;
    Normalisation atStart;

    ~Worker() {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }

    void push(std::vector<short> samples) {
        {
            std::lock_guard lock(mutex);
            if (quit)
                return;
            pending += samples.size();
            jobs.push_back(std::move(samples));
        }
        wake.notify_one();
    }

    cmn_t* cmn() const { return ps_get_feat(decoder)->cmn_struct; }

    Normalisation normalisation() const {
        const cmn_t* c = cmn();
        return {std::vector<mfcc_t>(c->cmn_mean, c->cmn_mean + c->veclen),
                std::vector<mfcc_t>(c->sum, c->sum + c->veclen), c->nframe};
    }

    void restore(const Normalisation& n) {
        cmn_t* c = cmn();
        std::copy(n.mean.begin(), n.mean.end(), c->cmn_mean);
        std::copy(n.sum.begin(), n.sum.end(), c->sum);
        c->nframe = n.frames;
    }

    void startUtterance() {
        ps_start_utt(decoder);
        utterance.clear();
        atStart = normalisation();
        normalisationShifted = false;
    }

    void run() {
        startUtterance();
        for (;;) {
            std::vector<short> samples;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || !jobs.empty(); });
                if (quit) {
                    ps_end_utt(decoder);
                    return;
                }
                samples = std::move(jobs.front());
                jobs.pop_front();
            }
            decode(samples);
            decoded += samples.size();
            pending -= samples.size();
        }
    }

    void decode(const std::vector<short>& samples) {
        if (samples.empty())
            return;
        const int32 framesBefore = cmn()->nframe;
        ps_process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE);
        // Past a window the normalisation starts over from a scaled sum: the utterance's own
        // share can no longer be told apart.
        normalisationShifted = normalisationShifted || cmn()->nframe < framesBefore;
        utterance.insert(utterance.end(), samples.begin(), samples.end());
        const bool speech = ps_get_in_speech(decoder) != 0;
        if (inSpeech && !speech)
            endUtterance();
        inSpeech = speech;
    }

    std::vector<Spotted> spotted() const {
        std::vector<Spotted> out;
        for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
            Spotted phrase;
            phrase.phrase = QString::fromUtf8(ps_seg_word(seg)).simplified().toStdString();
            int32 acoustic = 0, language = 0, backoff = 0;
            phrase.margin = ps_seg_prob(seg, &acoustic, &language, &backoff) - threshold(phrase.phrase);
            out.push_back(std::move(phrase));
        }
        return out;
    }

    // A phrase's threshold as the decoder holds it: in its log base, shifted right by 10 bits.
    int threshold(const std::string& phrase) const {
        for (const Keyphrase& keyphrase : keyphrases())
            if (keyphrase.phrase.toStdString() == phrase)
                return logmath_log(ps_get_logmath(decoder), keyphrase.threshold) >> 10;
        return 0;
    }

    // The speaker fell silent: what the utterance said, and what the normalisation keeps of it.
    void endUtterance() {
        std::vector<Spotted> heard = spotted();
        const Normalisation atEnd = normalisation();
        const int32 frames = atEnd.frames - atStart.frames;
        std::vector<mfcc_t> own;
        if (!normalisationShifted && frames > 0) {
            for (size_t i = 0; i < atEnd.sum.size(); ++i)
                own.push_back((atEnd.sum[i] - atStart.sum[i]) / mfcc_t(frames));
        }
        ps_end_utt(decoder);
        const size_t voiced = voicedLength(utterance);
        const bool voice = voiced > 0;
        // Only sentences teach it the voice: silence, noise and a short command (mostly the
        // pauses around it) would pull it off the voice.
        if (!voice || (!own.empty() && frames < LEARNING_FRAMES))
            restore(atStart);
        const Normalisation kept = normalisation();
        if (heard.empty() && voice && !learnedVoice && !own.empty()) {
            // Before any sentence the decoder listens with the model's average voice, which
            // may be far from this one: the utterance is heard again with its own normalisation.
            cmn_live_set(cmn(), own.data());
            ps_start_utt(decoder);
            ps_process_raw(decoder, utterance.data(), utterance.size(), FALSE, FALSE);
            ps_end_utt(decoder);
            heard = spotted();
            restore(kept);
        }
        learnedVoice = learnedVoice || (voice && !own.empty() && frames >= LEARNING_FRAMES);
        // A command is said on its own: what is spotted inside a longer sentence is other words
        // that sound alike. The voice is measured, not the decoder's sense of speech, which
        // takes the first second of listening for speech and runs on past the last word.
        // One command an utterance: the phrase that cleared its threshold by the most (the
        // noise after "start timer" may also pass for "shoot").
        if (!heard.empty() && voiced <= LONGEST_COMMAND) {
            post(std::max_element(heard.begin(), heard.end(), [](const Spotted& a, const Spotted& b) {
                     return a.margin < b.margin;
                 })->phrase);
        }
        startUtterance();
    }

    // Frames of normalisation (10 ms each, with the pauses around the words) an utterance needs
    // to teach the decoder the voice: a sentence, not a command.
    static constexpr int32 LEARNING_FRAMES = 150;
    // Samples from the first to the last sound of the longest command, said with a word before
    // it ("okay, snap photo").
    static constexpr size_t LONGEST_COMMAND = 2 * SAMPLE_RATE;

    void post(const std::string& text) {
        SpeechRecognitionResult result;
        result.bestTranscription = QString::fromStdString(text);
        result.isFinal = true;
        Dispatch::main([worker = self, result] {
            // Held while the block runs: the recogniser may go meanwhile.
            std::shared_ptr<Worker> running = worker.lock();
            if (!running)
                return;
            std::shared_ptr<SpeechRecognitionTask> task = running->current.lock();
            if (!task || task->isCancelled())
                return;
            // A copy: the handler may cancel and drop its own task.
            SpeechRecognitionTask::ResultHandler handler = task->handler_;
            if (handler)
                handler(result, std::nullopt);
        });
    }

    // The worker itself, for blocks on the main queue.
    std::weak_ptr<Worker> self;
};

// ---- Recogniser

QString SpeechRecognizer::modelDirectory() {
    const QString configured = qEnvironmentVariable(ENV_MODEL_DIR);
    return configured.isEmpty() ? QString::fromLatin1(DEFAULT_MODEL_DIR) : configured;
}

const std::vector<SpeechRecognizer::Keyphrase>& SpeechRecognizer::keyphrases() {
    // The longer the phrase, the smaller its score: each threshold sits between what the en-us
    // voice scores saying it (after silence, after a sentence, said again) and what other
    // sentences score against it.
    static const std::vector<Keyphrase> phrases{
        {QStringLiteral("snap photo"), 1e-45},
        {QStringLiteral("shoot"), 1e-23},
        {QStringLiteral("start timer"), 1e-80},
        {QStringLiteral("stop timer"), 1e-62},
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
    worker_->self = worker_;
    const QDir model(modelDirectory());
    const QString acoustic = model.filePath(QStringLiteral("en-us"));
    const QString dictionary = model.filePath(QStringLiteral("cmudict-en-us.dict"));
    for (const QString& needed : {QDir(acoustic).filePath(QStringLiteral("mdef")), dictionary}) {
        if (!QFileInfo(needed).isFile()) {
            worker_->loadError = QStringLiteral("the speech model (package %1) is missing from %2")
                                     .arg(QString::fromLatin1(MODEL_PACKAGE), model.path());
            fdWarn("speech", QStringLiteral("%1 is missing").arg(needed));
            return;
        }
    }
    // PocketSphinx reads the phrases from a file while it loads.
    QTemporaryDir scratch;
    const QString phrases = scratch.filePath(QStringLiteral("commands.kws"));
    if (!scratch.isValid() || !writeKeyphraseFile(phrases)) {
        worker_->loadError = QStringLiteral("the command phrases could not be written");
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
        worker_->loadError = QStringLiteral("the speech model in %1 could not be loaded").arg(model.path());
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

size_t SpeechRecognizer::decodedFrames() const {
    return worker_->decoded;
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
    // From now on what is heard is this recognition's, whenever the decoder gets to it: an
    // utterance that ends after it began is reported to it, in the order spoken.
    worker_->current = task;
    std::weak_ptr<Worker> worker = worker_;
    request->attach([worker](std::vector<short> samples, bool) {
        if (std::shared_ptr<Worker> running = worker.lock())
            running->push(std::move(samples));
    });
    return task;
}
