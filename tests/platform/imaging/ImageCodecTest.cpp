/*
 * Checks encoding, probing and decoding, mostly by sending a four-colour picture through the codec
 * and looking at the colours of its quadrants. JPEG, HEIF and TIFF go out and back through the
 * codec itself, while Qt's writer, libjpeg and libheif act as outside writers and readers, so that
 * a mistake made alike in both directions can still show. Other tests cover scaled decoding,
 * orientation, whose memory the pixels land in, and files on disk. The last group decodes JPEGs to
 * YCbCr planes and holds them against the RGB decode, or strips against whole planes.
 */
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImagingError.h"

#include "ImagingTestSupport.h"
#include "support/TestSupport.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace imagingtest;

namespace {

// The picture as Qt's own writer saves it: files from another encoder than ours.
QByteArray savedByQt(const QImage& image, const char* format, int quality = -1, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer needs an open device; what it writes collects in bytes. A quality of -1 leaves
    // the choice to Qt.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Uses expectations and not assertions, so one call reports each wrong corner. The text in what
// names the case, which matters because most callers run in loops.
void expectQuadrants(const QImage& image, int tolerance, const char* what) {
    const Corners c = cornersOf(image);
    EXPECT_TRUE(near(c.topLeft, Red, tolerance)) << what << " TL " << describe(c.topLeft).toStdString();
    EXPECT_TRUE(near(c.topRight, Green, tolerance)) << what << " TR " << describe(c.topRight).toStdString();
    EXPECT_TRUE(near(c.bottomLeft, Blue, tolerance))
        << what << " BL " << describe(c.bottomLeft).toStdString();
    EXPECT_TRUE(near(c.bottomRight, Yellow, tolerance))
        << what << " BR " << describe(c.bottomRight).toStdString();
}

// Decodes with libheif applying the file's own rotation and mirror boxes, as other HEIF viewers show it.
QImage decodeHeifAsViewersShowIt(const QByteArray& bytes) {
    heif_context* ctx = heif_context_alloc();
    // libheif reads straight from the caller's bytes here, so they must stay alive until the
    // context is freed at the end.
    heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(ctx, &handle);
    heif_image* img = nullptr;
    // Passing no options selects libheif's defaults, which apply the rotation and mirror boxes.
    // The width and height read below are therefore those of the turned picture.
    heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    QImage out(heif_image_get_width(img, heif_channel_interleaved),
               heif_image_get_height(img, heif_channel_interleaved), QImage::Format_RGB888);
    // Rows are copied one at a time because stride, the distance between rows in libheif's plane,
    // may be larger than width * 3, and QImage pads its own rows too.
    for (int y = 0; y < out.height(); ++y)
        memcpy(out.scanLine(y), plane + y * stride, size_t(out.width()) * 3);
    // The plane belongs to the image, so it is released only after the pixels have been copied
    // out.
    heif_image_release(img);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return out.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ImageCodec, RoundTripsEachFormat) {
    // Unequal sides make a swap of width and height visible.
    const QImage source = fourQuadrants(96, 64);
    struct Case {
        ImageFormat format;
        int tolerance;
    };
    // TIFF is stored without loss and has to match exactly; the two lossy formats get some room.
    for (const Case c :
         {Case{ImageFormat::JPEG, 12}, Case{ImageFormat::HEIF, 16}, Case{ImageFormat::TIFF, 0}}) {
        const std::string name = imageFormatName(c.format).toStdString();
        const Result<QByteArray> bytes = ImageCodec::encode(source, c.format, 0.9);
        ASSERT_TRUE(bytes.ok()) << name << ": " << bytes.error().description.toStdString();
        EXPECT_EQ(ImageProbe::sniff(*bytes), c.format) << name;
        const Result<ImageInfo> info = ImageProbe::info(*bytes);
        ASSERT_TRUE(info.ok()) << name;
        EXPECT_EQ(info->size, QSize(96, 64)) << name;
        EXPECT_EQ(info->orientation, 1) << name;
        const Result<DecodedImage> decoded = ImageCodec::decode(*bytes);
        ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error().description.toStdString();
        EXPECT_EQ(decoded->image.size(), QSize(96, 64)) << name;
        EXPECT_EQ(decoded->image.format(), QImage::Format_RGB32) << name;
        expectQuadrants(decoded->image, c.tolerance, name.c_str());
    }
}

TEST(ImageCodec, TiffAndHeifKeepTransparency) {
    QImage source = fourQuadrants(32, 32, QImage::Format_ARGB32);
    // One fully transparent pixel in an otherwise opaque picture is enough to require an alpha
    // channel in the file.
    source.setPixelColor(0, 0, QColor(10, 20, 30, 0));
    const Result<QByteArray> tiff = ImageCodec::encodeTIFF(source);
    ASSERT_TRUE(tiff.ok());
    const Result<DecodedImage> t = ImageCodec::decode(*tiff);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(t->image.pixelColor(0, 0).alpha(), 0);
    // The point (20, 20) lies past the middle of the 32 x 32 picture in both directions, hence in
    // the yellow quadrant, and must come back exactly.
    EXPECT_EQ(t->image.pixelColor(20, 20), Yellow);

    const Result<QByteArray> heif = ImageCodec::encodeHEIF(source, 0.9);
    ASSERT_TRUE(heif.ok());
    const Result<DecodedImage> h = ImageCodec::decode(*heif);
    ASSERT_TRUE(h.ok());
    // HEIF is lossy, and a single pixel may blend with its neighbours, so the test checks that
    // alpha is present and not its value at that pixel.
    EXPECT_TRUE(h->info.hasAlpha);
    EXPECT_EQ(h->image.format(), QImage::Format_ARGB32);
}

TEST(ImageCodec, JpegQualityChangesTheFileSize) {
    // Noise has detail in every block, so a lower quality has much to throw away; a flat picture
    // might give nearly equal sizes.
    const QImage source = noise(128, 128);
    const Result<QByteArray> low = ImageCodec::encodeJPEG(source, 0.3);
    const Result<QByteArray> high = ImageCodec::encodeJPEG(source, 0.9);
    ASSERT_TRUE(low.ok());
    ASSERT_TRUE(high.ok());
    EXPECT_LT(low->size(), high->size());
    // Out-of-range qualities are clamped, not refused.
    EXPECT_TRUE(ImageCodec::encodeJPEG(source, -1).ok());
    EXPECT_TRUE(ImageCodec::encodeJPEG(source, 7).ok());
}

TEST(ImageCodec, ScaledJpegDecodePicksTheSmallestScaleStillCoveringTheRequest) {
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(800, 600), 0.9);
    const Result<QByteArray> odd = ImageCodec::encodeJPEG(fourQuadrants(801, 601), 0.9);
    ASSERT_TRUE(jpeg.ok());
    ASSERT_TRUE(odd.ok());
    struct Case {
        // Points at one of the two results above, and the same pointer later tells which full size
        // to expect.
        const QByteArray* bytes;
        QSize request;
        QSize expected;
    };
    // A JPEG can be decoded at full, half, quarter or eighth size, and both sides must cover the
    // request. For 101 x 75 an eighth gives 100 x 75, one column short, so a quarter is used: 200
    // x 150. Requests below an eighth still get an eighth, and those above full size get full size
    // without enlarging. Sides round up: an eighth of 801 x 601 is 101 x 76.
    const Case cases[] = {
        {&*jpeg, QSize(), QSize(800, 600)},           {&*jpeg, QSize(400, 300), QSize(400, 300)},
        {&*jpeg, QSize(399, 299), QSize(400, 300)},   {&*jpeg, QSize(401, 300), QSize(800, 600)},
        {&*jpeg, QSize(200, 150), QSize(200, 150)},   {&*jpeg, QSize(101, 75), QSize(200, 150)},
        {&*jpeg, QSize(100, 75), QSize(100, 75)},     {&*jpeg, QSize(1, 1), QSize(100, 75)},
        {&*jpeg, QSize(5000, 5000), QSize(800, 600)}, {&*odd, QSize(100, 75), QSize(101, 76)},
    };
    for (const Case& c : cases) {
        DecodeOptions options;
        options.minSize = c.request;
        const Result<DecodedImage> d = ImageCodec::decode(*c.bytes, options);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d->image.size(), c.expected) << c.request.width() << "x" << c.request.height();
        EXPECT_EQ(d->info.size,
                  c.bytes == &*jpeg ? QSize(800, 600) : QSize(801, 601)); // the file's full size
        expectQuadrants(d->image, 12, "scaled");
    }
}

