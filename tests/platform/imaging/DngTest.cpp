/*
 * Writes DNG files from made-up sensor data and a four-colour preview, then reads them back in
 * several ways. The codec, the probe and the metadata reader see the bytes in memory, while
 * libtiff and the exiv2 program read a copy on disk, so the result does not rest on the writer's
 * own reader alone. In such a file the first directory holds the preview and a sub-directory holds
 * the raw samples, which is why sizes are checked separately for the two. Further tests cover a
 * large file, refused input and a file without a preview.
 */
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImagingError.h"

#include "ImagingTestSupport.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <tiffio.h>

#include <algorithm>

#include <gtest/gtest.h>

using namespace imagingtest;

namespace {

// Makes a sensor pattern in which neighbouring samples and rows differ, so that a shifted or
// swapped row shows in the comparison. The remainder keeps values within 12 bits: x = 10, y = 40
// gives 370 + 4040 = 4410, stored as 314.
RawImage bayerRaw(int width, int height) {
    RawImage raw;
    raw.layout = RawImage::Layout::Bayer;
    raw.size = QSize(width, height);
    raw.bitsPerSample = 12;
    raw.blackLevel = 64;
    // The expected count is asked for after layout and size are set, since it describes the
    // picture as filled in so far.
    raw.samples.resize(raw.expectedSampleCount());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raw.samples[size_t(y * width + x)] = uint16_t((x * 37 + y * 101) % 4096);
    return raw;
}

// Reads the raw samples back with libtiff from the first sub-directory of IFD0.
std::vector<uint16_t> readRawSamples(const QString& path, QSize* size, uint16_t* photometric) {
    // Stays empty when the file cannot be opened or has no usable sub-directory; size and
    // photometric are then left as the caller set them.
    std::vector<uint16_t> out;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return out;
    uint16_t count = 0;
    uint64_t* offsets = nullptr;
    // libtiff hands back a pointer to its own array of offsets, to be used before the file is
    // closed and not freed here. Once the sub-directory is set, the field reads below refer to the
    // raw picture and no longer to the preview.
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) && count >= 1 &&
        TIFFSetSubDirectory(tif, offsets[0])) {
        uint32_t w = 0, h = 0;
        // A missing tag leaves the variable as it was, so one sample per pixel is the starting
        // value.
        uint16_t spp = 1;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        *size = QSize(int(w), int(h));
        // The count includes the samples per pixel: a 20 x 10 picture with three of them needs 600
        // values. Rows go straight into 16-bit elements, so this reader suits raw data stored with
        // 16 bits per sample.
        out.resize(size_t(w) * h * spp);
        for (uint32_t y = 0; y < h; ++y)
            TIFFReadScanline(tif, out.data() + size_t(y) * w * spp, y, 0);
    }
    TIFFClose(tif);
    return out;
}

} // namespace

