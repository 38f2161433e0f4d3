// Frame drawing: every stored orientation lands upright (or mirrored as taken) in movies of
// either shape, fitted with black bars, and the stamp is never mirrored.
#include "EngineTestSupport.h"

#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageOps.h"
#include "render/engine/ExportManager.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using rendertest::EngineTest;

// The tests share one manager, so hooks set on it stay in force until a test clears them.
ExportManager* manager() {
    return ExportManager::sharedExportManager();
}

// The helpers write source pictures to disk, build the frame that points at them and compare the
// drawn buffer with a picture whose right side is already up. The tests draw through the manager
// and leave the geometry checks to expectFitted.
class FrameDrawingTest : public EngineTest {
  protected:
    // Writes a source file below the documents folder and returns its path. The write is checked
    // with EXPECT, so after a failed write the path still comes back and the test goes on.
    QString fixture(const QString& name, const QByteArray& bytes) {
        const QString folder = AppPaths::documents() + QStringLiteral("/fixtures");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(rendertest::writeFile(path, bytes));
        return path;
    }
    static VideoSettings movieOf(QSize size) {
        VideoSettings settings;
        settings.width = size.width();
        settings.height = size.height();
        settings.averageBitRate = 1e6;
        return settings;
    }
    // The orientation is the app's stored number, 0 to 7, and not an EXIF tag. The date is the
    // same for each frame, so two renderings of one picture can be compared without their stamps
    // differing.
    RenderFrame frame(const QString& path, int orientation) {
        RenderFrame f;
        f.originalPath = path;
        f.imageOrientation = orientation;
        f.dateCreated = QDateTime(QDate(2024, 6, 1), QTime(10, 0), QTimeZone::utc());
        return f;
    }

    // The picture `upright` as it should stand in a buffer of `size`: scaled to fit with bars
    // when the shapes differ by more than 4 %, stretched otherwise. Checks the middle of each
    // quadrant and of each bar.
    void expectFitted(const QImage& buffer, const QImage& upright, const QString& what) {
        // Example: a 640 x 360 picture in a 480 x 360 buffer has uq 1.778 and ratio 1.333, so it
        // takes the full width, 270 rows and bars of 45 above and below. A 300 x 400 picture in
        // 640 x 360 has ratio 0.42, so it is 270 wide with bars of 185 at the sides.
        const double W = buffer.width(), H = buffer.height();
        const double uq = double(upright.width()) / upright.height();
        const double ratio = uq / (W / H);
        QRectF rect(0, 0, W, H);
        if (ratio > 1.04)
            rect = QRectF(0, (H - W / uq) / 2, W, W / uq);
        else if (ratio < 1 / 1.04)
            rect = QRectF((W - H * uq) / 2, 0, H * uq, H);
        // The same fractions are read in the upright picture and in the fitted rectangle, so a
        // wrong turn or mirror brings another quadrant under the sample. Quadrant middles lie far
        // from the edges that scaling and JPEG blur; the tolerance of 40 is left for colour loss.
        for (double fy : {0.25, 0.75})
            for (double fx : {0.25, 0.75}) {
                const QColor want = rendertest::pixel(upright, fx * upright.width(), fy * upright.height());
                const QColor got =
                    rendertest::pixel(buffer, rect.x() + fx * rect.width(), rect.y() + fy * rect.height());
                EXPECT_LE(rendertest::distance(want, got), 40)
                    << qPrintable(what) << " at " << fx << "," << fy << ": " << qPrintable(got.name())
                    << " not " << qPrintable(want.name());
            }
        const QColor black(Qt::black);
        // A bar of 2 pixels or less is not sampled, as its middle would touch the blended edge of
        // the picture. A bar of 185 in a width of 640 is read at 92.5 and 547.5.
        if (rect.x() > 2) {
            EXPECT_LE(rendertest::distance(rendertest::pixel(buffer, rect.x() / 2, H / 2), black), 8)
                << qPrintable(what);
            EXPECT_LE(rendertest::distance(rendertest::pixel(buffer, W - rect.x() / 2, H / 2), black), 8)
                << qPrintable(what);
        }
        if (rect.y() > 2) {
            EXPECT_LE(rendertest::distance(rendertest::pixel(buffer, W / 2, rect.y() / 2), black), 8)
                << qPrintable(what);
            EXPECT_LE(rendertest::distance(rendertest::pixel(buffer, W / 2, H - rect.y() / 2), black), 8)
                << qPrintable(what);
        }
        // The comparison is exact because the rectangle keeps its first value unless one of the
        // two branches above replaced it. Without bars the picture must reach the edges, so two
        // opposite corners, one pixel in, may not be near black. This needs a source picture whose
        // own corners are bright.
        if (rect == QRectF(0, 0, W, H)) {
            EXPECT_GT(rendertest::distance(rendertest::pixel(buffer, 1, 1), black), 60) << qPrintable(what);
            EXPECT_GT(rendertest::distance(rendertest::pixel(buffer, W - 2, H - 2), black), 60)
                << qPrintable(what);
        }
    }
};