// Reuse needs the right size and sole ownership of the pixels. The cases are a fitting picture,
// the same one shared with a second QImage, and one of the wrong size; only the first may keep its
// memory.
TEST(ImageCodec, AJpegDecodesIntoAReusedPictureOnlyWhenNothingElseSharesIt) {
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(800, 600), 0.9);
    ASSERT_TRUE(jpeg.ok());
    struct Case {
        QSize size;
        bool shared;
        bool reused;
    };
    const Case cases[] = {
        {QSize(400, 300), false, true}, {QSize(400, 300), true, false}, {QSize(800, 600), false, false}};
    for (const Case& c : cases) {
        QImage scratch(c.size, QImage::Format_RGB32);
        scratch.fill(Qt::magenta);
        // Copying a QImage shares its pixels, so keeping other alive makes scratch a shared
        // picture. In the remaining cases other is null and scratch is the sole owner.
        const QImage other = c.shared ? scratch : QImage();
        // constBits() reads the address without detaching; bits() would give a shared picture new
        // memory and spoil the comparison.
        const uchar* memory = scratch.constBits();
        DecodeOptions options;
        // Half of 800 x 600, so the first two scratch pictures have just the decoded size and the
        // full-sized one does not.
        options.minSize = QSize(400, 300);
        options.reuse = &scratch;
        const Result<DecodedImage> d = ImageCodec::decode(*jpeg, options);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d->image.size(), QSize(400, 300));
        // Equal addresses show that the pixels were decoded in place and not copied afterwards
        // into new memory.
        EXPECT_EQ(d->image.constBits() == memory, c.reused) << c.size.width() << (c.shared ? " shared" : "");
        expectQuadrants(d->image, 12, "reused");
        if (c.shared) {
            // The second owner must still see magenta, which is not one of the four test colours.
            EXPECT_EQ(other.pixel(0, 0), QColor(Qt::magenta).rgb()) << "a shared picture is never written";
        }
    }
}

