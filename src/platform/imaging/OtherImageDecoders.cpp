/*
 * Turns GIF, JPEG 2000 and camera raw bytes held in memory into RGB32 pictures. decode() asks
 * kindOf() for the type and hands the bytes to the matching decoder; a decoder called directly
 * makes its own check for empty input. All three take the same path: read the header, compare its
 * size with maxPixels through fits(), decode the pixels, then convert them. OpenJPEG pulls its
 * input through three callbacks that share one MemoryStream position. The OpenJPEG and LibRaw
 * objects are held by smart pointers, so an early return with an ImagingError releases them.
 */
#include "platform/imaging/OtherImageDecoders.h"

#include "platform/imaging/ImagingError.h"

#include <QBuffer>
#include <QImageReader>

#include <libraw/libraw.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool startsWith(const QByteArray& bytes, const char* signature, qsizetype length) {
    return bytes.size() >= length && std::memcmp(bytes.constData(), signature, size_t(length)) == 0;
}

bool isJP2(const QByteArray& bytes) {
    return startsWith(bytes, "\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12);
}

bool isJ2K(const QByteArray& bytes) {
    return startsWith(bytes, "\xFF\x4F\xFF\x51", 4);
}

// The side limits are tested before the product, which is then at most 65535 x 65535 = 4294836225
// and cannot overflow a qint64. Zero and negative sides are refused as well, so callers may pass a
// raw difference of coordinates.
bool fits(qint64 width, qint64 height, qint64 maxPixels) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 && width * height <= maxPixels;
}

// --- OpenJPEG over memory ---

struct MemoryStream {
    const QByteArray* bytes;
    OPJ_OFF_T position = 0;
};

// Copies what is left when OpenJPEG asks for more than that: at position 90 of 100 bytes, a
// request for 20 gives 10. Once nothing is left the answer is (OPJ_SIZE_T)-1, OpenJPEG's sign for
// the end of the stream; 0 would not mean that.
OPJ_SIZE_T readStream(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    const OPJ_OFF_T left = stream->bytes->size() - stream->position;
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(size, OPJ_SIZE_T(left));
    std::memcpy(buffer, stream->bytes->constData() + stream->position, n);
    stream->position += OPJ_OFF_T(n);
    return n;
}

// Clamps the target to the data and reports the distance really moved, which may be less than
// asked: from position 90 of 100, a skip of 20 returns 10. A negative count moves back, no further
// than 0.
OPJ_OFF_T skipStream(OPJ_OFF_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    const OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(stream->position + count, 0, stream->bytes->size());
    const OPJ_OFF_T moved = target - stream->position;
    stream->position = target;
    return moved;
}

OPJ_BOOL seekStream(OPJ_OFF_T position, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    // The position just past the last byte is allowed; the next read there reports the end.
    if (position < 0 || position > stream->bytes->size())
        return OPJ_FALSE;
    stream->position = position;
    return OPJ_TRUE;
}

// OpenJPEG may report several errors for one picture, each ending in a line break. Trimming them
// and adding a space joins them into one line of text for ImagingError::damaged().
void noteError(const char* message, void* user) {
    auto* errors = static_cast<QString*>(user);
    errors->append(QString::fromUtf8(message).trimmed() + QLatin1Char(' '));
}

void ignoreMessage(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// Gives one component's value at picture position x, y, scaled to 0..255. It relies on checks made
// by decodeJPEG2000(): data is present, w and h are at least 1, and prec is 1..16, which keeps the
// shifts below in range.
int sample(const opj_image_comp_t& component, int x, int y) {
    // A subsampled component has fewer columns, so x is divided by its step: with dx 2, columns 6
    // and 7 both read column 3. The minimum keeps the last columns inside the component when its
    // width is rounded differently.
    const int cx = std::min<int>(int(x / std::max<OPJ_UINT32>(component.dx, 1)), int(component.w) - 1);
    const int cy = std::min<int>(int(y / std::max<OPJ_UINT32>(component.dy, 1)), int(component.h) - 1);
    int value = component.data[size_t(cy) * component.w + size_t(cx)];
    // Signed samples are centred on 0, so half the range is added: with 8 bits, -128 becomes 0 and
    // 127 becomes 255. This must come before the shift, which works on the unsigned range.
    if (component.sgnd)
        value += 1 << (component.prec - 1);
    // Only the top 8 bits are kept: a 12-bit 4095 shifted right by 4 gives 255.
    if (component.prec > 8)
        value >>= (component.prec - 8);
    else if (component.prec < 8)
        value <<= (8 - component.prec);
    return std::clamp(value, 0, 255);
}

} // namespace

