/*
 * Turns HEIF bytes into a QImage and back through libheif, and lifts out the EXIF block as plain
 * TIFF data. Decoding reads the container, checks the declared size and then the sizes found in
 * the boxes against the caller's limit, and only then decodes and copies rows into a 32-bit
 * QImage. Encoding runs the other way: pixels into a libheif image, image into a context, context
 * into a QByteArray. Orientation is never applied to pixels here. The libheif objects live in
 * owning pointers, declared after their context so that they are released before it.
 */
#include "platform/imaging/HeifCodec.h"

#include "platform/imaging/HeifBoxes.h"
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/ImagingLibraries.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace heifcodec {

namespace {

// Free is a template argument, so the deleter stores nothing. T is const where libheif's release
// function takes a const pointer; the owned non-const pointer converts to it.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};
using Context = std::unique_ptr<heif_context, Deleter<heif_context, heif_context_free>>;
using Handle =
    std::unique_ptr<heif_image_handle, Deleter<const heif_image_handle, heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Deleter<const heif_image, heif_image_release>>;
using Encoder = std::unique_ptr<heif_encoder, Deleter<heif_encoder, heif_encoder_release>>;
using DecodingOptions =
    std::unique_ptr<heif_decoding_options, Deleter<heif_decoding_options, heif_decoding_options_free>>;
using EncodingOptions =
    std::unique_ptr<heif_encoding_options, Deleter<heif_encoding_options, heif_encoding_options_free>>;

// libheif refuses anything wider or taller than this before allocating.
constexpr int MaxSide = 32768;

// fromUtf8 copies the text, so the result stays valid after the context that produced the error is
// freed.
QString message(const heif_error& e) {
    return QStringLiteral("heif: ") + QString::fromUtf8(e.message);
}

// Write callback for heif_context_write. userdata must be the QByteArray that encode() passes;
// each call appends, so output arriving in several pieces ends up in order.
heif_error appendToByteArray(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

Result<QImage> decode(const QByteArray& bytes, qint64 maxPixels) {
    imaginglibraries::ensureInitialized();
    Context ctx(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(ctx.get(), MaxSide);
    // The context keeps pointing into bytes instead of copying them, so the array must stay alive
    // and unchanged until ctx is destroyed.
    heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(),
                                                                size_t(bytes.size()), nullptr);
    if (err.code != heif_error_Ok)
        return ImagingError::damaged(message(err));
    heif_image_handle* rawHandle = nullptr;
    err = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    // Ownership is taken before the error check, so every return path releases whatever was handed
    // out; a null pointer is skipped by the deleter.
    Handle handle(rawHandle);
    if (err.code != heif_error_Ok)
        return ImagingError::damaged(message(err));

    const qint64 w = heif_image_handle_get_width(handle.get());
    const qint64 h = heif_image_handle_get_height(handle.get());
    if (w * h > maxPixels)
        return ImagingError::tooLarge(w, h);
    // libheif allocates a grid's canvas by the grid's own size and libde265 each picture by its
    // sequence parameter set, neither of which has to agree with the size checked above.
    const std::optional<heifboxes::PictureSize> decoded = heifboxes::largestDecodedPicture(
        reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    // Without the box sizes the allocation cannot be bounded, so the file is refused even though
    // libheif could open it.
    if (!decoded)
        return ImagingError::damaged(QStringLiteral("heif: unreadable item boxes"));
    if (decoded->width * decoded->height > uint64_t(maxPixels))
        return ImagingError::tooLarge(qint64(decoded->width), qint64(decoded->height));
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

    DecodingOptions options(heif_decoding_options_alloc());
    // If libheif turned the pixels as well, a caller applying the reported orientation would turn
    // them twice.
    options->ignore_transformations = 1; // the orientation is reported, not applied
    // The row copy below counts one byte per channel, so deeper pictures have to arrive reduced to
    // 8 bits.
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    err =
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    Image image(rawImage);
    if (err.code != heif_error_Ok)
        return ImagingError::damaged(message(err));

    // Measured on the decoded image, not the handle, because the handle's size can include the
    // transforms that were ignored above.
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        return ImagingError::damaged(QStringLiteral("heif: no pixels"));
    QImage out(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull())
        return ImagingError::tooLarge(width, height);
    // Only pixel bytes are copied, since the two buffers may pad their rows differently. An RGB
    // row 5 pixels wide has 15 bytes of pixels, while QImage aligns its rows to 16.
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        memcpy(out.scanLine(y), plane + qsizetype(y) * stride, rowBytes);
    // Ends in the 32-bit formats that DecodedImage promises; the RGBA and RGB layouts above serve
    // only to match libheif's interleaved byte order.
    out.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return out;
}

bool canEncode() {
    imaginglibraries::ensureInitialized();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

Result<QByteArray> encode(const QImage& source, int quality, int exifOrientation,
                          const QByteArray& exifTiff) {
    const QString format = QStringLiteral("HEIF");
    if (source.isNull())
        return ImagingError::invalidArgument(QStringLiteral("There is no picture to save."));
    if (!canEncode())
        return ImagingError::noEncoder(format);
    // This goes by the pixel format, not the pixels: a fully opaque ARGB32 picture still counts as
    // having alpha and is encoded with it.
    const bool alpha = source.hasAlphaChannel();
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);

    Context ctx(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    heif_error err = heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder);
    Encoder encoder(rawEncoder);
    if (err.code != heif_error_Ok)
        return ImagingError::noEncoder(format);
    // Out-of-range quality is clamped rather than refused, so 120 encodes as 100.
    heif_encoder_set_lossy_quality(encoder.get(), qBound(0, quality, 100));
    // x265's "slow" default takes seconds per photo; "fast" is close in size and quality.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "fast");

    heif_image* rawImage = nullptr;
    err = heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage);
    Image image(rawImage);
    if (err.code != heif_error_Ok)
        return ImagingError::encodeFailed(format, message(err));
    // heif_image_create sets only size and layout; the pixel memory comes with this call, so it
    // must precede heif_image_get_plane. The 8 is bits per channel, not per pixel.
    err = heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(), 8);
    if (err.code != heif_error_Ok)
        return ImagingError::encodeFailed(format, message(err));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const size_t rowBytes = size_t(pixels.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < pixels.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), rowBytes);

    EncodingOptions options(heif_encoding_options_alloc());
    // heif_orientation uses the EXIF numbers, so a value from 1 to 8 can be cast directly.
    // Anything else, such as the 0 ImageCodec passes for no orientation, leaves libheif's default
    // in place.
    if (exifOrientation >= 1 && exifOrientation <= 8)
        options->image_orientation = static_cast<heif_orientation>(exifOrientation);
    heif_image_handle* rawHandle = nullptr;
    err = heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options.get(), &rawHandle);
    Handle handle(rawHandle);
    if (err.code != heif_error_Ok)
        return ImagingError::encodeFailed(format, message(err));
    // Metadata attaches to an encoded item, so this has to follow heif_context_encode_image, which
    // yields the handle, and precede the write. libheif puts the 4-byte offset in front of the
    // TIFF data itself.
    if (!exifTiff.isEmpty()) {
        err = heif_context_add_exif_metadata(ctx.get(), handle.get(), exifTiff.constData(),
                                             int(exifTiff.size()));
        if (err.code != heif_error_Ok)
            return ImagingError::encodeFailed(format, message(err));
    }
    QByteArray out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendToByteArray;
    err = heif_context_write(ctx.get(), &writer, &out);
    if (err.code != heif_error_Ok)
        return ImagingError::encodeFailed(format, message(err));
    return out;
}

