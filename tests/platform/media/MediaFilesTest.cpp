// Reading audio files and movies back, their failures, and moving finished files into place.
#include "MediaTestSupport.h"

#include "platform/media/AudioFileReader.h"
#include "platform/media/FileMove.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

using namespace mediatest;

namespace {

// A 16-bit PCM WAV file holding `buffer`.
void writeWav(const QString& path, const AudioSampleBuffer& buffer) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // WAV stores its numbers with the low byte first, whatever the order on the machine running
    // the test.
    auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        f.write(reinterpret_cast<char*>(&v), 4);
    };
    auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        f.write(reinterpret_cast<char*>(&v), 2);
    };
    const quint32 dataBytes = quint32(buffer.bytes.size());
    f.write("RIFF");
    // The RIFF size leaves out its own first 8 bytes: the header written here is 44 bytes, so 36
    // of them count, plus the samples.
    u32(36 + dataBytes);
    f.write("WAVEfmt ");
    // The format block is 16 bytes long, and the 1 after it stands for plain PCM.
    u32(16);
    u16(1);
    u16(quint16(buffer.format.channels));
    u32(quint32(buffer.format.sampleRate));
    // Bytes per second: 48000 frames of 16-bit stereo at 4 bytes each give 192000.
    u32(quint32(buffer.format.sampleRate * buffer.format.bytesPerFrame()));
    u16(quint16(buffer.format.bytesPerFrame()));
    // Fixed at 16 bits, so the buffer passed in must hold int16 samples; floats would be written
    // under the wrong label.
    u16(16);
    f.write("data");
    u32(dataBytes);
    f.write(reinterpret_cast<const char*>(buffer.bytes.data()), qint64(dataBytes));
}

// A missing file and an empty one both come back as no bytes, so tests compare with a text that is
// not empty.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what was there. The data is flushed when the QFile goes out of scope, so the file is
// complete once this returns.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class MediaFilesTest : public ::testing::Test {
  protected:
    // Each test gets its own folder, deleted with everything in it when the fixture goes.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(MediaFilesTest, WavIsReadAsPcmInTheAskedFormatWithContiguousTimes) {
    const QString wav = path("tone.wav");
    writeWav(wav, sineBuffer(1000, 0.5, MediaTime::zero(), 72000, 48000, 2)); // 1.5 s
    Error error;
    auto reader = AudioFileReader::open(wav, AudioFormat{44100, 1, SampleFormat::Int16}, &error);
    ASSERT_TRUE(reader) << error.description.toStdString();
    // These describe the file itself and stay 48000 and stereo although 44100 mono was asked for.
    EXPECT_EQ(reader->sourceFormat().sampleRate, 48000);
    EXPECT_EQ(reader->sourceFormat().channels, 2);
    EXPECT_NEAR(reader->duration().seconds(), 1.5, 0.001);

    std::vector<int16_t> all;
    MediaTime expected = MediaTime::zero();
    int buffers = 0;
    while (auto buffer = reader->readNextBuffer(4096, &error)) {
        // Compared exactly, so a gap or overlap between two buffers would show.
        EXPECT_EQ(buffer->presentationTime, expected) << "buffer " << buffers;
        EXPECT_LE(buffer->frameCount(), 4096);
        EXPECT_EQ(buffer->format, (AudioFormat{44100, 1, SampleFormat::Int16}));
        expected = expected + buffer->duration();
        all.insert(all.end(), buffer->int16Samples(), buffer->int16Samples() + buffer->frameCount());
        ++buffers;
    }
    // The loop ends on a failure just as it does at the end of the file; the error code tells the
    // two apart.
    EXPECT_EQ(error.code, 0);
    // About 66150 frames in pieces of at most 4096 take at least 17 reads. The check is that sound
    // arrives in pieces, not how many.
    EXPECT_GT(buffers, 10);
    // Resampling from 48000 to 44100 may gain or lose a few frames at the ends.
    EXPECT_NEAR(double(all.size()), 1.5 * 44100, 50);
    // Starts 2000 samples in, away from the edge of the resampled sound, and ends at 62000, before
    // the last sample.
    EXPECT_NEAR(rms(all.data() + 2000, 60000), 0.5 / std::sqrt(2.0), 0.01);

    const auto floats = AudioFileReader::readAll(wav, AudioFormat{44100, 2, SampleFormat::Float32});
    ASSERT_TRUE(floats);
    float peak = 0;
    // Interleaved stereo, so there are twice as many values as frames.
    for (int64_t i = 0; i < floats->frameCount() * 2; ++i)
        peak = std::max(peak, std::fabs(floats->floatSamples()[i]));
    EXPECT_NEAR(peak, 0.5, 0.02);
}

