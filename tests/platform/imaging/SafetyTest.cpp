// Untrusted files: every refusal is a plain-words Error, never a crash, a hang or a huge allocation
// (these tests run under AddressSanitizer, which fails any allocation of gigabytes).

#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImagingError.h"

#include "ImagingTestSupport.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace imagingtest;

namespace {

const QString DamagedText = QStringLiteral("The image file is damaged or incomplete.");

// The value as bytes, big- or little-endian.
template <class T> QByteArray bytes(T value, bool bigEndian) {
    QByteArray b(sizeof(T), 0);
    if (bigEndian)
        qToBigEndian<T>(value, b.data());
    else
        qToLittleEndian<T>(value, b.data());
    return b;
}
// Takes an int for convenience and keeps the low 16 bits, so values must stay within 0 to 65535.
QByteArray be16(int v) {
    return bytes(quint16(v), true);
}
QByteArray be32(quint32 v) {
    return bytes(v, true);
}
QByteArray le16(int v) {
    return bytes(quint16(v), false);
}
QByteArray le32(quint32 v) {
    return bytes(v, false);
}

// SOI, a baseline frame header of the given size with three components, and a scan header.
QByteArray jpegHeader(int width, int height) {
    QByteArray b("\xFF\xD8", 2);
    // Length 17 is 2 for itself, 1 for precision, 4 for the size, 1 for the component count and 3
    // for each of three components. Height comes before width in a JPEG frame header.
    b += QByteArray("\xFF\xC0", 2) + be16(17) + char(8) + be16(height) + be16(width) + char(3);
    b += QByteArray("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
    // Length 12 is 2 for itself, 1 for the count, 2 for each of three components and 3 for the
    // spectral and approximation fields.
    b += QByteArray("\xFF\xDA", 2) + be16(12) + QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10);
    // Zero bytes stand in the place of scan data, so the header is the sole source of the claimed
    // size.
    b += QByteArray(64, '\0');
    return b;
}

QByteArray pngHeader(quint32 width, quint32 height) {
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    // The 13 bytes of IHDR are two 4-byte sizes and five single bytes: depth 8, colour type 2
    // (RGB), then compression, filter and interlace. The CRC field is written as zero instead of
    // being computed.
    b += be32(13) + "IHDR" + be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5) + be32(0);
    b += QByteArray(64, '\0');
    return b;
}

// A little-endian TIFF whose only directory claims the given size and one strip of data.
QByteArray tiffHeader(quint32 width, quint32 height) {
    struct Entry {
        int tag, type;
        quint32 count, value;
    };
    // Entries are in ascending tag order, as TIFF requires. Type 3 is a 16-bit value and type 4 a
    // 32-bit one. Tag 273 places the strip at offset 8, right after the file header, and tag 279
    // gives it 16 bytes however large the claimed picture is.
    const Entry entries[] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                             {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 4, 1, 8},
                             {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, 16}};
    QByteArray b("II", 2);
    // The directory offset is 24: the 8-byte header plus the 16-byte strip that comes before the
    // directory.
    b += le16(42) + le32(8 + 16);
    b += QByteArray(16, '\x55'); // the "strip"
    b += le16(int(std::size(entries)));
    for (const Entry& e : entries) {
        b += le16(e.tag) + le16(e.type) + le32(e.count);
        // A 16-bit value sits in the first half of the 4-byte value field, so two zero bytes pad
        // it; without them the following entries would shift.
        b += e.type == 3 ? le16(int(e.value)) + le16(0) : le32(e.value);
    }
    // A next-directory offset of zero ends the chain.
    b += le32(0);
    return b;
}

// Overwrites the width and height of every 'ispe' box of a HEIF file.
QByteArray withIspe(QByteArray heif, quint32 width, quint32 height) {
    // Searches for the type text instead of parsing boxes. From the type, 4 bytes of name and 4 of
    // version and flags lead to the width at +8, with the height at +12. The array is taken by
    // value, so the caller's file stays as it was.
    for (qsizetype at = heif.indexOf("ispe"); at >= 0; at = heif.indexOf("ispe", at + 4)) {
        qToBigEndian<quint32>(width, heif.data() + at + 8);
        qToBigEndian<quint32>(height, heif.data() + at + 12);
    }
    return heif;
}

