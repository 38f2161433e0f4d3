// Whole renders of a real project, checked by reading the movie back (ffprobe and libavformat),
// not by what the engine says about it: timing, colours, metadata, sound, cancel, refusals and
// failures.
#include "EngineTestSupport.h"

#include "platform/media/MediaTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageOps.h"
#include "platform/media/MovieReader.h"
#include "platform/services/DeviceInfo.h"
#include "render/engine/ExportManager.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using rendertest::EngineTest;

ExportManager* manager() {
    return ExportManager::sharedExportManager();
}

// Frame buffers past the first `ahead` wait until the test opens the gate, so a render is still
// running when the test acts on one of its first updates, however fast the machine draws.
class BufferGate {
  public:
    // `ahead` must be no smaller than the number of the update at which the test acts, or that
    // update waits for a buffer the gate is holding back.
    explicit BufferGate(int ahead) : ahead_(ahead) {}
    void open() {
        {
            // The flag is set under the mutex, so a drawing thread cannot miss the wake-up between
            // testing the flag and going to sleep.
            std::lock_guard lock(mutex_);
            opened_ = true;
        }
        opening_.notify_all();
    }
    // Installs the gate as the render's buffer maker.
    static std::shared_ptr<BufferGate> install(int ahead) {
        // The hook holds a share of the gate, so a thread still waiting keeps it alive after the
        // test has dropped its own.
        auto gate = std::make_shared<BufferGate>(ahead);
        manager()->setHooks({{}, [gate](QSizeF size) {
                                 // fetch_add gives the count before this call: with ahead = 8,
                                 // calls 0 to 7 pass and the ninth waits. The counter is atomic
                                 // because several drawing threads may ask at once.
                                 if (gate->made_.fetch_add(1) >= gate->ahead_) {
                                     std::unique_lock lock(gate->mutex_);
                                     // After 60 seconds the buffer is made even if the gate is
                                     // still shut, so a test that fails to open it ends instead of
                                     // hanging.
                                     gate->opening_.wait_for(lock, std::chrono::seconds(60),
                                                             [&] { return gate->opened_; });
                                 }
                                 QImage buffer(size.toSize(), QImage::Format_RGB32);
                                 buffer.fill(Qt::black);
                                 return buffer;
                             }});
        return gate;
    }

  private:
    const int ahead_;
    std::atomic<int> made_{0};
    std::mutex mutex_;
    std::condition_variable opening_;
    bool opened_ = false;
};