TEST_F(MediaFilesTest, SoundtrackFormatsDecode) {
    const QString ffmpegTool = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpegTool.isEmpty())
        GTEST_SKIP() << "the ffmpeg command makes the compressed samples";
    const QString wav = path("source.wav");
    writeWav(wav, sineBuffer(440, 0.5, MediaTime::zero(), 88200, 44100, 2)); // 2 s
    struct Case {
        const char* file;
        QStringList codec;
    };
    const Case cases[] = {
        {"voice.caf", {"-c:a", "adpcm_ima_qt", "-ar", "32000", "-ac", "1"}},
        {"song.m4a", {"-c:a", "aac", "-b:a", "128k"}},
        {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString out = path(c.file);
        QProcess tool;
        // ffmpeg applies options to the next file named, so the codec arguments must stand between
        // the input and the output.
        tool.start(ffmpegTool, QStringList{"-v", "error", "-y", "-i", wav} + c.codec + QStringList{out});
        ASSERT_TRUE(tool.waitForFinished(30000));
        if (tool.exitCode() != 0) {
            // Recorded without ending the test, so one encoder missing from ffmpeg does not hide
            // the results for the other formats.
            ADD_FAILURE() << tool.readAllStandardError().toStdString();
            continue;
        }
        Error error;
        const auto pcm = AudioFileReader::readAll(out, AudioFormat{44100, 1, SampleFormat::Int16}, &error);
        ASSERT_TRUE(pcm) << error.description.toStdString();
        // Compressed formats may pad the sound at its ends, so the length is only close to 2 s.
        EXPECT_NEAR(pcm->duration().seconds(), 2.0, 0.06);
        // The first 10000 samples, where padding would sit, are skipped; the measure ends at 70000
        // of about 88200.
        EXPECT_NEAR(rms(pcm->int16Samples() + 10000, 60000), 0.5 / std::sqrt(2.0), 0.03);
    }
}