QByteArray box(const char* type, const QByteArray& body) {
    // A box size includes its own 8-byte header: a body of 20 bytes is written as 28.
    return be32(quint32(8 + body.size())) + type + body;
}
QByteArray fullBox(const char* type, int version, const QByteArray& body) {
    return box(type, char(version) + QByteArray(3, '\0') + body);
}

// The hvcC box and the coded data (all of mdat) of a single-image HEIF as the project's encoder
// writes it.
struct CodedTile {
    QByteArray hvcC;
    QByteArray data;
};
CodedTile codedTile(const QByteArray& heif) {
    // indexOf finds the box type, which follows the 4-byte size, so the box itself starts 4 bytes
    // earlier.
    const qsizetype hvcC = heif.indexOf("hvcC") - 4;
    const qsizetype mdat = heif.indexOf("mdat") - 4;
    // The hvcC box keeps its header so that gridHeif can paste it in as a property, while the mdat
    // header is dropped. The data runs to the end of the file, which is right only while mdat is
    // the last box.
    return {heif.mid(hvcC, qFromBigEndian<quint32>(heif.constData() + hvcC)), heif.mid(mdat + 8)};
}

// The tile with the sequence parameter set of another in front of its data, length-prefixed as
// the data's own NAL units are.
CodedTile withSpsOf(CodedTile tile, const CodedTile& other) {
    // Skips the 8-byte box header and 22 bytes of fixed configuration to reach the count of
    // parameter set arrays.
    qsizetype at = 8 + 22;
    const int arrays = quint8(other.hvcC[at++]);
    for (int a = 0; a < arrays; ++a) {
        // The low six bits hold the NAL unit type; a 16-bit count of units follows, three bytes in
        // total.
        const int type = other.hvcC[at] & 0x3f;
        const int count = qFromBigEndian<quint16>(other.hvcC.constData() + at + 1);
        at += 3;
        for (int i = 0; i < count; ++i) {
            const int length = qFromBigEndian<quint16>(other.hvcC.constData() + at);
            // Type 33 is the HEVC sequence parameter set. The box stores a 16-bit length before
            // each unit but the coded data uses 32 bits, so the length is written anew.
            if (type == 33)
                tile.data.prepend(be32(quint32(length)) + other.hvcC.mid(at + 2, length));
            // Advances for units of other types too, or the next length would be read from the
            // middle of a unit.
            at += 2 + length;
        }
    }
    return tile;
}

