/*
 * Recognises an image format from its leading bytes and reads size, orientation and alpha from the
 * headers without decoding pixels. ImageProbe::info first sniffs the bytes, then hands them to the
 * parser for that format, which fills an ImageInfo or returns an error. TIFF and DNG share a
 * parser, because the two differ by a tag in the first directory and not by their signature. The
 * parsers for JPEG and PNG rely on sniff having matched the signature and start reading behind it.
 */
#include "platform/imaging/ImageProbe.h"

#include "platform/imaging/HeifBoxes.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/TiffStructure.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <utility>

using namespace tiffstructure;

namespace {

const unsigned char* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Neither big-endian reader checks bounds: the caller must know that two or four bytes are there.
uint32_t be16(const unsigned char* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Both byte orders are accepted, each with version 42 (classic TIFF) or 43 (BigTIFF), stored in
// that byte order.
bool isTiffMagic(const unsigned char* d, qsizetype n) {
    if (n < 4)
        return false;
    return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
}

// A missing or out-of-range tag becomes Normal, so callers can pass the result on as a valid tag.
int validOrientation(std::optional<uint64_t> v) {
    return v && ExifOrientation::isValid(int(*v)) ? int(*v) : ExifOrientation::Normal;
}

// Orientation tag from an APP1 "Exif\0\0" payload.
int exifPayloadOrientation(const unsigned char* p, size_t n) {
    // Zero means that no EXIF directory was found, which differs from Normal: jpegInfo goes on
    // looking in later APP1 segments, since XMP data uses the same marker.
    if (n < 6 || memcmp(p, "Exif\0\0", 6) != 0)
        return 0;
    // Offsets inside the EXIF block count from its TIFF header, so the reader must start behind
    // the six identifier bytes.
    Reader r(p + 6, n - 6);
    const std::optional<Ifd> ifd0 = r.readIfd(r.firstIfdOffset());
    if (!ifd0)
        return 0;
    return validOrientation(r.number(*ifd0, TagOrientation));
}

// Walks the marker segments from behind the two-byte start-of-image marker until a frame header
// gives the size. The orientation must be collected on the way, since the function returns at the
// frame header.
Result<ImageInfo> jpegInfo(const QByteArray& bytes) {
    const unsigned char* d = bytesOf(bytes);
    const size_t n = size_t(bytes.size());
    ImageInfo info;
    info.format = ImageFormat::JPEG;
    size_t pos = 2;
    int orientation = 0;
    while (pos + 4 <= n) {
        if (d[pos] != 0xFF)
            return ImagingError::damaged(QStringLiteral("jpeg: no marker at %1").arg(pos));
        const unsigned char marker = d[pos + 1];
        if (marker == 0xFF) { // fill byte
            // Moves by one byte, not two, because the next 0xFF may be the one that introduces the
            // real marker.
            ++pos;
            continue;
        }
        // These markers stand alone, with no length field; reading one would take the following
        // marker for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            break; // end of image or start of scan before any frame header
        // The length counts its own two bytes but not the marker. At pos 2 with length 16, the
        // payload is the 14 bytes from 6 and the next marker is at 20.
        const size_t length = be16(d + pos + 2);
        if (length < 2 || pos + 2 + length > n)
            break;
        const unsigned char* seg = d + pos + 4;
        const size_t segLength = length - 2;
        if (marker == 0xE1 && orientation == 0)
            orientation = exifPayloadOrientation(seg, segLength);
        // 0xC4, 0xC8 and 0xCC lie in the frame header range but mean Huffman tables, a reserved
        // extension and arithmetic coding conditions.
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // The payload starts with one byte of precision, then two each of height and width,
            // then the component count. Height comes before width.
            if (segLength < 6)
                break;
            const int height = int(be16(seg + 1));
            const int width = int(be16(seg + 3));
            if (width == 0 || height == 0)
                break;
            info.size = QSize(width, height);
            info.orientation = orientation ? orientation : ExifOrientation::Normal;
            return info;
        }
        pos += 2 + length;
    }
    return ImagingError::damaged(QStringLiteral("jpeg: no frame header"));
}

Result<ImageInfo> pngInfo(const QByteArray& bytes) {
    const unsigned char* d = bytesOf(bytes);
    // signature (8), IHDR length (4), "IHDR", width, height, depth, colour type
    if (bytes.size() < 8 + 8 + 13 || memcmp(d + 12, "IHDR", 4) != 0)
        return ImagingError::damaged(QStringLiteral("png: no IHDR"));
    const uint32_t w = be32(d + 16);
    const uint32_t h = be32(d + 20);
    // PNG allows at most 2^31 - 1 for either side, which is also what the int casts below can
    // hold.
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
        return ImagingError::damaged(QStringLiteral("png: bad size"));
    ImageInfo info;
    info.format = ImageFormat::PNG;
    info.size = QSize(int(w), int(h));
    const int colourType = d[25];
    // Colour types 4 (grey) and 6 (RGB) are those with an alpha channel.
    info.hasAlpha = colourType == 4 || colourType == 6;
    return info;
}

// IFD size and whether it is a reduced-resolution (preview) image.
struct IfdImage {
    QSize size;
    bool preview = false;
};

// Gives nothing for a directory without a usable size. The upper bound keeps the conversion to int
// exact.
std::optional<IfdImage> ifdImage(const Reader& r, const Ifd& ifd) {
    const std::optional<uint64_t> w = r.number(ifd, TagImageWidth);
    const std::optional<uint64_t> h = r.number(ifd, TagImageLength);
    if (!w || !h || *w == 0 || *h == 0 || *w > 0x7fffffff || *h > 0x7fffffff)
        return std::nullopt;
    IfdImage img;
    img.size = QSize(int(*w), int(*h));
    // Bit 0 of NewSubfileType marks a reduced-resolution image; a missing tag counts as full
    // resolution.
    img.preview = (r.number(ifd, TagNewSubfileType).value_or(0) & 1) != 0;
    return img;
}

// Fails when the first directory or its image data does not fit in the file, so truncation shows
// up here and not first in a decoder.
Result<ImageInfo> tiffInfo(const QByteArray& bytes) {
    const Reader r(bytesOf(bytes), size_t(bytes.size()));
    const std::optional<Ifd> ifd0 = r.valid() ? r.readIfd(r.firstIfdOffset(), true) : std::nullopt;
    if (!ifd0)
        return ImagingError::damaged(QStringLiteral("tiff: no first directory"));
    if (!r.blocksInside(*ifd0))
        return ImagingError::damaged(QStringLiteral("tiff: image data beyond the end of the file"));
    ImageInfo info;
    info.orientation = validOrientation(r.number(*ifd0, TagOrientation));
    const std::optional<IfdImage> first = ifdImage(r, *ifd0);
    // The DNG version tag alone decides the format. A plain TIFF must have its size in the first
    // directory; in a DNG the size may come from a sub-directory.
    if (!ifd0->find(TagDngVersion)) {
        if (!first)
            return ImagingError::damaged(QStringLiteral("tiff: no image size"));
        info.format = ImageFormat::TIFF;
        info.size = first->size;
        info.hasAlpha = ifd0->find(TagExtraSamples) != nullptr;
        return info;
    }
    // DNG: previews and raw data lie in IFD0 and its sub-directories.
    info.format = ImageFormat::DNG;
    std::vector<IfdImage> images;
    if (first)
        images.push_back(*first);
    for (uint64_t offset : r.numbers(*ifd0, TagSubIfds, 16)) {
        const std::optional<Ifd> sub = r.readIfd(offset, true);
        // One unreadable sub-directory fails the whole file, even if a preview was already found.
        if (!sub || !r.blocksInside(*sub))
            return ImagingError::damaged(QStringLiteral("dng: raw data beyond the end of the file"));
        if (const std::optional<IfdImage> img = ifdImage(r, *sub))
            images.push_back(*img);
    }
    // The largest preview by area becomes size and the first full-resolution image becomes
    // rawSize. Images of 256 x 171 (preview), 6000 x 4000 (raw) and 1024 x 683 (preview) give size
    // 1024 x 683 and rawSize 6000 x 4000.
    for (const IfdImage& img : images) {
        if (img.preview) {
            // The areas are multiplied in 64 bits, as 50000 x 50000 already exceeds an int.
            if (qint64(img.size.width()) * img.size.height() > qint64(info.size.width()) * info.size.height())
                info.size = img.size;
        } else if (info.rawSize.isEmpty()) {
            info.rawSize = img.size;
        }
    }
    return info;
}

Result<ImageInfo> heifInfo(const QByteArray& bytes) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx)
        return ImagingError::damaged(QStringLiteral("heif: no context"));
    // The context keeps pointing into bytes, which must therefore outlive it; here both last until
    // the function returns.
    heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(),
                                                                size_t(bytes.size()), nullptr);
    // Tested before the general error, so that a picture over libheif's limits is reported as too
    // large and not as damaged. Its size is unknown here, hence the zeros.
    if (err.subcode == heif_suberror_Security_limit_exceeded)
        return ImagingError::tooLarge(0, 0);
    if (err.code != heif_error_Ok)
        return ImagingError::damaged(QStringLiteral("heif: %1").arg(QString::fromUtf8(err.message)));
    heif_image_handle* raw = nullptr;
    err = heif_context_get_primary_image_handle(ctx.get(), &raw);
    if (err.code != heif_error_Ok)
        return ImagingError::damaged(QStringLiteral("heif: %1").arg(QString::fromUtf8(err.message)));
    // Declared after ctx, so the handle is released before the context.
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        raw, heif_image_handle_release);
    ImageInfo info;
    info.format = ImageFormat::HEIF;
    info.hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    info.orientation = heifboxes::primaryImageOrientation(bytesOf(bytes), size_t(bytes.size()));
    // libheif gives the size as shown; the stored size is that before the turn. (Its "ispe" size
    // is not used: for cropped or tiled images it can be the coded size, not the picture's.)
    const QSize shown(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (shown.isEmpty())
        return ImagingError::damaged(QStringLiteral("heif: no image size"));
    // Swapping the sides is its own inverse, so the same helper leads back from shown to stored:
    // 3000 x 4000 shown with tag 6 gives 4000 x 3000 stored.
    info.size = ExifOrientation::orientedSize(shown, info.orientation);
    return info;
}

} // namespace