// The mirrored half is not the plain half repeated: 4 turns by 90 where 0 turns by -90, and 5
// turns by -90 where 1 turns by 90.
TEST_F(FrameDrawingTest, OrientationTableMatchesTheExportTags) {
    // Turn and mirror of each stored number, read against the EXIF meaning the frame export
    // gives the same number.
    const int angles[8] = {-90, 90, 0, 180, 90, -90, 0, 180};
    for (int o = 0; o < 8; ++o) {
        const RenderFrameOrientation d = ExportManager::orientationDrawingFor(o);
        EXPECT_EQ(d.angle, angles[o]) << o;
        EXPECT_EQ(d.mirrored, o >= 4) << o;
        // Only quarter turns exchange width and height; a half turn keeps the shape.
        EXPECT_EQ(d.swapsSides, d.angle == 90 || d.angle == -90) << o;
    }
    // A number below the table gives the same angle as entry 0 and does not read outside it.
    EXPECT_EQ(ExportManager::orientationDrawingFor(-3).angle, -90);
}

TEST_F(FrameDrawingTest, EveryStoredOrientationLandsUprightInFourThreeAndSixteenNineMovies) {
    // The stored picture lies on its side for 0, 1, 4 and 5, whose upright form is 300 x 400. With
    // two wide and two tall movies, each shape is met both with and without bars.
    const QImage raw = rendertest::quadrants(400, 300);
    const QString path = fixture(QStringLiteral("quadrants.jpg"), rendertest::jpeg(raw));
    for (const QSize size : {QSize(480, 360), QSize(640, 360), QSize(360, 480), QSize(360, 640)}) {
        for (int o = 0; o < 8; ++o) {
            const QImage buffer = manager()->pixelBufferFromSnapshot(frame(path, o), QSizeF(size), 0);
            // This must stop the test, since expectFitted takes its geometry from the buffer and
            // would accept a wrong size.
            ASSERT_EQ(buffer.size(), size);
            // The expected picture comes from the EXIF tag and not from orientationDrawingFor, so
            // a mistake in the drawing table can't cancel itself out here.
            const QImage upright =
                ImageOps::applyExifOrientation(raw, rendertest::exifTagForStoredOrientation(o));
            const QString what =
                QStringLiteral("orientation %1 into %2x%3").arg(o).arg(size.width()).arg(size.height());
            expectFitted(buffer, upright, what);
            // Saved for a person to look at; no check reads these files.
            if (size == QSize(640, 360))
                buffer.save(testsupport::screenshotPath(QStringLiteral("render_orientation_%1_16x9").arg(o)));
        }
    }
}