TEST(Dng, WritesRawDataWithAPreviewThatReadsBack) {
    const RawImage raw = bayerRaw(64, 48);
    ExifFields exif;
    // Tag 6 stands for a quarter turn, so applying it swaps the sides: 64 x 48 becomes 48 x 64
    // below. A tag that keeps the sides could not show that.
    exif.orientation = 6;
    exif.make = QStringLiteral("FrameDesk");
    exif.model = QStringLiteral("Synthetic Camera");
    exif.dateTimeOriginal = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    const Result<QByteArray> dng = ImageCodec::writeDNG(raw, fourQuadrants(64, 48), exif);
    ASSERT_TRUE(dng.ok()) << dng.error().description.toStdString();

    EXPECT_EQ(ImageProbe::sniff(*dng), ImageFormat::DNG);
    const Result<ImageInfo> info = ImageProbe::info(*dng);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->format, ImageFormat::DNG);
    // The size is that of the preview and rawSize that of the sensor data. They agree here; the
    // linear RGB test uses different sizes to keep the two apart.
    EXPECT_EQ(info->size, QSize(64, 48));
    EXPECT_EQ(info->rawSize, QSize(64, 48));
    EXPECT_EQ(info->orientation, 6);

    // The largest preview, as found by the metadata reader.
    const Result<EmbeddedPreview> preview = ImageMetadata::largestPreview(*dng);
    ASSERT_TRUE(preview.ok()) << preview.error().description.toStdString();
    EXPECT_EQ(preview->size, QSize(64, 48));

    // Decoding a DNG gives its preview, with the DNG's orientation.
    const Result<DecodedImage> decoded = ImageCodec::decode(*dng);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description.toStdString();
    EXPECT_EQ(decoded->info.format, ImageFormat::DNG);
    EXPECT_EQ(decoded->image.size(), QSize(64, 48));
    EXPECT_EQ(decoded->orientation, 6);
    const Corners c = cornersOf(decoded->image);
    // The preview is compressed with loss, so colours are compared within a tolerance, unlike the
    // raw samples further down.
    EXPECT_TRUE(near(c.topLeft, Red, 24)) << describe(c.topLeft).toStdString();
    EXPECT_TRUE(near(c.topRight, Green, 24)) << describe(c.topRight).toStdString();
    EXPECT_TRUE(near(c.bottomLeft, Blue, 24)) << describe(c.bottomLeft).toStdString();
    EXPECT_TRUE(near(c.bottomRight, Yellow, 24)) << describe(c.bottomRight).toStdString();
    DecodeOptions upright;
    upright.applyOrientation = true;
    EXPECT_EQ(ImageCodec::decode(*dng, upright)->image.size(), QSize(48, 64));

    // On disk, other tools see a DNG: exiv2 lists the preview and the DNG tags.
    const QString path = testsupport::homeDir() + QStringLiteral("/original.dng");
    // write() returns an optional error, so having no value means success.
    ASSERT_FALSE(ImageFile::write(path, *dng).has_value());
    const QString previews = run(QStringLiteral("exiv2"), {QStringLiteral("-pp"), path});
    EXPECT_TRUE(previews.contains(QStringLiteral("64x48 pixels"))) << previews.toStdString();
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.Image.DNGVersion")), QStringLiteral("1 4 0 0"));
    // Make and model were given separately; the file joins them with a space.
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.Image.UniqueCameraModel")),
              QStringLiteral("FrameDesk Synthetic Camera"));
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.Image.Orientation")), QStringLiteral("6"));
    // Only the original date was set, yet the general date tag is expected to carry it as well.
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.Image.DateTime")), QStringLiteral("2024:03:05 14:07:09"));
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.Photo.DateTimeOriginal")),
              QStringLiteral("2024:03:05 14:07:09"));
    const Result<ImageMetadataInfo> meta = ImageMetadata::read(*dng);
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(meta->dateTimeOriginalLocal(), *exif.dateTimeOriginal);
    EXPECT_EQ(meta->make, QStringLiteral("FrameDesk"));
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.SubImage1.PhotometricInterpretation")),
              QStringLiteral("32803"));
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.SubImage1.CFAPattern")), QStringLiteral("0 1 1 2"));
    // No white level was given, so it follows from the 12 bits per sample: 2^12 - 1 = 4095.
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.SubImage1.WhiteLevel")), QStringLiteral("4095"));

    // The raw samples come back exactly.
    QSize rawSize;
    uint16_t photometric = 0;
    const std::vector<uint16_t> samples = readRawSamples(path, &rawSize, &photometric);
    EXPECT_EQ(rawSize, QSize(64, 48));
    EXPECT_EQ(photometric, PHOTOMETRIC_CFA);
    EXPECT_EQ(samples, raw.samples);

    // Raw files are kept as taken: their metadata is not rewritten.
    ExifFields change;
    change.orientation = 1;
    // A refusal still hands back data: the input bytes unchanged, together with the error. A
    // caller can therefore go on with r.data in either case, but must look at rewritten to learn
    // whether the change was made.
    const MetadataWriteResult r = ImageMetadata::writeExif(*dng, change);
    EXPECT_FALSE(r.rewritten);
    EXPECT_EQ(r.data, *dng);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, ImagingError::Unsupported);
}

