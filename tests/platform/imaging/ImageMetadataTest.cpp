/*
 * Builds small images in memory with ImageCodec, sends their bytes through ImageMetadata and
 * checks the Exif fields that come back. JPEG and TIFF results are also saved to a temporary file
 * and read with the exiv2 tool, so a mistake shared by the project's own writer and reader would
 * still show. Rewrites are compared with their input as well, by compressed scan data or decoded
 * pixels, because changing tags must not touch the picture. Refused rewrites must hand the input
 * back with an error.
 */
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImagingError.h"

#include "ImagingTestSupport.h"

#include <gtest/gtest.h>

using namespace imagingtest;

namespace {

// Month, day, minute and second are single digits, so the expected text 2024:03:05 14:07:09 also
// proves the zero padding. With no time zone given, Qt takes the value as local time.
const QDateTime Taken(QDate(2024, 3, 5), QTime(14, 7, 9));

// Orientation 6 differs from the upright value 1, so a lost tag cannot pass for a default. The
// exposure time goes through the map of tags keyed by Exiv2 names, which tests that route beside
// the dedicated members.
ExifFields cameraFields() {
    ExifFields f;
    f.orientation = 6;
    f.dateTimeOriginal = Taken;
    f.dateTimeDigitized = Taken;
    f.make = QStringLiteral("FrameDesk");
    f.model = QStringLiteral("Synthetic Camera");
    f.tags.insert(QStringLiteral("Exif.Photo.ExposureTime"), QStringLiteral("1/60"));
    return f;
}

} // namespace

TEST(ImageMetadata, EncodedExifReadsBackHereAndWithTheExiv2Tool) {
    for (ImageFormat format : {ImageFormat::JPEG, ImageFormat::TIFF, ImageFormat::HEIF}) {
        const std::string what = imageFormatName(format).toStdString();
        const Result<QByteArray> bytes =
            ImageCodec::encode(fourQuadrants(64, 48), format, 0.9, cameraFields());
        // A fatal check is needed here because the next line dereferences the result.
        ASSERT_TRUE(bytes.ok()) << what;
        const Result<ImageMetadataInfo> info = ImageMetadata::read(*bytes);
        ASSERT_TRUE(info.ok()) << what;
        EXPECT_EQ(info->image.format, format) << what;
        // The size is that of the stored pixels. Orientation 6 would show the picture as 48 by 64,
        // but reading reports 64 by 48 and leaves the turn to the caller.
        EXPECT_EQ(info->image.size, QSize(64, 48)) << what;
        EXPECT_EQ(info->image.orientation, 6) << what;
        EXPECT_EQ(info->exifOrientation, 6) << what;
        EXPECT_EQ(info->dateTimeOriginal, QStringLiteral("2024:03:05 14:07:09")) << what;
        EXPECT_EQ(info->dateTimeOriginalLocal(), Taken) << what;
        EXPECT_EQ(info->dateTimeDigitized, QStringLiteral("2024:03:05 14:07:09")) << what;
        EXPECT_EQ(info->make, QStringLiteral("FrameDesk")) << what;
        EXPECT_EQ(info->model, QStringLiteral("Synthetic Camera")) << what;
        EXPECT_EQ(info->tags.value(QStringLiteral("Exif.Photo.ExposureTime")), QStringLiteral("1/60"))
            << what;

        // The exiv2 0.27 tool misses the Exif item of HEIF files laid out as libheif writes them
        // (base offsets in the item locations); newer tools and libheif read it.
        if (format == ImageFormat::HEIF)
            continue;
        const QString file = writeTemp(QStringLiteral("exif.") + imageFormatExtension(format), *bytes);
        EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Image.Orientation")), QStringLiteral("6")) << what;
        EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Photo.DateTimeOriginal")),
                  QStringLiteral("2024:03:05 14:07:09"))
            << what;
        EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Image.Model")), QStringLiteral("Synthetic Camera"))
            << what;
    }
}