// Takes the first stream of the type. Without one the object is empty, so its fields read as 0 or
// an empty string and the caller's comparisons fail.
QJsonObject streamOf(const QJsonObject& probe, const QString& type) {
    for (const QJsonValue& stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    return {};
}

// Packets of the video stream, counted by ffprobe from the file.
int videoPackets(const QString& path) {
    QProcess process;
    // ffprobe walks through the packets instead of trusting a count in the header, and prints the
    // bare number. If it fails or prints nothing, the result is 0.
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                   "stream=nb_read_packets", "-of", "csv=p=0", path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt();
}

class ExportManagerTest : public EngineTest {
  protected:
    // Colours repeat once the list is used up. An ASSERT in here leaves this helper but not the
    // test that called it, and saving the context is left to the caller.
    void addSolidFrames(int count, int width = 160, int height = 120) {
        const auto& colours = mediatest::testColours();
        for (int i = 0; i < count; ++i)
            ASSERT_NE(addFrame(mediatest::solidImage(width, height, colours[size_t(i) % colours.size()])),
                      nullptr);
    }
    QString temporaryMovie() const { return ExportManager::temporaryMoviePath(); }
    void expectOrientationsUpright(QSize rawSize);
    void expectMovieFinishesWhenAudioStops(RenderAudioReader::Status breakWith);
};

// A sound that fails or is cancelled part way.
class BreakingAudioReader : public RenderAudioReader {
  public:
    // The count is of buffers handed out before the break: with 20, calls 1 to 20 give sound, and
    // call 21 sets the final status and gives nothing.
    BreakingAudioReader(int buffersBeforeBreak, Status breakWith)
        : m_left(buffersBeforeBreak), m_breakWith(breakWith) {}
    bool startReading() override {
        m_status = Status::Reading;
        return true;
    }
    Status status() const override { return m_status; }
    std::optional<AudioSampleBuffer> copyNextSampleBuffer() override {
        // Covers reading before the start and after the break, so the sound cannot resume.
        if (m_status != Status::Reading)
            return std::nullopt;
        if (m_left-- <= 0) {
            m_status = m_breakWith;
            return std::nullopt;
        }
        // Time stamps are counted in samples, so buffer n starts at n x 1024 / 44100 seconds and
        // the buffers join without gaps.
        AudioSampleBuffer buffer = mediatest::sineBuffer(440, 0.5, MediaTime::make(m_position, 44100), 1024);
        m_position += 1024;
        return buffer;
    }
    void cancelReading() override {
        // A reader that has already failed keeps that status, so a later cancel does not hide the
        // failure.
        if (m_status == Status::Reading)
            m_status = Status::Cancelled;
    }

  private:
    int m_left;
    Status m_breakWith;
    // Atomic, so the status can be asked for on one thread while another fetches buffers.
    std::atomic<Status> m_status{Status::Unknown};
    int64_t m_position = 0;
};

// Ten frames at 10 FPS last one second, or 24 output frames. One loop means one repeat after the
// first pass, so the movie holds 48 pictures in two seconds.
TEST_F(ExportManagerTest, TenSolidFramesAtTenFramesPerSecondWithOneLoop) {
    ASSERT_TRUE(mediatest::haveFfprobe());
    project->setPlaybackSpeed(10);
    project->setMovieExportNumberOfLoops(1);
    project->setVideoExportQuality(0.5);
    addSolidFrames(10);
    context->save();

    const Outcome outcome = render();
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.begins, 1);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.writeErrors, 0);
    EXPECT_EQ(outcome.order.first(), QStringLiteral("evtProgressBegin"));
    // The end event comes before the success event, and the completion callback runs last, when
    // lastVideoSavedPath() is already set.
    EXPECT_EQ(outcome.order.mid(outcome.order.size() - 3),
              (QStringList{QStringLiteral("evtProgressEnd"), QStringLiteral("videoExportSuccess"),
                           QStringLiteral("result")}));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->outcome, MovieRenderResult::Outcome::Saved);
    EXPECT_EQ(outcome.result->path, ExportManager::sharedExportManager()->lastVideoSavedPath());
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join('\n'));

    // Progress: one update a picture, rising to exactly 100.00%.
    ASSERT_EQ(outcome.updates, 48);
    // One picture of 48 is 2.083 percent, given with two decimals.
    EXPECT_EQ(outcome.progress.first(), QStringLiteral("2.08%"));
    EXPECT_EQ(outcome.progress.last(), QStringLiteral("100.00%"));
    double previous = 0;
    for (const QString& text : outcome.progress) {
        // Drops the percent sign, which would make the conversion fail.
        const double value = text.chopped(1).toDouble();
        EXPECT_GE(value, previous);
        EXPECT_LE(value, 100.0);
        previous = value;
    }

    // The movie is in the project's folder under a new upper-case id; nothing temporary stays.
    const QString path = manager()->lastVideoSavedPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(movieFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov$"))))
        << qPrintable(path);
    // An exact list, so a second movie or a stray hidden file in the folder fails the test.
    EXPECT_EQ(moviesInFolder(), QStringList{QFileInfo(path).fileName()});
    EXPECT_FALSE(QFile::exists(temporaryMovie()));

    const QJsonObject probe = mediatest::ffprobe(path);
    const QJsonObject video = streamOf(probe, "video");
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("h264"));
    // Frames shown at 10 a second are written at 24, each held for two or three output frames.
    EXPECT_EQ(video.value("r_frame_rate").toString(), QStringLiteral("24/1"));
    EXPECT_EQ(video.value("width").toInt(), 160);
    EXPECT_EQ(video.value("height").toInt(), 120);
    EXPECT_EQ(videoPackets(path), 49); // 48 pictures and the first again at 0
    // The tolerance is under half an output frame (1/24 is 0.042 s), so a movie with 48 or 50
    // frames would not pass.
    EXPECT_NEAR(video.value("duration").toString().toDouble(), 49.0 / 24, 0.02);
    const QJsonObject tags = probe.value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("title").toString(), project->name());
    EXPECT_EQ(tags.value("comment").toString(), QStringLiteral("Created with FrameDesk"));
    const QJsonObject audio = streamOf(probe, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), QStringLiteral("aac"));
    EXPECT_EQ(audio.value("channels").toInt(), 1);
    EXPECT_EQ(audio.value("sample_rate").toString(), QStringLiteral("44100"));
    // The sound spans the two seconds of the 48 pictures; the wider tolerance leaves room for
    // whole AAC packets.
    EXPECT_NEAR(audio.value("duration").toString().toDouble(), 2.0, 0.1);

    // Output frame k shows project frame floor((k - 1) x 10 / 24) mod 10; frames 0 and 1 both
    // show the first.
    Error error;
    std::unique_ptr<MovieFrameReader> reader = MovieFrameReader::open(path, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description);
    ASSERT_EQ(reader->frameCount(), 49);
    for (int k = 0; k < 49; ++k) {
        // Integer division does the floor. k = 4 gives 30 / 24 = 1, the second frame; k = 25 gives
        // 10, which wraps to 0 and starts the repeat; k = 48 gives 19, the last frame.
        const int expected = k == 0 ? 0 : ((k - 1) * 10 / 24) % 10;
        const QImage picture = reader->frame(k, &error);
        ASSERT_FALSE(picture.isNull()) << k;
        // Read in the middle of the 160 x 120 picture. The allowance is for colour lost in the
        // JPEG and H.264 coding.
        EXPECT_LE(mediatest::colourDistance(mediatest::colourAt(picture, 80, 60),
                                            mediatest::testColours()[expected]),
                  24)
            << "output frame " << k << " should show project frame " << expected;
    }
    // The state keeps its final numbers after the render has ended. Two passes count as one loop
    // done, and the repeated opening picture is not among the frames written.
    const MovieRenderState state = manager()->renderState();
    EXPECT_EQ(state.framesWritten, 48);
    EXPECT_EQ(state.loopsDone, 1);
    EXPECT_EQ(state.outputFPS, 24);
}