QSize ImageInfo::orientedSize() const {
    return ExifOrientation::orientedSize(size, orientation);
}

// Each signature test checks the length first, so short or empty input ends as Unknown without
// reading past the end.
ImageFormat ImageProbe::sniff(const QByteArray& bytes) {
    const unsigned char* d = bytesOf(bytes);
    const qsizetype n = bytes.size();
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageFormat::JPEG;
    if (n >= 8 && memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFormat::PNG;
    if (isTiffMagic(d, n)) {
        const Reader r(d, size_t(n));
        const std::optional<Ifd> ifd0 = r.valid() ? r.readIfd(r.firstIfdOffset()) : std::nullopt;
        // An unreadable directory still counts as TIFF; tiffInfo then reports the damage instead
        // of info calling the format unknown.
        return ifd0 && ifd0->find(TagDngVersion) ? ImageFormat::DNG : ImageFormat::TIFF;
    }
    // The check takes an int length, so the size is capped at 1 MiB before the cast.
    if (n >= 12 && memcmp(d + 4, "ftyp", 4) == 0 &&
        heif_check_filetype(d, int(qMin<qsizetype>(n, 1 << 20))) == heif_filetype_yes_supported)
        return ImageFormat::HEIF;
    return ImageFormat::Unknown;
}

Result<ImageInfo> ImageProbe::info(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    switch (sniff(bytes)) {
    case ImageFormat::JPEG:
        return jpegInfo(bytes);
    case ImageFormat::PNG:
        return pngInfo(bytes);
    case ImageFormat::TIFF:
    case ImageFormat::DNG:
        return tiffInfo(bytes);
    case ImageFormat::HEIF:
        return heifInfo(bytes);
    case ImageFormat::Unknown:
        break;
    }
    return ImagingError::unknownFormat();
}
