// The movie writer, checked by reading its files back with libavformat (MovieInfo,
// MovieFrameReader, AudioFileReader) and, where installed, the ffprobe command.
#include "MediaTestSupport.h"

#include "platform/media/AudioFileReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace mediatest;

namespace {

// Gives each test a temporary directory of its own, removed with the fixture, so tests may use the
// same file name without meeting each other's movies.
class MovieWriterTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // Ten pictures, one per test colour, in that order: the expected colour of frame k is
    // testColours()[k], and at 10 fps the movie lasts one second.
    static std::vector<QImage> colourFrames(int width, int height) {
        std::vector<QImage> frames;
        for (const QColor& c : testColours())
            frames.push_back(solidImage(width, height, c));
        return frames;
    }

    // Returns the first stream of the type. Without one the empty object makes every value read
    // from it an empty string, so the comparisons fail without a crash.
    static QJsonObject streamOfType(const QJsonObject& probe, const QString& type) {
        for (const auto& s : probe.value("streams").toArray())
            if (s.toObject().value("codec_type").toString() == type)
                return s.toObject();
        return {};
    }
};

} // namespace

TEST_F(MovieWriterTest, TenSolidFramesAtTenFpsReadBack) {
    const QString file = path("tempmovie.mov");
    MovieSpec spec;
    // The dash is outside ASCII, so the title also shows that text survives the trip through the
    // file's metadata.
    spec.title = QStringLiteral("Garden – Spring");
    spec.description = QStringLiteral("Created with FrameDesk");
    Error error;
    ASSERT_TRUE(writeMovie(file, spec, colourFrames(160, 120), {}, &error))
        << error.description.toStdString();

    Error probeError;
    const auto info = MovieInfo::probe(file, &probeError);
    ASSERT_TRUE(info) << probeError.description.toStdString();
    EXPECT_TRUE(info->hasVideo);
    EXPECT_FALSE(info->hasAudio);
    EXPECT_EQ(info->videoCodec, "h264");
    EXPECT_EQ(info->pixelFormat, "yuv420p");
    EXPECT_EQ(info->width, 160);
    EXPECT_EQ(info->height, 120);
    EXPECT_EQ(info->frameCount, 10);
    EXPECT_NEAR(info->frameRate, 10.0, 0.01);
    // The last picture starts at 0.9 s; a full second is reached only if it is given its own tenth
    // as well.
    EXPECT_NEAR(info->duration.seconds(), 1.0, 0.02);
    EXPECT_NEAR(info->videoDuration.seconds(), 1.0, 0.02);
    EXPECT_EQ(info->metadata.value("title"), spec.title);
    // The description item comes back under the key "comment".
    EXPECT_EQ(info->metadata.value("comment"), spec.description);
    EXPECT_TRUE(info->formatName.contains("mov"));

    // Skipping leaves the test at this point. The checks made so far still count, and a failure
    // among them is still reported.
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe not installed; the libavformat checks above passed";
    const QJsonObject probe = ffprobe(file);
    const QJsonObject video = streamOfType(probe, "video");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("pix_fmt").toString(), "yuv420p");
    // ffprobe prints this count as a string. It is there because the helper asks for the frames to
    // be counted, which means reading them all rather than trusting the header.
    EXPECT_EQ(video.value("nb_read_frames").toString(), "10");
    EXPECT_EQ(video.value("r_frame_rate").toString(), "10/1");
    EXPECT_EQ(video.value("color_space").toString(), "bt709");
    const QJsonObject format = probe.value("format").toObject();
    EXPECT_NEAR(format.value("duration").toString().toDouble(), 1.0, 0.02);
    EXPECT_EQ(format.value("tags").toObject().value("title").toString(), spec.title);
    EXPECT_EQ(format.value("tags").toObject().value("comment").toString(), spec.description);
    // Brands are four characters long, so this one is padded with spaces and needs trimming.
    EXPECT_EQ(format.value("tags").toObject().value("major_brand").toString().trimmed(), "qt");
}

TEST_F(MovieWriterTest, DecodedFrameHasTheColourOfItsInputFrame) {
    const QString file = path("colours.mov");
    const auto frames = colourFrames(64, 48);
    MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    ASSERT_TRUE(writeMovie(file, spec, frames));

    Error error;
    auto reader = MovieFrameReader::open(file, &error);
    ASSERT_TRUE(reader) << error.description.toStdString();
    ASSERT_EQ(reader->frameCount(), 10);
    EXPECT_EQ(reader->size(), QSize(64, 48));
    // In order, then jumping about.
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 2, 9, 0, 5};
    // The first ten reads go straight through; the rest go backwards and skip ahead, so the reader
    // has to find a frame without having just decoded the one before it.
    for (int k : order) {
        const QImage image = reader->frame(k, &error);
        ASSERT_FALSE(image.isNull()) << k << ": " << error.description.toStdString();
        // The centre and two points near opposite corners, so a picture that is shifted or only
        // partly filled is noticed too. The allowance of 12 per channel covers the colour
        // conversion and the lossy coding.
        for (const QPoint p : {QPoint(32, 24), QPoint(2, 2), QPoint(61, 45)}) {
            EXPECT_LE(colourDistance(colourAt(image, p.x(), p.y()), testColours()[k]), 12)
                << "frame " << k << " at " << p.x() << "," << p.y() << ": "
                << colourAt(image, p.x(), p.y()).name().toStdString() << " instead of "
                << testColours()[k].name().toStdString();
        }
        EXPECT_EQ(reader->frameTime(k), MediaTime::make(k, 10));
    }
    // 0.549 s falls within frame 5, shown from 0.5 to 0.6 s. A time beyond the end, 5 s in a movie
    // of one second, gives the last frame.
    EXPECT_EQ(reader->frameIndexAt(MediaTime::make(549, 1000)), 5);
    EXPECT_EQ(reader->frameIndexAt(MediaTime::make(5, 1)), 9);
}

