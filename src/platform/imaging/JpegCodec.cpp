/*
 * Decodes JPEG data to RGB32 images or to YCbCr 4:2:0 planes, and encodes images to JPEG, all
 * through libjpeg. Each public function creates a short-lived object that holds the library's
 * state, the error manager and the picture. The two decoders share one frame that reads the
 * header, checks the pixel limit and then runs their own body. A libjpeg error does not return: it
 * jumps back to the setjmp of the running object, which cleans up and returns an Error.
 */
#include "platform/imaging/JpegCodec.h"

#include "platform/imaging/ImagingError.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace jpegcodec {

namespace {

// A progressive file with thousands of tiny scans decodes for minutes; real files have a few.
constexpr int MaxScans = 500;

// pub must stay the first member: libjpeg knows just a pointer to it, and the callbacks cast that
// pointer back to ErrorManager.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump, because
// the library's state is destroyed right after it.
[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Warnings about data that ran out or does not fit mean the picture would come out half grey:
// stop there. Other warnings (extra bytes between segments, odd JFIF versions) are harmless.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return; // trace messages
    // The code is that of the warning just raised, since libjpeg stores it before calling here.
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
        code == JWRN_HUFF_BAD_CODE)
        errorExit(cinfo);
    cinfo->err->num_warnings++;
}

// Replaces the default, which prints to stderr.
void outputMessage(j_common_ptr) {}

// libjpeg calls this repeatedly while it works, so the scan count is checked during decoding too.
// It writes its own message and jumps directly, as there is no libjpeg message code to format.
void progressMonitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > MaxScans) {
            auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
            snprintf(err->message, sizeof err->message, "more than %d scans", MaxScans);
            longjmp(err->jump, 1);
        }
    }
}

// jpeg_std_error fills in the whole table, so the replacements must come after it.
void installErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    err.message[0] = 0;
}

// A picture the rows can be decoded into as they are: RGB32 of the output size, writable.
bool fitsOutput(const QImage& image, QSize outputSize) {
    // A null image fails the size test, so callers need no separate check for it.
    return image.size() == outputSize && image.format() == QImage::Format_RGB32 &&
           image.bytesPerLine() >= qsizetype(outputSize.width()) * 4;
}

// An RGB32 pixel is a 32-bit 0xffRRGGBB value, so its bytes in memory are B, G, R, X on
// little-endian machines and X, R, G, B on big-endian ones. With the matching colour space libjpeg
// writes rows straight into the image.
constexpr J_COLOR_SPACE Bgrx = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// The decoders' frame around libjpeg: its errors jump back here, to a frame still live, and the
// decompressor goes on every way out. State lives in the object so nothing the decoder changes
// sits in a local that longjmp could leave stale.
class Decompression {
  protected:
    // Reads the header, refuses pictures over maxPixels, then runs body(width, height).
    template <typename T, typename Body>
    Result<T> decompress(const QByteArray& bytes, qint64 maxPixels, Body body) {
        // The error manager and the jump target must be in place before jpeg_create_decompress,
        // which can itself report an error.
        installErrorManager(err_);
        cinfo_.err = &err_.pub;
        progress_.progress_monitor = progressMonitor;
        // setjmp returns 0 the first time and 1 after a jump from any libjpeg call below.
        // Destroying is also right when creation failed, as the struct starts zeroed and libjpeg
        // skips one without a memory manager.
        if (setjmp(err_.jump)) {
            jpeg_destroy_decompress(&cinfo_);
            return ImagingError::damaged(QStringLiteral("jpeg: %1").arg(QString::fromLatin1(err_.message)));
        }
        jpeg_create_decompress(&cinfo_);
        // Set after creation, because jpeg_create_decompress clears the struct except for a few
        // fields such as err.
        cinfo_.progress = &progress_;
        jpeg_mem_src(&cinfo_, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     (unsigned long)bytes.size());
        jpeg_read_header(&cinfo_, TRUE);
        const qint64 w = cinfo_.image_width;
        const qint64 h = cinfo_.image_height;
        // The limit is checked before body allocates anything. The product is taken in 64 bits:
        // 65535 x 65535 does not fit in 32 signed bits.
        Result<T> result = w * h > maxPixels ? Result<T>(ImagingError::tooLarge(w, h)) : body(w, h);
        jpeg_destroy_decompress(&cinfo_);
        return result;
    }

