#pragma once

#include "platform/imaging/ImageOps.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>

// A picture of a type the app never stores, made upright for re-encoding: GIF (its first frame,
// through QImage), JPEG 2000 (OpenJPEG, strict: a cut stream is an error) and camera raw files
// other than DNG (LibRaw, developed with the camera's white balance and turned as the file says).
// Each checks the size its header gives before anything of that size is allocated; empty,
// truncated or corrupt data gives an Error.
struct OtherDecodedImage {
    QImage image; // RGB32, upright
    // When the picture was taken, where the file says (raw files); invalid otherwise.
    QDateTime taken;
};

class OtherImageDecoders {
  public:
    OtherImageDecoders() = delete;

    enum class Kind { None, GIF, JPEG2000, CameraRaw };
    // GIF and JPEG 2000 by their signatures; anything LibRaw recognises as a camera raw file.
    static Kind kindOf(const QByteArray& bytes);
    static Result<OtherDecodedImage> decode(const QByteArray& bytes, qint64 maxPixels = ImageOps::MaxPixels);

    static Result<OtherDecodedImage> decodeGIF(const QByteArray& bytes,
                                               qint64 maxPixels = ImageOps::MaxPixels);
    static Result<OtherDecodedImage> decodeJPEG2000(const QByteArray& bytes,
                                                    qint64 maxPixels = ImageOps::MaxPixels);
    static Result<OtherDecodedImage> decodeCameraRaw(const QByteArray& bytes,
                                                     qint64 maxPixels = ImageOps::MaxPixels);
};