TEST_F(MovieWriterTest, TheLastColumnsOfANarrowPictureAreDecodedToo) {
    // Widths that are no multiple of 8 leave the converter's last group of pixels short.
    for (int width : {30, 180, 62}) {
        SCOPED_TRACE(width);
        const QString file = path(QStringLiteral("narrow%1.mov").arg(width));
        MovieSpec spec;
        spec.width = width;
        spec.height = 40;
        ASSERT_TRUE(writeMovie(file, spec, {solidImage(width, 40, testColours()[2])}));
        auto reader = MovieFrameReader::open(file);
        ASSERT_TRUE(reader);
        const QImage image = reader->frame(0);
        ASSERT_EQ(image.size(), QSize(width, 40));
        // The last eight columns cover the short group whichever of the widths is used; a column
        // left unconverted would show another colour than the blue of the source.
        for (int x = width - 8; x < width; ++x)
            EXPECT_LE(colourDistance(colourAt(image, x, 20), testColours()[2]), 12)
                << "column " << x << ": " << colourAt(image, x, 20).name().toStdString();
    }
}

// A 32-bit picture whose last byte is the last readable one: a page nobody may touch follows it,
// so reading past the picture ends the program at once.
class GuardedImage {
  public:
    GuardedImage(QSize size, const QColor& colour) {
        const size_t bytes = size_t(size.width()) * 4 * size_t(size.height());
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Whole pages for the pixels, rounded up, plus one more as the guard. A 3x3 picture needs
        // 36 bytes, so with 4096-byte pages two pages are mapped and the pixels start at offset
        // 4060.
        const size_t pages = (bytes + page - 1) / page;
        length_ = (pages + 1) * page;
        void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(base, MAP_FAILED);
        // Fatal assertions cannot be used in a constructor. The image stays null instead, and the
        // test checks for that before using it.
        if (base == MAP_FAILED)
            return;
        base_ = static_cast<uchar*>(base);
        EXPECT_EQ(mprotect(base_ + pages * page, page, PROT_NONE), 0);
        // The rows are packed without padding and pushed against the guard page, so the byte after
        // the last pixel is already out of bounds. QImage does not own this memory; it must stay
        // mapped as long as an image refers to it.
        image = QImage(base_ + pages * page - bytes, size.width(), size.height(), size.width() * 4,
                       QImage::Format_RGB32);
        // Nobody else shares the image yet, so filling it writes into the mapped pages rather than
        // into a detached copy.
        image.fill(colour);
    }
    ~GuardedImage() {
        // The image lets go of the pixels before they are unmapped. Copies handed out share the
        // same memory and must be gone by then as well.
        image = QImage();
        if (base_)
            munmap(base_, length_);
    }
    // A copy would unmap the same pages a second time.
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;
    QImage image;

  private:
    uchar* base_ = nullptr;
    size_t length_ = 0;
};