// The signature tests come first because they cost a few bytes, while LibRaw has to parse the
// file. A file LibRaw opens but marks with a DNG version gives Kind::None, so decode() answers
// unknownFormat() for it.
OtherImageDecoders::Kind OtherImageDecoders::kindOf(const QByteArray& bytes) {
    if (startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6))
        return Kind::GIF;
    if (isJP2(bytes) || isJ2K(bytes))
        return Kind::JPEG2000;
    if (bytes.isEmpty())
        return Kind::None;
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_buffer(const_cast<char*>(bytes.constData()), size_t(bytes.size())) == LIBRAW_SUCCESS &&
        raw->imgdata.idata.raw_count > 0 && !raw->imgdata.idata.dng_version)
        return Kind::CameraRaw;
    return Kind::None;
}

// A camera raw file is opened twice on this path, once by kindOf() to recognise it and again by
// decodeCameraRaw() to develop it.
Result<OtherDecodedImage> OtherImageDecoders::decode(const QByteArray& bytes, qint64 maxPixels) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    switch (kindOf(bytes)) {
    case Kind::GIF:
        return decodeGIF(bytes, maxPixels);
    case Kind::JPEG2000:
        return decodeJPEG2000(bytes, maxPixels);
    case Kind::CameraRaw:
        return decodeCameraRaw(bytes, maxPixels);
    case Kind::None:
        break;
    }
    return ImagingError::unknownFormat();
}

Result<OtherDecodedImage> OtherImageDecoders::decodeGIF(const QByteArray& bytes, qint64 maxPixels) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // size() comes from the header, so a picture that is too large is turned away before read()
    // allocates its pixels.
    const QSize size = reader.size();
    if (!size.isValid())
        return ImagingError::damaged(reader.errorString());
    if (!fits(size.width(), size.height(), maxPixels))
        return ImagingError::tooLarge(size.width(), size.height());
    QImage image;
    // A single read() gives the first frame; later frames of an animation are not looked at.
    if (!reader.read(&image) || image.isNull())
        return ImagingError::damaged(reader.errorString());
    OtherDecodedImage decoded;
    // RGB32 has no alpha channel, so transparency ends here.
    decoded.image = image.convertToFormat(QImage::Format_RGB32);
    return decoded;
}

Result<OtherDecodedImage> OtherImageDecoders::decodeJPEG2000(const QByteArray& bytes, qint64 maxPixels) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    if (!isJP2(bytes) && !isJ2K(bytes))
        return ImagingError::unknownFormat();
    // The codec has to match the wrapping: JP2 is a file of boxes around the codestream, J2K is
    // the bare codestream.
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(
        opj_create_decompress(isJP2(bytes) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return ImagingError::unsupported(QStringLiteral("JPEG 2000 pictures cannot be read here."));
    QString errors;
    opj_set_error_handler(codec.get(), noteError, &errors);
    opj_set_warning_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_info_handler(codec.get(), ignoreMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return ImagingError::damaged(errors);
    // A stream cut short is an error, not a blurred picture.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

    // Declared before the stream, which keeps a pointer to it, so it is destroyed after the
    // stream. The null free function below leaves ownership here.
    MemoryStream memory{&bytes, 0};
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(64 * 1024, OPJ_TRUE));
    if (!stream)
        return ImagingError::damaged(QStringLiteral("no stream"));
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    // OpenJPEG cannot find the total length through the callbacks, so it is told here.
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(bytes.size()));
    opj_stream_set_read_function(stream.get(), readStream);
    opj_stream_set_skip_function(stream.get(), skipStream);
    opj_stream_set_seek_function(stream.get(), seekStream);

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header))
        return ImagingError::damaged(errors);
    std::unique_ptr<opj_image_t, ImageDeleter> image(header);
    // The corners are unsigned 32-bit values. Widening them first makes x1 = 10, x0 = 20 give -10,
    // which fits() refuses, where an unsigned subtraction would wrap to a huge width.
    const qint64 width = qint64(image->x1) - qint64(image->x0);
    const qint64 height = qint64(image->y1) - qint64(image->y0);
    if (!fits(width, height, maxPixels))
        return ImagingError::tooLarge(width, height);
    if (image->numcomps < 1 || image->numcomps > 4)
        return ImagingError::unsupported(
            QStringLiteral("This JPEG 2000 picture's colour layout cannot be read."));
    // Each component's own size counts too: the decoder allocates them all.
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        if (image->comps[c].dx == 0 || image->comps[c].dy == 0 || image->comps[c].prec < 1 ||
            image->comps[c].prec > 16)
            return ImagingError::damaged(QStringLiteral("bad component"));
    // Both calls must succeed: opj_end_decompress() reads what follows the tiles, so an error
    // there also rejects the picture.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return ImagingError::damaged(errors);
    // sample() reads component data without checking it, and w - 1 or h - 1 would become index -1
    // for an empty component.
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        if (image->comps[c].data == nullptr || image->comps[c].w == 0 || image->comps[c].h == 0)
            return ImagingError::damaged(QStringLiteral("missing component data"));

    QImage picture(int(width), int(height), QImage::Format_RGB32);
    if (picture.isNull())
        return ImagingError::tooLarge(width, height);
    // One or two components are shown as grey from the first one alone. With three or four, the
    // first three are used and the fourth is ignored.
    const bool colour = image->numcomps >= 3;
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
    for (int y = 0; y < int(height); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < int(width); ++x) {
            if (!colour) {
                const int v = sample(image->comps[0], x, y);
                line[x] = qRgb(v, v, v);
                continue;
            }
            int r = sample(image->comps[0], x, y);
            int g = sample(image->comps[1], x, y);
            int b = sample(image->comps[2], x, y);
            // Chroma is stored around 128 and is centred before the conversion to RGB. For Y 100,
            // Cb 128, Cr 228 this gives r = int(240.7) = 240, g = int(29.09) = 29 and b = 100; the
            // 0.5 rounds, and the clamp catches sums outside 0..255.
            if (ycc) {
                const double yv = r;
                const double cb = g - 128.0;
                const double cr = b - 128.0;
                r = std::clamp(int(yv + 1.402 * cr + 0.5), 0, 255);
                g = std::clamp(int(yv - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255);
                b = std::clamp(int(yv + 1.772 * cb + 0.5), 0, 255);
            }
            line[x] = qRgb(r, g, b);
        }
    }
    OtherDecodedImage decoded;
    decoded.image = std::move(picture);
    return decoded;
}

