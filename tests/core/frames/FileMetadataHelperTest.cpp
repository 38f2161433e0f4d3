/*
 * Small pictures with a coloured marker in each corner are stored as frames, run through
 * FileMetadataHelper's export, retagging and upright drawing, and read back. Tags are read mostly
 * with the external exiv2 tool, so that a mistake shared by the helper's own reader and writer
 * would still show. Rotation is told from the picture's size and from the order of its corner
 * letters, clockwise from the top left. Originals carry a 2001 date or none while frames are given
 * a 2023 one, so the date found in an export tells which side it came from.
 */
#include "FramesTestSupport.h"

#include "core/frames/FileMetadataHelper.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageMetadata.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

using namespace framestest;

namespace {

// Tags of a file as the exiv2 command-line tool reads them.
QMap<QString, QString> exiv2Tags(const QByteArray& bytes) {
    // The tool reads from a path, so the bytes go into a temporary folder that is deleted with
    // this object on return. The neutral ending says nothing of the format, which lets the same
    // path serve JPEG and TIFF exports.
    QTemporaryDir dir(AppPaths::tmp() + QStringLiteral("/exiv2-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("export.img"));
    QFile file(path);
    // An empty map makes the callers' comparisons with expected tag values fail, so a file that
    // could not be written does not pass unnoticed.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    // Closing flushes the buffered bytes; the tool is another process and would otherwise read a
    // short or empty file.
    file.close();
    QMap<QString, QString> tags;
    const QString out = run(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-Pkv"), path});
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the first space splits key from value, and trimming removes the padding between
        // them. "Exif.Photo.DateTimeOriginal  2023:06:15 14:30:45" therefore keeps the space
        // inside its date. A line without a space, or beginning with one, is skipped.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space > 0)
            tags.insert(line.left(space), line.mid(space + 1).trimmed());
    }
    return tags;
}

class FileMetadataHelperTest : public FramesTest {
  protected:
    // Stores the bytes as a new frame whose info dictionary carries the orientation, then replaces
    // the creation date on the object. The result is null when addImage fails, so callers check it
    // before use.
    Snapshot* frameWith(Project* project, const QByteArray& original, int orientation,
                        const QDateTime& created) {
        Snapshot* frame =
            project->addImage(original, {{PhotoInfoDictionary::UIImageOrientation, orientation}});
        if (frame != nullptr)
            frame->setDateCreated(created);
        return frame;
    }
    // Each part of this date differs from the 2001 date inside the originals, so even a partly
    // replaced date would show in an export.
    const QDateTime created{QDate(2023, 6, 15), QTime(14, 30, 45)};
};

TEST(FileMetadataTables, ExportOrientationAndTypeIdentifiers) {
    // The index is the stored orientation and the value the EXIF tag: stored 0 becomes 6, stored 3
    // stays 3. Each tag from 1 to 8 appears once, so no two stored orientations are exported
    // alike.
    const std::optional<int> expected[] = {6, 8, 1, 3, 7, 5, 2, 4};
    for (int stored = 0; stored < 8; ++stored)
        EXPECT_EQ(
            FileMetadataHelper::getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
                stored),
            expected[stored]);
    // One below the table, one just past its end and one far beyond: each gives no number rather
    // than a nearby or default one.
    for (int stored : {-1, 8, 100})
        EXPECT_FALSE(
            FileMetadataHelper::getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
                stored));

    // Both HEIF identifiers share number 1, the upper-case spelling shows that case does not
    // matter, and a known image type that is not a capture format, such as PNG, gives no number.
    const struct {
        const char* uti;
        std::optional<int> format;
    } types[] = {{"public.jpeg", 0}, {"public.heic", 1},         {"public.heif", 1},
                 {"public.tiff", 2}, {"com.adobe.raw-image", 3}, {"public.png", std::nullopt},
                 {"PUBLIC.JPEG", 0}, {"", std::nullopt}};
    for (const auto& t : types)
        EXPECT_EQ(FileMetadataHelper::getPhotoCaptureFormatForImageUTI(QString::fromLatin1(t.uti)), t.format)
            << t.uti;
}

// The exported copy, read back with the exiv2 tool, for every stored orientation.
TEST_F(FileMetadataHelperTest, ExportWritesOrientationAndCreationDateForEachStoredOrientation) {
    Project* project = newProject(QStringLiteral("export"));
    const QByteArray original = markedJPEG(96, 64);
    // Decoded once up front as the reference for the pixel comparison in every round of the loop.
    Result<DecodedImage> originalPixels = ImageCodec::decode(original);
    ASSERT_TRUE(originalPixels);
    const char* expectedTag[] = {"6", "8", "1", "3", "7", "5", "2", "4"};
    // The loop runs one step past the table on purpose: stored 8 has no tag of its own, so the
    // file's tag 1 must survive while the dates are still written. The comparison below does not
    // index expectedTag for that round.
    for (int stored = 0; stored <= 8; ++stored) {
        Snapshot* frame = frameWith(project, original, stored, created);
        ASSERT_NE(frame, nullptr);
        const MetadataWriteResult exported =
            FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame);
        EXPECT_TRUE(exported.rewritten) << stored;
        EXPECT_FALSE(exported.error) << stored;
        const QMap<QString, QString> tags = exiv2Tags(exported.data);
        // Beyond the table the file keeps its own tag.
        EXPECT_EQ(tags.value("Exif.Image.Orientation"),
                  stored < 8 ? QString::fromLatin1(expectedTag[stored]) : "1")
            << stored;
        EXPECT_EQ(tags.value("Exif.Photo.DateTimeOriginal"), QStringLiteral("2023:06:15 14:30:45")) << stored;
        EXPECT_EQ(tags.value("Exif.Photo.DateTimeDigitized"), QStringLiteral("2023:06:15 14:30:45"))
            << stored;
        // A tag the export has no reason to change must come through the rewriting.
        EXPECT_EQ(tags.value("Exif.Image.Make"), QStringLiteral("FrameDesk Test")) << stored;
        // The pixels are the original's, not encoded again.
        Result<DecodedImage> pixels = ImageCodec::decode(exported.data);
        ASSERT_TRUE(pixels);
        // JPEG is lossy, so a second encoding would be expected to disturb some pixels; equality
        // shows that only metadata changed. Both decodes leave the orientation tag unapplied,
        // otherwise a tag of 6 would swap the sides and the images could not match.
        EXPECT_EQ(pixels->image, originalPixels->image) << stored;
        // The stored original is not touched.
        EXPECT_EQ(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, frame), original);
    }
}