TEST_F(MovieWriterTest, APictureThatIsScaledIsNeverReadPastItsEnd) {
    // Shrinking an odd width, or growing a few pixels, the scaler reads beyond the source's
    // last pixel; the pictures of a render and the writer's own scaling must never do so.
    const QColor colour = testColours()[3];
    const VideoSettings settings = smallVideo(64, 48);
    MoviePictureMaker maker(settings);
    // The first three are shrunk to 64x48 and have at least one odd side; the last two are
    // enlarged from a handful of pixels.
    for (const QSize size : {QSize(1001, 601), QSize(1081, 73), QSize(65, 49), QSize(3, 3), QSize(2, 2)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        GuardedImage source(size, colour);
        ASSERT_FALSE(source.image.isNull());
        // The maker is called directly first; the movie written below takes the same picture
        // through the adaptor. Copying a QImage into the list shares its pixels, so the guarded
        // memory itself reaches the writer.
        const MoviePicture picture = maker.make(source.image);
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(colourDistance(colourAt(picture.toImage(), 32, 24), colour), 12);

        const QString file = path(QStringLiteral("guarded%1x%2.mov").arg(size.width()).arg(size.height()));
        MovieSpec spec;
        spec.width = 64;
        spec.height = 48;
        ASSERT_TRUE(writeMovie(file, spec, {source.image}));
        auto reader = MovieFrameReader::open(file);
        ASSERT_TRUE(reader);
        EXPECT_LE(colourDistance(colourAt(reader->frame(0), 32, 24), colour), 12);
    }
}

TEST_F(MovieWriterTest, APictureInTheScalersMemoryIsScaledWhereItLies) {
    // Pictures made by imageForScaling are read in place; only such memory is: a copy that
    // detached, a plain picture or a view reaching further than the memory are copied first.
    const VideoSettings settings = smallVideo(64, 48);
    MoviePictureMaker maker(settings);
    for (int round = 0; round < 2; ++round) {
        for (const QSize size :
             {QSize(1001, 601), QSize(1081, 73), QSize(65, 49), QSize(3, 3), QSize(2, 2)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            // The second round shifts every size to the next colour: width 1001 uses entry 1, then
            // entry 2. Pixels left over from the first round would therefore show up as the wrong
            // colour.
            const QColor colour = testColours()[(round + size.width()) % testColours().size()];
            QImage source = MoviePictureMaker::imageForScaling(size);
            ASSERT_EQ(source.size(), size);
            ASSERT_EQ(source.format(), QImage::Format_RGB32);
            source.fill(colour);
            EXPECT_TRUE(MoviePictureMaker::scalesInPlace(source));
            // A plain copy shares the pixels, so it qualifies just as the source does.
            const QImage shared = source;
            EXPECT_TRUE(MoviePictureMaker::scalesInPlace(shared));
            QImage detached = source;
            // Writing to a shared image gives it a copy of its own, and that copy lies in ordinary
            // memory.
            detached.setPixel(0, 0, qRgb(0, 0, 0));
            EXPECT_FALSE(MoviePictureMaker::scalesInPlace(detached));
            EXPECT_FALSE(MoviePictureMaker::scalesInPlace(solidImage(size.width(), size.height(), colour)));
            // The view starts at the right address but claims 40 rows more than were allocated, so
            // comparing start addresses is not enough. Its pixels are only asked about, never
            // read.
            const QImage taller(source.constBits(), size.width(), size.height() + 40, source.bytesPerLine(),
                                QImage::Format_RGB32);
            EXPECT_FALSE(MoviePictureMaker::scalesInPlace(taller));

            const MoviePicture picture = maker.make(source);
            ASSERT_FALSE(picture.isNull());
            EXPECT_LE(colourDistance(colourAt(picture.toImage(), 32, 24), colour), 12);
            const QString file =
                path(QStringLiteral("inplace%1-%2x%3.mov").arg(round).arg(size.width()).arg(size.height()));
            MovieSpec spec;
            spec.width = 64;
            spec.height = 48;
            ASSERT_TRUE(writeMovie(file, spec, {source}));
            auto reader = MovieFrameReader::open(file);
            ASSERT_TRUE(reader);
            EXPECT_LE(colourDistance(colourAt(reader->frame(0), 32, 24), colour), 12);
        }
    }
    // Memory that is gone is no longer taken for the scaler's.
    const uchar* gone = nullptr;
    {
        // The block ends the only reference to this image, which releases its memory and leaves
        // just the address behind.
        const QImage dropped = MoviePictureMaker::imageForScaling(QSize(33, 17));
        gone = dropped.constBits();
    }
    // Wrapping the old address in a QImage reads nothing; the question has to be answered from the
    // address and extent alone.
    EXPECT_FALSE(MoviePictureMaker::scalesInPlace(QImage(gone, 33, 17, 33 * 4, QImage::Format_RGB32)));
    // An empty size gives a null image instead of an empty allocation.
    EXPECT_TRUE(MoviePictureMaker::imageForScaling(QSize(0, 5)).isNull());
}

TEST_F(MovieWriterTest, JpegPlanesBecomeTheSameColoursAsTheirPictures) {
    // Planes as a JPEG stores a colour (full-range BT.601) made into the movie's BT.709: the same
    // colour as the 32-bit picture of it, scaled down, up or not at all, odd sides too; and the
    // rows read back for drawing over come out as that colour and go back unchanged.
    const VideoSettings settings = smallVideo(64, 48);
    MoviePictureMaker maker(settings);
    for (const QSize size : {QSize(64, 48), QSize(1001, 601), QSize(33, 17), QSize(3, 3)}) {
        for (const QColor& colour : testColours()) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(colour.name())
                             .toStdString());
            const double r = colour.red(), g = colour.green(), b = colour.blue();
            // Rounds, then limits to a byte. The limit matters for saturated colours: pure blue
            // has a cb of 255.5, which rounds to 256.
            const auto byte = [](double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
            // For the first test colour, 220/30/30, the three formulas give luma 87, cb 96 and cr
            // 223.
            const uint8_t luma = byte(0.299 * r + 0.587 * g + 0.114 * b);
            const uint8_t cb = byte(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
            const uint8_t cr = byte(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
            // The memory is made up to 15 columns and rows larger than the picture, and the size
            // set afterwards tells the maker where the picture really ends. Only the part inside
            // that size is filled below.
            YCbCrPlanes planes = MoviePictureMaker::planesForScaling(size + QSize(15, 15));
            ASSERT_FALSE(planes.memory == nullptr);
            planes.size = size;
            for (int y = 0; y < size.height(); ++y)
                memset(planes.data[0] + ptrdiff_t(y) * planes.stride[0], luma, size_t(size.width()));
            // The two colour planes have half the rows and columns, rounded up: a 33x17 picture
            // needs 17x9 samples, or its last column and row would have no colour.
            for (int y = 0; y < (size.height() + 1) / 2; ++y) {
                memset(planes.data[1] + ptrdiff_t(y) * planes.stride[1], cb, size_t(size.width() + 1) / 2);
                memset(planes.data[2] + ptrdiff_t(y) * planes.stride[2], cr, size_t(size.width() + 1) / 2);
            }
            MoviePicture picture = maker.make(planes);
            ASSERT_FALSE(picture.isNull());
            const QImage fromPlanes = picture.toImage();
            const QImage fromPicture = maker.make(solidImage(size.width(), size.height(), colour)).toImage();
            for (const QPoint p : {QPoint(1, 1), QPoint(32, 24), QPoint(62, 46)})
                EXPECT_LE(colourDistance(colourAt(fromPlanes, p.x(), p.y()), colour), 10)
                    << p.x() << "," << p.y();
            // The two routes into the movie's format must agree more closely with each other,
            // within 4, than either has to agree with the original colour.
            EXPECT_LE(colourDistance(colourAt(fromPlanes, 32, 24), colourAt(fromPicture, 32, 24)), 4);
            QImage rows = MoviePictureMaker::imageForScaling(QSize(64, 8));
            // The strip takes picture rows 20 to 27, so its row 3, checked next, is picture row
            // 23. The same point is compared again after the strip has been put back.
            ASSERT_TRUE(maker.readRows(picture, 20, rows));
            EXPECT_LE(colourDistance(colourAt(rows, 10, 3), colour), 10);
            ASSERT_TRUE(maker.overlay(picture, rows, 20));
            EXPECT_LE(colourDistance(colourAt(picture.toImage(), 10, 23), colourAt(fromPlanes, 10, 23)), 4);
        }
    }
    // Rows that do not fit, or that are not in the scaler's memory, are refused.
    MoviePicture picture = maker.make(solidImage(64, 48, Qt::red));
    QImage rows = MoviePictureMaker::imageForScaling(QSize(64, 8));
    // Rows 42 to 49 would run past the 48 rows of the picture.
    EXPECT_FALSE(maker.readRows(picture, 42, rows));
    // 3 is odd, and one row of colour samples serves two rows of the picture, so a strip has to
    // start on an even one.
    EXPECT_FALSE(maker.readRows(picture, 3, rows));
    QImage plain(64, 8, QImage::Format_RGB32);
    // Row 0 and the size would do; what rules this image out is that it was not made by
    // imageForScaling.
    EXPECT_FALSE(maker.readRows(picture, 0, plain));
    // Planes without memory and an empty size are answered with null results.
    EXPECT_TRUE(maker.make(YCbCrPlanes()).isNull());
    EXPECT_TRUE(MoviePictureMaker::planesForScaling(QSize(0, 4)).memory == nullptr);
}

TEST_F(MovieWriterTest, JpegPlanesScaledStripByStripMakeTheWholePicture) {
    // A decoder hands its planes on 16 rows at a time, each strip in the same memory: the
    // picture is the one the whole planes make, scaled down a little or a lot, up, or not at all.
    const VideoSettings settings = smallVideo(64, 48);
    MoviePictureMaker maker(settings);
    for (const QSize size : {QSize(64, 48), QSize(80, 60), QSize(1001, 601), QSize(33, 17), QSize(40, 31)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        YCbCrPlanes whole = MoviePictureMaker::planesForScaling(size + QSize(15, 15));
        ASSERT_FALSE(whole.memory == nullptr);
        whole.size = size;
        // Plane 0 has full size and the other two half, rounded up: with shift 1 a width of 33
        // becomes (33 + 1) >> 1 = 17. The pattern varies along rows, down columns and between
        // planes, so a misplaced strip or a swapped plane changes the result.
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            for (int y = 0; y < (size.height() + shift) >> shift; ++y)
                for (int x = 0; x < (size.width() + shift) >> shift; ++x)
                    whole.data[size_t(plane)][ptrdiff_t(y) * whole.stride[size_t(plane)] + x] =
                        uint8_t((x * 7 + y * 13 + plane * 50 + (x * y) % 23) & 0xff);
        }
        const QImage expected = maker.make(whole).toImage();
        ASSERT_FALSE(expected.isNull());

        YCbCrPlanes strip = MoviePictureMaker::planesForScaling(QSize(size.width() + 15, 16));
        ASSERT_FALSE(strip.memory == nullptr);
        // The memory holds 16 rows, yet the size is that of the whole picture: the scaling has to
        // know the full height to place each strip.
        strip.size = size;
        MoviePictureMaker::StripScaling scaling(maker);
        for (int y = 0; y < size.height(); y += 16) {
            // The last strip may be shorter. 601 rows make 37 strips of 16 and one of 9, and those
            // 9 rows carry (9 + 1) >> 1 = 5 rows of colour samples.
            const int rows = std::min(16, size.height() - y);
            for (int plane = 0; plane < 3; ++plane) {
                const int shift = plane == 0 ? 0 : 1;
                // A strip starts at row y >> 1 of the colour planes: the one at picture row 16
                // begins with colour row 8, copied to the top of the strip's memory.
                for (int k = 0; k < (rows + shift) >> shift; ++k)
                    memcpy(strip.data[size_t(plane)] + ptrdiff_t(k) * strip.stride[size_t(plane)],
                           whole.data[size_t(plane)] +
                               ptrdiff_t((y >> shift) + k) * whole.stride[size_t(plane)],
                           size_t((size.width() + shift) >> shift));
            }
            // Each strip is scaled as it is added: what its memory held before must not matter.
            ASSERT_TRUE(scaling.add(strip, y, rows));
            // Blanks the brightness rows once they have been added. If the scaling only kept a
            // pointer to them, the finished picture would come out different.
            memset(strip.data[0], 0, size_t(strip.stride[0]) * 16);
        }
        const QImage made = scaling.finish().toImage();
        ASSERT_FALSE(made.isNull());
        // Exact equality is fair because nothing has been encoded; both pictures come from the
        // same scaler.
        EXPECT_EQ(made, expected);
    }
    // Strips out of order, a strip of odd rows before the last, and a picture not finished are
    // refused.
    YCbCrPlanes strip = MoviePictureMaker::planesForScaling(QSize(80, 16));
    // From here on only the order and number of rows matter, so the samples are left unset.
    strip.size = QSize(64, 48);
    {
        MoviePictureMaker::StripScaling scaling(maker);
        // The first strip must start at row 0.
        EXPECT_FALSE(scaling.add(strip, 16, 16));
        EXPECT_TRUE(scaling.finish().isNull());
    }
    {
        MoviePictureMaker::StripScaling scaling(maker);
        // 15 rows would split a row of colour samples between this strip and the next, and 33 more
        // rows are still to come.
        EXPECT_FALSE(scaling.add(strip, 0, 15));
    }
    {
        MoviePictureMaker::StripScaling scaling(maker);
        ASSERT_TRUE(scaling.add(strip, 0, 16));
        // The next strip is due at row 16. Repeating row 0 is refused, and the scaling yields no
        // picture afterwards.
        EXPECT_FALSE(scaling.add(strip, 0, 16));
        EXPECT_TRUE(scaling.finish().isNull());
    }
    {
        MoviePictureMaker::StripScaling scaling(maker);
        ASSERT_TRUE(scaling.add(strip, 0, 16));
        // 16 of 48 rows have been given, so there is nothing complete to hand out.
        EXPECT_TRUE(scaling.finish().isNull());
    }
}

TEST_F(MovieWriterTest, PredictedFramesDecodeInOrderAndOutOfOrder) {
    // Small changes between frames give P and B frames; frame k shows the square at 4k.
    const QString file = path("square.mov");
    std::vector<QImage> frames;
    for (int k = 0; k < 30; ++k)
        frames.push_back(movingSquare(160, 120, k));
    MovieSpec spec;
    spec.fps = 24;
    ASSERT_TRUE(writeMovie(file, spec, frames));

    auto reader = MovieFrameReader::open(file);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameCount(), 30);
    // Runs forward, jumps ahead, reaches the last frame, turns back and ends where it began. The
    // square's place tells which frame was really decoded, so a neighbour returned by mistake is
    // off by 4 pixels and fails the tolerance of 1.
    const int order[] = {0, 1, 2, 3, 17, 18, 29, 4, 28, 12, 13, 0};
    for (int k : order) {
        const QImage image = reader->frame(k);
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(squarePosition(image), 4 * k, 1) << "frame " << k;
    }
    // Half a second at 24 fps is frame 12, with the square at 48.
    EXPECT_NEAR(squarePosition(reader->frameAt(MediaTime::make(1, 2))), 4 * 12, 1);
}

TEST_F(MovieWriterTest, OddSidesAreRoundedDownToEvenInsideTheWriter) {
    const QString file = path("odd.mov");
    // The odd last column and row are red; the movie leaves them out rather than squeezing
    // them in.
    QImage picture = solidImage(161, 121, QColor(30, 40, 220));
    for (int y = 0; y < 121; ++y)
        picture.setPixel(160, y, qRgb(255, 0, 0));
    for (int x = 0; x < 161; ++x)
        picture.setPixel(x, 120, qRgb(255, 0, 0));
    MovieSpec spec;
    spec.width = 161;
    spec.height = 121;
    ASSERT_TRUE(writeMovie(file, spec, {picture, picture, picture}));

    const auto info = MovieInfo::probe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 160);
    EXPECT_EQ(info->height, 120);
    EXPECT_EQ(info->frameCount, 3);
    auto reader = MovieFrameReader::open(file);
    ASSERT_TRUE(reader);
    const QImage decoded = reader->frame(0);
    ASSERT_EQ(decoded.size(), QSize(160, 120));
    // In the corner and halfway up the last kept column the picture must still be blue. Scaling
    // 161 columns into 160 would have mixed some of the red edge into it.
    EXPECT_LE(colourDistance(colourAt(decoded, 159, 119), QColor(30, 40, 220)), 16);
    EXPECT_LE(colourDistance(colourAt(decoded, 159, 60), QColor(30, 40, 220)), 16);
}

TEST_F(MovieWriterTest, PicturesOfAnotherSizeOrFormatAreFitted) {
    const QString file = path("mixed.mov");
    // Differs from the movie in both size and pixel format; the second picture has the right size
    // and differs in format only. The default MovieSpec is 160x120, so the small one is doubled.
    QImage small = solidImage(80, 60, QColor(30, 200, 40)).convertToFormat(QImage::Format_RGB888);
    QImage argb = solidImage(160, 120, QColor(220, 30, 30)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(writeMovie(path("mixed.mov"), MovieSpec{}, {small, argb}));
    auto reader = MovieFrameReader::open(file);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameCount(), 2);
    EXPECT_LE(colourDistance(colourAt(reader->frame(0), 80, 60), QColor(30, 200, 40)), 12);
    EXPECT_LE(colourDistance(colourAt(reader->frame(1), 80, 60), QColor(220, 30, 30)), 12);
}

TEST_F(MovieWriterTest, AverageBitRateIsHonoured) {
    // Noise takes every bit it gets, so the file's size follows the setting. A short clip
    // overshoots somewhat (the first key frame), hence three seconds, the wide bounds and the
    // comparison.
    std::vector<QImage> frames;
    // A fixed seed gives the same noise on every run, and with it comparable file sizes.
    QRandomGenerator random(7);
    for (int k = 0; k < 90; ++k) {
        QImage image(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < 120; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < 160; ++x)
                line[x] = 0xff000000u | random.generate();
        }
        frames.push_back(image);
    }
    double bits[2] = {};
    const double rates[2] = {300000, 1200000};
    for (int i = 0; i < 2; ++i) {
        const QString file = path(QStringLiteral("noise%1.mov").arg(i));
        MovieSpec spec;
        spec.fps = 30;
        spec.bitRate = rates[i];
        ASSERT_TRUE(writeMovie(file, spec, frames));
        // 90 frames at 30 fps last three seconds, so this is bits per second: a file of 112500
        // bytes gives 300000.
        bits[i] = double(QFileInfo(file).size()) * 8 / 3;
        EXPECT_GT(bits[i], 0.5 * rates[i]);
        EXPECT_LT(bits[i], 2.0 * rates[i]);
    }
    // The bounds above would still admit two equal files, at 600000 for instance. Requiring a
    // clear ratio proves that the setting makes the difference.
    EXPECT_GT(bits[1], 2.5 * bits[0]);
}

