/*
 * Reads and writes TIFF pictures in memory by giving libtiff callbacks that work on a QByteArray.
 * MemoryTiff owns that array, the current position and the TIFF handle, and libtiff passes the
 * object back to each callback as its client handle. decode() opens the bytes, checks the size and
 * layout, and lets libtiff's RGBA reader fill a QImage. encode() sets the tags, writes the rows
 * and the directory, then takes the bytes from finish(), which must close the handle first. Errors
 * from libtiff land in lastError_, from where both functions put them into their results.
 */
#include "platform/imaging/TiffCodec.h"

#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImagingError.h"

#include <cstdarg>
#include <cstring>

namespace tiffcodec {

namespace {
// No strip or tile of a real photo comes near this; a lying header would ask for more.
constexpr tmsize_t MaxSingleAllocation = tmsize_t(1) << 30;
} // namespace

// ---- MemoryTiff ----

std::unique_ptr<MemoryTiff> MemoryTiff::openForReading(const QByteArray& bytes) {
    // The constructor is private, so std::make_unique cannot be used. The object stays at one heap
    // address, which libtiff's stored pointer to it needs.
    std::unique_ptr<MemoryTiff> m(new MemoryTiff);
    m->data_ = bytes; // shared, not copied
    // The m in the mode turns memory mapping off, which fits the null map callbacks given in
    // open().
    if (!m->open("rm"))
        return m; // tif() is null; lastError() says why
    return m;
}

std::unique_ptr<MemoryTiff> MemoryTiff::openForWriting() {
    std::unique_ptr<MemoryTiff> m(new MemoryTiff);
    m->open("wm");
    return m;
}

// The options give this handle its own limit and handlers, leaving libtiff's global ones alone.
// The handlers are in place during the open itself, so a failed open already fills lastError_. The
// options can be freed afterwards because libtiff has taken over what it needs.
bool MemoryTiff::open(const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, this);
    tif_ = TIFFClientOpenExt("memory", mode, this, readProc, writeProc, seekProc, closeProc, sizeProc,
                             nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    return tif_ != nullptr;
}

// Closing may still write through writeProc. That works here because data_ and pos_ are destroyed
// only after this body.
MemoryTiff::~MemoryTiff() {
    if (tif_)
        TIFFClose(tif_);
}

// TIFFClose() flushes pending data into data_, so it has to come before the return. Clearing tif_
// keeps the destructor from closing twice; pointers taken earlier from tif() are no longer valid.
QByteArray MemoryTiff::finish() {
    if (tif_) {
        TIFFClose(tif_);
        tif_ = nullptr;
    }
    return data_;
}

toff_t MemoryTiff::seekProc(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = m->pos_;
    else if (whence == SEEK_END)
        base = toff_t(m->data_.size());
    // toff_t is unsigned, so a negative offset works by wrapping: position 100 plus -20 gives 80.
    // A position past the end is accepted; readProc then returns 0, and writeProc fills the gap.
    m->pos_ = base + offset;
    return m->pos_;
}

tmsize_t MemoryTiff::readProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryTiff*>(h);
    // The comparison comes first because the unsigned subtraction would wrap for a position past
    // the end.
    const toff_t available = m->pos_ < toff_t(m->data_.size()) ? toff_t(m->data_.size()) - m->pos_ : 0;
    const tmsize_t n = tmsize_t(qMin<toff_t>(available, toff_t(size)));
    if (n > 0)
        memcpy(buffer, m->data_.constData() + m->pos_, size_t(n));
    m->pos_ += toff_t(n);
    return n;
}

tmsize_t MemoryTiff::writeProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryTiff*>(h);
    const toff_t end = m->pos_ + toff_t(size);
    // Grows the data only when the write passes its end, with zeros in any gap: 8 bytes held and 4
    // written at position 16 give 20 bytes, of which 8 to 15 are zero. Writes further back, such
    // as libtiff updating an offset in the header, overwrite in place.
    if (end > toff_t(m->data_.size()))
        m->data_.resize(qsizetype(end), '\0');
    memcpy(m->data_.data() + m->pos_, buffer, size_t(size));
    m->pos_ = end;
    return size;
}

// There is nothing to close: the bytes belong to data_, which finish() returns after this call.
int MemoryTiff::closeProc(thandle_t) {
    return 0;
}

toff_t MemoryTiff::sizeProc(thandle_t h) {
    return toff_t(static_cast<MemoryTiff*>(h)->data_.size());
}