    jpeg_decompress_struct cinfo_{};

  private:
    ErrorManager err_{};
    jpeg_progress_mgr progress_{};
};

class Decoder : Decompression {
  public:
    // Takes the output memory from reuse if it fits, else from allocate, else from a new image.
    // minSize lets libjpeg decode at a reduced scale.
    Result<QImage> run(const QByteArray& bytes, QSize minSize, qint64 maxPixels, QImage* reuse,
                       const std::function<QImage(QSize)>& allocate) {
        // A jump out of this body skips the destructors of its locals, so the image and the row
        // buffer are members.
        return decompress<QImage>(bytes, maxPixels, [&](qint64 w, qint64 h) -> Result<QImage> {
            cinfo_.scale_num = 1;
            cinfo_.scale_denom = (unsigned)scaleDenominatorFor(QSize(int(w), int(h)), minSize);
            // libjpeg turns YCCK into CMYK but neither of them into RGB, so these files take a
            // detour through a row buffer and convertCmykRow.
            const bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
            cinfo_.out_color_space = cmyk ? JCS_CMYK : Bgrx;
            cinfo_.dct_method = JDCT_ISLOW;

            jpeg_start_decompress(&cinfo_);
            // The output size is final once decompression has started, so memory is chosen after
            // that call.
            const QSize outputSize(int(cinfo_.output_width), int(cinfo_.output_height));
            // A shared image is not taken, since writing to it would first copy all its pixels.
            // Once moved, the caller's image is gone even if decoding fails later.
            if (reuse && reuse->size() == outputSize && reuse->format() == QImage::Format_RGB32 &&
                reuse->isDetached())
                image_ = std::move(*reuse);
            else if (allocate)
                image_ = allocate(outputSize);
            // Also catches an allocate that returned a null image or one of the wrong size or
            // format.
            if (!fitsOutput(image_, outputSize))
                image_ = QImage(outputSize, QImage::Format_RGB32);
            if (image_.isNull())
                return ImagingError::tooLarge(w, h);
            if (cmyk)
                cmykRow_ = std::make_unique<unsigned char[]>(size_t(cinfo_.output_width) * 4);
            while (cinfo_.output_scanline < cinfo_.output_height) {
                const int y = int(cinfo_.output_scanline);
                JSAMPROW row = cmyk ? cmykRow_.get() : image_.scanLine(y);
                // Advances output_scanline, which drives the loop.
                jpeg_read_scanlines(&cinfo_, &row, 1);
                if (cmyk)
                    convertCmykRow(y);
            }
            jpeg_finish_decompress(&cinfo_);
            // A member is not moved implicitly on return; without std::move the result would share
            // its data with image_.
            return std::move(image_);
        });
    }

  private:
    void convertCmykRow(int y) {
        // Adobe writes CMYK inverted (255 = no ink), as nearly every CMYK JPEG in the wild is.
        const bool inverted = cinfo_.saw_Adobe_marker;
        auto* out = reinterpret_cast<QRgb*>(image_.scanLine(y));
        const unsigned char* row = cmykRow_.get();
        for (JDIMENSION x = 0; x < cinfo_.output_width; ++x) {
            int c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
            // Brings both conventions to 255 = no ink, after which each colour is its ink value
            // times black. Plain CMYK of 255, 0, 0, 0 becomes 0, 255, 255, 255 and gives RGB 0,
            // 255, 255, which is cyan.
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            out[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
        }
    }

    QImage image_;
    std::unique_ptr<unsigned char[]> cmykRow_;
};

class Encoder {
  public:
    // jpeg_mem_dest allocates the output with malloc and leaves it to the caller, hence free().
    ~Encoder() { free(out_); }