// Dates go in only where the original has EXIF data of its own; the orientation always.
TEST_F(FileMetadataHelperTest, AnOriginalWithoutExifDataGetsOnlyTheOrientation) {
    Project* project = newProject(QStringLiteral("no exif"));
    // No ExifFields are passed, so the encoded file holds no EXIF data for the export to build on.
    Result<QByteArray> plain = ImageCodec::encodeJPEG(markedPicture(64, 48));
    ASSERT_TRUE(plain);
    Snapshot* frame = frameWith(project, *plain, 0, created);
    // The composed fields are checked before the written file, which separates a wrong decision
    // about what to write from a fault in writing it.
    const ExifFields fields = FileMetadataHelper::composeMetadataForExportedImageWithSnapShot(frame);
    EXPECT_EQ(fields.orientation, 6);
    EXPECT_FALSE(fields.dateTimeOriginal);
    const QMap<QString, QString> tags =
        exiv2Tags(FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame).data);
    EXPECT_EQ(tags.value("Exif.Image.Orientation"), QStringLiteral("6"));
    // Asks for the key itself, because value() returns an empty string for a missing key as well
    // as for an empty tag.
    EXPECT_FALSE(tags.contains("Exif.Photo.DateTimeOriginal"));
}

TEST_F(FileMetadataHelperTest, TiffAndHeifOriginalsExportInTheirOwnFormat) {
    Project* project = newProject(QStringLiteral("formats"));
    ExifFields exif;
    exif.make = QStringLiteral("FrameDesk Test");
    // The original needs a date of its own for the export to write one; being from 2001, it also
    // shows that the frame's date replaces it.
    exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    Result<QByteArray> tiff = ImageCodec::encodeTIFF(markedPicture(64, 48), exif);
    ASSERT_TRUE(tiff);
    Snapshot* tiffFrame = frameWith(project, *tiff, 3, created);
    const MetadataWriteResult tiffExport =
        FileMetadataHelper::retrieveImageDataForExportWithSnapshot(tiffFrame);
    EXPECT_TRUE(tiffExport.rewritten);
    // The format is sniffed from the exported bytes, so an export silently converted to JPEG would
    // fail here.
    EXPECT_EQ(ImageProbe::sniff(tiffExport.data), ImageFormat::TIFF);
    const QMap<QString, QString> tags = exiv2Tags(tiffExport.data);
    EXPECT_EQ(tags.value("Exif.Image.Orientation"), QStringLiteral("3"));
    EXPECT_EQ(tags.value("Exif.Photo.DateTimeOriginal"), QStringLiteral("2023:06:15 14:30:45"));

    const QByteArray heif = markedHEIF(64, 48);
    ASSERT_FALSE(heif.isEmpty());
    Snapshot* heifFrame = frameWith(project, heif, 0, created);
    const MetadataWriteResult heifExport =
        FileMetadataHelper::retrieveImageDataForExportWithSnapshot(heifFrame);
    EXPECT_TRUE(heifExport.rewritten);
    EXPECT_EQ(ImageProbe::sniff(heifExport.data), ImageFormat::HEIF);
    Result<ImageMetadataInfo> read = ImageMetadata::read(heifExport.data);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->image.orientation, 6);
    EXPECT_EQ(read->dateTimeOriginal, QStringLiteral("2023:06:15 14:30:45"));
    EXPECT_EQ(read->make, QStringLiteral("FrameDesk Test"));
    // Shown upright, the stored picture is turned a quarter clockwise.
    DecodeOptions upright;
    // Decoding ignores the tag unless asked. With it applied, tag 6 turns the 64 x 48 picture to
    // 48 x 64 and moves the bottom-left marker to the top left, so "rgwb" reads "brgw".
    upright.applyOrientation = true;
    Result<DecodedImage> shown = ImageCodec::decode(heifExport.data, upright);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->image.size(), QSize(48, 64));
    EXPECT_EQ(cornerSignature(shown->image), QStringLiteral("brgw"));
}

