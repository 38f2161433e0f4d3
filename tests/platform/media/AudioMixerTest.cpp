// The audio mix read back sample by sample: pieces on a timeline with gaps, tracks summed at
// their volumes and held at full scale, buffers with their times; and the protected-audio probe
// on files made by the ffmpeg command line.
#include "MediaTestSupport.h"
#include "SoundTestSupport.h"

#include "platform/media/AudioFileReader.h"
#include "platform/media/AudioMixer.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Each mixer below renders to this format, so one frame is two int16 values and a second is 44100
// frames.
const AudioFormat kRender{44100, 2, SampleFormat::Int16};

// Nothing here removes these files, so each test writes under a name of its own. The "no-such"
// names are never written; the failure checks depend on that.
QString fixture(const QString& name) {
    return QDir(testsupport::homeDir()).filePath(name);
}

// Everything the mixer hands out, with the buffers' times checked on the way.
struct Mixed {
    std::vector<int16_t> samples; // interleaved stereo
    size_t buffers = 0;
    // Turns false for good at the first buffer that does not start exactly where the one before it
    // ended.
    bool contiguous = true;
    // Holds while each buffer carries from 1 to 1024 frames.
    bool small = true;
};

Mixed readAll(AudioMixer& mixer) {
    Mixed out;
    // Counting whole frames keeps the comparison exact: after one buffer of 1024 frames the next
    // must start at 1024/44100, with no rounding that could add up.
    int64_t expectedFrame = 0;
    // An empty result ends the loop, and it comes after a failed start or a cancel as well as at
    // the end. The loop cannot tell these apart, so callers check the status or the number of
    // samples.
    while (std::optional<AudioSampleBuffer> buffer = mixer.copyNextSampleBuffer()) {
        ++out.buffers;
        if (buffer->presentationTime != MediaTime::make(expectedFrame, 44100))
            out.contiguous = false;
        if (buffer->frameCount() > 1024 || buffer->frameCount() == 0)
            out.small = false;
        expectedFrame += buffer->frameCount();
        const int16_t* s = buffer->int16Samples();
        // The pointer leads into a buffer that dies with this turn of the loop, so the values are
        // copied out. Two values go with each frame.
        out.samples.insert(out.samples.end(), s, s + buffer->frameCount() * 2);
    }
    return out;
}

// The left channel as floats, for the tone and window measures.
std::vector<float> left(const Mixed& mixed) {
    std::vector<float> out;
    // Steps over the right channel. Dividing by 32768 maps -32768 to exactly -1 and 32767 to just
    // under 1.
    for (size_t i = 0; i < mixed.samples.size(); i += 2)
        out.push_back(float(mixed.samples[i]) / 32768.0f);
    return out;
}

TEST(AudioMixerTest, PiecesPlayAtTheirPlacesWithSilenceBetween) {
    const QString tone = fixture("tone1k.wav");
    ASSERT_TRUE(tonewav::writeFloatWav(tone, 44100, tonewav::sine(44100, 1000, 0.5f, 1.0)));
    AudioMixer mixer(kRender);
    const int track = mixer.addTrack(tone);
    // The second half of the file at 0.5 s, then the whole file at 2 s.
    ASSERT_TRUE(
        mixer.insertTimeRange(track, MediaTime::make(1, 2), MediaTime::make(1, 2), MediaTime::make(1, 2)));
    // This piece ends at 2 s + 1 s = 3 s, which sets the duration checked next. Between 1 s and 2
    // s the track holds nothing.
    ASSERT_TRUE(
        mixer.insertTimeRange(track, MediaTime::zero(), MediaTime::make(1, 1), MediaTime::make(2, 1)));
    EXPECT_EQ(mixer.duration(), MediaTime::make(3, 1));
    ASSERT_TRUE(mixer.startReading());

    const Mixed mixed = readAll(mixer);
    EXPECT_EQ(mixer.status(), AudioMixer::Status::Completed);
    EXPECT_TRUE(mixed.contiguous);
    EXPECT_TRUE(mixed.small);
    // The gaps must be handed out as real silent frames: 3 s make 264600 values, though the pieces
    // cover only 1.5 s.
    ASSERT_EQ(mixed.samples.size(), size_t(3 * 44100 * 2));
    const std::vector<double> rms = mediatest::windowRms(left(mixed));
    ASSERT_EQ(rms.size(), 6u);
    // Windows of half a second: the first piece fills 0.5 to 1 s, which is window 1, and the
    // second fills 2 to 3 s, windows 4 and 5.
    const std::vector<bool> sounding{false, true, false, false, true, true};
    for (size_t w = 0; w < rms.size(); ++w) {
        // A sine with peak 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
        if (sounding[w])
            EXPECT_NEAR(rms[w], 0.5 / std::sqrt(2.0), 0.02) << "window " << w;
        else
            EXPECT_LT(rms[w], 1e-4) << "window " << w;
    }
}