    Result<QByteArray> run(const QImage& source, int quality, const QByteArray& exifPayload) {
        image_ = source.convertToFormat(QImage::Format_RGB32);
        if (image_.isNull())
            return ImagingError::invalidArgument(QStringLiteral("There is no picture to save."));
        // A marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for
        // the payload.
        if (exifPayload.size() > 65533)
            return ImagingError::encodeFailed(QStringLiteral("JPEG"),
                                              QStringLiteral("jpeg: EXIF block too large"));
        installErrorManager(err_);
        cinfo_.err = &err_.pub;
        if (setjmp(err_.jump)) {
            jpeg_destroy_compress(&cinfo_);
            return ImagingError::encodeFailed(QStringLiteral("JPEG"),
                                              QStringLiteral("jpeg: %1").arg(err_.message));
        }
        jpeg_create_compress(&cinfo_);
        jpeg_mem_dest(&cinfo_, &out_, &outSize_);
        cinfo_.image_width = JDIMENSION(image_.width());
        cinfo_.image_height = JDIMENSION(image_.height());
        cinfo_.input_components = 4;
        cinfo_.in_color_space = Bgrx;
        // Reads in_color_space, so that must be set before. It also resets quality, DCT method and
        // the JFIF flag, so those come after.
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, quality, TRUE);
        cinfo_.dct_method = JDCT_ISLOW;
        // An EXIF file starts with its APP1 segment, not with a JFIF one.
        cinfo_.write_JFIF_header = exifPayload.isEmpty() ? TRUE : FALSE;
        jpeg_start_compress(&cinfo_, TRUE);
        // Extra markers have to be written after jpeg_start_compress and before the first row.
        if (!exifPayload.isEmpty())
            jpeg_write_marker(&cinfo_, JPEG_APP0 + 1,
                              reinterpret_cast<const JOCTET*>(exifPayload.constData()),
                              unsigned(exifPayload.size()));
        while (cinfo_.next_scanline < cinfo_.image_height) {
            // constScanLine avoids a deep copy of a shared image; libjpeg only reads the row, so
            // the const_cast is harmless.
            JSAMPROW row = const_cast<JSAMPROW>(image_.constScanLine(int(cinfo_.next_scanline)));
            jpeg_write_scanlines(&cinfo_, &row, 1);
        }
        // Flushes the last data and sets out_ and outSize_, so they are read after this. The
        // returned array is a copy, made before the destructor frees the buffer.
        jpeg_finish_compress(&cinfo_);
        jpeg_destroy_compress(&cinfo_);
        return QByteArray(reinterpret_cast<const char*>(out_), qsizetype(outSize_));
    }

  private:
    jpeg_compress_struct cinfo_{};
    ErrorManager err_{};
    QImage image_;
    unsigned char* out_ = nullptr;
    unsigned long outSize_ = 0;
};