TEST(Dng, LinearRgbRawData) {
    RawImage raw;
    raw.layout = RawImage::Layout::LinearRgb;
    raw.size = QSize(20, 10);
    raw.samples.assign(raw.expectedSampleCount(), 0);
    // With three samples for each of the 200 pixels the last value is 599 * 97 = 58103, which fits
    // in 16 bits, so no value wraps and all of them differ.
    for (size_t i = 0; i < raw.samples.size(); ++i)
        raw.samples[i] = uint16_t(i * 97);
    // The preview is twice as wide and high as the raw data, so a mix-up of size and rawSize would
    // show. No Exif fields are passed, and orientation 1 is expected as a result.
    const Result<QByteArray> dng = ImageCodec::writeDNG(raw, fourQuadrants(40, 20));
    ASSERT_TRUE(dng.ok());
    const QString path = writeTemp(QStringLiteral("linear.dng"), *dng);
    QSize size;
    uint16_t photometric = 0;
    EXPECT_EQ(readRawSamples(path, &size, &photometric), raw.samples);
    EXPECT_EQ(photometric, 34892); // LinearRaw
    const Result<ImageInfo> info = ImageProbe::info(*dng);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->size, QSize(40, 20));
    EXPECT_EQ(info->rawSize, QSize(20, 10));
    EXPECT_EQ(exiv2Value(path, QStringLiteral("Exif.Image.Orientation")), QStringLiteral("1"));
}

// The strip byte counts of IFD0 (the preview) of a DNG in memory.
std::vector<uint64_t> previewStripSizes(const QByteArray& dng) {
    const QString path = writeTemp(QStringLiteral("strips.dng"), dng);
    std::vector<uint64_t> sizes;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return sizes;
    // A newly opened file stands at its first directory, which is the preview, so no directory has
    // to be chosen.
    const uint32_t strips = TIFFNumberOfStrips(tif);
    uint64_t* counts = nullptr;
    // The counts belong to libtiff and go away with TIFFClose(), hence the copy before it.
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts)
        sizes.assign(counts, counts + strips);
    TIFFClose(tif);
    return sizes;
}

// A camera-sized DNG, whose JPEG preview strips come out of odd and even lengths, decodes to its
// preview. (exiv2 rebuilds such a preview with its strips misplaced and cut short.)
TEST(Dng, AFullSizeDngDecodesToItsPreview) {
    // Noise in two strips away from the quadrant centres; a seed where a strip before the last
    // has an odd length, the layout that used to fail.
    QImage preview;
    // Stops at the first seed that fits, because preview is then no longer null. If none of the
    // eight fits, the assertion after the loop fails, so the test cannot pass without having met
    // the wanted layout.
    for (quint32 seed = 1; seed <= 8 && preview.isNull(); ++seed) {
        QImage candidate = fourQuadrants(1024, 768);
        const QImage grain = noise(1024, 64, seed);
        QPainter painter(&candidate);
        // The noise covers rows 0 to 63 and 320 to 383. The quadrant centres lie at rows 192 and
        // 576, so the colour checks stay clear of it.
        painter.drawImage(0, 0, grain);
        painter.drawImage(0, 320, grain);
        // Painting has to end before the picture is encoded and copied.
        painter.end();
        // The strips depend on the preview, so a tiny raw picture is enough while searching; the
        // full-sized one is written once, after a seed has been found.
        const std::vector<uint64_t> sizes =
            previewStripSizes(*ImageCodec::writeDNG(bayerRaw(16, 16), candidate));
        // The last strip is left out, since no strip follows it that an odd length could displace.
        // Lengths 300, 301, 250 are accepted, while 300, 302, 251 are not. The size check comes
        // first so that end() - 1 is valid.
        if (sizes.size() > 1 &&
            std::any_of(sizes.begin(), sizes.end() - 1, [](uint64_t n) { return n % 2 == 1; }))
            preview = candidate;
    }
    ASSERT_FALSE(preview.isNull());

    ExifFields exif;
    exif.orientation = 6;
    exif.make = QStringLiteral("FrameDesk");
    exif.model = QStringLiteral("Synthetic Camera");
    exif.dateTimeOriginal = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    const Result<QByteArray> dng = ImageCodec::writeDNG(bayerRaw(4032, 3024), preview, exif);
    ASSERT_TRUE(dng.ok()) << dng.error().description.toStdString();

    const Result<DecodedImage> decoded = ImageCodec::decode(*dng);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description.toStdString();
    EXPECT_EQ(decoded->info.format, ImageFormat::DNG);
    EXPECT_EQ(decoded->info.size, QSize(1024, 768));
    EXPECT_EQ(decoded->info.rawSize, QSize(4032, 3024));
    EXPECT_EQ(decoded->orientation, 6);
    ASSERT_EQ(decoded->image.size(), QSize(1024, 768));
    const Corners c = cornersOf(decoded->image);
    EXPECT_TRUE(near(c.topLeft, Red, 24)) << describe(c.topLeft).toStdString();
    EXPECT_TRUE(near(c.topRight, Green, 24)) << describe(c.topRight).toStdString();
    EXPECT_TRUE(near(c.bottomLeft, Blue, 24)) << describe(c.bottomLeft).toStdString();
    EXPECT_TRUE(near(c.bottomRight, Yellow, 24)) << describe(c.bottomRight).toStdString();
    // The last rows came through too (they lay in the strips that were cut off).
    EXPECT_TRUE(near(decoded->image.pixelColor(900, 760), Yellow, 24));

    // The preview handed on is a TIFF with the very same pixels.
    const Result<EmbeddedPreview> handed = ImageMetadata::largestPreview(*dng);
    ASSERT_TRUE(handed.ok()) << handed.error().description.toStdString();
    EXPECT_EQ(handed->format, ImageFormat::TIFF);
    EXPECT_EQ(handed->size, QSize(1024, 768));
    const Result<DecodedImage> again = ImageCodec::decode(handed->data);
    ASSERT_TRUE(again.ok()) << again.error().description.toStdString();
    EXPECT_EQ(again->image, decoded->image);
}