TEST(ImageMetadata, RewritingJpegExifKeepsTheScanDataByteForByte) {
    ExifFields original = cameraFields();
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(noise(120, 80), 0.9, original);
    ASSERT_TRUE(jpeg.ok());

    // Make, model and exposure time stay unset here. The checks further down rely on that to show
    // that a rewrite merges into the existing Exif data instead of replacing it.
    ExifFields change;
    change.orientation = 3;
    change.dateTimeOriginal = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58));
    change.dateTimeDigitized = change.dateTimeOriginal;
    const MetadataWriteResult result = ImageMetadata::writeExif(*jpeg, change);
    ASSERT_TRUE(result.rewritten) << (result.error ? result.error->description.toStdString() : "");
    EXPECT_FALSE(result.error.has_value());
    EXPECT_NE(result.data, *jpeg);
    EXPECT_EQ(jpegScanData(result.data), jpegScanData(*jpeg));
    // Two empty byte arrays would also compare equal, so the comparison above means something only
    // if scan data was found.
    EXPECT_FALSE(jpegScanData(*jpeg).isEmpty());

    const QString file = writeTemp(QStringLiteral("retagged.jpg"), result.data);
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Image.Orientation")), QStringLiteral("3"));
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Photo.DateTimeOriginal")),
              QStringLiteral("2023:12:31 23:59:58"));
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Photo.DateTimeDigitized")),
              QStringLiteral("2023:12:31 23:59:58"));
    // Tags not named in the change are kept.
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Image.Make")), QStringLiteral("FrameDesk"));
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Photo.ExposureTime")), QStringLiteral("1/60"));
    // And the picture is still the same picture.
    const Result<DecodedImage> a = ImageCodec::decode(*jpeg);
    const Result<DecodedImage> b = ImageCodec::decode(result.data);
    ASSERT_TRUE(a.ok() && b.ok());
    // The two files carry orientations 6 and 3, so equal images also show that decoding returns
    // pixels as stored and reports the orientation separately. Had it turned them, the sizes would
    // differ: 80 by 120 against 120 by 80.
    EXPECT_EQ(a->image, b->image);
    EXPECT_EQ(b->orientation, 3);
}

TEST(ImageMetadata, AddsExifToAJpegThatHadNone) {
    const Result<QByteArray> plain = ImageCodec::encodeJPEG(fourQuadrants(40, 30));
    ASSERT_TRUE(plain.ok());
    // Missing Exif data is not a failure: the read succeeds with an empty optional, an empty
    // string and an invalid date.
    const Result<ImageMetadataInfo> before = ImageMetadata::read(*plain);
    ASSERT_TRUE(before.ok());
    EXPECT_FALSE(before->exifOrientation.has_value());
    EXPECT_TRUE(before->dateTimeOriginal.isEmpty());
    EXPECT_FALSE(before->dateTimeOriginalLocal().isValid());

    ExifFields f;
    f.orientation = 8;
    f.dateTimeOriginal = Taken;
    const MetadataWriteResult r = ImageMetadata::writeExif(*plain, f);
    ASSERT_TRUE(r.rewritten);
    EXPECT_EQ(jpegScanData(r.data), jpegScanData(*plain));
    const Result<ImageMetadataInfo> after = ImageMetadata::read(r.data);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->image.orientation, 8);
    EXPECT_EQ(after->dateTimeOriginalLocal(), Taken);
}

// The comparison is on decoded pixels here, since TIFF has no JPEG scan to extract. Orientation
// and make sit in the same TIFF directory as the tags that locate the pixel data, so a rewrite
// must leave those usable.
TEST(ImageMetadata, RewritingTiffExifKeepsThePixels) {
    const Result<QByteArray> tiff = ImageCodec::encodeTIFF(fourQuadrants(50, 40), cameraFields());
    ASSERT_TRUE(tiff.ok());
    ExifFields change;
    change.orientation = 1;
    // Month, day, hour, minute and second are all different, so two swapped parts would show in
    // the text.
    change.dateTimeOriginal = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    const MetadataWriteResult r = ImageMetadata::writeExif(*tiff, change);
    ASSERT_TRUE(r.rewritten) << (r.error ? r.error->description.toStdString() : "");
    const QString file = writeTemp(QStringLiteral("retagged.tiff"), r.data);
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Image.Orientation")), QStringLiteral("1"));
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Photo.DateTimeOriginal")),
              QStringLiteral("2020:01:02 03:04:05"));
    EXPECT_EQ(exiv2Value(file, QStringLiteral("Exif.Image.Make")), QStringLiteral("FrameDesk"));
    const Result<DecodedImage> a = ImageCodec::decode(*tiff);
    const Result<DecodedImage> b = ImageCodec::decode(r.data);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->image, b->image);
    EXPECT_EQ(b->orientation, 1);
}