// Reads the planes as the file codes them, so a caller converting to YCbCr anyway skips the
// upsampling and the colour conversion.
class PlanesDecoder : Decompression {
  public:
    // Without strips the planes hold the whole picture. With strips they hold one row of MCUs,
    // which the callback must use before the next read overwrites it.
    Result<YCbCrPlanes> run(const QByteArray& bytes, QSize minSize, qint64 maxPixels,
                            const std::function<YCbCrPlanes(QSize)>& allocate, const PlaneStrips& strips) {
        return decompress<YCbCrPlanes>(bytes, maxPixels, [&](qint64 w, qint64 h) -> Result<YCbCrPlanes> {
            if (!isYCbCr420())
                return ImagingError::unsupported(QStringLiteral("JPEG planes other than YCbCr 4:2:0"));
            // At a reduced scale libjpeg widens the chroma to spare its upsampling: no 4:2:0.
            if (scaleDenominatorFor(QSize(int(w), int(h)), minSize) != 1)
                return ImagingError::unsupported(QStringLiteral("JPEG planes at a reduced scale"));
            // Has to be set before decompression starts; the body then reads with
            // jpeg_read_raw_data instead of jpeg_read_scanlines.
            cinfo_.raw_data_out = TRUE;
            cinfo_.dct_method = JDCT_ISLOW;
            jpeg_start_decompress(&cinfo_);

            // Each read gives one row of whole MCUs: 16 x 16 pixels of luma. Handed on in strips,
            // every row of MCUs is decoded into the same memory.
            constexpr int lumaRows = 16;
            // libjpeg writes whole MCUs even past the picture's edge, so both sides are rounded up
            // to 16. For 1000 x 750 the capacity is 1008 x 752, or 1008 x 16 with strips.
            const QSize capacity(int((w + 15) / 16) * lumaRows,
                                 strips ? lumaRows : int(cinfo_.total_iMCU_rows) * lumaRows);
            planes_ = allocate ? allocate(capacity) : YCbCrPlanes();
            if (!planes_.memory || planes_.capacity.width() < capacity.width() ||
                planes_.capacity.height() < capacity.height())
                return ImagingError::tooLarge(w, h);
            // The real picture size, which can be smaller than the capacity; readers must ignore
            // the padding beyond it.
            planes_.size = QSize(int(cinfo_.output_width), int(cinfo_.output_height));
            while (cinfo_.output_scanline < cinfo_.output_height) {
                const int y = int(cinfo_.output_scanline);
                // y moves in steps of 16, so top / 2 is exactly the matching chroma row.
                const int top = strips ? 0 : y;
                JSAMPROW luma[lumaRows];
                JSAMPROW cb[lumaRows / 2];
                JSAMPROW cr[lumaRows / 2];
                for (int k = 0; k < lumaRows; ++k)
                    luma[k] = planes_.data[0] + ptrdiff_t(top + k) * planes_.stride[0];
                for (int k = 0; k < lumaRows / 2; ++k) {
                    cb[k] = planes_.data[1] + ptrdiff_t(top / 2 + k) * planes_.stride[1];
                    cr[k] = planes_.data[2] + ptrdiff_t(top / 2 + k) * planes_.stride[2];
                }
                JSAMPARRAY rows[3] = {luma, cb, cr};
                // With no rows read output_scanline would not advance, and the loop would never
                // end.
                if (jpeg_read_raw_data(&cinfo_, rows, JDIMENSION(lumaRows)) == 0)
                    return ImagingError::damaged(QStringLiteral("jpeg: no rows decoded"));
                // The last strip may be shorter: at height 750 it starts at row 736 and has 14
                // rows. A callback that returns false ends the decoding with an error.
                if (strips && !strips(planes_, y, std::min(lumaRows, planes_.size.height() - y)))
                    return ImagingError::unsupported(QStringLiteral("JPEG planes not taken by their reader"));
            }
            jpeg_finish_decompress(&cinfo_);
            return std::move(planes_);
        });
    }

  private:
    // The fixed 16 x 16 MCU and the half-size chroma rows in run hold just for these sampling
    // factors.
    bool isYCbCr420() const {
        if (cinfo_.num_components != 3 || cinfo_.jpeg_color_space != JCS_YCbCr)
            return false;
        const jpeg_component_info* c = cinfo_.comp_info;
        return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
               c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
    }

    YCbCrPlanes planes_;
};

} // namespace

// Picks the strongest reduction that still covers minSize on both sides, rounding up as libjpeg
// does. For 4000 x 3000 and a minimum of 900 x 600, 8 gives 500 x 375, too small, and 4 gives 1000
// x 750, so the result is 4. An empty minSize means full size, as does a picture too small to
// halve.
int scaleDenominatorFor(QSize size, QSize minSize) {
    if (minSize.isEmpty())
        return 1;
    for (int d : {8, 4, 2}) {
        const int w = (size.width() + d - 1) / d;
        const int h = (size.height() + d - 1) / d;
        if (w >= minSize.width() && h >= minSize.height())
            return d;
    }
    return 1;
}

Result<QImage> decode(const QByteArray& bytes, QSize minSize, qint64 maxPixels, QImage* reuse,
                      const std::function<QImage(QSize)>& allocate) {
    Decoder decoder;
    return decoder.run(bytes, minSize, maxPixels, reuse, allocate);
}

Result<YCbCrPlanes> decodePlanes(const QByteArray& bytes, QSize minSize, qint64 maxPixels,
                                 const std::function<YCbCrPlanes(QSize)>& allocate,
                                 const PlaneStrips& strips) {
    PlanesDecoder decoder;
    return decoder.run(bytes, minSize, maxPixels, allocate, strips);
}

Result<QByteArray> encode(const QImage& image, int quality, const QByteArray& exifPayload) {
    Encoder encoder;
    // Quality outside 1..100 is clamped, not refused: 0 encodes as 1.
    return encoder.run(image, qBound(1, quality, 100), exifPayload);
}

} // namespace jpegcodec