TEST_F(FrameDrawingTest, WideFramesAreLetterboxedAndNearShapesStretched) {
    const QImage wide = rendertest::quadrants(640, 360);
    const QString widePath = fixture(QStringLiteral("wide.jpg"), rendertest::jpeg(wide));
    // Number 2 neither turns nor mirrors, so the source itself is the expected picture. It fills
    // the width and leaves bars of 45 rows.
    expectFitted(manager()->pixelBufferFromSnapshot(frame(widePath, 2), QSizeF(480, 360), 0), wide,
                 QStringLiteral("16:9 into 4:3"));

    const QImage raw = rendertest::quadrants(400, 300);
    const QString path = fixture(QStringLiteral("four-three.jpg"), rendertest::jpeg(raw));
    // 1.333 against 1.373: within 4 %, stretched edge to edge.
    const QImage stretched = manager()->pixelBufferFromSnapshot(frame(path, 2), QSizeF(412, 300), 0);
    // Had the picture been fitted to 412 x 300 instead, it would be 400 wide with bars of 6, and
    // columns 1 and 410 would both be black.
    EXPECT_GT(rendertest::distance(rendertest::pixel(stretched, 1, 150), Qt::black), 60);
    EXPECT_GT(rendertest::distance(rendertest::pixel(stretched, 410, 150), Qt::black), 60);
    // 1.333 against 1.467: bars left and right.
    const QImage barred = manager()->pixelBufferFromSnapshot(frame(path, 2), QSizeF(440, 300), 0);
    // The fitted picture is 400 wide in 440, so the bars cover columns 0 to 19 and 420 to 439;
    // both samples fall well inside them.
    EXPECT_LE(rendertest::distance(rendertest::pixel(barred, 3, 150), Qt::black), 8);
    EXPECT_LE(rendertest::distance(rendertest::pixel(barred, 436, 150), Qt::black), 8);
}

TEST_F(FrameDrawingTest, ImportedExifTurnedJpegsRenderUpright) {
    // An imported photo keeps its pixels as stored and gets the stored number the import maps
    // its EXIF tag to (6 -> 0, 8 -> 1); the render then shows it upright.
    const QImage upright = rendertest::quadrants(400, 300);
    // Each pair is an EXIF tag and the stored number that belongs to it. Tag 1 with number 2 is
    // the plain case, without any turn.
    const std::pair<int, int> cases[] = {{6, 0}, {8, 1}, {3, 3}, {1, 2}};
    for (const auto& [tag, stored] : cases) {
        // Undoing the tag gives the pixels as a camera would store them: for tag 6 the 400 x 300
        // picture becomes 300 x 400. The tag goes to the JPEG helper as well, so a render that
        // followed both the tag and the stored number would turn the picture twice.
        const QImage storedPixels = ImageOps::applyExifOrientation(upright, ExifOrientation::inverse(tag));
        const QString path =
            fixture(QStringLiteral("exif-%1.jpg").arg(tag), rendertest::jpeg(storedPixels, tag));
        expectFitted(manager()->pixelBufferFromSnapshot(frame(path, stored), QSizeF(480, 360), 0), upright,
                     QStringLiteral("EXIF %1").arg(tag));
    }
}

TEST_F(FrameDrawingTest, LargeOriginalsDrawFromAScaledDecode) {
    // A 2400 x 1800 original into a 300 x 225 movie: the picture is still right.
    const QImage raw = rendertest::quadrants(2400, 1800);
    const QString path = fixture(QStringLiteral("large.jpg"), rendertest::jpeg(raw));
    // Number 0 turns the picture to 1800 x 2400, which is exactly eight times the movie's 225 x
    // 300 in both directions. The shapes are equal, so there are no bars and the corners are
    // checked too.
    expectFitted(manager()->pixelBufferFromSnapshot(frame(path, 0), QSizeF(225, 300), 0),
                 ImageOps::applyExifOrientation(raw, 6), QStringLiteral("large"));
}

