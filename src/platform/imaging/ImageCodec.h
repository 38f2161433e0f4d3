#pragma once

#include "platform/foundation/YCbCrPlanes.h"
#include "platform/imaging/ExifFields.h"
#include "platform/imaging/ImageFormat.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageProbe.h"
#include "platform/imaging/RawImage.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

struct DecodeOptions {
    // The smallest size (as shown, after orientation) the caller needs. JPEG then decodes at
    // 1/2, 1/4 or 1/8 scale when that still covers it in both directions; the result can be
    // larger than minSize and is never scaled up. Other formats decode at full size.
    QSize minSize;
    // Return the picture upright (the file's orientation applied to the pixels).
    bool applyOrientation = false;
    // Files with more pixels than this are refused before anything is allocated.
    qint64 maxPixels = ImageOps::MaxPixels;
    // A JPEG decodes into this picture's memory (taking it) when it is RGB32 of the decoded
    // size and shares its pixels with nothing: a caller decoding many pictures of one size
    // hands each result back here and saves allocating every time.
    QImage* reuse = nullptr;
    // Where a JPEG that cannot take `reuse` decodes: a picture (Format_RGB32) of the size asked,
    // in memory of the caller's choosing (such as memory a scaler may read past). Unset, or
    // answering anything else, gives a plain QImage.
    std::function<QImage(QSize)> allocate;
};

struct DecodedImage {
    QImage image;   // RGB32, or ARGB32 when the picture has transparency
    ImageInfo info; // the file's format, full stored size and orientation
    // The EXIF orientation still to apply to `image` to show it upright (1 after applyOrientation).
    int orientation = 1;
};

// Decoding and encoding of image files in memory. Untrusted bytes are checked before anything
// is allocated: empty, truncated or corrupt data and pictures over 200 megapixels give an Error.
class ImageCodec {
  public:
    static constexpr double DefaultQuality = 0.9;

    // JPEG, HEIF, TIFF, PNG and DNG (its largest embedded preview).
    static Result<DecodedImage> decode(const QByteArray& bytes, const DecodeOptions& options = {});

    // A JPEG's YCbCr planes as stored, for a caller that converts them itself: only YCbCr files
    // with 2x2 chroma subsampling, and only whole; a file decode() would decode at a reduced
    // scale for minSize (stored orientation), or any other file, gives an Error. The stored
    // orientation is not applied. allocate is asked for planes of at least the given luma
    // capacity (MCU rows and columns past the picture's edges are decoded too); planes that are
    // smaller are refused as too large. With strips, the planes hold one row of MCUs (16 rows
    // of luma) at a time, each handed to strips as soon as it is decoded, top to bottom; a
    // strips that answers false stops the decode with an error.
    static Result<YCbCrPlanes> decodeJpegPlanes(const QByteArray& bytes, QSize minSize,
                                                const std::function<YCbCrPlanes(QSize)>& allocate,
                                                qint64 maxPixels = ImageOps::MaxPixels,
                                                const PlaneStrips& strips = {});

    // Quality 0..1 (0.9 -> 90). Non-empty fields are written as an EXIF block (with the pixel size).
    static Result<QByteArray> encodeJPEG(const QImage& image, double quality = DefaultQuality,
                                         const ExifFields& exif = {});
    // HEVC-coded HEIF; the orientation in `exif` also becomes the container's rotation/mirror.
    static Result<QByteArray> encodeHEIF(const QImage& image, double quality = DefaultQuality,
                                         const ExifFields& exif = {});
    static bool canEncodeHEIF();
    // 8-bit RGB(A) TIFF, LZW-compressed; the orientation goes into the TIFF orientation tag.
    static Result<QByteArray> encodeTIFF(const QImage& image, const ExifFields& exif = {});
    // JPEG, HEIF or TIFF by format (quality is ignored for TIFF); other formats give an Error.
    static Result<QByteArray> encode(const QImage& image, ImageFormat format, double quality = DefaultQuality,
                                     const ExifFields& exif = {});

    // A DNG holding the raw data, with `preview` (shown as the file's picture) in IFD0 and the raw
    // data in a sub-directory. Orientation, dates, make and model are taken from `exif`.
    static Result<QByteArray> writeDNG(const RawImage& raw, const QImage& preview,
                                       const ExifFields& exif = {});
};
