#pragma once

#include "platform/foundation/Error.h"

// Errors of the imaging layer. Descriptions are plain words a person can be shown as they are.
namespace ImagingError {

inline const QString Domain = QStringLiteral("framedesk.imaging");

enum Code {
    Empty = 1,           // zero bytes
    Damaged = 2,         // truncated or corrupt data
    TooLarge = 3,        // more pixels than we agree to allocate
    UnknownFormat = 4,   // not a format this layer reads
    Unsupported = 5,     // a known format, but not this operation on it
    EncodeFailed = 6,    // the encoder refused or failed
    NoEncoder = 7,       // no encoder for the format on this system
    InvalidArgument = 8, // a caller passed an empty image, a bad size or a bad orientation
    ReadFailed = 9       // the file is missing, unreadable or too big to load
};

Error empty();
Error damaged(const QString& detail = {});
// width and height 0: the size is not known, only that it is over a limit.
Error tooLarge(qint64 width, qint64 height);
Error unknownFormat();
Error unsupported(const QString& what);
Error encodeFailed(const QString& format, const QString& detail = {});
Error noEncoder(const QString& format);
Error invalidArgument(const QString& what);
Error readFailed(const QString& path, const QString& reason);

} // namespace ImagingError