// Two copies of a full-scale tone double each sample, so much of the sum lies outside int16. It
// has to be held at the limit; a sum that wrapped round would come out with the opposite sign.
TEST(AudioMixerTest, FullScaleTracksInPhaseStayAtFullScaleNeverTheOtherSign) {
    const QString loud = fixture("fullscale.wav");
    const std::vector<float> source = tonewav::sine(44100, 441, 1.0f, 0.5);
    ASSERT_TRUE(tonewav::writeFloatWav(loud, 44100, source));
    AudioMixer mixer(kRender);
    // The two pieces share the same place in time, which one track would refuse as an overlap, so
    // each gets a track of its own.
    for (int t = 0; t < 2; ++t)
        ASSERT_TRUE(mixer.insertTimeRange(mixer.addTrack(loud), MediaTime::zero(), MediaTime::make(1, 2),
                                          MediaTime::zero()));
    ASSERT_TRUE(mixer.startReading());
    const Mixed mixed = readAll(mixer);
    ASSERT_EQ(mixed.samples.size(), source.size() * 2);
    int16_t highest = 0, lowest = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const int16_t l = mixed.samples[2 * i];
        // A source sample of 0.25 doubles to 16384 and passes through; 0.75 doubles to 49152 and
        // is held at 32767. The negative limit reaches one step further.
        const double expected = std::clamp(2.0 * source[i] * 32768.0, -32768.0, 32767.0);
        ASSERT_NEAR(l, expected, 1.5) << "sample " << i;
        // Cut down to 16 bits, 49152 would read as -16384, and this catches such a flip. Samples
        // within 0.01 of zero are left out.
        ASSERT_FALSE((source[i] > 0.01f && l < 0) || (source[i] < -0.01f && l > 0)) << "sample " << i;
        highest = std::max(highest, l);
        lowest = std::min(lowest, l);
    }
    // The tolerance in the loop would let a limit of 32766 pass, so the exact ends of the range
    // are checked here.
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32768);
}

TEST(AudioMixerTest, ASilentTrackGivesLengthAndNoSound) {
    const QString tone = fixture("tone-short.wav");
    ASSERT_TRUE(tonewav::writeFloatWav(tone, 44100, tonewav::sine(44100, 1000, 0.8f, 0.25)));
    AudioMixer mixer(kRender, 512);
    ASSERT_TRUE(mixer.insertTimeRange(mixer.addTrack(tone, 1.0f), MediaTime::zero(), MediaTime::make(1, 4),
                                      MediaTime::zero()));
    // At volume 0 this piece still counts for the length: it runs from 1.75 s to 2 s, so the mix
    // lasts 2 s though the audible tone ends at 0.25 s.
    ASSERT_TRUE(mixer.insertTimeRange(mixer.addTrack(tone, 0.0f), MediaTime::zero(), MediaTime::make(1, 4),
                                      MediaTime::make(7, 4)));
    ASSERT_TRUE(mixer.startReading());
    const Mixed mixed = readAll(mixer);
    ASSERT_EQ(mixed.samples.size(), size_t(2 * 44100 * 2));
    // Quarter-second windows put the whole audible tone in the first one, where its RMS is 0.8 /
    // sqrt(2), about 0.57. The last window holds the muted piece and the others the gap.
    const std::vector<double> rms = mediatest::windowRms(left(mixed), 44100, 0.25);
    EXPECT_GT(rms.front(), 0.5);
    for (size_t w = 1; w < rms.size(); ++w)
        EXPECT_LT(rms[w], 1e-4) << "window " << w;
}

TEST(AudioMixerTest, APieceLongerThanItsFileEndsInSilence) {
    const QString tone = fixture("tone-half.wav");
    ASSERT_TRUE(tonewav::writeFloatWav(tone, 44100, tonewav::sine(44100, 1000, 0.5f, 0.5)));
    AudioMixer mixer(kRender);
    // The piece asks for 1 s of a file that has 0.5 s. Neither inserting nor starting refuses
    // this; the mix keeps the asked length and the second window is silent.
    ASSERT_TRUE(mixer.insertTimeRange(mixer.addTrack(tone), MediaTime::zero(), MediaTime::make(1, 1),
                                      MediaTime::zero()));
    ASSERT_TRUE(mixer.startReading());
    const std::vector<double> rms = mediatest::windowRms(left(readAll(mixer)));
    ASSERT_EQ(rms.size(), 2u);
    EXPECT_GT(rms[0], 0.3);
    EXPECT_LT(rms[1], 1e-4);
}

