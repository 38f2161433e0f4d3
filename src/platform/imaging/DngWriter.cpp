// ImageCodec::writeDNG: a minimal DNG 1.4 written through libtiff. IFD0 holds the preview (what
// viewers show, and what decode() returns), its sub-directory the raw samples with the tags a raw
// converter needs (CFA layout or linear RGB, black and white levels, colour matrix, neutral).

#include "platform/imaging/ImageCodec.h"

#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/TiffCodec.h"

using tiffcodec::MemoryTiff;

namespace {

constexpr uint16_t PhotometricLinearRaw = 34892;
constexpr uint16_t IlluminantD65 = 21;

// Returns nullopt when the raw picture can be written. The checks go from cheap to detailed, and
// the sample count is compared only after the size is known to be allowed.
std::optional<Error> checkRaw(const RawImage& raw) {
    auto bad = [](const QString& what) { return ImagingError::invalidArgument(what); };
    if (raw.size.isEmpty())
        return bad(QStringLiteral("The raw picture has no size."));
    if (!ImageOps::sizeAllowed(raw.size))
        return ImagingError::tooLarge(raw.size.width(), raw.size.height());
    if (raw.bitsPerSample < 8 || raw.bitsPerSample > 16)
        return bad(QStringLiteral("Raw samples must have 8 to 16 bits."));
    // writeDNG computes row addresses from the size alone, so a shorter buffer would be read past
    // its end.
    if (raw.samples.size() != raw.expectedSampleCount())
        return bad(QStringLiteral("The raw picture has %1 samples instead of %2.")
                       .arg(raw.samples.size())
                       .arg(raw.expectedSampleCount()));
    if (raw.layout == RawImage::Layout::Bayer) {
        for (uint8_t c : raw.cfaPattern) {
            if (c > 2)
                return bad(QStringLiteral("The colour filter pattern may only name red, green and blue."));
        }
    }
    return std::nullopt;
}

QByteArray latin1(const QString& s) {
    // The bytes are UTF-8, which equals Latin-1 only for ASCII text.
    return s.toUtf8();
}

} // namespace