TEST_F(FileMetadataHelperTest, ARawOriginalPassesThroughByteForByte) {
    // The 3 is the same number the identifier table expects for com.adobe.raw-image; the original
    // is then kept as original.dng.
    Project* project = newProject(QStringLiteral("raw"), 3);
    RawImage raw;
    raw.size = QSize(64, 48);
    raw.bitsPerSample = 14;
    raw.samples.assign(raw.expectedSampleCount(), 0);
    // The remainder keeps every sample within 14 bits, 0 to 16383, while varying the data: sample
    // 442 is 16354, and sample 443, at 16391, wraps to 7.
    for (size_t i = 0; i < raw.samples.size(); ++i)
        raw.samples[i] = uint16_t((i * 37) % 16384);
    ExifFields exif;
    exif.make = QStringLiteral("FrameDesk Test");
    exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    Result<QByteArray> dng = ImageCodec::writeDNG(raw, markedPicture(64, 48), exif);
    ASSERT_TRUE(dng);
    Snapshot* frame = frameWith(project, *dng, 0, created);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(
        Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame).endsWith("original.dng"));
    EXPECT_EQ(FileMetadataHelper::imageUTIForData(*dng), QStringLiteral("com.adobe.raw-image"));
    const MetadataWriteResult exported = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame);
    // Stored orientation 0 would put tag 6 into a JPEG, but raw bytes are handed on as they are.
    // No rewriting together with no error is what marks this as a normal result and not a failure.
    EXPECT_EQ(exported.data, *dng);
    EXPECT_FALSE(exported.rewritten);
    EXPECT_FALSE(exported.error);
}

