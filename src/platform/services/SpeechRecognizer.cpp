#include "platform/services/SpeechRecognizer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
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

// The commands as a grammar: an utterance decoded with it is forced onto one of them.
constexpr const char* COMMAND_GRAMMAR = "#JSGF V1.0;\ngrammar commands;\n"
                                        "public <command> = snap photo | shoot | start timer | stop timer;\n";

// The alternative to a command: any run of the model's phones. Each phone is a word of its own
// (the grammars take only words).
constexpr const char* PHONES =
    "AA AE AH AO AW AY B CH D DH EH ER EY F G HH IH IY JH K L M N NG OW OY P R S SH "
    "T TH UH UW V W Y Z ZH";

// How much worse, per frame (the decoder's log units), the command may explain its words' sound
// than the phones do, and each word its own; one value for every voice and speed. Both searches
// score every senone of every frame, so the two scores are on one scale.
constexpr double COMMAND_MARGIN = -32.0;
constexpr double WORD_MARGIN = -44.0;
// Frames of voice (10 ms) the command's path may take for silence, before and after its words
// (the breath of a word's end) and between them (the release of "stop", longer in slow speech):
// more is other words.
constexpr int VOICE_AROUND = 10;
constexpr int VOICE_BETWEEN = 8;

// Silence, hiss and pauses between the words: the only filler the grammars may insert, so that
// a command cannot hide the rest of a sentence in a noise word.
constexpr const char* SILENCE_FILLERS = "<s> SIL\n</s> SIL\n<sil> SIL\n";

// A noise floor of about -60 dBFS under the input, the same on every run. Digital silence (an
// input file, a muted microphone) has no noise of its own; the normalisation of the utterance
// would then be dominated by it and the speech decoded as silence.
class NoiseFloor {
  public:
    void add(std::vector<short>& samples) {
        for (short& sample : samples) {
            // Four uniform draws: near enough to Gaussian, standard deviation about 30.
            int noise = 0;
            for (int i = 0; i < 4; ++i) {
                state_ = state_ * 1664525u + 1013904223u;
                noise += int(state_ >> 26) - 32;
            }
            sample = static_cast<short>(std::clamp(int(sample) + noise * 30 / 37, -32768, 32767));
        }
    }

  private:
    std::uint32_t state_ = 0x2545f491u;
};

// A word of a decoded utterance: its first and last frame and its acoustic score.
struct Word {
    std::string word;
    int first = 0;
    int last = 0;
    long long acoustic = 0;
};

// The word as spelled, without the number of its alternative pronunciation ("timer(2)").
std::string spelling(const Word& word) {
    return word.word.substr(0, word.word.find('('));
}

// Frames (10 ms) louder than ten times the quietest tenth: the voice.
std::vector<bool> voicedFrames(const std::vector<short>& samples) {
    constexpr size_t frame = SpeechRecognizer::SAMPLE_RATE / 100;
    std::vector<double> levels;
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        double power = 0;
        for (size_t i = at; i < at + frame; ++i)
            power += double(samples[i]) * double(samples[i]);
        levels.push_back(std::sqrt(power / frame));
    }
    std::vector<bool> voiced(levels.size(), false);
    if (levels.empty())
        return voiced;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double floor = std::max(1.0, 10 * sorted[sorted.size() / 10]);
    for (size_t i = 0; i < levels.size(); ++i)
        voiced[i] = levels[i] > floor;
    return voiced;
}

} // namespace

struct SpeechRecognizer::Worker {
    // Finds where utterances begin and end (the decoder's voice activity detection) as the audio
    // comes in; `judge` decodes each whole utterance once it has ended.
    ps_decoder_t* listener = nullptr;
    ps_decoder_t* judge = nullptr;
    // The judge's cepstral mean as it was loaded: every decoding starts from it.
    std::vector<mfcc_t> initialMean;
    std::vector<cmd_ln_t*> configs;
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

    // The decoder thread's own state: the input as one stream, whichever recognition it is for.
    NoiseFloor floor;
    bool inSpeech = false;
    std::vector<short> heard; // since the last utterance ended
    size_t speechStarted = 0; // in `heard`