// A HEIF whose primary image is a grid of rows x columns tiles (row by row), as phones store
// their photos; the grid's canvas size and its ispe box are written as given.
QByteArray gridHeif(const QList<CodedTile>& tiles, int rows, int columns, QSize tileSize, QSize canvas,
                    QSize declared) {
    const int n = int(tiles.size());
    // Tiles take ids 1 to n and the grid the next one, so four tiles make the grid item 5.
    const int gridId = n + 1;
    QByteArray infe;
    for (int id = 1; id <= n; ++id)
        infe += fullBox("infe", 2, be16(id) + be16(0) + "hvc1" + char(0));
    infe += fullBox("infe", 2, be16(gridId) + be16(0) + "grid" + char(0));
    // The reference lists the tiles in id order, and that order places them: with two columns,
    // tiles 1 and 2 form the top row and 3 and 4 the bottom one.
    QByteArray dimg = be16(gridId) + be16(n);
    for (int id = 1; id <= n; ++id)
        dimg += be16(id);
    // Properties are numbered from 1 by their position in ipco, so the order of appending matters.
    // With four tiles, 1 to 4 are the hvcC boxes, 5 is the shared tile size and 6 the declared
    // grid size. The 0x80 bit marks a property as essential, which leaves seven bits for the
    // index.
    QByteArray ipco, ipma = be32(quint32(n + 1));
    for (int id = 1; id <= n; ++id) {
        ipco += tiles[id - 1].hvcC;
        ipma += be16(id) + char(2) + char(0x80 | id) + char(n + 1);
    }
    ipco += fullBox("ispe", 0, be32(quint32(tileSize.width())) + be32(quint32(tileSize.height())));
    ipco += fullBox("ispe", 0, be32(quint32(declared.width())) + be32(quint32(declared.height())));
    ipma += be16(gridId) + char(1) + char(n + 2);
    // The leading bytes are version 0 and flags 1, which selects 32-bit canvas fields; rows and
    // columns are stored less one, so a 2 x 2 grid writes 1 and 1.
    const QByteArray grid = QByteArray(1, '\0') + char(1) + char(rows - 1) + char(columns - 1) +
                            be32(quint32(canvas.width())) + be32(quint32(canvas.height()));

    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be32(0) + "mif1heic");
    auto metaBox = [&](quint32 mdatData) {
        // 0x44 asks for 4-byte offsets and 4-byte lengths; the zero after it means no base offset
        // and no extent index.
        QByteArray iloc = QByteArray(1, char(0x44)) + char(0) + be16(n + 1);
        quint32 at = mdatData;
        for (int id = 1; id <= n; ++id) {
            iloc +=
                be16(id) + be16(0) + be16(0) + be16(1) + be32(at) + be32(quint32(tiles[id - 1].data.size()));
            // Offsets advance in the same order in which the tile data is joined into mdat below;
            // changing one order without the other would point items at the wrong data.
            at += quint32(tiles[id - 1].data.size());
        }
        // Construction method 1 makes the offset relative to the idat box, where the grid
        // description starts at 0, whereas the tiles use method 0, offsets from the start of the
        // file.
        iloc += be16(gridId) + be16(1) + be16(0) + be16(1) + be32(0) + be32(quint32(grid.size()));
        return fullBox("meta", 0,
                       fullBox("hdlr", 0, be32(0) + "pict" + QByteArray(13, '\0')) +
                           fullBox("pitm", 0, be16(gridId)) + fullBox("iloc", 1, iloc) +
                           fullBox("iinf", 0, be16(n + 1) + infe) + fullBox("iref", 0, box("dimg", dimg)) +
                           box("iprp", box("ipco", ipco) + fullBox("ipma", 0, ipma)) + box("idat", grid));
    };
    // The offsets inside meta depend on its own length. They are fixed 32-bit fields, so a trial
    // build with offset 0 has the final length; the 8 is the mdat header.
    const quint32 mdatData = quint32(ftyp.size() + metaBox(0).size() + 8);
    QByteArray mdat;
    for (const CodedTile& t : tiles)
        mdat += t.data;
    return ftyp + metaBox(mdatData) + box("mdat", mdat);
}

ExifFields orientationOnly(int tag) {
    ExifFields f;
    f.orientation = tag;
    return f;
}

// A failed ASSERT here leaves this helper but not the test that called it, so the remaining cases
// still run; what names the case in the output.
void expectRefused(const QByteArray& bytes, int code, const std::string& what) {
    const Result<DecodedImage> d = ImageCodec::decode(bytes);
    ASSERT_FALSE(d.ok()) << what;
    EXPECT_EQ(d.error().domain, ImagingError::Domain) << what;
    EXPECT_EQ(d.error().code, code) << what << ": " << d.error().description.toStdString();
    EXPECT_FALSE(d.error().description.isEmpty()) << what;
}

} // namespace

