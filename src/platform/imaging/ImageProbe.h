#pragma once

#include "platform/imaging/ImageFormat.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QSize>

// What the header of an image file says, read without decoding any pixels.
struct ImageInfo {
    ImageFormat format = ImageFormat::Unknown;
    // Stored pixel size of the picture a full decode returns (for DNG: its largest preview).
    QSize size;
    // EXIF orientation tag 1..8 to show the stored pixels upright. JPEG/TIFF/DNG: the file's
    // orientation tag; HEIF: the container's rotation and mirror transforms.
    int orientation = 1;
    bool hasAlpha = false;
    // DNG only: the size of the raw data.
    QSize rawSize;

    // The size as shown upright.
    QSize orientedSize() const;
    qint64 pixelCount() const { return qint64(size.width()) * size.height(); }
};

class ImageProbe {
  public:
    // The format told by the file's first bytes; Unknown when none of ours.
    static ImageFormat sniff(const QByteArray& bytes);
    // Format, size and orientation from the header. An empty file, an unknown format or a header
    // that cannot be read gives an Error; a huge size is reported, not refused (decoding refuses).
    static Result<ImageInfo> info(const QByteArray& bytes);
};