TEST_F(FrameDrawingTest, AMirroredFramesStampReadsNormallyInItsCorner) {
    // Black looks the same when mirrored, so the stamp is the only thing that could differ between
    // the plain and the mirrored frame, and the only ink to find.
    QImage black(320, 240, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString path = fixture(QStringLiteral("black.jpg"), rendertest::jpeg(black));
    VideoPlaybackTimeStampHelper* stamp = VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
    for (int position = 1; position <= 4; ++position) {
        stamp->setCurrentSettings({{"position", position}, {"format", "HH:mm:ss**"}, {"color", "ffffff"}},
                                  QDateTime(QDate(2024, 6, 1), QTime(8, 0), QTimeZone::utc()));
        // Each pair has the same angle in the orientation table and differs only in the mirror: 2
        // and 6 turn by 0, 3 and 7 by 180, 0 and 5 by -90, 1 and 4 by 90.
        for (const auto& [plain, mirrored] :
             {std::pair{2, 6}, std::pair{3, 7}, std::pair{0, 5}, std::pair{1, 4}}) {
            // Quarter turns make the 320 x 240 source 240 x 320. The movie takes that shape too,
            // so the picture fills it in each case.
            const QSizeF size = plain >= 2 ? QSizeF(320, 240) : QSizeF(240, 320);
            const QImage a = manager()->pixelBufferFromSnapshot(frame(path, plain), size, 0);
            const QImage b = manager()->pixelBufferFromSnapshot(frame(path, mirrored), size, 0);
            // The buffers must match pixel for pixel. A stamp drawn under the picture's mirror
            // would come out reversed or in the opposite corner.
            EXPECT_EQ(a, b) << position << ": " << plain << " / " << mirrored;
            const QRect ink = rendertest::inkBounds(b);
            // Without ink the bounds are null and their centre means nothing, so the corner checks
            // can't run.
            ASSERT_FALSE(ink.isNull());
            // Positions count row by row: 1 top left, 2 top right, 3 bottom left, 4 bottom right.
            const bool right = position == 2 || position == 4;
            const bool bottom = position >= 3;
            EXPECT_EQ(ink.center().x() > size.width() / 2, right) << position << " " << mirrored;
            EXPECT_EQ(ink.center().y() > size.height() / 2, bottom) << position << " " << mirrored;
            if (position == 1 && mirrored == 6)
                b.save(testsupport::screenshotPath(QStringLiteral("render_mirrored_stamp")));
        }
    }
}

TEST_F(FrameDrawingTest, AnUnreadableFrameIsBlackWithItsStamp) {
    const QString garbage = fixture(QStringLiteral("garbage.jpg"), QByteArray("not a picture at all"));
    // Two kinds of failure are covered: a file that exists but can't be decoded, and a path with
    // no file. Both still give a buffer, unlike a buffer that can't be made, which gives a null
    // image.
    for (const QString& path : {garbage, AppPaths::documents() + QStringLiteral("/missing.jpg")}) {
        const QImage buffer = manager()->pixelBufferFromSnapshot(frame(path, 2), QSizeF(320, 240), 0);
        ASSERT_FALSE(buffer.isNull());
        // This runs before the stamp is set below, because the stamp would count as ink.
        EXPECT_TRUE(rendertest::inkBounds(buffer, 0).isNull());
    }
    VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper()->setCurrentSettings(
        {{"position", 1}, {"format", "MM/dd/yyyy"}, {"color", "ffffff"}}, {});
    const QImage stamped = manager()->pixelBufferFromSnapshot(frame(garbage, 2), QSizeF(320, 240), 0);
    const QRect ink = rendertest::inkBounds(stamped);
    ASSERT_FALSE(ink.isNull());
    // Position 1 is the top left corner, so the ink must end within the top quarter of the 240
    // rows.
    EXPECT_LT(ink.bottom(), 60);
}

TEST_F(FrameDrawingTest, ABufferThatCannotBeMadeGivesNoFrame) {
    // The second hook stands in for the making of the buffer and returns a null image, which must
    // come back as null instead of a black frame.
    manager()->setHooks({{}, [](QSizeF) { return QImage(); }});
    EXPECT_TRUE(manager()->pixelBufferFromSnapshot(frame(QString(), 2), QSizeF(320, 240), 0).isNull());
    // Cleared before the next calls, which need the real buffer maker, and because the manager
    // outlives this test.
    manager()->setHooks({});
    EXPECT_TRUE(manager()->createPixelBufferWithSize(QSizeF(0, 240)).isNull());
    // At four bytes a pixel this would take about 40 GB; the answer must be a null image, as for a
    // width of zero.
    EXPECT_TRUE(manager()->createPixelBufferWithSize(QSizeF(100000, 100000)).isNull());
    const QImage ok = manager()->createPixelBufferWithSize(QSizeF(33.9, 20.2));
    // Fractions are cut off, not rounded: 33.9 becomes 33.
    EXPECT_EQ(ok.size(), QSize(33, 20));
    // QImage leaves new memory unset, so black here shows that the buffer was filled.
    EXPECT_EQ(ok.pixel(5, 5), qRgb(0, 0, 0));
}

} // namespace