    ~Worker() {
        if (listener)
            ps_free(listener);
        if (judge)
            ps_free(judge);
        for (cmd_ln_t* config : configs)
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

    void run() {
        ps_start_utt(listener);
        for (;;) {
            std::vector<short> samples;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || !jobs.empty(); });
                if (quit) {
                    ps_end_utt(listener);
                    return;
                }
                samples = std::move(jobs.front());
                jobs.pop_front();
            }
            const size_t count = samples.size();
            listen(std::move(samples));
            decoded += count;
            pending -= count;
        }
    }

    void listen(std::vector<short> samples) {
        if (samples.empty())
            return;
        floor.add(samples);
        ps_process_raw(listener, samples.data(), samples.size(), FALSE, FALSE);
        heard.insert(heard.end(), samples.begin(), samples.end());
        const bool speech = ps_get_in_speech(listener) != 0;
        if (speech && !inSpeech)
            speechStarted = heard.size() - samples.size();
        if (inSpeech && !speech) {
            endUtterance();
        } else if (!speech && heard.size() > PRE_ROLL) {
            heard.erase(heard.begin(), heard.end() - static_cast<std::ptrdiff_t>(PRE_ROLL));
        }
        inSpeech = speech;
    }

    // The speaker fell silent: the utterance from a little before its voice began to now.
    void endUtterance() {
        ps_end_utt(listener);
        const size_t from = speechStarted > PRE_ROLL ? speechStarted - PRE_ROLL : 0;
        const std::vector<short> utterance(heard.begin() + static_cast<std::ptrdiff_t>(from), heard.end());
        // The end of this one is the lead-in of the next, which may begin at once (the voice that
        // ends the first moment of listening, or words right after a pause).
        if (heard.size() > PRE_ROLL)
            heard.erase(heard.begin(), heard.end() - static_cast<std::ptrdiff_t>(PRE_ROLL));
        speechStarted = 0;
        const std::optional<std::string> command = commandIn(utterance);
        if (command)
            post(*command);
        ps_start_utt(listener);
    }

    std::vector<Word> decodeWith(const char* search, const std::vector<short>& utterance) const {
        std::vector<Word> words;
        ps_set_search(judge, search);
        // The front end learns the noise and the mean of the speech it hears; left to run on, the
        // same sound would be scored differently after different speech. Each decoding starts
        // afresh, so an utterance is judged on its own sound whatever was said before.
        fe_start_stream(ps_get_fe(judge));
        if (feat_t* features = ps_get_feat(judge); features && features->cmn_struct && !initialMean.empty())
            cmn_live_set(features->cmn_struct, initialMean.data());
        ps_start_utt(judge);
        ps_process_raw(judge, utterance.data(), utterance.size(), FALSE, TRUE);
        ps_end_utt(judge);
        int32 score = 0;
        if (!ps_get_hyp(judge, &score))
            return words;
        for (ps_seg_t* seg = ps_seg_iter(judge); seg; seg = ps_seg_next(seg)) {
            Word word;
            word.word = ps_seg_word(seg);
            if (word.word == "(NULL)")
                continue;
            int32 acoustic = 0, language = 0, backoff = 0;
            ps_seg_prob(seg, &acoustic, &language, &backoff);
            word.acoustic = acoustic;
            ps_seg_frames(seg, &word.first, &word.last);
            words.push_back(std::move(word));
        }
        return words;
    }

    static bool isSilence(const Word& word) { return word.word.empty() || word.word[0] == '<'; }

    // The command the utterance is, if it is one: decoded over the commands, its path takes no
    // more than a moment of voice for silence, around the command (no other words before or after
    // it) or between its words ("stop it now" is not "stop timer"); each word lies on voice and
    // explains its sound nearly as well as any run of phones does, and so do the words together
    // (not other words that sound alike).
    std::optional<std::string> commandIn(const std::vector<short>& utterance) const {
        const std::vector<Word> command = decodeWith(COMMANDS_SEARCH, utterance);
        const std::vector<bool> voiced = voicedFrames(utterance);
        const auto voicedIn = [&voiced](const Word& word) {
            int count = 0;
            for (int f = std::max(0, word.first); f <= word.last && f < int(voiced.size()); ++f)
                count += voiced[size_t(f)] ? 1 : 0;
            return count;
        };
        std::vector<const Word*> said;
        int voiceAround = 0;
        int voiceBetween = 0;
        for (const Word& word : command) {
            if (!isSilence(word)) {
                // A word laid over silence is a command cut short ("stop").
                if (2 * voicedIn(word) < word.last - word.first + 1)
                    return std::nullopt;
                said.push_back(&word);
            }
        }
        if (said.empty())
            return std::nullopt;
        for (const Word& word : command) {
            if (!isSilence(word))
                continue;
            const bool between = word.first > said.front()->last && word.last < said.back()->first;
            (between ? voiceBetween : voiceAround) += voicedIn(word);
        }
        if (voiceAround > VOICE_AROUND || voiceBetween > VOICE_BETWEEN)
            return std::nullopt;
        // The phones' score over each word's frames (a phone belongs where its middle lies).
        const std::vector<Word> phones = decodeWith(PHONES_SEARCH, utterance);
        std::string text;
        int frames = 0;
        long long margin = 0;
        for (const Word* word : said) {
            long long phonesScore = 0;
            for (const Word& phone : phones) {
                const int middle = (phone.first + phone.last) / 2;
                if (middle >= word->first && middle <= word->last)
                    phonesScore += phone.acoustic;
            }
            const int length = word->last - word->first + 1;
            if (double(word->acoustic - phonesScore) / length < WORD_MARGIN)
                return std::nullopt;
            frames += length;
            margin += word->acoustic - phonesScore;
            text += (text.empty() ? "" : " ") + spelling(*word);
        }
        if (double(margin) / frames < COMMAND_MARGIN)
            return std::nullopt;
        // Read freely as any run of the commands' words, the voice must say at least one of the
        // command's words in its place: "photo" forced onto "start timer" reads as "photo".
        std::vector<std::string> reading;
        for (const Word& word : decodeWith(WORDS_SEARCH, utterance))
            if (!isSilence(word) && 2 * voicedIn(word) >= word.last - word.first + 1)
                reading.push_back(spelling(word));
        bool confirmed = false;
        for (size_t i = 0; i < said.size() && i < reading.size(); ++i)
            confirmed = confirmed || reading[i] == spelling(*said[i]);
        if (!confirmed)
            return std::nullopt;
        return text;
    }

    static constexpr const char* COMMANDS_SEARCH = "commands";
    static constexpr const char* PHONES_SEARCH = "phones";
    static constexpr const char* WORDS_SEARCH = "words";
    // Heard before the voice began (the detection lags the voice by a fifth of a second or so).
    static constexpr size_t PRE_ROLL = SAMPLE_RATE / 2;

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