TEST_F(MovieWriterTest, AudioTrackIsAacOfTheRightLength) {
    struct Case {
        const char* what;
        double amplitude;
        double startSeconds; // audio begins here; earlier is silence
    };
    const Case cases[] = {{"sine", 0.5, 0.0}, {"silence", 0.0, 0.0}, {"sine after a gap", 0.5, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("audio-%1.mov").arg(c.what));
        std::vector<QImage> frames = colourFrames(64, 48);
        const std::vector<QImage> again = frames;
        frames.insert(frames.end(), again.begin(), again.end()); // 20 frames: 2 s at 10 fps
        std::vector<AudioSampleBuffer> audio;
        // The delayed case starts at sample 44100. Nothing is appended for the first second, so
        // the writer itself has to fill the gap with silence.
        const int64_t start = std::llround(c.startSeconds * 44100);
        // Buffers of 4096 frames, the last cut to end exactly at two seconds: from zero, 21 full
        // ones and one of 2184.
        for (int64_t at = start; at < 2 * 44100; at += 4096)
            audio.push_back(sineBuffer(440, c.amplitude, MediaTime::make(at, 44100),
                                       std::min<int64_t>(4096, 2 * 44100 - at)));
        MovieSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.withAudio = true;
        Error error;
        ASSERT_TRUE(writeMovie(file, spec, frames, audio, &error)) << error.description.toStdString();

        const auto info = MovieInfo::probe(file);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->frameCount, 20);
        ASSERT_TRUE(info->hasAudio);
        EXPECT_EQ(info->audioCodec, "aac");
        EXPECT_EQ(info->audioSampleRate, 44100);
        // The buffers are stereo, but the default AudioSettings make a mono track, so the writer
        // folds the channels.
        EXPECT_EQ(info->audioChannels, 1);
        EXPECT_NEAR(info->audioDuration.seconds(), 2.0, 0.03);
        EXPECT_NEAR(info->duration.seconds(), 2.0, 0.03);

        const AudioFormat mono16{44100, 1, SampleFormat::Int16};
        const auto pcm = AudioFileReader::readAll(file, mono16);
        ASSERT_TRUE(pcm);
        // AAC works in blocks of 1024 samples, so the length may be off by about one block.
        EXPECT_NEAR(double(pcm->frameCount()), 2.0 * 44100, 1100);
        const int16_t* samples = pcm->int16Samples();
        // The first half second and the last: silent before the audio starts, else the tone
        // (stereo folded to mono at the same level, never louder).
        const double head = rms(samples + 4410, 17640);
        // Samples 60000 to 80000 lie between 1.36 and 1.81 s, past the late start and clear of the
        // end. The head is read from 0.1 to 0.5 s and so avoids the very beginning.
        const double tail = rms(samples + 60000, 20000);
        // A sine's root mean square is its amplitude divided by the square root of two: 0.5 gives
        // 0.354, and silence gives 0.
        const double sineRms = c.amplitude / std::sqrt(2.0);
        EXPECT_NEAR(tail, sineRms, 0.05);
        EXPECT_NEAR(head, c.startSeconds > 0 ? 0.0 : sineRms, 0.05);
    }
}