Result<QByteArray> ImageCodec::writeDNG(const RawImage& raw, const QImage& previewImage,
                                        const ExifFields& exif) {
    const QString format = QStringLiteral("DNG");
    if (std::optional<Error> bad = checkRaw(raw))
        return *bad;
    if (previewImage.isNull())
        return ImagingError::invalidArgument(QStringLiteral("A raw picture needs a preview to be saved."));
    // Checked before the value is narrowed to 16 bits below, where 65537 would turn into a
    // valid-looking 1.
    if (exif.orientation && !ExifOrientation::isValid(*exif.orientation))
        return ImagingError::invalidArgument(
            QStringLiteral("The orientation %1 is not one of the EXIF orientations 1 to 8.")
                .arg(*exif.orientation));
    // Three bytes per pixel without alpha, matching the three 8-bit samples declared for IFD0.
    const QImage preview = previewImage.convertToFormat(QImage::Format_RGB888);

    std::unique_ptr<MemoryTiff> m = MemoryTiff::openForWriting();
    TIFF* tif = m->tif();
    if (!tif)
        return ImagingError::encodeFailed(format, m->lastError());

    // ---- IFD0: the preview and the camera-wide tags ----
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(preview.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(preview.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // JPEG support is optional when libtiff is built. Without it the preview is stored as
    // uncompressed RGB.
    const bool jpegPreview = TIFFIsCODECConfigured(COMPRESSION_JPEG) != 0;
    if (jpegPreview) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_JPEG));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_YCBCR));
        // Lets the rows be passed as RGB while libtiff converts them to the YCbCr declared above.
        // The JPEG codec defines this tag, so the compression has to be set first.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, int(JPEGCOLORMODE_RGB));
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(64)); // a multiple of the 2x2 chroma blocks
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        // The default strip size is worked out from the width, bits, samples and compression
        // already set, so this comes after them.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    }
    const QByteArray make = latin1(exif.make.value_or(QString()));
    const QByteArray model = latin1(exif.model.value_or(QString()));
    // The name falls back in steps: the raw picture's own, then make and model, then a fixed text.
    // With only the model "B" set, the joined text " B" is trimmed to "B".
    QString uniqueModel = raw.cameraModel;
    if (uniqueModel.isEmpty())
        uniqueModel =
            (exif.make.value_or(QString()) + QLatin1Char(' ') + exif.model.value_or(QString())).trimmed();
    if (uniqueModel.isEmpty())
        uniqueModel = QStringLiteral("FrameDesk camera");
    const QByteArray uniqueModelBytes = latin1(uniqueModel);
    if (!make.isEmpty())
        TIFFSetField(tif, TIFFTAG_MAKE, make.constData());
    if (!model.isEmpty())
        TIFFSetField(tif, TIFFTAG_MODEL, model.constData());
    // The default applies only when the field is unset; an empty text that was set is written as
    // it is.
    const QByteArray software = latin1(exif.software.value_or(QStringLiteral("FrameDesk")));
    TIFFSetField(tif, TIFFTAG_SOFTWARE, software.constData());
    // The file's own date is preferred over the capture date. With neither, the tag is left out.
    const std::optional<QDateTime> when = exif.dateTime ? exif.dateTime : exif.dateTimeOriginal;
    const QByteArray dateTime = when ? ImageMetadata::exifDateString(*when).toLatin1() : QByteArray();
    if (!dateTime.isEmpty())
        TIFFSetField(tif, TIFFTAG_DATETIME, dateTime.constData());
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(exif.orientation.value_or(ExifOrientation::Normal)));

    const uint8_t dngVersion[4] = {1, 4, 0, 0};
    // The lowest DNG version a reader must understand, given apart from the version the file is
    // written to.
    const uint8_t dngBackwardVersion[4] = {1, 1, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dngBackwardVersion);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, uniqueModelBytes.constData());
    // Copied because libtiff takes these tags as float arrays, with the element count passed
    // along.
    float matrix[9];
    for (int i = 0; i < 9; ++i)
        matrix[i] = float(raw.colorMatrix[size_t(i)]);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, IlluminantD65);
    float neutral[3];
    for (int i = 0; i < 3; ++i)
        neutral[i] = float(raw.asShotNeutral[size_t(i)]);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    uint64_t subIfdOffsets[1] = {0}; // filled in by libtiff when the raw directory is written
    // The count of 1 makes libtiff treat the next directory written as a child of this one. The
    // raw directory must therefore follow IFD0 directly, before the EXIF directory.
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfdOffsets);
    const bool exifDirectory = exif.dateTimeOriginal || exif.dateTimeDigitized;
    if (exifDirectory)
        TIFFSetField(tif, TIFFTAG_EXIFIFD,
                     uint64_t(0)); // placeholder, set once the EXIF directory is written

    for (int y = 0; y < preview.height(); ++y) {
        // Each row is fetched by constScanLine, which skips the padding QImage may add at row ends
        // and does not detach the image. The cast is there because libtiff takes a non-const
        // buffer.
        if (TIFFWriteScanline(tif, const_cast<uchar*>(preview.constScanLine(y)), uint32_t(y), 0) < 0)
            return ImagingError::encodeFailed(format, m->lastError());
    }
    // Closes IFD0 and starts an empty directory, so every tag set from here on belongs to the raw
    // samples and nothing carries over.
    if (!TIFFWriteDirectory(tif))
        return ImagingError::encodeFailed(format, m->lastError());

    // ---- sub-IFD: the raw samples ----
    const bool bayer = raw.layout == RawImage::Layout::Bayer;
    const uint16_t spp = uint16_t(raw.samplesPerPixel());
    // Zero marks the full-resolution picture, as opposed to the reduced preview in IFD0.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(0));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(raw.size.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(raw.size.height()));
    // Samples are stored in 16 bits whatever raw.bitsPerSample says, since the buffer holds
    // uint16_t. The range really used is told by the white level.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bayer ? uint16_t(PHOTOMETRIC_CFA) : PhotometricLinearRaw);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (bayer) {
        // The pattern covers two by two pixels, which is why four entries of cfaPattern are
        // written.
        const uint16_t repeat[2] = {2, 2};
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, raw.cfaPattern.data());
        const uint8_t planeColours[3] = {0, 1, 2};
        TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, planeColours);
        TIFFSetField(tif, TIFFTAG_CFALAYOUT, uint16_t(1)); // rectangular
    }
    const float black[1] = {float(raw.blackLevel)};
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black);
    // A white level of 0 means unset and becomes the largest value of the bit depth: 12 bits give
    // (1 << 12) - 1 = 4095.
    const uint32_t white[1] = {raw.whiteLevel ? uint32_t(raw.whiteLevel)
                                              : (uint32_t(1) << raw.bitsPerSample) - 1};
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);

    // Rows lie back to back without padding. At 4000 pixels and three samples each, row 2 starts
    // at sample 24000.
    const size_t rowSamples = size_t(raw.size.width()) * spp;
    for (int y = 0; y < raw.size.height(); ++y) {
        auto* row = const_cast<uint16_t*>(raw.samples.data() + size_t(y) * rowSamples);
        if (TIFFWriteScanline(tif, row, uint32_t(y), 0) < 0)
            return ImagingError::encodeFailed(format, m->lastError());
    }
    // Finishes the sub-directory, after which libtiff returns to the main chain of directories.
    if (!TIFFWriteDirectory(tif))
        return ImagingError::encodeFailed(format, m->lastError());

    // ---- EXIF directory (capture dates), linked from IFD0 ----
    if (exifDirectory) {
        const QByteArray original = exif.dateTimeOriginal
                                        ? ImageMetadata::exifDateString(*exif.dateTimeOriginal).toLatin1()
                                        : QByteArray();
        const QByteArray digitized = exif.dateTimeDigitized
                                         ? ImageMetadata::exifDateString(*exif.dateTimeDigitized).toLatin1()
                                         : QByteArray();
        uint64_t exifOffset = 0;
        // Returns 0 on success, unlike the directory calls below, which return 0 on failure.
        if (TIFFCreateEXIFDirectory(tif) != 0)
            return ImagingError::encodeFailed(format, m->lastError());
        if (!original.isEmpty())
            TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, original.constData());
        if (!digitized.isEmpty())
            TIFFSetField(tif, EXIFTAG_DATETIMEDIGITIZED, digitized.constData());
        // The order matters: writing the EXIF directory yields its offset, IFD0 is then loaded
        // again, its placeholder replaced and the directory rewritten. The first step that fails
        // skips the rest.
        if (!TIFFWriteCustomDirectory(tif, &exifOffset) || !TIFFSetDirectory(tif, 0) ||
            !TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset) || !TIFFRewriteDirectory(tif))
            return ImagingError::encodeFailed(format, m->lastError());
    }
    return m->finish();
}
