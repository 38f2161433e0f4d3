#pragma once

#include <QString>

// The error domain of the movie and audio layer, and its codes. Descriptions are written for
// people ("Cannot write the movie file ... : No space left on device").
namespace MediaError {
inline const QString Domain = QStringLiteral("framedesk.media");

enum Code {
    InvalidArgument = 1,  // settings or data the layer cannot use
    FileExists = 2,       // the output file is already there; the writer never overwrites
    CannotCreateFile = 3, // the output cannot be created (folder missing, read-only, ...)
    EncoderUnavailable = 4,
    EncodingFailed = 5,
    WriteFailed = 6,      // writing the file failed part way (disk full, file too large, ...)
    CannotOpen = 7,       // a movie or audio file cannot be opened or read
    NoSuitableStream = 8, // the file has no video (or no audio) stream
    DecodingFailed = 9,
    InvalidState = 10, // an operation called in the wrong order (finish before start, ...)
};
} // namespace MediaError