TEST_F(MovieWriterTest, PullModelFeedsFromASerialQueue) {
    const QString file = path("pulled.mov");
    MovieWriter writer(file);
    auto input = MovieWriterInput::videoInput(smallVideo());
    PixelBufferAdaptor adaptor(input);
    ASSERT_TRUE(writer.addInput(input));
    // Declared after the writer and the input, so it is destroyed first and its thread has ended
    // while both still exist.
    SerialExecutor queue;
    // Counted on the queue's thread and read by the test's, hence atomic.
    std::atomic<int> appended{0};
    // Asked before writing starts, as a render may: the block runs once the session does.
    input->requestMediaDataWhenReady([&](std::function<void()> task) { queue.post(std::move(task)); },
                                     [&] {
                                         // The block feeds as long as the input takes more. Should
                                         // the input fill up, the loop ends and the block has to
                                         // be called again; the count lives outside it, so feeding
                                         // resumes at the next picture.
                                         while (input->isReadyForMoreMediaData()) {
                                             const int k = appended;
                                             // Finishing from inside the block ends the movie on
                                             // the queue's thread, at the moment all 48 pictures
                                             // are in.
                                             if (k == 48) {
                                                 writer.finishWriting();
                                                 break;
                                             }
                                             // The index wraps at 10 to keep the square inside the
                                             // picture: 4 * 9 + 16 = 52 of 64 columns.
                                             adaptor.appendPixelBuffer(movingSquare(64, 48, k % 10),
                                                                       MediaTime::make(k, 24));
                                             ++appended;
                                         }
                                     });
    // Anything queued by the request has run by now, and must not have appended a picture.
    queue.drain();
    EXPECT_EQ(appended, 0);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    // Waits for the feeding to end. Drain sees only work that is already queued, so this relies on
    // startSession having posted the block before it returns.
    queue.drain();
    EXPECT_EQ(appended, 48);
    EXPECT_EQ(writer.status(), MovieWriter::Status::Completed);
    const auto info = MovieInfo::probe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, 48);
    EXPECT_NEAR(info->duration.seconds(), 2.0, 0.05);
}