// An original whose picture does not decode is handed on to nobody: no data, and an error whose
// cause is its own. Retagging such bytes leaves them as they are.
TEST_F(FileMetadataHelperTest, AnOriginalThatDoesNotDecodeIsNotHandedOn) {
    Project* project = newProject(QStringLiteral("failure"));
    const QByteArray whole = markedJPEG(64, 48);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The cases break at different points: bytes with no image in them, a header that ends early,
    // and a file that has lost its last two thirds.
    const Case cases[] = {
        {"not an image at all", QByteArray("this is not an image at all")},
        {"cut inside its header", whole.left(40)},
        {"cut to a third", whole.left(whole.size() / 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Snapshot* frame = frameWith(project, c.bytes, 0, created);
        // Storing does not refuse undecodable bytes; the damage comes to light only when the
        // original is read for export.
        ASSERT_NE(frame, nullptr);
        const MetadataWriteResult exported =
            FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame);
        EXPECT_TRUE(exported.data.isEmpty());
        EXPECT_FALSE(exported.rewritten);
        ASSERT_TRUE(exported.error);
        EXPECT_EQ(exported.error->domain, FileMetadataHelper::ORIGINAL_ERROR_DOMAIN);
        EXPECT_EQ(FileMetadataHelper::unreadableReason(*exported.error),
                  QStringLiteral("its original file is damaged"));
        const Result<QByteArray> original = FileMetadataHelper::readableOriginal(frame);
        ASSERT_FALSE(original);
        // Export and direct reading must report the same error, so a caller can explain the
        // failure with either one.
        EXPECT_EQ(original.error(), *exported.error);
        EXPECT_EQ(FileMetadataHelper::addImageOrientationMetaDataToNSData(c.bytes, 6), c.bytes);
    }
    // The whole picture passes.
    Snapshot* frame = frameWith(project, whole, 0, created);
    ASSERT_TRUE(FileMetadataHelper::readableOriginal(frame));
    EXPECT_EQ(*FileMetadataHelper::readableOriginal(frame), whole);
    // A false result means that no decoding error was found.
    EXPECT_FALSE(FileMetadataHelper::checkPictureDecodes(whole));

    // No original at all, or an empty one: nothing to hand on, and an error saying which.
    Snapshot* empty = project->addImage({}, {});
    const MetadataWriteResult none = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(empty);
    EXPECT_TRUE(none.data.isEmpty());
    EXPECT_FALSE(none.rewritten);
    EXPECT_TRUE(none.error);
    const QString path = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
    QFile file(path);
    // Opening with Truncate and closing at once leaves a file of zero bytes under the original's
    // name. Emptying it first and removing it afterwards takes one frame through both errors, and
    // each call has to look at the disk again to tell them apart.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    ASSERT_TRUE(FileMetadataHelper::readableOriginal(frame).error().code ==
                FileMetadataHelper::OriginalEmpty);
    EXPECT_EQ(FileMetadataHelper::unreadableReason(FileMetadataHelper::readableOriginal(frame).error()),
              QStringLiteral("its original file is empty"));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(FileMetadataHelper::unreadableReason(FileMetadataHelper::readableOriginal(frame).error()),
              QStringLiteral("its original file is missing"));
}