TEST(ImagingSafety, HeadersClaimingHugePicturesAreRefusedBeforeAllocating) {
    const Result<QByteArray> heif = ImageCodec::encodeHEIF(fourQuadrants(64, 64), 0.5);
    ASSERT_TRUE(heif.ok());
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // 20000 x 10001 is 200,020,000 pixels, just past the 200 megapixel limit. 0x7fffffff x 2 is
    // 4,294,967,294, which does not fit a signed 32-bit product, so this case also tests the
    // arithmetic of the check.
    const Case cases[] = {
        {"jpeg 60000x60000", jpegHeader(60000, 60000)},
        {"jpeg 20000x10001", jpegHeader(20000, 10001)},
        {"png 60000x60000", pngHeader(60000, 60000)},
        {"png 2^31-1 wide", pngHeader(0x7fffffff, 2)},
        {"tiff 60000x60000", tiffHeader(60000, 60000)},
        {"heif 60000x60000", withIspe(*heif, 60000, 60000)},
        {"heif 20000x20000", withIspe(*heif, 20000, 20000)},
    };
    for (const Case& c : cases)
        expectRefused(c.bytes, ImagingError::TooLarge, c.what);

    const Result<DecodedImage> jpeg = ImageCodec::decode(jpegHeader(60000, 60000));
    EXPECT_EQ(jpeg.error().description,
              QStringLiteral(
                  "The image is too large to open (60000 x 60000 pixels; the limit is 200 megapixels)."));
    // The header is still readable for anyone who only wants the size.
    EXPECT_EQ(ImageProbe::info(pngHeader(60000, 60000))->size, QSize(60000, 60000));
}

TEST(ImagingSafety, HeifIsMeasuredBySizesTheDecoderAllocatesNotOnlyItsIspe) {
    QList<CodedTile> tiles;
    for (const QColor& c : {Red, Green, Blue, Yellow}) {
        QImage tile(64, 64, QImage::Format_RGB32);
        tile.fill(c);
        const Result<QByteArray> heif = ImageCodec::encodeHEIF(tile, 0.9);
        ASSERT_TRUE(heif.ok());
        tiles.append(codedTile(*heif));
    }
    DecodeOptions options;
    // Exactly the 16384 pixels of the 2 x 2 grid of 64 x 64 tiles, so the intact grid passes right
    // at the limit.
    options.maxPixels = 128 * 128;

    // A grid as phones store photos decodes whole, up to the limit.
    const QByteArray grid = gridHeif(tiles, 2, 2, QSize(64, 64), QSize(128, 128), QSize(128, 128));
    const Result<DecodedImage> d = ImageCodec::decode(grid, options);
    ASSERT_TRUE(d.ok()) << d.error().description.toStdString();
    ASSERT_EQ(d->image.size(), QSize(128, 128));
    const Corners c = cornersOf(d->image);
    // HEVC coding is lossy, so each corner may be off by up to 24 per channel; a tile in the wrong
    // place differs by 255 in at least one.
    EXPECT_TRUE(near(c.topLeft, Red, 24) && near(c.topRight, Green, 24) && near(c.bottomLeft, Blue, 24) &&
                near(c.bottomRight, Yellow, 24))
        << QStringList{describe(c.topLeft), describe(c.topRight), describe(c.bottomLeft),
                       describe(c.bottomRight)}
               .join(u' ')
               .toStdString();

    const Result<QByteArray> big = ImageCodec::encodeHEIF(fourQuadrants(1024, 512), 0.5);
    ASSERT_TRUE(big.ok());
    QFile fuzzed(
        QStringLiteral(FRAMEDESK_SOURCE_DIR
                       "/tests/fuzz/image_decode/regressions/oom-5ee467ae432c42239d57cce2a6eb1e56f36f37ff"));
    ASSERT_TRUE(fuzzed.open(QIODevice::ReadOnly));
    struct Case {
        const char* what;
        QByteArray bytes;
        QString description;
    };
    // Each case carries one size over the limit beside others that fit. The expected text quotes
    // that size, which shows the refusal came from the intended measurement and not from another
    // check.
    const Case cases[] = {
        // libheif allocates the canvas by the grid's own fields, whatever the ispe box says.
        {"grid canvas over its ispe",
         gridHeif(tiles, 2, 2, QSize(64, 64), QSize(17784, 26982), QSize(128, 128)),
         QStringLiteral("(17784 x 26982 pixels;")},
        {"fuzzed grid", fuzzed.readAll(), QStringLiteral("(17784 x 26982 pixels;")},
        // The HEVC decoder allocates by the parameter set in the hvcC box.
        {"coded size over its ispe", withIspe(*big, 64, 64), QStringLiteral("(1024 x 512 pixels;")},
        {"grid tile over its ispe",
         gridHeif({tiles[0], tiles[1], codedTile(*big), tiles[3]}, 2, 2, QSize(64, 64), QSize(128, 128),
                  QSize(128, 128)),
         QStringLiteral("(1024 x 512 pixels;")},
        // A parameter set in the coded data replaces the hvcC one.
        {"parameter set in the data",
         gridHeif({tiles[0], tiles[1], withSpsOf(tiles[2], codedTile(*big)), tiles[3]}, 2, 2, QSize(64, 64),
                  QSize(128, 128), QSize(128, 128)),
         QStringLiteral("(1024 x 512 pixels;")},
    };
    for (const Case& k : cases) {
        const Result<DecodedImage> refused = ImageCodec::decode(k.bytes, options);
        ASSERT_FALSE(refused.ok()) << k.what;
        EXPECT_EQ(refused.error().code, ImagingError::TooLarge) << k.what;
        EXPECT_TRUE(refused.error().description.contains(k.description))
            << k.what << ": " << refused.error().description.toStdString();
    }
}