// A refused rewrite keeps one contract whatever the cause: the rewritten flag is false, the data
// equals the input and the error has a code and a readable description. Callers can therefore
// store the returned data without losing the file.
TEST(ImageMetadata, FilesThatCannotBeRewrittenComeBackUnchangedWithAReason) {
    ExifFields f;
    f.orientation = 3;
    const Result<QByteArray> heif = ImageCodec::encodeHEIF(fourQuadrants(32, 32), 0.8, cameraFields());
    ASSERT_TRUE(heif.ok());
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(32, 32));
    ASSERT_TRUE(jpeg.ok());
    ExifFields badTag;
    badTag.tags.insert(QStringLiteral("Exif.Nonsense.Thing"), QStringLiteral("1"));
    ExifFields badOrientation;
    // Exif orientations run from 1 to 8, so 0 must be rejected as an argument even though the JPEG
    // it is applied to is valid.
    badOrientation.orientation = 0;

    struct Case {
        const char* what;
        QByteArray bytes;
        ExifFields fields;
        int code;
    };
    // The first 40 bytes of the JPEG still hold its signature, so that case is recognised as a
    // JPEG and reported as Damaged, whereas plain text gives UnknownFormat. The last two cases
    // pair a good JPEG with bad fields, which pins the failure on the argument.
    const Case cases[] = {
        {"heif", *heif, f, ImagingError::Unsupported},
        {"garbage", QByteArray("not an image at all"), f, ImagingError::UnknownFormat},
        {"empty", QByteArray(), f, ImagingError::Empty},
        {"truncated jpeg header", jpeg->left(40), f, ImagingError::Damaged},
        {"unknown tag", *jpeg, badTag, ImagingError::InvalidArgument},
        {"orientation 0", *jpeg, badOrientation, ImagingError::InvalidArgument},
    };
    for (const Case& c : cases) {
        const MetadataWriteResult r = ImageMetadata::writeExif(c.bytes, c.fields);
        EXPECT_FALSE(r.rewritten) << c.what;
        EXPECT_EQ(r.data, c.bytes) << c.what;
        ASSERT_TRUE(r.error.has_value()) << c.what;
        EXPECT_EQ(r.error->code, c.code) << c.what;
        EXPECT_FALSE(r.error->description.isEmpty()) << c.what;
    }
    // The error is dereferenced without a check because the loop has already required one for the
    // same HEIF bytes and fields.
    EXPECT_EQ(
        ImageMetadata::writeExif(*heif, f).error->description,
        QStringLiteral(
            "FrameDesk cannot change the details stored in a HEIF image; the file was left as it was."));
}

// The Exif date text carries no zone, so a UTC value has to be converted to local time before
// formatting. Outside UTC, skipping that step would change the hour from 14. The all-zero date has
// the right shape but month 0 and day 0 do not exist, so it parses as invalid, like an empty
// string.
TEST(ImageMetadata, ExifDatesAreLocalTime) {
    EXPECT_EQ(ImageMetadata::exifDateString(Taken), QStringLiteral("2024:03:05 14:07:09"));
    EXPECT_EQ(ImageMetadata::exifDateString(Taken.toUTC()), QStringLiteral("2024:03:05 14:07:09"));
    EXPECT_EQ(ImageMetadata::parseExifDate(QStringLiteral("2024:03:05 14:07:09")), Taken);
    EXPECT_FALSE(ImageMetadata::parseExifDate(QStringLiteral("0000:00:00 00:00:00")).isValid());
    EXPECT_FALSE(ImageMetadata::parseExifDate(QString()).isValid());
}