// Before each change the raw picture is built anew, so a refusal comes from the one thing just
// broken and not from an earlier case.
TEST(Dng, RefusesInconsistentRawData) {
    RawImage raw = bayerRaw(16, 16);
    // One sample short: 255 where 16 x 16 needs 256.
    raw.samples.pop_back();
    EXPECT_EQ(ImageCodec::writeDNG(raw, fourQuadrants(16, 16)).error().code, ImagingError::InvalidArgument);
    raw = bayerRaw(16, 16);
    raw.bitsPerSample = 20;
    EXPECT_EQ(ImageCodec::writeDNG(raw, fourQuadrants(16, 16)).error().code, ImagingError::InvalidArgument);
    raw = bayerRaw(16, 16);
    raw.cfaPattern = {0, 1, 1, 5};
    EXPECT_EQ(ImageCodec::writeDNG(raw, fourQuadrants(16, 16)).error().code, ImagingError::InvalidArgument);
    // Here the raw data is sound and the preview is null, so a preview is required for writing.
    EXPECT_EQ(ImageCodec::writeDNG(bayerRaw(16, 16), QImage()).error().code, ImagingError::InvalidArgument);
    RawImage empty;
    EXPECT_EQ(ImageCodec::writeDNG(empty, fourQuadrants(16, 16)).error().code, ImagingError::InvalidArgument);
}

TEST(Dng, ADngWithoutPreviewSaysSoInPlainWords) {
    // A TIFF with the DNG version tag but only raw data.
    RawImage raw = bayerRaw(8, 8);
    const QString path = testsupport::homeDir() + QStringLiteral("/nopreview.dng");
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    ASSERT_TRUE(tif);
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The one directory in this file is marked as sensor data, so a reader looking for a viewable
    // picture finds none.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    // Eight samples of 16 bits fill a row, so row y starts at element y * 8.
    for (uint32_t y = 0; y < 8; ++y)
        TIFFWriteScanline(tif, raw.samples.data() + y * 8, y, 0);
    TIFFClose(tif);
    const Result<DecodedImage> d = ImageFile::decode(path);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().description, QStringLiteral("The file has no preview picture FrameDesk can show."));
}