const QStringList& SpeechRecognizer::commands() {
    static const QStringList phrases{QStringLiteral("snap photo"), QStringLiteral("shoot"),
                                     QStringLiteral("start timer"), QStringLiteral("stop timer")};
    return phrases;
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::forLocale(const QString& localeIdentifier) {
    QString locale = localeIdentifier;
    locale.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale.compare(QStringLiteral("en-US"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return std::make_unique<SpeechRecognizer>();
}

namespace {

bool writePlainFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The words of the commands, each once.
QStringList commandWords() {
    QStringList words;
    for (const QString& command : SpeechRecognizer::commands())
        for (const QString& word : command.split(QLatin1Char(' ')))
            if (!words.contains(word))
                words << word;
    return words;
}

// The dictionary's entries (alternative pronunciations too) of the words of the commands. The
// dictionary (over 100,000 lines) is read whole and scanned in place: a line read into a buffer of
// its own each time made starting to listen take seconds on a slow or instrumented build.
bool writeCommandWords(const QString& dictionary, const QString& path) {
    std::vector<QByteArray> wanted;
    for (const QString& word : commandWords())
        wanted.push_back(word.toLatin1());
    QFile source(dictionary);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = source.readAll();
    QByteArray entries;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line(text.constData() + start, end - start);
        start = end + 1;
        const qsizetype space = line.indexOf(' ');
        const qsizetype variant = line.indexOf('(');
        const qsizetype wordEnd = variant >= 0 && (space < 0 || variant < space) ? variant : space;
        if (wordEnd <= 0)
            continue;
        const QByteArrayView word = line.first(wordEnd);
        if (std::any_of(wanted.begin(), wanted.end(), [&](const QByteArray& w) { return word == w; }))
            entries.append(line).append('\n');
    }
    return !entries.isEmpty() && writePlainFile(path, entries);
}

// A JSGF grammar as the decoder's search of that name. PocketSphinx 0.8's own
// ps_set_jsgf_string keeps the parsed grammar for good; here it is freed once it is a search.
bool setGrammar(ps_decoder_t* decoder, const char* name, const char* grammar) {
    jsgf_t* jsgf = jsgf_parse_string(grammar, nullptr);
    if (!jsgf)
        return false;
    jsgf_rule_t* rule = jsgf_get_public_rule(jsgf);
    fsg_model_t* fsg = rule ? jsgf_build_fsg(jsgf, rule, ps_get_logmath(decoder),
                                             cmd_ln_float32_r(ps_get_config(decoder), "-lw"))
                            : nullptr;
    const bool set = fsg && ps_set_fsg(decoder, name, fsg) == 0;
    if (fsg)
        fsg_model_free(fsg);
    jsgf_grammar_free(jsgf);
    return set;
}

ps_decoder_t* loadDecoder(const QStringList& arguments, std::vector<cmd_ln_t*>* configs) {
    std::vector<std::string> strings;
    for (const QString& argument : arguments)
        strings.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& argument : strings)
        argv.push_back(argument.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (!config)
        return nullptr;
    configs->push_back(config);
    return ps_init(config);
}

} // namespace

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
    // PocketSphinx reads its dictionaries from files while it loads: the commands' words only
    // (loading the whole CMU dictionary takes longer than hearing a minute of speech), and
    // silence as the only filler.
    QTemporaryDir scratch;
    const QString words = scratch.filePath(QStringLiteral("commands.dict"));
    const QString fillers = scratch.filePath(QStringLiteral("fillers.dict"));
    if (!scratch.isValid() || !writeCommandWords(dictionary, words) ||
        !writePlainFile(fillers, SILENCE_FILLERS)) {
        worker_->loadError =
            QStringLiteral("the speech model's dictionary in %1 could not be read").arg(model.path());
        fdWarn("speech", worker_->loadError);
        return;
    }
    const QStringList common{QStringLiteral("framedesk"),
                             QStringLiteral("-hmm"),
                             acoustic,
                             QStringLiteral("-dict"),
                             words,
                             QStringLiteral("-fdict"),
                             fillers,
                             QStringLiteral("-logfn"),
                             QStringLiteral("/dev/null")};
    // The listener only tells speech from silence; the judge hears every frame of an utterance,
    // with beams wide enough for a voice the model fits poorly. The judge scores every senone of
    // each frame: a search scores its frames against the best senone it computed, so with only
    // its own senones the commands' search would be measured on a scale of its own, kinder to
    // sounds that are no command at all.
    worker_->listener = loadDecoder(common, &worker_->configs);
    worker_->judge = loadDecoder(
        common + QStringList{QStringLiteral("-remove_silence"), QStringLiteral("no"), QStringLiteral("-lw"),
                             QStringLiteral("1.0"), QStringLiteral("-beam"), QStringLiteral("1e-80"),
                             QStringLiteral("-pbeam"), QStringLiteral("1e-80"), QStringLiteral("-wbeam"),
                             QStringLiteral("1e-60"), QStringLiteral("-compallsen"), QStringLiteral("yes")},
        &worker_->configs);
    QStringList phoneWords;
    bool phonesAdded = worker_->judge != nullptr;
    // The commands as British English says them too (an open a, no r after a vowel). Its "start"
    // holds the vowel long, twice as long as in "stop": as one short AA the two are one sound
    // apart, and a British "start timer" was heard as "stop timer".
    for (const auto& [word, phones] : {std::pair{"snap(2)", "S N AA P"}, std::pair{"start(2)", "S T AA AA T"},
                                       std::pair{"timer(2)", "T AY M AH"}})
        phonesAdded = phonesAdded && ps_add_word(worker_->judge, word, phones, FALSE) >= 0;
    for (const QString& phone : QString::fromLatin1(PHONES).split(QLatin1Char(' '))) {
        const QString word = QStringLiteral("ph_") + phone.toLower();
        phoneWords << word;
        phonesAdded =
            phonesAdded && ps_add_word(worker_->judge, word.toUtf8().constData(), phone.toUtf8().constData(),
                                       phone == QStringLiteral("ZH")) >= 0;
    }
    const QString phoneLoop =
        QStringLiteral("#JSGF V1.0;\ngrammar phones;\npublic <phones> = <phone>+;\n<phone> = %1;\n")
            .arg(phoneWords.join(QStringLiteral(" | ")));
    const QString wordLoop =
        QStringLiteral("#JSGF V1.0;\ngrammar words;\npublic <words> = <word>+;\n<word> = %1;\n")
            .arg(commandWords().join(QStringLiteral(" | ")));
    if (worker_->judge) {
        if (feat_t* features = ps_get_feat(worker_->judge); features && features->cmn_struct) {
            worker_->initialMean.resize(size_t(features->cmn_struct->veclen));
            cmn_live_get(features->cmn_struct, worker_->initialMean.data());
        }
    }
    const bool ready = worker_->listener && worker_->judge &&
                       setGrammar(worker_->listener, Worker::COMMANDS_SEARCH, COMMAND_GRAMMAR) &&
                       ps_set_search(worker_->listener, Worker::COMMANDS_SEARCH) == 0 &&
                       setGrammar(worker_->judge, Worker::COMMANDS_SEARCH, COMMAND_GRAMMAR) && phonesAdded &&
                       setGrammar(worker_->judge, Worker::PHONES_SEARCH, phoneLoop.toUtf8().constData()) &&
                       setGrammar(worker_->judge, Worker::WORDS_SEARCH, wordLoop.toUtf8().constData());
    if (!ready) {
        worker_->loadError = QStringLiteral("the speech model in %1 could not be loaded").arg(model.path());
        fdWarn("speech", worker_->loadError);
        if (worker_->listener)
            ps_free(worker_->listener);
        if (worker_->judge)
            ps_free(worker_->judge);
        worker_->listener = worker_->judge = nullptr;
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
    return worker_->judge != nullptr;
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