TEST(AudioMixerTest, BadPiecesAndUnreadableFilesAreRefused) {
    const QString tone = fixture("tone-refusals.wav");
    ASSERT_TRUE(tonewav::writeFloatWav(tone, 44100, tonewav::sine(44100, 1000, 0.5f, 0.5)));
    AudioMixer mixer(kRender);
    const int track = mixer.addTrack(tone);
    // Takes up 1 s to 2 s of the track, the stretch the overlap case runs into.
    ASSERT_TRUE(
        mixer.insertTimeRange(track, MediaTime::zero(), MediaTime::make(1, 1), MediaTime::make(1, 1)));
    struct Case {
        const char* what;
        int track;
        MediaTime source, duration, at;
    };
    // Each case has one thing wrong. The overlap starts at 1.5 s, inside the piece above, while
    // the empty and invalid pieces sit at 5 s and 9 s, clear of it, so their place cannot be why
    // they are refused.
    const Case cases[] = {
        {"unknown track", 5, MediaTime::zero(), MediaTime::make(1, 1), MediaTime::zero()},
        {"overlap", track, MediaTime::zero(), MediaTime::make(1, 1), MediaTime::make(3, 2)},
        {"empty", track, MediaTime::zero(), MediaTime::zero(), MediaTime::make(5, 1)},
        {"negative place", track, MediaTime::zero(), MediaTime::make(1, 1), MediaTime::make(-1, 1)},
        {"not a number", track, MediaTime::invalid(), MediaTime::make(1, 1), MediaTime::make(9, 1)},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a code left by an earlier refusal cannot satisfy the check.
        Error error;
        EXPECT_FALSE(mixer.insertTimeRange(c.track, c.source, c.duration, c.at, &error)) << c.what;
        EXPECT_NE(error.code, 0) << c.what;
    }
    // A refused piece leaves no trace on the track.
    EXPECT_EQ(mixer.pieces(track).size(), 1u);

    AudioMixer missing(kRender);
    // A missing file is accepted when it is added and placed; the failure comes out only at
    // startReading.
    ASSERT_TRUE(missing.insertTimeRange(missing.addTrack(fixture("no-such.wav")), MediaTime::zero(),
                                        MediaTime::make(1, 1), MediaTime::zero()));
    Error error;
    EXPECT_FALSE(missing.startReading(&error));
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(missing.status(), AudioMixer::Status::Failed);
    EXPECT_FALSE(missing.copyNextSampleBuffer());
}

TEST(AudioMixerTest, ACancelEndsTheReading) {
    const QString tone = fixture("tone-cancel.wav");
    ASSERT_TRUE(tonewav::writeFloatWav(tone, 44100, tonewav::sine(44100, 1000, 0.5f, 1.0)));
    AudioMixer mixer(kRender);
    ASSERT_TRUE(mixer.insertTimeRange(mixer.addTrack(tone), MediaTime::zero(), MediaTime::make(1, 1),
                                      MediaTime::zero()));
    ASSERT_TRUE(mixer.startReading());
    // One buffer is taken first, so the cancel lands in the middle of a reading with most of the
    // second still to come.
    ASSERT_TRUE(mixer.copyNextSampleBuffer());
    mixer.cancelReading();
    EXPECT_EQ(mixer.status(), AudioMixer::Status::Cancelled);
    EXPECT_FALSE(mixer.copyNextSampleBuffer());
}

TEST(AudioMixerTest, FileDurationOfAVoiceOverMadeByFfmpeg) {
    const QString caf = fixture("voice.caf");
    ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=5", "-ar", "32000",
                                      "-ac", "1", "-c:a", "adpcm_ima_qt", caf}));
    const MediaTime length = AudioMixer::fileDuration(caf);
    ASSERT_TRUE(length.isNumeric());
    EXPECT_NEAR(length.seconds(), 5.0, 0.02);
    // A file that cannot be read gives an invalid time, not a length of zero.
    EXPECT_FALSE(AudioMixer::fileDuration(fixture("no-such.caf")).isValid());
}

TEST(AudioMixerTest, EncryptedAudioIsProtectedAndPlainAudioIsNot) {
    const QString plain = fixture("plain.m4a");
    const QString encrypted = fixture("encrypted.m4a");
    // Both files are made from the same tone and codec arguments, so the encryption is the only
    // difference the probe can find.
    const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"};
    ASSERT_TRUE(mediatest::runFfmpeg(tone + QStringList{plain}));
    ASSERT_TRUE(
        mediatest::runFfmpeg(tone + QStringList{"-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                                                "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
                                                "a7e61c373e219033c21091fa607bf3b8", encrypted}));
    EXPECT_FALSE(AudioFileReader::hasProtectedContent(plain));
    EXPECT_TRUE(AudioFileReader::hasProtectedContent(encrypted));
    // A missing file also answers false, so false alone does not mean that a file can be played.
    EXPECT_FALSE(AudioFileReader::hasProtectedContent(fixture("no-such.m4a")));
}

} // namespace