TEST_F(FileMetadataHelperTest, RetaggingReplacesOnlyTheOrientation) {
    // The last argument is the file's own tag, 1 here, so that the 8 found afterwards can only
    // come from retagging.
    const QByteArray original = markedJPEG(64, 48, 1);
    const QByteArray retagged = FileMetadataHelper::addImageOrientationMetaDataToNSData(original, 8);
    const QMap<QString, QString> tags = exiv2Tags(retagged);
    EXPECT_EQ(tags.value("Exif.Image.Orientation"), QStringLiteral("8"));
    EXPECT_EQ(tags.value("Exif.Image.Make"), QStringLiteral("FrameDesk Test"));
    EXPECT_EQ(tags.value("Exif.Photo.DateTimeOriginal"), QStringLiteral("2001:02:03 04:05:06"));
    EXPECT_EQ(ImageCodec::decode(retagged)->image, ImageCodec::decode(original)->image);
    // An orientation that does not exist changes nothing.
    EXPECT_EQ(FileMetadataHelper::addImageOrientationMetaDataToNSData(original, 9), original);
}

// The upright drawing of each stored orientation, told by where the corner markers land.
TEST_F(FileMetadataHelperTest, UprightJPEGForEachStoredOrientation) {
    // The file's own tag is ignored: only the stored orientation turns the picture.
    const QByteArray original = markedJPEG(64, 48, 6);
    // Stored 0 turns "rgwb" a quarter clockwise to "brgw", and stored 1 the other way to "gwbr".
    // Stored 4 to 7 are mirrored, so their letters run round in the opposite order. The 9 names no
    // orientation and is drawn like 0, unlike the export, which then keeps the file's own tag.
    const struct {
        int stored;
        QSize size;
        const char* corners;
    } cases[] = {
        {0, {48, 64}, "brgw"}, {1, {48, 64}, "gwbr"}, {2, {64, 48}, "rgwb"},
        {3, {64, 48}, "wbrg"}, {4, {48, 64}, "wgrb"}, {5, {48, 64}, "rbwg"},
        {6, {64, 48}, "grbw"}, {7, {64, 48}, "bwgr"}, {9, {48, 64}, "brgw"},
    };
    for (const auto& c : cases) {
        const QByteArray jpeg =
            FileMetadataHelper::retrieveRotatedImageDataForVideoComposeAndSharing(original, c.stored);
        Result<DecodedImage> decoded = ImageCodec::decode(jpeg);
        ASSERT_TRUE(decoded) << c.stored;
        EXPECT_EQ(decoded->info.format, ImageFormat::JPEG);
        EXPECT_EQ(decoded->image.size(), c.size) << c.stored;
        EXPECT_EQ(cornerSignature(decoded->image), QString::fromLatin1(c.corners)) << c.stored;
    }
    // Bytes that do not decode give an empty result instead of an unturned copy.
    EXPECT_TRUE(FileMetadataHelper::retrieveRotatedImageDataForVideoComposeAndSharing(QByteArray("junk"), 0)
                    .isEmpty());
}

TEST_F(FileMetadataHelperTest, UprightDrawingOfATwelveMegapixelFrame) {
    Project* project = newProject(QStringLiteral("upright"));
    const QByteArray original = markedJPEG(4032, 3024);
    const QByteArray turned =
        FileMetadataHelper::retrieveRotatedImageDataForVideoComposeAndSharing(original, 0);
    // A quarter turn swaps the sides at full size, so the drawing has not been scaled down.
    EXPECT_EQ(ImageProbe::info(turned)->size, QSize(3024, 4032));
    Result<DecodedImage> halfTurn = ImageCodec::decode(
        FileMetadataHelper::retrieveRotatedImageDataForVideoComposeAndSharing(original, 3));
    ASSERT_TRUE(halfTurn);
    EXPECT_EQ(halfTurn->image.size(), QSize(4032, 3024));
    EXPECT_EQ(cornerSignature(halfTurn->image), QStringLiteral("wbrg"));

    Snapshot* frame = frameWith(project, original, 1, created);
    // This call takes the original and the orientation from the frame itself, where the calls
    // above were handed both.
    const QImage shown = FileMetadataHelper::retrieveProperlyRotatedUIImageWithOriginalDataForSnapshot(frame);
    EXPECT_EQ(shown.size(), QSize(3024, 4032));
    EXPECT_EQ(cornerSignature(shown), QStringLiteral("gwbr"));
}

} // namespace