TEST(ImageCodec, AJpegDecodesIntoThePictureTheCallerAllocates) {
    // The allocator is asked for the decoded size (here half of 801x601, rounded up) when no
    // reused picture fits; a picture of the wrong size, format or none at all is replaced.
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(801, 601), 0.9);
    ASSERT_TRUE(jpeg.ok());
    struct Case {
        const char* name;
        std::function<QImage(QSize)> answer;
        // Whether the decoder must use the answered picture or replace it with one of its own. The
        // decode succeeds either way.
        bool taken;
    };
    const Case cases[] = {
        {"a picture of the size", [](QSize s) { return QImage(s, QImage::Format_RGB32); }, true},
        {"wider rows",
         [](QSize s) {
             // This QImage wraps memory it does not own, so the buffer has to outlive the decode;
             // static storage sees to that.
             static std::vector<uchar> memory;
             memory.assign(size_t(s.width() + 16) * 4 * size_t(s.height()), 0);
             // Each row has 16 spare pixels: at width 401 a row takes 417 * 4 = 1668 bytes where
             // 1604 would do. The decoder has to step by the picture's own row length, or the
             // quadrants would come out slanted.
             return QImage(memory.data(), s.width(), s.height(), (s.width() + 16) * 4, QImage::Format_RGB32);
         },
         true},
        {"wrong size", [](QSize s) { return QImage(s.width() - 1, s.height(), QImage::Format_RGB32); },
         false},
        {"wrong format", [](QSize s) { return QImage(s, QImage::Format_ARGB32); }, false},
        {"none", [](QSize) { return QImage(); }, false},
    };
    for (const Case& c : cases) {
        // Comparing the whole list checks the size asked for and also that the allocator was
        // called once.
        QList<QSize> asked;
        const uchar* given = nullptr;
        DecodeOptions options;
        options.minSize = QSize(400, 300);
        options.allocate = [&](QSize size) {
            asked.append(size);
            QImage image = c.answer(size);
            // Noted before the picture is handed over, to be compared with the decoded pixels. For
            // the null picture this is a null pointer, which no decoded picture matches.
            given = image.constBits();
            return image;
        };
        const Result<DecodedImage> d = ImageCodec::decode(*jpeg, options);
        ASSERT_TRUE(d.ok()) << c.name;
        EXPECT_EQ(asked, QList<QSize>{QSize(401, 301)}) << c.name;
        EXPECT_EQ(d->image.size(), QSize(401, 301)) << c.name;
        EXPECT_EQ(d->image.format(), QImage::Format_RGB32) << c.name;
        EXPECT_EQ(d->image.constBits() == given, c.taken) << c.name;
        expectQuadrants(d->image, 12, c.name);
    }
    // A reused picture that fits comes first; the allocator is not asked.
    QImage scratch(401, 301, QImage::Format_RGB32);
    const uchar* memory = scratch.constBits();
    DecodeOptions options;
    options.minSize = QSize(400, 300);
    options.reuse = &scratch;
    bool askedAtAll = false;
    // Would return a perfectly usable picture, so only the order of preference keeps it from being
    // called.
    options.allocate = [&](QSize size) {
        askedAtAll = true;
        return QImage(size, QImage::Format_RGB32);
    };
    const Result<DecodedImage> d = ImageCodec::decode(*jpeg, options);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->image.constBits(), memory);
    EXPECT_FALSE(askedAtAll);
}

