#pragma once

// Internal: where the largest preview of a file lies, for ImageMetadata::largestPreview and the
// DNG path of ImageCodec::decode.

#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <optional>

namespace embeddedpreviews {

struct Largest {
    // A preview stored whole in the file (a JPEG stream), as exiv2 hands it out...
    std::optional<EmbeddedPreview> stream;
    // ...or else the offset of the TIFF directory whose strips or tiles hold it. Such previews
    // are read with libtiff from the file itself: exiv2 rebuilds them as a TIFF of their own and
    // misplaces every strip after one of odd length (the last ones then lie past its end).
    uint64_t directory = 0;
    QSize size;
};

// An Error when the file has no preview.
Result<Largest> find(const QByteArray& bytes);

} // namespace embeddedpreviews