// Every failure gives an empty array, so a caller cannot tell a damaged file from one without
// EXIF.
QByteArray exifTiff(const QByteArray& bytes) {
    imaginglibraries::ensureInitialized();
    Context ctx(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(ctx.get(), MaxSide);
    if (heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()),
                                                   nullptr)
            .code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    Handle handle(rawHandle);
    if (!handle)
        return {};
    heif_item_id id = 0;
    // Room for one ID is offered, so when a picture has several Exif blocks only the first listed
    // is read.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    // Four bytes are needed for the offset read below, and the 64 MiB cap bounds the allocation
    // that follows.
    if (size < 4 || size > (size_t(64) << 20))
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok)
        return {};
    // The block starts with the distance from its fifth byte to the TIFF header.
    const auto* p = reinterpret_cast<const unsigned char*>(block.constData());
    // The offset is big-endian and counts from after its own four bytes. With 00 00 00 06, skip is
    // 10, which passes the offset and a six-byte "Exif" identifier. The 64-bit sum keeps an offset
    // near 2^32 from wrapping to a small one.
    const uint64_t skip = 4 + (uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3]);
    // At least one byte must remain after the skip; an offset pointing at or past the end counts
    // as no EXIF.
    if (skip >= size)
        return {};
    return block.mid(qsizetype(skip));
}

} // namespace heifcodec