TEST(ImageCodec, ScaledDecodeReadsTheRequestAsShown) {
    // Stored 800x600 but shown turned (tag 6): 300x400 as shown is 400x300 stored, half scale.
    ExifFields exif;
    exif.orientation = 6;
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(800, 600), 0.9, exif);
    ASSERT_TRUE(jpeg.ok());
    DecodeOptions options;
    // Without turning the request first, 300 x 400 would be held against 800 x 600 as it stands.
    // Half size also covers that, so the size alone does not show the difference, but the result
    // below must be 300 x 400 after the turn.
    options.minSize = QSize(300, 400);
    options.applyOrientation = true;
    const Result<DecodedImage> d = ImageCodec::decode(*jpeg, options);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->image.size(), QSize(300, 400));
    // Nothing is left for the caller to apply, so the result reports 1, while info goes on
    // describing the file and keeps its tag 6.
    EXPECT_EQ(d->orientation, 1);
    EXPECT_EQ(d->info.orientation, 6);
    EXPECT_EQ(d->info.orientedSize(), QSize(600, 800));
}

TEST(ImageCodec, DecodeReportsOrAppliesTheFileOrientation) {
    // Four different colours and unequal sides give each of the eight tags its own look, so one
    // cannot pass for another.
    const QImage stored = fourQuadrants(64, 32);
    for (ImageFormat format : {ImageFormat::JPEG, ImageFormat::TIFF, ImageFormat::HEIF}) {
        for (int tag = 1; tag <= 8; ++tag) {
            const std::string what = imageFormatName(format).toStdString() + " tag " + std::to_string(tag);
            ExifFields exif;
            exif.orientation = tag;
            // The tag is written next to pixels that are not turned, which is why info and the
            // plain decode below still show 64 x 32.
            const Result<QByteArray> bytes = ImageCodec::encode(stored, format, 0.9, exif);
            ASSERT_TRUE(bytes.ok()) << what;
            const Result<ImageInfo> info = ImageProbe::info(*bytes);
            ASSERT_TRUE(info.ok()) << what;
            EXPECT_EQ(info->orientation, tag) << what;
            EXPECT_EQ(info->size, QSize(64, 32)) << what;

            // By default the stored pixels come back as stored, with the tag to apply.
            const Result<DecodedImage> plain = ImageCodec::decode(*bytes);
            ASSERT_TRUE(plain.ok()) << what;
            EXPECT_EQ(plain->orientation, tag) << what;
            expectQuadrants(plain->image, 20, what.c_str());

            DecodeOptions upright;
            upright.applyOrientation = true;
            const Result<DecodedImage> turned = ImageCodec::decode(*bytes, upright);
            ASSERT_TRUE(turned.ok()) << what;
            // The expected picture comes from turning the source directly, without going through a
            // file. Its corners are compared with a tolerance, because the decoded side may have
            // been through lossy encoding.
            const QImage expected = ImageOps::applyExifOrientation(stored, tag);
            EXPECT_EQ(turned->image.size(), expected.size()) << what;
            const Corners got = cornersOf(turned->image);
            const Corners want = cornersOf(expected);
            EXPECT_TRUE(near(got.topLeft, want.topLeft, 20) && near(got.topRight, want.topRight, 20) &&
                        near(got.bottomLeft, want.bottomLeft, 20) &&
                        near(got.bottomRight, want.bottomRight, 20))
                << what;

            if (format == ImageFormat::HEIF) {
                // Other HEIF readers apply the container's transforms: they must show the same picture.
                const QImage viewer = decodeHeifAsViewersShowIt(*bytes);
                EXPECT_EQ(viewer.size(), expected.size()) << what;
                const Corners v = cornersOf(viewer);
                EXPECT_TRUE(near(v.topLeft, want.topLeft, 20) && near(v.topRight, want.topRight, 20) &&
                            near(v.bottomLeft, want.bottomLeft, 20) &&
                            near(v.bottomRight, want.bottomRight, 20))
                    << what;
            }
        }
    }
}

