#pragma once

#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Image files on disk. Reading refuses missing, empty and oversized files and anything that is
// not a regular file (a pipe, a device, a folder) at once, with plain-words errors; writing always goes
// through a temporary file renamed into place, so a crash or a full disk never leaves half an image under the
// final name.
class ImageFile {
  public:
    // No image file we handle comes near this; a bigger one is not read into memory.
    static constexpr qint64 MaxFileBytes = qint64(1) << 30;

    static Result<QByteArray> read(const QString& path);
    static std::optional<Error> write(const QString& path, const QByteArray& bytes);
    // read() then ImageCodec::decode().
    static Result<DecodedImage> decode(const QString& path, const DecodeOptions& options = {});
};