// Each frame is made twice, once straight from the decoded file and once by drawing a buffer and
// converting it with the same maker. Both results are turned back into images by toImage, so what
// that conversion loses affects both sides alike.
TEST_F(FrameDrawingTest, AFrameMadeStraightInTheMovieFormatLooksAsDrawn) {
    // A picture with detail, scaled down into the movie, with and without a stamp in each corner:
    // a JPEG (made from its planes) and a PNG (from its 32-bit decode).
    QImage source(400, 300, QImage::Format_RGB32);
    // Red climbs from 0 to 149 across and green from 0 to 149 down, while blue switches between 0
    // and 120 in squares of 10 pixels. No channel passes 149, which keeps the picture well below
    // the 220 used later to find the white stamp.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb((x * 150) / 400, (y * 150) / 300, ((x / 10 + y / 10) % 2) * 120));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&buffer, "PNG"));
    }
    const QSize size(320, 240);
    const MoviePictureMaker maker(movieOf(size));
    VideoPlaybackTimeStampHelper* stamp = VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
    for (const QString& path :
         {fixture(QStringLiteral("straight.jpg"), *ImageCodec::encodeJPEG(source, 0.95)),
          fixture(QStringLiteral("straight.png"), png)})
        for (int position = 0; position <= 4; ++position) {
            SCOPED_TRACE(qPrintable(QFileInfo(path).fileName()));
            // Position 0 sends an empty map, which means no stamp; the ink checks below expect
            // none in that case.
            stamp->setCurrentSettings(
                position == 0
                    ? QVariantMap()
                    : QVariantMap{{"position", position}, {"format", "HH:mm:ss**"}, {"color", "ffffff"}},
                {});
            // A new scratch for each case, so no decode or stamp from an earlier one can be reused
            // and hide a mistake.
            ExportManager::FrameScratch scratch;
            const std::optional<MoviePicture> straight =
                ExportManager::moviePictureStraight(frame(path, 2), size, maker, &scratch);
            ASSERT_TRUE(straight && !straight->isNull()) << position;
            const QImage made = straight->toImage();
            const QImage drawn =
                maker.make(manager()->pixelBufferFromSnapshot(frame(path, 2), QSizeF(size), 0)).toImage();
            // The loops walk the size of the first image and read both, so different sizes must
            // stop the test here.
            ASSERT_EQ(made.size(), drawn.size());
            // The mean shows a shift of the whole picture, the worst pixel a fault in one place
            // that the mean would hide. Over 76,800 pixels a mean below 8 allows a total just
            // under 614,400.
            double total = 0;
            int worst = 0;
            for (int y = 0; y < made.height(); ++y)
                for (int x = 0; x < made.width(); ++x) {
                    const int d = rendertest::distance(QColor(made.pixel(x, y)), QColor(drawn.pixel(x, y)));
                    total += d;
                    worst = std::max(worst, d);
                }
            // Two scalers of the same picture; the stamp is the same pixels. A JPEG's planes keep
            // its chroma edges sharper than drawing does (closer to the source picture), so its
            // edges differ most.
            EXPECT_LT(total / (made.width() * made.height()), 8.0) << position;
            EXPECT_LT(worst, 80) << position;
            // The white stamp is the only ink over the dark picture, in the same place.
            const QRect inkMade = rendertest::inkBounds(made, 220);
            const QRect inkDrawn = rendertest::inkBounds(drawn, 220);
            EXPECT_EQ(inkMade.isNull(), position == 0) << position;
            EXPECT_EQ(inkDrawn.isNull(), position == 0) << position;
            if (position > 0) {
                // The four edges together may be off by 2 pixels, so a stamp moved by one row or
                // column passes and a larger move does not.
                EXPECT_LE(std::abs(inkMade.left() - inkDrawn.left()) +
                              std::abs(inkMade.top() - inkDrawn.top()) +
                              std::abs(inkMade.right() - inkDrawn.right()) +
                              std::abs(inkMade.bottom() - inkDrawn.bottom()),
                          2)
                    << position;
                made.save(testsupport::screenshotPath(QStringLiteral("render_straight_stamp_%1_%2")
                                                          .arg(QFileInfo(path).suffix())
                                                          .arg(position)));
            }
        }
    // Turned or barred frames are drawn.
    const QString path = fixture(QStringLiteral("straight.jpg"), *ImageCodec::encodeJPEG(source, 0.95));
    // An empty optional tells the caller to draw the frame instead. Number 0 needs a quarter turn;
    // 4:3 in a square movie has a ratio of 1.333 and needs bars.
    ExportManager::FrameScratch scratch;
    EXPECT_FALSE(ExportManager::moviePictureStraight(frame(path, 0), size, maker, &scratch));
    EXPECT_FALSE(ExportManager::moviePictureStraight(frame(path, 2), QSize(320, 320), maker, &scratch));
    // The stamp helper is shared, so its settings are emptied for whatever runs next.
    stamp->setCurrentSettings({}, {});
}