void ExportManagerTest::expectOrientationsUpright(QSize rawSize) {
    // Eight frames, one per stored orientation, at one output frame each; the first frame's
    // shape makes the movie's.
    project->setPlaybackSpeed(24);
    const QImage raw = rendertest::quadrants(rawSize.width(), rawSize.height());
    // Orientation 2 leads because the movie must take the shape of the raw picture; a first frame
    // turned on its side would make it portrait and fail the ratio check below.
    const int orientations[] = {2, 0, 1, 3, 4, 5, 6, 7};
    for (int o : orientations)
        ASSERT_NE(addFrame(raw, o), nullptr);
    context->save();
    const Outcome outcome = render();
    ASSERT_EQ(outcome.successes, 1);
    std::unique_ptr<MovieFrameReader> reader = MovieFrameReader::open(manager()->lastVideoSavedPath());
    ASSERT_TRUE(reader);
    const QSize movie = reader->size();
    // The ratio is compared instead of the size, and the tolerance leaves room for rounding. A
    // portrait movie would give 0.75 instead of 1.33 for 320 x 240.
    EXPECT_NEAR(double(movie.width()) / movie.height(), double(rawSize.width()) / rawSize.height(), 0.02);
    // Output frame 0 repeats the first picture, so the frame for the first orientation is number
    // 1.
    int k = 1;
    for (int o : orientations) {
        const QImage picture = reader->frame(k++);
        // The expected picture is made apart from the renderer, by turning the raw one with the
        // EXIF tag for the stored number, so a wrong turn or a missing mirror puts a colour in the
        // wrong quadrant.
        const QImage upright =
            ImageOps::applyExifOrientation(raw, rendertest::exifTagForStoredOrientation(o));
        const double uq = double(upright.width()) / upright.height();
        const double bq = double(movie.width()) / movie.height();
        // Portrait frames stand pillarboxed in the middle of the landscape movie.
        const double w = uq < bq ? movie.height() * uq : movie.width();
        const double x0 = (movie.width() - w) / 2;
        // The quarter points are the middles of the quadrants, well away from the edges where
        // scaling and coding mix neighbouring colours.
        for (double fy : {0.25, 0.75})
            for (double fx : {0.25, 0.75}) {
                const QColor want = rendertest::pixel(upright, fx * upright.width(), fy * upright.height());
                const QColor got = rendertest::pixel(picture, x0 + fx * w, fy * movie.height());
                EXPECT_LE(rendertest::distance(want, got), 48)
                    << "orientation " << o << " in " << movie.width() << "x" << movie.height() << " at " << fx
                    << "," << fy;
            }
        // The side bar is tested at half its width, x = 35 in the example above, and must be
        // black.
        if (uq < bq) {
            EXPECT_LE(rendertest::distance(rendertest::pixel(picture, x0 / 2, movie.height() / 2), Qt::black),
                      24);
        }
    }
}