TEST(ImagingSafety, TheLimitCanBeLoweredPerCall) {
    const Result<QByteArray> jpeg = ImageCodec::encodeJPEG(fourQuadrants(100, 100));
    ASSERT_TRUE(jpeg.ok());
    DecodeOptions options;
    // The picture has 10000 pixels: 9999 refuses it and 10000 accepts it, so the limit itself is
    // allowed.
    options.maxPixels = 9999;
    const Result<DecodedImage> d = ImageCodec::decode(*jpeg, options);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().code, ImagingError::TooLarge);
    options.maxPixels = 10000;
    EXPECT_TRUE(ImageCodec::decode(*jpeg, options).ok());
}

TEST(ImagingSafety, TruncatedFilesAreDamagedNotHalfGrey) {
    const QImage picture = noise(96, 64);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    RawImage raw;
    raw.size = QSize(32, 32);
    // The sample vector must match the raw size, so its length comes from expectedSampleCount and
    // not from a literal.
    raw.samples.assign(raw.expectedSampleCount(), 1000);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"jpeg", *ImageCodec::encodeJPEG(picture, 0.9)},
        {"progressive-free jpeg with exif", *ImageCodec::encodeJPEG(picture, 0.5, orientationOnly(6))},
        {"tiff", *ImageCodec::encodeTIFF(picture)},
        {"heif", *ImageCodec::encodeHEIF(picture, 0.9)},
        {"png", png},
        {"dng", *ImageCodec::writeDNG(raw, picture)},
    };
    for (const Case& c : cases) {
        // Decoding the whole file first ties the refusals below to the cut and not to a bad
        // sample.
        ASSERT_TRUE(ImageCodec::decode(c.bytes).ok()) << c.what << " must decode whole";
        // Cut at many points, including a single byte short of the end.
        const qsizetype n = c.bytes.size();
        QList<qsizetype> cuts{1, 2, 3, 10, n - 1, n - 2};
        // Adds cuts at 1/24 to 23/24 of the length, so headers, directories and picture data are
        // hit whatever the format's layout.
        for (int i = 1; i < 24; ++i)
            cuts.append(n * i / 24);
        for (qsizetype cut : cuts) {
            const Result<DecodedImage> d = ImageCodec::decode(c.bytes.left(cut));
            EXPECT_FALSE(d.ok()) << c.what << " cut at " << cut << " of " << n;
            if (!d.ok()) {
                // A cut of a few bytes can remove part of the signature, so an unknown format is
                // as acceptable as a damaged file.
                EXPECT_TRUE(d.error().code == ImagingError::Damaged ||
                            d.error().code == ImagingError::UnknownFormat)
                    << c.what << " cut at " << cut << ": " << d.error().description.toStdString();
            }
        }
    }
    // The noise keeps the JPEG well above 1500 bytes; a picture that compressed to less would not
    // be cut at all.
    const Result<DecodedImage> half = ImageCodec::decode(ImageCodec::encodeJPEG(picture)->left(1500));
    ASSERT_FALSE(half.ok());
    EXPECT_EQ(half.error().description, DamagedText);
}