TEST(ImageCodec, EncodeRefusesBadInput) {
    EXPECT_EQ(ImageCodec::encodeJPEG(QImage()).error().code, ImagingError::InvalidArgument);
    ExifFields exif;
    // Orientation tags run from 1 to 8, so 9 is the first value past the end.
    exif.orientation = 9;
    EXPECT_EQ(ImageCodec::encodeJPEG(fourQuadrants(8, 8), 0.9, exif).error().code,
              ImagingError::InvalidArgument);
    EXPECT_EQ(ImageCodec::encodeTIFF(fourQuadrants(8, 8), exif).error().code, ImagingError::InvalidArgument);
    // PNG can be read but not written by the codec. The error is Unsupported and not
    // InvalidArgument, since the picture itself is in order.
    EXPECT_EQ(ImageCodec::encode(fourQuadrants(8, 8), ImageFormat::PNG).error().code,
              ImagingError::Unsupported);
    // The HEIF cases in this file need an encoder in the installed libheif; this line names the
    // cause when it is missing.
    EXPECT_TRUE(ImageCodec::canEncodeHEIF());
}

TEST(ImageCodec, PngIsReadToo) {
    const Result<DecodedImage> d = ImageCodec::decode(savedByQt(fourQuadrants(20, 10), "PNG"));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->info.format, ImageFormat::PNG);
    EXPECT_EQ(d->image.size(), QSize(20, 10));
    // PNG is stored without loss, so no difference is allowed.
    expectQuadrants(d->image, 0, "png");
}

TEST(ImageFile, WritesAtomicallyAndReadsBack) {
    const QString path = testsupport::homeDir() + QStringLiteral("/frame/original.jpg");
    // The folder is made here, so the test does not depend on write() creating it.
    QDir().mkpath(QFileInfo(path).path());
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(40, 30));
    ASSERT_TRUE(jpeg.ok());
    EXPECT_FALSE(ImageFile::write(path, *jpeg).has_value());
    const Result<QByteArray> back = ImageFile::read(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, *jpeg);
    const Result<DecodedImage> decoded = ImageFile::decode(path);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->image.size(), QSize(40, 30));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files),
              QStringList{QStringLiteral("original.jpg")});

    // Empty data is refused with an error and not written as an empty file.
    EXPECT_TRUE(ImageFile::write(path, QByteArray()).has_value());
    const Result<QByteArray> missing = ImageFile::read(path + QStringLiteral(".nope"));
    ASSERT_FALSE(missing.ok());
    // The message names the file without its folder.
    EXPECT_EQ(missing.error().description,
              QStringLiteral("The image file \"original.jpg.nope\" could not be found."));
}

TEST(ImageCodec, ReadsJpegsFromOtherEncoders) {
    // Grayscale and progressive files, as cameras and editors write them (made here by Qt's writer).
    QImage gray(90, 60, QImage::Format_Grayscale8);
    // An even gray of 200 must come back as red, green and blue of 200 each, give or take 3 for
    // the compression.
    gray.fill(200);
    const QByteArray grayJpeg = savedByQt(gray, "JPEG", 90);
    const QByteArray progressive = savedByQt(fourQuadrants(90, 60), "JPEG", 90, true);
    ASSERT_FALSE(grayJpeg.isEmpty() || progressive.isEmpty());
    const Result<DecodedImage> g = ImageCodec::decode(grayJpeg);
    ASSERT_TRUE(g.ok()) << g.error().description.toStdString();
    EXPECT_EQ(g->image.size(), QSize(90, 60));
    EXPECT_TRUE(near(g->image.pixelColor(45, 30), QColor(200, 200, 200), 3));
    // The second request makes the decoder scale a progressive file as well. A quarter of 90 x 60
    // is 22.5 x 15, rounded up to 23 x 15; an eighth would be 12 x 8 and too small for 20 x 10. A
    // default QSize counts as empty, which picks the full size in the check below.
    for (const QSize request : {QSize(), QSize(20, 10)}) {
        DecodeOptions options;
        options.minSize = request;
        const Result<DecodedImage> p = ImageCodec::decode(progressive, options);
        ASSERT_TRUE(p.ok()) << p.error().description.toStdString();
        EXPECT_EQ(p->image.size(), request.isEmpty() ? QSize(90, 60) : QSize(23, 15));
        expectQuadrants(p->image, 16, "progressive");
    }
}