TEST_F(ExportManagerTest, EveryOrientationLandsUprightInAFourThreeMovie) {
    expectOrientationsUpright(QSize(320, 240));
}

TEST_F(ExportManagerTest, EveryOrientationLandsUprightInASixteenNineMovie) {
    expectOrientationsUpright(QSize(384, 216));
}

TEST_F(ExportManagerTest, TheStampSitsInItsCornerOfTheMovieAtEachPosition) {
    // At 24 FPS each project frame fills one output frame, so output frames 1 and 2 are the plain
    // and the mirrored picture.
    project->setPlaybackSpeed(24);
    QImage black(320, 240, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QDateTime first(QDate(2024, 2, 1), QTime(9, 0), QTimeZone::utc());
    addFrame(black, 2, first);
    // 3723 seconds are 1 h 2 min 3 s, so the second stamp reads another time. The mirrored frame
    // shows that the stamp stays in its corner when the picture under it is flipped.
    addFrame(black, 6, first.addSecs(3723)); // mirrored
    context->save();
    for (int position = 1; position <= 4; ++position) {
        project->setDateTimeStamp({{"position", position}, {"format", "HH:mm:ss**"}, {"color", "ffffff"}});
        ASSERT_EQ(render().successes, 1) << position;
        std::unique_ptr<MovieFrameReader> reader = MovieFrameReader::open(manager()->lastVideoSavedPath());
        ASSERT_TRUE(reader);
        // Positions run 1 top left, 2 top right, 3 bottom left, 4 bottom right.
        const bool right = position == 2 || position == 4;
        const bool bottom = position >= 3;
        for (int k : {1, 2}) {
            const QImage picture = reader->frame(k);
            // On a black frame the stamp is the only ink. The threshold of 100 is above the
            // default so that faint coding noise around the letters does not widen the box.
            const QRect ink = rendertest::inkBounds(picture, 100);
            ASSERT_FALSE(ink.isNull()) << position << " " << k;
            // Inset by the margins (n = 280: v 2.8, m 5.04) from its corner of a black frame.
            if (right) {
                EXPECT_GT(ink.left(), 160) << position << " " << k;
                EXPECT_LE(ink.right(), 320 - 5) << position << " " << k;
            } else {
                EXPECT_GE(ink.left(), 5) << position << " " << k;
                EXPECT_LT(ink.right(), 160) << position << " " << k;
            }
            if (bottom) {
                EXPECT_GT(ink.top(), 200) << position << " " << k;
                EXPECT_LT(ink.bottom(), 240) << position << " " << k;
            } else {
                EXPECT_GE(ink.top(), 2) << position << " " << k;
                EXPECT_LT(ink.bottom(), 40) << position << " " << k;
            }
            if (k == 2)
                picture.save(
                    testsupport::screenshotPath(QStringLiteral("render_movie_stamp_%1").arg(position)));
        }
    }
    // Each render adds a movie under a new name, and none replaces an earlier one.
    EXPECT_EQ(moviesInFolder().size(), 4);
}

// Ninety frames at 30 FPS give three seconds of movie, so at the fifth update much of the work is
// still to come.
TEST_F(ExportManagerTest, CancelMidRenderLeavesNothingBehind) {
    project->setPlaybackSpeed(30);
    addSolidFrames(90, 320, 240);
    context->save();
    QDir().mkpath(movieFolder());
    // Stands for a movie from an earlier export, which the cleanup after a cancel must not touch.
    ASSERT_TRUE(
        rendertest::writeFile(movieFolder() + QStringLiteral("/EARLIER.mov"), QByteArray("earlier movie")));

    // Eight buffers are enough for update 5 to arrive, and the ninth request holds the render
    // there until the cancel has been made.
    const std::shared_ptr<BufferGate> gate = BufferGate::install(8);
    const Outcome outcome = render([gate](int updates) {
        if (updates == 5) {
            manager()->cancelAllExports();
            // Opened after the cancel, so that waiting workers can wake and the render can wind
            // down.
            gate->open();
        }
    });
    // Opens the gate even if the fifth update did not come, so that no worker stays blocked when
    // the test moves on.
    gate->open();
    manager()->setHooks({});
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 0);
    // A cancel is neither a success nor an error: no write error is posted and no alert is shown.
    EXPECT_EQ(outcome.writeErrors, 0);
    EXPECT_LT(outcome.updates, 90);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->outcome, MovieRenderResult::Outcome::Cancelled);
    EXPECT_EQ(moviesInFolder(), QStringList{QStringLiteral("EARLIER.mov")});
    EXPECT_FALSE(QFile::exists(temporaryMovie()));
    // Looks at the whole temporary folder, hidden files included, to catch leftovers under other
    // names.
    EXPECT_TRUE(
        QDir(QFileInfo(temporaryMovie()).absolutePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(alertTexts().isEmpty());

    // The next render starts afresh and finishes.
    project->setPlaybackSpeed(200);
    const Outcome again = render();
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(moviesInFolder().size(), 2);
}

// The refusal comes before the begin event, yet an end is still posted, so a listener must accept
// an end without a begin.
TEST_F(ExportManagerTest, AnEmptyProjectIsRefused) {
    const Outcome outcome = render();
    EXPECT_EQ(outcome.begins, 0);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(alertTexts(),
              QStringList{QStringLiteral("Cannot Perform Export | Project Contains No Images")});
    EXPECT_FALSE(QFile::exists(temporaryMovie()));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->outcome, MovieRenderResult::Outcome::Refused);
}