TEST_F(MovieWriterTest, TimesAreCheckedAndTheSessionStartIsTimeZero) {
    const QString file = path("session.mov");
    MovieWriter writer(file);
    auto input = MovieWriterInput::videoInput(smallVideo());
    PixelBufferAdaptor adaptor(input);
    ASSERT_TRUE(writer.addInput(input));
    const QImage picture = solidImage(64, 48, Qt::gray);
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::zero())) << "before writing";
    ASSERT_TRUE(writer.startWriting());
    EXPECT_FALSE(input->isReadyForMoreMediaData()) << "before the session";
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::zero()));
    // The session begins at 5 s. Earlier times are refused, and 5 s itself becomes time zero of
    // the movie.
    writer.startSession(MediaTime::make(5, 1));
    EXPECT_TRUE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::make(4, 1))) << "before the start";
    EXPECT_TRUE(adaptor.appendPixelBuffer(picture, MediaTime::make(5, 1)));
    // The first picture again one frame later, as a render does.
    EXPECT_TRUE(adaptor.appendPixelBuffer(picture, MediaTime::make(121, 24)));
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::make(121, 24))) << "same time";
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::make(5, 1))) << "going back";
    // Only a number can be placed on the movie's timeline.
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::indefinite()));
    EXPECT_TRUE(adaptor.appendPixelBuffer(picture, MediaTime::make(122, 24)));
    // Refused pictures leave the writer as it was, still writing and ready for the next valid
    // time.
    EXPECT_EQ(writer.status(), MovieWriter::Status::Writing);
    ASSERT_TRUE(writer.finishWriting());
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(adaptor.appendPixelBuffer(picture, MediaTime::make(10, 1))) << "after finishing";

    auto reader = MovieFrameReader::open(file);
    ASSERT_TRUE(reader);
    // Of all the attempts, those at 120/24, 121/24 and 122/24 got in. With 5 s taken off, the last
    // sits at 2/24.
    ASSERT_EQ(reader->frameCount(), 3);
    EXPECT_EQ(reader->frameTime(0), MediaTime::zero());
    EXPECT_EQ(reader->frameTime(2), MediaTime::make(2, 24));
}

TEST_F(MovieWriterTest, PicturesMadeOnOtherThreadsEncodeAsConvertedOnesDo) {
    // The same colours once converted by the adaptor and once made ahead on several threads.
    const std::vector<QImage> frames = colourFrames(64, 48);
    const VideoSettings settings = smallVideo();
    MoviePictureMaker maker(settings);
    // Sized beforehand, so the threads store into elements that exist and never make the vector
    // grow.
    std::vector<MoviePicture> pictures(frames.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes every third picture: the first 0, 3, 6 and 9, the second 1, 4 and
            // 7, the third 2, 5 and 8. No element is written twice, so the vector needs no lock;
            // the maker is shared by all three.
            for (size_t k = t; k < frames.size(); k += 3)
                pictures[k] = maker.make(frames[k]);
        });
    // All pictures must be complete before any is appended below.
    for (std::thread& thread : threads)
        thread.join();

    const QString converted = path("converted.mov");
    const QString made = path("made.mov");
    for (const QString& file : {converted, made}) {
        MovieWriter writer(file);
        auto input = MovieWriterInput::videoInput(settings);
        PixelBufferAdaptor adaptor(input);
        ASSERT_TRUE(writer.addInput(input));
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        for (size_t k = 0; k < frames.size(); ++k) {
            const MediaTime at = MediaTime::make(int64_t(k), 24);
            ASSERT_TRUE(file == made ? adaptor.appendPicture(pictures[k], at)
                                     : adaptor.appendPixelBuffer(frames[k], at));
        }
        if (file == made) {
            // A picture of another movie's size is refused and leaves the movie writing.
            MoviePictureMaker other(smallVideo(32, 32));
            // The time lies well after the last picture, so the size is the one reason left to
            // refuse it. The null picture that follows gets a later time still.
            EXPECT_FALSE(adaptor.appendPicture(other.make(frames[0]), MediaTime::make(100, 24)));
            EXPECT_FALSE(adaptor.appendPicture(MoviePicture(), MediaTime::make(101, 24)));
            EXPECT_EQ(writer.status(), MovieWriter::Status::Writing);
        }
        ASSERT_TRUE(writer.finishWriting());
    }
    auto a = MovieFrameReader::open(converted);
    auto b = MovieFrameReader::open(made);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->frameCount(), int64_t(frames.size()));
    for (size_t k = 0; k < frames.size(); ++k) {
        const MediaTime at = MediaTime::make(int64_t(k), 24);
        const QColor expected = colourAt(a->frameAt(at), 32, 24);
        const QColor got = colourAt(b->frameAt(at), 32, 24);
        // Here the differences of the three channels are added up, and may reach 3 in all: picking
        // either route must make no visible difference.
        EXPECT_LE(std::abs(expected.red() - got.red()) + std::abs(expected.green() - got.green()) +
                      std::abs(expected.blue() - got.blue()),
                  3)
            << "frame " << k;
    }
}