TEST(ImageCodec, ReadsAdobeCmykJpegs) {
    // Print workflows write CMYK JPEGs with inverted values (255 = no ink) and an Adobe marker.
    const int w = 32, h = 16;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // libjpeg reports through this error manager, so it has to be in place before the compressor
    // is created.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // libjpeg allocates the output buffer itself and hands it back through out and outSize,
    // leaving it to the caller to free.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Has to follow the input colour space, because the defaults depend on it: for CMYK input
    // libjpeg keeps CMYK in the file and turns on the Adobe marker.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(w) * 4);
    for (int x = 0; x < w; ++x) {
        // Left half red (no cyan, full magenta and yellow), right half blue; stored inverted.
        const bool red = x < w / 2;
        // Ink amounts, 255 being full ink. A red pixel is 0, 255, 255, 0 and is stored as 255, 0,
        // 0, 255; a blue one is 255, 255, 0, 0 and is stored as 0, 0, 255, 255. A decoder that
        // missed the inversion would show other colours.
        const int cmyk[4] = {red ? 0 : 255, 255, red ? 255 : 0, 0};
        for (int c = 0; c < 4; ++c)
            row[size_t(x) * 4 + size_t(c)] = static_cast<unsigned char>(255 - cmyk[c]);
    }
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Finishing flushes the rest of the data and sets the final pointer and size, so neither may
    // be read earlier.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // QByteArray makes its own copy, so libjpeg's buffer can be freed right after.
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    free(out);

    const Result<DecodedImage> d = ImageCodec::decode(bytes);
    ASSERT_TRUE(d.ok()) << d.error().description.toStdString();
    // Columns 4 and 28 lie well inside their halves, away from the colour change at column 16.
    EXPECT_TRUE(near(d->image.pixelColor(4, 8), Red, 12))
        << describe(d->image.pixelColor(4, 8)).toStdString();
    EXPECT_TRUE(near(d->image.pixelColor(28, 8), Blue, 12))
        << describe(d->image.pixelColor(28, 8)).toStdString();
}

namespace {

// Planes in plain memory, as the decoder is given them, recording the capacities asked for.
struct PlaneAllocator {
    std::vector<QSize> asked;
    QSize shrinkBy; // answers this much less than asked, to see the decoder refuse

    YCbCrPlanes operator()(QSize capacity) {
        asked.push_back(capacity);
        const QSize given = capacity - shrinkBy;
        const size_t luma = size_t(given.width()) * size_t(given.height());
        const size_t chroma = size_t(given.width() / 2) * size_t(given.height() / 2);
        // One block holds the three planes in a row: luma first, then two chroma planes of half
        // the width and height. For planes of 32 x 16 that is 512 + 128 + 128 = 768 bytes.
        auto memory = std::make_shared<std::vector<unsigned char>>(luma + 2 * chroma);
        YCbCrPlanes planes;
        planes.capacity = given;
        planes.data = {memory->data(), memory->data() + luma, memory->data() + luma + chroma};
        planes.stride = {given.width(), given.width() / 2, given.width() / 2};
        // The plane pointers lead into this block, so the planes carry shared ownership of it and
        // stay valid after the allocator has returned.
        planes.memory = memory;
        return planes;
    }
};

// JPEG's own conversion (full-range BT.601), each pixel with the chroma of its 2 x 2 block.
QColor colourAt(const YCbCrPlanes& planes, int x, int y) {
    // Whole-number division finds the chroma sample shared by a 2 x 2 block: columns 6 and 7 both
    // read sample 3. Chroma is stored around 128, so that is taken off to get signed values.
    const double luma = planes.data[0][y * planes.stride[0] + x];
    const double cb = planes.data[1][(y / 2) * planes.stride[1] + x / 2] - 128.0;
    const double cr = planes.data[2][(y / 2) * planes.stride[2] + x / 2] - 128.0;
    // The formula can land outside a byte, as with luma 250 and cr 20, where red would be about
    // 278, so results are rounded and held to 0 to 255.
    const auto byte = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    return QColor(byte(luma + 1.402 * cr), byte(luma - 0.344136 * cb - 0.714136 * cr),
                  byte(luma + 1.772 * cb));
}

// The four quadrants as a JPEG of quality 90, baseline from our encoder or progressive from Qt's.
QByteArray quadrantsJpeg(QSize size, bool progressive) {
    const QImage source = fourQuadrants(size.width(), size.height());
    return progressive ? savedByQt(source, "JPEG", 90, true) : *ImageCodec::encodeJPEG(source, 0.9);
}

} // namespace