TEST_F(ExportManagerTest, TheJobGivenIsRenderedWhicheverProjectIsCurrent) {
    ASSERT_TRUE(mediatest::haveFfprobe());
    project->setPlaybackSpeed(10);
    addSolidFrames(10);
    context->save();
    // The job is filled in while the project is current and then changed by hand; neither change
    // may reach back into the project.
    MovieRenderJob job = MovieRenderJob::forProject(project);
    EXPECT_EQ(job.destinationFolder, movieFolder());
    // The job's own rate and folder; another project is current meanwhile.
    job.playbackSpeed = 5;
    QTemporaryDir destination;
    // This folder does not exist yet, so the engine has to make it.
    job.destinationFolder = destination.filePath(QStringLiteral("movies"));
    Model::sharedModel()->setCurrentProject(Model::sharedModel()->createNewProject(QStringLiteral("Empty")));

    // Exported directly, because render() builds its job from the current project, which is the
    // empty one by now.
    std::optional<MovieRenderResult> result;
    manager()->exportMovie(job, [&result](const MovieRenderResult& r) { result = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return result && !manager()->isRendering(); }, 120000));
    ASSERT_EQ(result->outcome, MovieRenderResult::Outcome::Saved);
    EXPECT_EQ(QFileInfo(result->path).absolutePath(), job.destinationFolder);
    EXPECT_TRUE(moviesInFolder().isEmpty());
    // Ten frames at 5 FPS: two seconds.
    const std::optional<MovieInfo> info = MovieInfo::probe(result->path);
    ASSERT_TRUE(info);
    // The project's own 10 FPS would have given one second, so the length shows which rate was
    // used.
    EXPECT_NEAR(info->videoDuration.seconds(), 2.0, 0.1);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 10);
}