TEST_F(MovieWriterTest, InputsAreCheckedBeforeWriting) {
    MovieWriter writer(path("inputs.mov"));
    const VideoSettings video = smallVideo();
    VideoSettings tiny = video;
    // Sides are rounded down to even numbers, which leaves nothing of a width of 1.
    tiny.width = 1;
    VideoSettings noRate = video;
    noRate.averageBitRate = 0;
    EXPECT_FALSE(writer.canAddInput(MovieWriterInput::videoInput(tiny)));
    EXPECT_FALSE(writer.canAddInput(MovieWriterInput::videoInput(noRate)));
    AudioSettings sixChannels;
    sixChannels.channels = 6;
    EXPECT_FALSE(writer.canAddInput(MovieWriterInput::audioInput(sixChannels)));
    EXPECT_TRUE(writer.addInput(MovieWriterInput::videoInput(video)));
    // The same settings were accepted a moment ago; what stands in the way is the video input
    // already added. The second audio input below is turned down likewise.
    EXPECT_FALSE(writer.addInput(MovieWriterInput::videoInput(video))) << "one video stream";
    EXPECT_TRUE(writer.addInput(MovieWriterInput::audioInput(AudioSettings{})));
    EXPECT_FALSE(writer.canAddInput(MovieWriterInput::audioInput(AudioSettings{})));

    MovieWriter empty(path("empty.mov"));
    // A writer without inputs fails at the start and must not leave an empty file behind.
    EXPECT_FALSE(empty.startWriting());
    EXPECT_EQ(empty.status(), MovieWriter::Status::Failed);
    EXPECT_FALSE(QFile::exists(path("empty.mov")));
}

TEST_F(MovieWriterTest, CancelMidWriteLeavesNoFile) {
    const QString file = path("tempmovie.mov");
    // Held by pointer so that the writer can be destroyed further down while its input and adaptor
    // live on.
    auto writer = std::make_unique<MovieWriter>(file);
    const VideoSettings settings = smallVideo();
    auto input = MovieWriterInput::videoInput(settings);
    auto audio = MovieWriterInput::audioInput(AudioSettings{});
    PixelBufferAdaptor adaptor(input);
    ASSERT_TRUE(writer->addInput(input));
    ASSERT_TRUE(writer->addInput(audio));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime::zero());
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(adaptor.appendPixelBuffer(movingSquare(64, 48, k), MediaTime::make(k, 30)));
        // 1470 samples are one thirtieth of a second at 44100, so each buffer ends where the next
        // begins.
        ASSERT_TRUE(audio->appendSampleBuffer(sineBuffer(440, 0.3, MediaTime::make(k, 30), 1470)));
    }
    // The file is on disk while writing goes on, so its absence after the cancel means that it was
    // removed.
    EXPECT_TRUE(QFile::exists(file));
    writer->cancelWriting();
    EXPECT_EQ(writer->status(), MovieWriter::Status::Cancelled);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(adaptor.appendPixelBuffer(movingSquare(64, 48, 5), MediaTime::make(5, 30)));
    // Finishing after a cancel fails and must not turn the status into anything else.
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->status(), MovieWriter::Status::Cancelled);

    // Dropping a writer part way does the same.
    const QString other = path("dropped.mov");
    {
        MovieWriter dropped(other);
        auto in = MovieWriterInput::videoInput(settings);
        PixelBufferAdaptor a(in);
        ASSERT_TRUE(dropped.addInput(in));
        ASSERT_TRUE(dropped.startWriting());
        dropped.startSession(MediaTime::zero());
        // No finish and no cancel follows; the end of the block destroys the writer in the middle
        // of its work.
        ASSERT_TRUE(a.appendPixelBuffer(movingSquare(64, 48, 0), MediaTime::zero()));
    }
    EXPECT_FALSE(QFile::exists(other));
    // Inputs outliving their writer refuse politely.
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    // From here the adaptor refers to an input whose writer no longer exists. Appending has to
    // return false rather than reach for it.
    writer.reset();
    EXPECT_FALSE(adaptor.appendPixelBuffer(movingSquare(64, 48, 5), MediaTime::make(6, 30)));
}

TEST_F(MovieWriterTest, AnExistingFileIsNeitherReplacedNorRemoved) {
    const QString file = path("keep.mov");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's movie");
    }
    MovieWriter writer(file);
    const VideoSettings settings = smallVideo();
    ASSERT_TRUE(writer.addInput(MovieWriterInput::videoInput(settings)));
    EXPECT_FALSE(writer.startWriting());
    EXPECT_EQ(writer.status(), MovieWriter::Status::Failed);
    ASSERT_TRUE(writer.error());
    EXPECT_EQ(writer.error()->domain, MediaError::Domain);
    EXPECT_EQ(writer.error()->code, MediaError::FileExists);
    // Cancelling normally deletes the movie. After a failed start the file at that path is not the
    // writer's own, so it has to survive, content included.
    writer.cancelWriting();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("someone else's movie"));
}