TEST_F(FrameDrawingTest, FramesAreDecodedAndDrawnWhereTheMoviesScalerReadsThem) {
    // Odd and even sides, decoded whole or at half size, each scaled into the movie: the decode
    // lies where the scaler reads it as it is (no copy per frame), from the first frame on, and
    // serves the next frame of its size. A usual JPEG is decoded as its planes, any other
    // picture in 32 bits; only one of the two is kept. The stamp's rows and the drawing buffer
    // lie there too.
    const QSize size(320, 240);
    const MoviePictureMaker maker(movieOf(size));
    VideoPlaybackTimeStampHelper* stamp = VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
    // Position 3 puts the stamp at the bottom left, clear of the pixel read at 160, 60 for the
    // picture's colour.
    stamp->setCurrentSettings({{"position", 3}, {"format", "HH:mm:ss**"}, {"color", "ffffff"}}, {});
    const QColor colour(40, 150, 90);
    // One scratch serves all sizes and both kinds of JPEG, so the test also covers the change from
    // planes to a 32-bit decode and from one size to another.
    ExportManager::FrameScratch scratch;
    for (const bool gray : {false, true}) {
        const QColor shown = gray ? QColor(150, 150, 150) : colour;
        // All four are within 4 % of the movie's 4:3, so none is refused for needing bars. The
        // first two are narrower than twice the movie's 320 and are decoded whole; 643 and 1280
        // pass 640 and are decoded at a reduced scale.
        for (const QSize source : {QSize(401, 301), QSize(400, 300), QSize(643, 483), QSize(1280, 960)}) {
            const QString name =
                QStringLiteral("%1x%2%3").arg(source.width()).arg(source.height()).arg(gray ? "gray" : "");
            // A gray JPEG holds no colour planes, so it takes the 32-bit way at each size.
            QImage picture(source, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            picture.fill(shown);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
            const QString path = fixture(QStringLiteral("scaled%1.jpg").arg(name), bytes);
            const uchar* first = nullptr;
            for (int k = 0; k < 5; ++k) {
                const std::optional<MoviePicture> made =
                    ExportManager::moviePictureStraight(frame(path, 2), size, maker, &scratch);
                ASSERT_TRUE(made && !made->isNull()) << qPrintable(name);
                EXPECT_LE(rendertest::distance(rendertest::pixel(made->toImage(), 160, 60), shown), 12)
                    << qPrintable(name);
                // Pictures decoded at a reduced scale are decoded in 32 bits: it costs less.
                const bool planes = !gray && source.width() < 2 * size.width();
                // Checked as a pair: whichever form this frame uses, the other must have been let
                // go, even when an earlier picture had filled it.
                EXPECT_EQ(scratch.planes.isNull(), !planes) << qPrintable(name) << " frame " << k;
                EXPECT_EQ(scratch.decoded.isNull(), planes) << qPrintable(name) << " frame " << k;
                if (!planes)
                    EXPECT_TRUE(MoviePictureMaker::scalesInPlace(scratch.decoded))
                        << qPrintable(name) << " frame " << k;
                EXPECT_TRUE(MoviePictureMaker::scalesInPlace(scratch.stampRows))
                    << qPrintable(name) << " frame " << k;
                // constBits is used because it never detaches; bits could copy a shared image and
                // so change the very address being compared.
                const uchar* memory = planes ? scratch.planes.data[0] : scratch.decoded.constBits();
                if (k == 0)
                    first = memory;
                // The address from frame 0 must hold for the four that follow, which shows the
                // decode is neither moved nor allocated again.
                EXPECT_EQ(memory, first) << qPrintable(name) << " frame " << k;
            }
        }
    }
    stamp->setCurrentSettings({}, {});
    const QImage buffer = manager()->createPixelBufferWithSize(QSizeF(size));
    EXPECT_TRUE(MoviePictureMaker::scalesInPlace(buffer));
    // The last pixel of the last row, so the black fill must reach the very end of the buffer.
    EXPECT_EQ(buffer.pixel(319, 239), qRgb(0, 0, 0));
}