TEST_F(ExportManagerTest, ARefusalForDiskSpaceComesBeforeAnyWriting) {
    class TinyDisk : public DeviceInfo {
      public:
        PowerSupply::Reading battery() override { return {}; }
        // 100000 bytes for any path, too little even for three small frames.
        std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return 100000; }
        double processorUsage() override { return 0; }
        QString machine() override { return QStringLiteral("tiny-disk"); }
    };
    addSolidFrames(3);
    context->save();
    DeviceInfo::setShared(std::make_shared<TinyDisk>());
    const Outcome outcome = render();
    // Taken away before the checks, because an ASSERT that fails returns at once and would leave
    // the tiny disk to later tests.
    DeviceInfo::setShared(nullptr);
    EXPECT_EQ(outcome.begins, 0);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 0);
    const QStringList alerts = alertTexts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Insufficient Disk Space | ")))
        << qPrintable(alerts.first());
}

TEST_F(ExportManagerTest, ABufferThatCannotBeMadeEndsTheRenderWithError2000) {
    project->setPlaybackSpeed(24);
    addSolidFrames(12);
    context->save();
    auto made = std::make_shared<std::atomic<int>>(0);
    manager()->setHooks({{}, [made](QSizeF size) {
                             // The first four requests get a buffer and the later ones a null
                             // image, so the render fails after it has begun. The counter is
                             // atomic and shared because drawing threads may call the hook at the
                             // same time.
                             if (++*made > 4)
                                 return QImage();
                             QImage buffer(size.toSize(), QImage::Format_RGB32);
                             buffer.fill(Qt::black);
                             return buffer;
                         }});
    const Outcome outcome = render();
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(alertTexts(),
              QStringList{QStringLiteral(
                  "Error | An unexpected error has occured.  Cannot create video file. : Error 2000")});
    // A render that fails half way leaves neither a finished movie nor a temporary one.
    EXPECT_TRUE(moviesInFolder().isEmpty());
    EXPECT_FALSE(QFile::exists(temporaryMovie()));
}

// Sound that breaks off must not shorten the picture: 20 frames at 10 FPS still make two seconds
// of video.
void ExportManagerTest::expectMovieFinishesWhenAudioStops(RenderAudioReader::Status breakWith) {
    ASSERT_TRUE(mediatest::haveFfprobe());
    project->setPlaybackSpeed(10);
    addSolidFrames(20);
    context->save();
    manager()->setHooks({[breakWith](const RenderAudioRequest&) {
                             return std::make_unique<BreakingAudioReader>(20, breakWith);
                         },
                         {}});
    const Outcome outcome = render({}, 60000);
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.successes, 1);
    const QJsonObject probe = mediatest::ffprobe(manager()->lastVideoSavedPath());
    EXPECT_NEAR(streamOf(probe, "video").value("duration").toString().toDouble(), 2.0, 0.1);
    // 20 buffers of 1024 samples: under half a second of sound.
    EXPECT_LT(streamOf(probe, "audio").value("duration").toString().toDouble(), 0.6);
}

TEST_F(ExportManagerTest, AFailingAudioReaderEndsTheSoundAndTheMovieFinishes) {
    expectMovieFinishesWhenAudioStops(RenderAudioReader::Status::Failed);
}

TEST_F(ExportManagerTest, ACancelledAudioReaderEndsTheSoundAndTheMovieFinishes) {
    expectMovieFinishesWhenAudioStops(RenderAudioReader::Status::Cancelled);
}