// LibRaw's steps depend on each other and run in this order: open_buffer, unpack, dcraw_process,
// dcraw_make_mem_image. The parameters are set before processing, and output_bps 8 is what the
// bits check further down expects.
Result<OtherDecodedImage> OtherImageDecoders::decodeCameraRaw(const QByteArray& bytes, qint64 maxPixels) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    auto raw = std::make_unique<LibRaw>();
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_bps = 8;
    if (int result = raw->open_buffer(const_cast<char*>(bytes.constData()), size_t(bytes.size()));
        result != LIBRAW_SUCCESS)
        return result == LIBRAW_FILE_UNSUPPORTED
                   ? ImagingError::unknownFormat()
                   : ImagingError::damaged(QString::fromUtf8(libraw_strerror(result)));
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // Both sizes are tested before unpack() allocates: the raw frame includes the sensor's margins
    // and can be larger than the visible picture.
    if (!fits(sizes.raw_width, sizes.raw_height, maxPixels))
        return ImagingError::tooLarge(sizes.raw_width, sizes.raw_height);
    if (!fits(sizes.width, sizes.height, maxPixels))
        return ImagingError::tooLarge(sizes.width, sizes.height);
    if (raw->imgdata.idata.raw_count == 0)
        return ImagingError::damaged(QStringLiteral("no raw data"));
    if (int result = raw->unpack(); result != LIBRAW_SUCCESS)
        return ImagingError::damaged(QString::fromUtf8(libraw_strerror(result)));
    if (int result = raw->dcraw_process(); result != LIBRAW_SUCCESS)
        return ImagingError::damaged(QString::fromUtf8(libraw_strerror(result)));
    int error = LIBRAW_SUCCESS;
    libraw_processed_image_t* processed = raw->dcraw_make_mem_image(&error);
    if (processed == nullptr || error != LIBRAW_SUCCESS)
        return ImagingError::damaged(QString::fromUtf8(libraw_strerror(error)));
    // LibRaw allocated this block apart from its own state, so it must go back through
    // dcraw_clear_mem() and not through delete.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(
        processed, [](libraw_processed_image_t* p) { LibRaw::dcraw_clear_mem(p); });
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
        (processed->colors != 3 && processed->colors != 1))
        return ImagingError::unsupported(QStringLiteral("This raw file's developed picture cannot be used."));
    // The size is taken from the developed picture and not from sizes, because a quarter turn
    // swaps width and height.
    QImage picture(processed->width, processed->height, QImage::Format_RGB32);
    if (picture.isNull())
        return ImagingError::tooLarge(processed->width, processed->height);
    const int colors = processed->colors;
    for (int y = 0; y < processed->height; ++y) {
        // LibRaw packs rows without padding, so row 2 of a picture 100 wide with 3 colours starts
        // at byte 600. QImage rows are found through scanLine() instead.
        const unsigned char* in = processed->data + size_t(y) * processed->width * colors;
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < processed->width; ++x) {
            const unsigned char* p = in + size_t(x) * colors;
            line[x] = colors == 3 ? qRgb(p[0], p[1], p[2]) : qRgb(p[0], p[0], p[0]);
        }
    }
    OtherDecodedImage decoded;
    decoded.image = std::move(picture);
    // A timestamp of 0 means the file gives no time, and taken then stays invalid.
    if (raw->imgdata.other.timestamp > 0)
        decoded.taken = QDateTime::fromSecsSinceEpoch(qint64(raw->imgdata.other.timestamp));
    return decoded;
}
