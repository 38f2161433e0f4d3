#include "platform/media/capture/PhotoEncoding.h"

#include <QBuffer>
#include <QImageWriter>

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace PhotoEncoding {

namespace {

// libtiff writes through these callbacks into a growing byte array.
struct MemoryFile {
    QByteArray data;
    toff_t position = 0;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const toff_t available = f->position < toff_t(f->data.size()) ? toff_t(f->data.size()) - f->position : 0;
    const tsize_t n = tsize_t(std::min<toff_t>(available, toff_t(size)));
    if (n > 0)
        std::memcpy(buf, f->data.constData() + f->position, size_t(n));
    f->position += toff_t(n);
    return n;
}

tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const toff_t end = f->position + toff_t(size);
    if (end > toff_t(f->data.size()))
        f->data.resize(qsizetype(end));
    std::memcpy(f->data.data() + f->position, buf, size_t(size));
    f->position = end;
    return size;
}

toff_t memSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = toff_t(f->data.size());
    f->position = base + offset;
    return f->position;
}

int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->data.size()); }
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

void setError(Error* error, CaptureDeviceError::Code code, const QString& text) {
    if (error)
        *error = CaptureDeviceError::make(code, text);
}

} // namespace

int qualityFor(PhotoQualityPrioritization quality) {
    switch (quality) {
    case PhotoQualityPrioritization::Speed:
        return 80;
    case PhotoQualityPrioritization::Balanced:
        return 90;
    case PhotoQualityPrioritization::Quality:
        return 95;
    }
    return 90;
}

bool canEncode(CapturePhotoFormat format) {
    switch (format) {
    case CapturePhotoFormat::JPEG:
        return QImageWriter::supportedImageFormats().contains("jpeg");
    case CapturePhotoFormat::Uncompressed:
    case CapturePhotoFormat::RAW:
        return true;
    case CapturePhotoFormat::HEIF:
        return false;
    }
    return false;
}

QByteArray encode(const QImage& image, CapturePhotoFormat format, PhotoQualityPrioritization quality, Error* error) {
    if (image.isNull()) {
        setError(error, CaptureDeviceError::EncodingFailed, QStringLiteral("There is no picture to encode."));
        return {};
    }
    if (format != CapturePhotoFormat::JPEG || !canEncode(format)) {
        setError(error, CaptureDeviceError::UnsupportedPhotoFormat,
                 QStringLiteral("%1 photos cannot be encoded here.").arg(capturePhotoFormatName(format)));
        return {};
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qualityFor(quality));
    if (!writer.write(image)) {
        setError(error, CaptureDeviceError::EncodingFailed,
                 QStringLiteral("The photo could not be encoded: %1").arg(writer.errorString()));
        return {};
    }
    return data;
}

QByteArray encodeRaw(const RawPhotoData& raw, const QVariantMap& metadata, Error* error) {
    const int width = raw.size.width(), height = raw.size.height();
    if (raw.isEmpty() || width <= 0 || height <= 0 || raw.samples.size() != size_t(width) * size_t(height)) {
        setError(error, CaptureDeviceError::EncodingFailed, QStringLiteral("The raw picture is empty or damaged."));
        return {};
    }
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("photo.dng", "w", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    if (!tif) {
        setError(error, CaptureDeviceError::EncodingFailed, QStringLiteral("The raw file could not be started."));
        return {};
    }
    const QByteArray make = metadata.value(QStringLiteral("Make")).toString().toUtf8();
    const QByteArray model = metadata.value(QStringLiteral("Model")).toString().toUtf8();
    const QByteArray uniqueModel = make + ' ' + model;
    static const unsigned char dngVersion[4] = {1, 4, 0, 0};
    static const unsigned char dngBackward[4] = {1, 1, 0, 0};
    static const uint16_t patternDim[2] = {2, 2};
    // The sensor's primaries are the sRGB ones: XYZ (D65) to camera RGB.
    static const float colorMatrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    const float neutral[3] = {1.0f / raw.asShotGains.redGain, 1.0f / raw.asShotGains.greenGain,
                              1.0f / raw.asShotGains.blueGain};
    const float black[1] = {float(raw.blackLevel)};
    const uint32_t white[1] = {uint32_t(raw.whiteLevel)};

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max(1, 65536 / (width * 2))));
    TIFFSetField(tif, TIFFTAG_MAKE, make.constData());
    TIFFSetField(tif, TIFFTAG_MODEL, model.constData());
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "FrameDesk");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dngBackward);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, uniqueModel.constData());
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, "\000\001\001\002");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);

    bool ok = true;
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height && ok; ++y) {
        std::copy_n(raw.samples.begin() + ptrdiff_t(y) * width, width, row.begin());
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif) != 0;
    TIFFClose(tif);
    if (!ok) {
        setError(error, CaptureDeviceError::EncodingFailed, QStringLiteral("The raw file could not be written."));
        return {};
    }
    return file.data;
}

} // namespace PhotoEncoding