// Unlike a reader that breaks later, one that does not start leaves the movie with no audio track
// at all, and the user is told.
TEST_F(ExportManagerTest, AnAudioReaderThatDoesNotStartGivesASilentMovieAndAWarning) {
    project->setPlaybackSpeed(24);
    addSolidFrames(4);
    context->save();
    class NeverStarts : public SilentAudioReader {
      public:
        // The length given does not matter, since no sample is read from a reader that refuses to
        // start.
        NeverStarts() : SilentAudioReader(MediaTime::make(1, 1)) {}
        bool startReading() override { return false; }
    };
    manager()->setHooks({[](const RenderAudioRequest&) { return std::make_unique<NeverStarts>(); }, {}});
    const Outcome outcome = render();
    EXPECT_EQ(outcome.successes, 1);
    std::optional<MovieInfo> info = MovieInfo::probe(manager()->lastVideoSavedPath());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasVideo);
    EXPECT_FALSE(info->hasAudio);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral(
                                "Warning | There is an unknown problem with the audio file associated with "
                                "this project.  Exported video will not include audio : Error 1004")});
}

TEST_F(ExportManagerTest, OneFrameAtHundredFiftyWithOneLoopStillRenders) {
    project->setPlaybackSpeed(150);
    project->setMovieExportNumberOfLoops(1);
    addSolidFrames(1);
    context->save();
    const Outcome outcome = render();
    EXPECT_EQ(outcome.successes, 1);
    // Counted as in the ten-frame test, that is two pictures and the opening one repeated, so even
    // the shortest project gives a movie with more than one picture.
    EXPECT_EQ(videoPackets(manager()->lastVideoSavedPath()), 3);
    // The output rate is half the playback speed here, so the render does not simply copy the
    // project's rate.
    EXPECT_EQ(manager()->renderState().outputFPS, 75);
}

TEST_F(ExportManagerTest, AWriterThatFailsIsAnErrorAndAnEarlierMovieStays) {
    // Noise at the highest quality makes a movie far larger than the file size limit set here.
    project->setPlaybackSpeed(30);
    project->setVideoExportQuality(1);
    // A fixed seed gives the same noise on each run, and so much the same file size. Noise hardly
    // compresses, which is what pushes the file over the limit.
    QRandomGenerator random(7);
    for (int i = 0; i < 30; ++i) {
        QImage noise(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        ASSERT_NE(addFrame(noise), nullptr);
    }
    context->save();
    QDir().mkpath(movieFolder());
    ASSERT_TRUE(
        rendertest::writeFile(movieFolder() + QStringLiteral("/EARLIER.mov"), QByteArray("earlier movie")));

    // By default this signal kills the process when a file passes the limit. Ignored, the write
    // fails with an error that the engine can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Just the soft limit is lowered to 256 KiB, because a process without privileges could not
    // raise a lowered hard limit again.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Outcome outcome = render();
    // The limit holds for every file the process writes, so it is lifted before the checks, which
    // could return early.
    setrlimit(RLIMIT_FSIZE, &previous);

    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 0);
    // The write error event belongs to moving the finished movie into place; a writer that fails
    // during the render shows in the alerts instead.
    EXPECT_EQ(outcome.writeErrors, 0);
    const QStringList alerts = alertTexts();
    ASSERT_EQ(alerts.size(), 2) << qPrintable(alerts.join('\n'));
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Error | "))) << qPrintable(alerts[0]);
    EXPECT_TRUE(alerts[1].startsWith(
        QStringLiteral("Error Exporting Your Video | An error occurred during video render.")));
    EXPECT_EQ(moviesInFolder(), QStringList{QStringLiteral("EARLIER.mov")});
    QFile earlier(movieFolder() + QStringLiteral("/EARLIER.mov"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // The content is compared as well, since a file cut short or overwritten would still have the
    // right name.
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier movie"));
    EXPECT_FALSE(QFile::exists(temporaryMovie()));
}

TEST_F(ExportManagerTest, AMovieThatCannotBeMovedIntoPlaceIsAWriteError) {
    project->setPlaybackSpeed(24);
    addSolidFrames(3);
    context->save();
    // A file where the project's movie folder should be.
    QDir().mkpath(QFileInfo(movieFolder()).absolutePath());
    ASSERT_TRUE(rendertest::writeFile(movieFolder(), QByteArray("in the way")));
    const Outcome outcome = render();
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.writeErrors, 1);
    // The same order as on success, with the write error in place of the success event: end, then
    // the event, then the completion.
    EXPECT_EQ(outcome.order.mid(outcome.order.size() - 3),
              (QStringList{QStringLiteral("evtProgressEnd"), QStringLiteral("kEMEvent_Error_Write_Error"),
                           QStringLiteral("result")}));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->outcome, MovieRenderResult::Outcome::Failed);
    EXPECT_TRUE(outcome.result->error);
    const QStringList alerts = alertTexts();
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Error | ")));
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Error Exporting Your Video | ")));
}