namespace {

// Starts a small writer on `file`; returns whether startWriting succeeded.
struct SmallWriter {
    // The order of these members matters: they are initialised as declared, and the adaptor needs
    // the input to exist already.
    MovieWriter writer;
    std::shared_ptr<MovieWriterInput> input;
    PixelBufferAdaptor adaptor;

    // Construction goes only as far as adding the input. Calling startWriting is left to the test,
    // as its result is often what is being checked. The one side serves as both width and height,
    // at 30 fps.
    explicit SmallWriter(const QString& file, double bitRate = 1e6, int side = 64)
        : writer(file), input(MovieWriterInput::videoInput(smallVideo(side, side, 30, bitRate))),
          adaptor(input) {
        writer.addInput(input);
    }
};

} // namespace

TEST_F(MovieWriterTest, MissingFolderFailsWithAnError) {
    const QString file = path("no/such/folder/tempmovie.mov");
    SmallWriter w(file);
    EXPECT_FALSE(w.writer.startWriting());
    EXPECT_EQ(w.writer.status(), MovieWriter::Status::Failed);
    ASSERT_TRUE(w.writer.error());
    EXPECT_EQ(w.writer.error()->code, MediaError::CannotCreateFile);
    // The message has to name the path, so that a user can tell which file could not be made.
    EXPECT_TRUE(w.writer.error()->description.contains(file)) << w.writer.error()->description.toStdString();
    // After a failed start, appending and finishing just return false, and the status stays
    // Failed.
    EXPECT_FALSE(w.adaptor.appendPixelBuffer(solidImage(64, 64, Qt::red), MediaTime::zero()));
    EXPECT_FALSE(w.writer.finishWriting());
    EXPECT_EQ(w.writer.status(), MovieWriter::Status::Failed);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(MovieWriterTest, ReadOnlyFolderFailsWithAnError) {
    // Root normally ignores folder permissions, which would let the writer succeed here. Where
    // that cannot be given up, the test has nothing to show and is skipped.
    testsupport::FolderPermissionsBind bind;
    if (!bind.active())
        GTEST_SKIP() << "root cannot give up its way past folder permissions here";
    const QString folder = path("readonly");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The owner may list and enter the folder but not create anything in it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    SmallWriter w(folder + "/tempmovie.mov");
    EXPECT_FALSE(w.writer.startWriting());
    EXPECT_EQ(w.writer.status(), MovieWriter::Status::Failed);
    ASSERT_TRUE(w.writer.error());
    EXPECT_EQ(w.writer.error()->code, MediaError::CannotCreateFile);
    EXPECT_FALSE(w.writer.finishWriting());
    EXPECT_NE(w.writer.status(), MovieWriter::Status::Completed);
    // Write permission comes back before the temporary directory is cleared away.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(MovieWriterTest, DiskRefusingWritesPartWayFailsAndNeverCompletes) {
    // A file-size limit makes the disk refuse part way through, as a full disk would.
    const QString file = path("full.mov");
    // 8 Mbit/s at 30 fps allows about 33 KB per picture, so noise of this size passes the 64 KB
    // limit after a few pictures.
    SmallWriter w(file, 8e6, 256);
    ASSERT_TRUE(w.writer.startWriting());
    w.writer.startSession(MediaTime::zero());

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call itself fails and the writer gets an error to report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard one stays, which is what allows the old value to be
    // restored without privileges.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    QRandomGenerator random(3);
    bool refused = false;
    for (int k = 0; k < 120 && !refused; ++k) {
        QImage noise(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < 256; ++y) {
            auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
            for (int x = 0; x < 256; ++x)
                line[x] = 0xff000000u | random.generate();
        }
        // Output may be buffered, so the refusal can come some pictures late or not until
        // finishing. The loop therefore stops at the first refusal but does not insist on one.
        refused = !w.adaptor.appendPixelBuffer(noise, MediaTime::make(k, 30));
    }
    // Finishing happens with the limit still in force, so data flushed at the end is refused too.
    const bool finished = w.writer.finishWriting();
    // The limit and the handler belong to the whole process. Both are restored before the checks,
    // as a failing ASSERT would leave the test with them still changed.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(finished);
    EXPECT_EQ(w.writer.status(), MovieWriter::Status::Failed);
    ASSERT_TRUE(w.writer.error());
    EXPECT_EQ(w.writer.error()->code, MediaError::WriteFailed);
    EXPECT_FALSE(QFile::exists(file)) << "a broken movie is not left behind";
}

TEST_F(MovieWriterTest, AnAudioInputThatGetsNoSamplesStillGivesAPlayableMovie) {
    // A soundtrack that fails before its first buffer: the audio input is finished empty.
    const QString file = path("quiet.mov");
    MovieWriter writer(file);
    auto video = MovieWriterInput::videoInput(smallVideo());
    auto audio = MovieWriterInput::audioInput(AudioSettings{});
    PixelBufferAdaptor adaptor(video);
    ASSERT_TRUE(writer.addInput(audio));
    ASSERT_TRUE(writer.addInput(video));
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    // The track is closed before any sample arrives. From then on the input must refuse buffers,
    // and the writer must not wait for sound when it interleaves.
    audio->markAsFinished();
    EXPECT_FALSE(audio->isReadyForMoreMediaData());
    EXPECT_FALSE(audio->appendSampleBuffer(sineBuffer(440, 0.5, MediaTime::zero(), 1024)));
    for (int k = 0; k < 12; ++k)
        ASSERT_TRUE(adaptor.appendPixelBuffer(movingSquare(64, 48, k), MediaTime::make(k, 24)));
    ASSERT_TRUE(writer.finishWriting()) << writer.error()->description.toStdString();
    const auto info = MovieInfo::probe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, 12);
    // Twelve pictures at 24 fps: the empty audio track neither lengthens nor shortens the movie.
    EXPECT_NEAR(info->duration.seconds(), 0.5, 0.02);
    auto reader = MovieFrameReader::open(file);
    ASSERT_TRUE(reader);
    // The last picture, index 11, has its square at 4 * 11 = 44, which shows that the pictures
    // were kept up to the end.
    EXPECT_NEAR(squarePosition(reader->frame(11)), 44, 1);
}