TEST(ImageCodec, JpegPlanesAreTheFilesOwnYCbCr) {
    // Baseline and progressive files, odd and even sides, whole or for a request decode() would
    // not scale for: the planes hold what decode() shows, at its size, in memory of whole MCUs
    // asked for once.
    struct Case {
        QSize size;
        QSize minSize;
        bool progressive;
        QSize decoded;
        // The memory to be asked for: the decoded size with both sides rounded up to whole 16 x 16
        // blocks. 17 x 9 becomes 32 x 16, and 401 x 301 becomes 416 x 304. In the last case half
        // size would be 201 x 151, one short of the request on both sides, so the file is decoded
        // whole.
        QSize capacity;
    };
    const Case cases[] = {
        {QSize(17, 9), QSize(), false, QSize(17, 9), QSize(32, 16)},
        {QSize(90, 60), QSize(), true, QSize(90, 60), QSize(96, 64)},
        {QSize(400, 300), QSize(), false, QSize(400, 300), QSize(400, 304)},
        {QSize(401, 301), QSize(202, 152), true, QSize(401, 301), QSize(416, 304)},
    };
    for (const Case& c : cases) {
        const QString what = QStringLiteral("%1x%2 for %3x%4%5")
                                 .arg(c.size.width())
                                 .arg(c.size.height())
                                 .arg(c.minSize.width())
                                 .arg(c.minSize.height())
                                 .arg(c.progressive ? " progressive" : "");
        const QByteArray bytes = quadrantsJpeg(c.size, c.progressive);
        PlaneAllocator allocate;
        // Passed by reference, so that the sizes asked for are recorded in this object and not in
        // a copy of it.
        const Result<YCbCrPlanes> planes = ImageCodec::decodeJpegPlanes(bytes, c.minSize, std::ref(allocate));
        ASSERT_TRUE(planes.ok()) << qPrintable(what) << " " << planes.error().description.toStdString();
        EXPECT_EQ(planes->size, c.decoded) << qPrintable(what);
        // Asserted before the first element is read, which would otherwise be missing if nothing
        // had been asked for.
        ASSERT_EQ(allocate.asked.size(), 1u) << qPrintable(what);
        EXPECT_EQ(allocate.asked[0], c.capacity) << qPrintable(what);

        DecodeOptions options;
        options.minSize = c.minSize;
        const Result<DecodedImage> shown = ImageCodec::decode(bytes, options);
        ASSERT_TRUE(shown.ok());
        ASSERT_EQ(shown->image.size(), planes->size) << qPrintable(what);
        // Away from the quadrants' edges, where the chroma of a block is one colour.
        const int w = planes->size.width();
        const int h = planes->size.height();
        // The middle of each quadrant, for instance (100, 75) and (300, 225) in the 400 x 300
        // picture.
        for (const QPoint p : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                               QPoint(3 * w / 4, 3 * h / 4)}) {
            const QColor fromPlanes = colourAt(*planes, p.x(), p.y());
            // Two separate conversions of the same compressed data are compared, so a small
            // difference for rounding is enough.
            EXPECT_TRUE(near(fromPlanes, shown->image.pixelColor(p), 6))
                << qPrintable(what) << " at " << p.x() << "," << p.y() << ": "
                << describe(fromPlanes).toStdString() << " against "
                << describe(shown->image.pixelColor(p)).toStdString();
        }
    }
}