TEST_F(ExportManagerTest, AMovieThatCannotBeStartedIsRefusedEachTimeAndThenRenders) {
    project->setPlaybackSpeed(24);
    addSolidFrames(12, 1280, 960);
    // Larger pictures than in the other tests give the workers more to draw, so they are likely to
    // be busy when the start fails.
    context->save();
    // Another program takes the temporary movie's name after the engine cleared it, so the
    // writer cannot start; the workers are already drawing by then.
    const QString temporary = temporaryMovie();
    manager()->setHooks({[temporary](const RenderAudioRequest& request) {
                             rendertest::writeFile(temporary, QByteArray("not ours"));
                             // The sound itself works, so the only thing that can stop the render
                             // is the file in the way.
                             return std::make_unique<SilentAudioReader>(request.targetTime);
                         },
                         {}});
    // Three rounds show that a failed start leaves nothing behind that would change the next one:
    // the same single alert and an idle manager each time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        clearAlerts();
        const Outcome outcome = render();
        ASSERT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.ends, 1);
        EXPECT_EQ(outcome.successes, 0);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->outcome, MovieRenderResult::Outcome::Refused);
        EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Error | An unexpected error has occured.  Cannot "
                                                           "create video file. : Error 3000")});
        EXPECT_FALSE(manager()->isRendering());
        EXPECT_TRUE(moviesInFolder().isEmpty());
        QFile theirs(temporary);
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        // The engine must not delete a file it did not write, even one under its own temporary
        // name.
        EXPECT_EQ(theirs.readAll(), QByteArray("not ours"));
    }

    manager()->setHooks({});
    // The foreign file still lies there, so this success also shows that the name is cleared at
    // the start of a render.
    const Outcome outcome = render();
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(moviesInFolder().size(), 1);
}

TEST_F(ExportManagerTest, ASecondRenderWhileOneRunsIsIgnored) {
    project->setPlaybackSpeed(30);
    addSolidFrames(30);
    context->save();
    // Four buffers let update 2 arrive and hold the render open while the second export is tried.
    const std::shared_ptr<BufferGate> gate = BufferGate::install(4);
    std::optional<MovieRenderResult> second;
    const Outcome outcome = render([this, gate, &second](int updates) {
        if (updates == 2) {
            // Called from within an update of the first render, so the manager is certainly busy.
            manager()->exportMovie(MovieRenderJob::forProject(project),
                                   [&second](const MovieRenderResult& result) { second = result; });
            gate->open();
        }
    });
    gate->open();
    EXPECT_EQ(outcome.begins, 1);
    // The refused call reports through its own completion alone. If it posted an end, as the
    // refusal of an empty project does, this count would be 2 and listeners would take the running
    // render for finished.
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(moviesInFolder().size(), 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome, MovieRenderResult::Outcome::Refused);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->outcome, MovieRenderResult::Outcome::Saved);
    // The single movie in the folder is the first render's, so the second call neither wrote one
    // nor changed where the first one went.
    EXPECT_EQ(outcome.result->path, movieFolder() + QLatin1Char('/') + moviesInFolder().first());
}

} // namespace