TEST_F(MediaFilesTest, UnreadableFilesGiveErrorsNotCrashes) {
    writeFile(path("notes.txt"), "these are not sounds\n");
    writeFile(path("empty.mov"), "");
    // A movie cut short loses its index at the end.
    ASSERT_TRUE(writeMovie(path("whole.mov"), MovieSpec{}, {solidImage(160, 120, Qt::red)}));
    const QByteArray whole = contents(path("whole.mov"));
    writeFile(path("cut.mov"), whole.left(whole.size() / 2));
    writeWav(path("sound.wav"), sineBuffer(440, 0.5, MediaTime::zero(), 4410));

    // The error codes expected from the three ways to open a file, where 0 means that it opens.
    struct Case {
        QString file;
        int infoCode; // 0: probe works
        int framesCode;
        int audioCode;
    };
    // The whole movie has pictures but no sound and the WAV the reverse, so each opens in one
    // reader and gives NoSuitableStream in the other. The last case is a folder.
    const Case cases[] = {
        {path("missing.mov"), MediaError::CannotOpen, MediaError::CannotOpen, MediaError::CannotOpen},
        {path("notes.txt"), MediaError::CannotOpen, MediaError::CannotOpen, MediaError::CannotOpen},
        {path("empty.mov"), MediaError::CannotOpen, MediaError::CannotOpen, MediaError::CannotOpen},
        {path("cut.mov"), MediaError::CannotOpen, MediaError::CannotOpen, MediaError::CannotOpen},
        {path("whole.mov"), 0, 0, MediaError::NoSuitableStream},
        {path("sound.wav"), 0, MediaError::NoSuitableStream, 0},
        {dir.path(), MediaError::CannotOpen, MediaError::CannotOpen, MediaError::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        Error error;
        const auto info = MovieInfo::probe(c.file, &error);
        EXPECT_EQ(bool(info), c.infoCode == 0);
        EXPECT_EQ(error.code, c.infoCode) << error.description.toStdString();
        if (c.infoCode) {
            EXPECT_EQ(error.domain, MediaError::Domain);
        }

        // Cleared before each open, since a code left by the call before would spoil the check for
        // 0.
        error = {};
        const auto frames = MovieFrameReader::open(c.file, &error);
        EXPECT_EQ(bool(frames), c.framesCode == 0);
        EXPECT_EQ(error.code, c.framesCode) << error.description.toStdString();

        error = {};
        const auto audio = AudioFileReader::open(c.file, AudioFormat{}, &error);
        EXPECT_EQ(bool(audio), c.audioCode == 0);
        EXPECT_EQ(error.code, c.audioCode) << error.description.toStdString();
    }
    Error error;
    // The same file opens in the table above, so the sample rate of 0 is what is refused.
    EXPECT_FALSE(AudioFileReader::open(path("sound.wav"), AudioFormat{0, 2, SampleFormat::Int16}, &error));
    EXPECT_EQ(error.code, MediaError::InvalidArgument);

    auto reader = MovieFrameReader::open(path("whole.mov"));
    ASSERT_TRUE(reader);
    // The movie has one picture, so only frame 0 exists and 1 is already past the end. The low 32
    // bits of 1 << 40 are all zero, so an index cut to 32 bits would wrongly give frame 0.
    for (int64_t k : {int64_t(-1), int64_t(1), int64_t(1) << 40}) {
        error = {};
        EXPECT_TRUE(reader->frame(k, &error).isNull());
        EXPECT_EQ(error.code, MediaError::InvalidArgument);
    }
    // Refused requests leave the reader usable.
    EXPECT_FALSE(reader->frame(0).isNull());
}

TEST_F(MediaFilesTest, MoveWithinOneFileSystemRenames) {
    writeFile(path("tempmovie.mov"), "movie bytes");
    // The folder is made beforehand because the move does not create it; the next test expects
    // ENOENT for a missing one.
    ASSERT_TRUE(QDir().mkpath(path("exportedvideos/P1")));
    const QString to = path("exportedvideos/P1/A.mov");
    Error error;
    ASSERT_TRUE(moveFileAtomically(path("tempmovie.mov"), to, &error)) << error.description.toStdString();
    EXPECT_FALSE(QFile::exists(path("tempmovie.mov")));
    EXPECT_EQ(contents(to), "movie bytes");
}

TEST_F(MediaFilesTest, MoveRefusesAndLeavesBothFilesAlone) {
    writeFile(path("new.mov"), "new");
    writeFile(path("old.mov"), "old");
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    struct Case {
        QString from;
        QString to;
        int errnoCode;
    };
    // The first and third cases share one source, so a refusal has to leave it in place for the
    // later case. The last source is a folder, which is refused even though its new name is free.
    const Case cases[] = {
        {path("new.mov"), path("old.mov"), EEXIST},
        {path("missing.mov"), path("other.mov"), ENOENT},
        {path("new.mov"), path("no/folder/new.mov"), ENOENT},
        {path("folder"), path("moved-folder"), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        Error error;
        EXPECT_FALSE(moveFileAtomically(c.from, c.to, &error));
        EXPECT_EQ(error.domain, ErrorDomain::Posix);
        EXPECT_EQ(error.code, c.errnoCode) << error.description.toStdString();
        EXPECT_FALSE(error.description.isEmpty());
    }
    EXPECT_EQ(contents(path("new.mov")), "new");
    EXPECT_EQ(contents(path("old.mov")), "old");
    EXPECT_FALSE(QFile::exists(path("moved-folder")));
}

TEST_F(MediaFilesTest, MoveAcrossFileSystemsCopiesThenRenames) {
    // /dev/shm is a memory file system on most machines: another device than the temp folder.
    struct stat tmp {
    }, shm{};
    // Skips unless both places can be examined, lie on different devices and the second is
    // writable. On a single device a plain rename would do, and the copying would go untested.
    if (::stat(QFile::encodeName(dir.path()).constData(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move across";
    QTemporaryDir other(QStringLiteral("/dev/shm/framedesk-move-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    // The extra 17 bytes keep the size from being a round number, so a copy made in blocks has to
    // handle a short last one.
    QByteArray data(3 * 1024 * 1024 + 17, '\0');
    // Neighbouring bytes differ, so a stretch left as zeros cannot compare equal.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 31);
    writeFile(other.filePath("tempmovie.mov"), data);

    Error error;
    ASSERT_TRUE(moveFileAtomically(other.filePath("tempmovie.mov"), path("B.mov"), &error))
        << error.description.toStdString();
    EXPECT_EQ(contents(path("B.mov")), data);
    EXPECT_FALSE(QFile::exists(other.filePath("tempmovie.mov")));
    // Hidden files are listed too, in case a temporary copy has a name that starts with a dot.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"B.mov"}) << "no temporary copy stays behind";

    // Across devices an existing target is refused too, and the source kept.
    writeFile(other.filePath("again.mov"), "again");
    EXPECT_FALSE(moveFileAtomically(other.filePath("again.mov"), path("B.mov"), &error));
    // The same code as for a move within one file system, so callers need not know which kind of
    // move took place.
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(other.filePath("again.mov")), "again");
    // The refused move leaves no temporary copy either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"B.mov"});
}