TEST(ImageCodec, JpegPlanesHandedOnInStripsAreTheWholePlanes) {
    // Strip by strip, every row of MCUs decoded into the same 16 rows of memory: together the
    // strips hold the whole planes, in order, and a reader that says no stops the decode.
    struct Case {
        QSize size;
        bool progressive;
    };
    for (const Case& c :
         {Case{QSize(17, 9), false}, Case{QSize(400, 300), false}, Case{QSize(401, 301), true}}) {
        const QString what = QStringLiteral("%1x%2%3")
                                 .arg(c.size.width())
                                 .arg(c.size.height())
                                 .arg(c.progressive ? " progressive" : "");
        const QByteArray bytes = quadrantsJpeg(c.size, c.progressive);
        PlaneAllocator allocateWhole;
        // Decoded in one piece first, as the reference the strips are compared with.
        const Result<YCbCrPlanes> whole =
            ImageCodec::decodeJpegPlanes(bytes, QSize(), std::ref(allocateWhole));
        ASSERT_TRUE(whole.ok()) << qPrintable(what);

        PlaneAllocator allocate;
        // Holds the row at which the next strip must begin, so a gap, an overlap or a wrong order
        // shows up at once.
        int nextRow = 0;
        // Counts differing rows instead of checking each by itself, so a bad decode gives one
        // failure and not hundreds.
        int mismatches = 0;
        const PlaneStrips strips = [&](const YCbCrPlanes& strip, int y, int rows) {
            EXPECT_EQ(y, nextRow) << qPrintable(what);
            // Each strip carries the size of the whole picture; its own extent comes from y and
            // rows.
            EXPECT_EQ(strip.size, c.size) << qPrintable(what);
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma has half the rows and columns, rounded up. The 17 x 9 picture has 9 rows
                // of luma but (9 + 1) >> 1 = 5 of chroma, each (17 + 1) >> 1 = 9 samples wide.
                const int shift = plane == 0 ? 0 : 1;
                // A strip's memory starts at its own first row, while the whole planes are indexed
                // from the top: for y = 16, chroma row k of the strip is row 8 + k of the whole.
                // Only the visible width is compared, since the padding up to the block edge is
                // not part of the picture.
                for (int k = 0; k < (rows + shift) >> shift; ++k)
                    mismatches +=
                        memcmp(strip.data[size_t(plane)] + ptrdiff_t(k) * strip.stride[size_t(plane)],
                               whole->data[size_t(plane)] +
                                   ptrdiff_t((y >> shift) + k) * whole->stride[size_t(plane)],
                               size_t((c.size.width() + shift) >> shift)) != 0;
            }
            nextRow = y + rows;
            return true;
        };
        const Result<YCbCrPlanes> last =
            ImageCodec::decodeJpegPlanes(bytes, QSize(), std::ref(allocate), ImageOps::MaxPixels, strips);
        ASSERT_TRUE(last.ok()) << qPrintable(what);
        // The strips must reach the last row exactly, with the last one cut to the picture: 301
        // rows end in a strip of 13, not 16.
        EXPECT_EQ(nextRow, c.size.height()) << qPrintable(what);
        EXPECT_EQ(mismatches, 0) << qPrintable(what);
        ASSERT_EQ(allocate.asked.size(), 1u) << qPrintable(what);
        // The width is rounded up to whole blocks, so 401 gives 416 / 16 * 16 = 416, while the
        // height is a single row of blocks whatever the picture's height.
        EXPECT_EQ(allocate.asked[0], QSize((c.size.width() + 15) / 16 * 16, 16)) << qPrintable(what);

        int calls = 0;
        // The reader answers false on its first call, since 1 < 1 does not hold. The decode must
        // then fail and not call again. The 17 x 9 picture has just one strip, so stopping at the
        // final strip counts as a failure too. The allocator is used a second time here, which is
        // why its record was checked before.
        const Result<YCbCrPlanes> stopped =
            ImageCodec::decodeJpegPlanes(bytes, QSize(), std::ref(allocate), ImageOps::MaxPixels,
                                         [&calls](const YCbCrPlanes&, int, int) { return ++calls < 1; });
        EXPECT_FALSE(stopped.ok()) << qPrintable(what);
        EXPECT_EQ(calls, 1) << qPrintable(what);
    }
}

TEST(ImageCodec, JpegPlanesAreRefusedForOtherKindsAndBadFiles) {
    QImage gray(32, 16, QImage::Format_Grayscale8);
    gray.fill(200);
    const QByteArray grayJpeg = savedByQt(gray, "JPEG", 90);
    const QByteArray colour = *ImageCodec::encodeJPEG(fourQuadrants(64, 48), 0.9);
    const QByteArray png = savedByQt(fourQuadrants(64, 48), "PNG");
    ASSERT_FALSE(grayJpeg.isEmpty() || png.isEmpty());
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize minSize;
        QSize shrinkBy;
        // When set, the allocator must not have been called. When not set, the test leaves open
        // whether it was, as for the truncated file, whose header can still be read before the
        // missing data is noticed.
        bool refusedBeforeAllocating;
    };
    // The colour picture is 64 x 48, already whole blocks, so taking 16 rows off leaves planes of
    // 32 rows. The request for 32 x 24 is exactly half size, which decode() would scale for, and
    // planes are refused in that case.
    const Case cases[] = {
        {"grayscale", grayJpeg, QSize(), QSize(), true},
        {"PNG", png, QSize(), QSize(), true},
        {"truncated", colour.left(colour.size() / 2), QSize(), QSize(), false},
        {"empty", QByteArray(), QSize(), QSize(), true},
        {"planes too small", colour, QSize(), QSize(0, 16), false},
        {"to be decoded at half size", colour, QSize(32, 24), QSize(), true},
    };
    for (const Case& c : cases) {
        PlaneAllocator allocate;
        // Set before the call, because the allocator works out its answer while decoding is under
        // way.
        allocate.shrinkBy = c.shrinkBy;
        const Result<YCbCrPlanes> planes =
            ImageCodec::decodeJpegPlanes(c.bytes, c.minSize, std::ref(allocate));
        EXPECT_FALSE(planes.ok()) << c.what;
        if (c.refusedBeforeAllocating)
            EXPECT_TRUE(allocate.asked.empty()) << c.what;
    }
}