// Each error replaces the one before, and text beyond 511 characters is cut off. Returning 1 tells
// libtiff the message is handled, so its global handler does not print it.
int MemoryTiff::errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    static_cast<MemoryTiff*>(user)->lastError_ =
        QStringLiteral("tiff: %1: %2").arg(QString::fromUtf8(module ? module : ""), QString::fromUtf8(text));
    return 1;
}

// Drops the warning; 1 again keeps the global handler from running.
int MemoryTiff::warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// ---- decode / encode ----

Result<QImage> decode(const QByteArray& bytes, qint64 maxPixels, uint64_t directoryOffset) {
    std::unique_ptr<MemoryTiff> m = MemoryTiff::openForReading(bytes);
    TIFF* tif = m->tif();
    if (!tif)
        return ImagingError::damaged(m->lastError());
    if (directoryOffset != 0 && !TIFFSetSubDirectory(tif, directoryOffset))
        return ImagingError::damaged(m->lastError());
    // A missing tag leaves its variable at 0, which the next check turns into an error.
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0)
        return ImagingError::damaged(QStringLiteral("tiff: no image size"));
    // QImage takes int sizes, hence the limit on each side as well as on the area.
    if (qint64(w) * h > maxPixels || w > 0x7fffffff || h > 0x7fffffff)
        return ImagingError::tooLarge(w, h);

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return ImagingError::unsupported(
            QStringLiteral("This TIFF image uses a layout FrameDesk cannot read (%1).")
                .arg(QString::fromUtf8(message)));
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, /*stopOnError*/ 1, message))
        return ImagingError::damaged(QString::fromUtf8(message));
    // Ask for the file's own row order: libtiff then copies rows as stored, without its partial
    // handling of the orientation tag (the caller applies the orientation).
    img.req_orientation = img.orientation;
    // Associated alpha means the colours are already multiplied by it. Naming the premultiplied
    // format lets convertTo() divide it out again for ARGB32.
    const bool premultiplied = img.alpha == EXTRASAMPLE_ASSOCALPHA;
    const bool alpha = img.alpha != 0;
    // The raster holds one 0xAABBGGRR word per pixel: bytes R, G, B, A in memory on little-endian.
    QImage out(int(w), int(h),
               premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    if (out.isNull()) {
        // Once TIFFRGBAImageBegin() has succeeded, each way out has to pass TIFFRGBAImageEnd() to
        // free what it set up.
        TIFFRGBAImageEnd(&img);
        return ImagingError::tooLarge(w, h);
    }
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the raster layout assumes little-endian");
    // libtiff writes w x h words without gaps. That matches QImage here, since rows of 4-byte
    // pixels need no padding.
    const int ok = TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(out.bits()), w, h);
    TIFFRGBAImageEnd(&img);
    if (!ok)
        return ImagingError::damaged(m->lastError());
    out.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return out;
}

Result<QByteArray> encode(const QImage& source, int orientation) {
    const QString format = QStringLiteral("TIFF");
    if (source.isNull())
        return ImagingError::invalidArgument(QStringLiteral("There is no picture to save."));
    const bool alpha = source.hasAlphaChannel();
    // Both formats keep their bytes in R, G, B(, A) order, the order of a contiguous TIFF row.
    // RGBA8888 is not premultiplied, which agrees with EXTRASAMPLE_UNASSALPHA below.
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::unique_ptr<MemoryTiff> m = MemoryTiff::openForWriting();
    TIFF* tif = m->tif();
    if (!tif)
        return ImagingError::encodeFailed(format, m->lastError());
    const uint16_t samples = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    // The predictor tag belongs to the LZW codec, so libtiff knows it only after the compression
    // is set.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (ExifOrientation::isValid(orientation))
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation));
    // The default strip size is worked out from the row size, so width, bits and samples must be
    // set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (int y = 0; y < pixels.height(); ++y) {
        // Rows go one at a time because QImage pads RGB888 rows to 4 bytes: at width 5, libtiff
        // takes 15 bytes of a 16-byte row.
        if (TIFFWriteScanline(tif, const_cast<uchar*>(pixels.constScanLine(y)), uint32_t(y), 0) < 0)
            return ImagingError::encodeFailed(format, m->lastError());
    }
    // Written here and not left to the close, because finish() returns only bytes and could not
    // report a failure.
    if (!TIFFWriteDirectory(tif))
        return ImagingError::encodeFailed(format, m->lastError());
    return m->finish();
}

} // namespace tiffcodec