TEST(ImagingSafety, CorruptedScanDataIsRefused) {
    QByteArray jpeg = *ImageCodec::encodeJPEG(noise(64, 64), 0.9);
    // jpegScanData returns the tail from the scan marker onwards, so the difference in length is
    // the offset of that marker.
    const qsizetype scan = jpeg.size() - jpegScanData(jpeg).size();
    // Restart-like markers in the middle of the entropy-coded data.
    for (qsizetype i = scan + 200; i < jpeg.size() - 200; i += 97) {
        // 0xFF 0xD3 is a restart marker. Bytes are overwritten in place, so the file keeps its
        // length and the damage lies in content alone; the 200-byte margins spare the scan header
        // and the end marker.
        jpeg[i] = char(0xFF);
        jpeg[i + 1] = char(0xD3);
    }
    expectRefused(jpeg, ImagingError::Damaged, "jpeg with stray markers");
}

TEST(ImagingSafety, EmptyAndForeignFiles) {
    expectRefused(QByteArray(), ImagingError::Empty, "empty");
    EXPECT_EQ(ImageCodec::decode(QByteArray()).error().description,
              QStringLiteral("The image file is empty."));
    // ImageCodec does not recognise GIF, though OtherImageDecoders reads it.
    expectRefused(QByteArray("GIF89a........"), ImagingError::UnknownFormat, "gif");
    expectRefused(QByteArray(4096, 'x'), ImagingError::UnknownFormat, "text");
    expectRefused(QByteArray("\xFF\xD8\xFF", 3), ImagingError::Damaged, "jpeg signature only");
    // The directory offset reads as 0x7fffffff in little-endian order, far past the end of an
    // 8-byte file.
    expectRefused(QByteArray("II*\0\xff\xff\xff\x7f", 8), ImagingError::Damaged, "tiff pointing nowhere");
    // The directory starts at 24 with a 2-byte count, so 40 bytes hold one 12-byte entry and two
    // bytes of the next.
    expectRefused(tiffHeader(100, 100).left(40), ImagingError::Damaged, "tiff directory cut");

    const QString empty = writeTemp(QStringLiteral("empty.jpg"), QByteArray());
    const Result<QByteArray> read = ImageFile::read(empty);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ImagingError::Empty);
    const Result<DecodedImage> decoded = ImageFile::decode(empty);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().description, QStringLiteral("The image file is empty."));
}

TEST(ImagingSafety, MetadataOfDamagedFilesIsReadOrRefusedWithoutCrashing) {
    const QByteArray jpeg = *ImageCodec::encodeJPEG(noise(64, 48), 0.9, orientationOnly(3));
    // The step is a 31st of the length, giving about 31 cuts; a file under 31 bytes would make it
    // zero and the loop endless.
    for (qsizetype cut = 1; cut < jpeg.size(); cut += jpeg.size() / 31) {
        const QByteArray part = jpeg.left(cut);
        (void)ImageMetadata::read(part);
        const MetadataWriteResult w = ImageMetadata::writeExif(part, orientationOnly(1));
        // When nothing was rewritten, the result must hand back the input bytes unchanged, so a
        // caller can store data either way.
        if (!w.rewritten) {
            EXPECT_EQ(w.data, part);
        }
        (void)ImageMetadata::largestPreview(part);
    }
}
