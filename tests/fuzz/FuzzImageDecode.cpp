// Every decoder the app opens pictures with (JPEG, HEIF, TIFF, a DNG's preview, PNG), reached
// through the same entry as imports, plus the embedded-preview search raw files go through.
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A deep copy: the decoders may keep views of the bytes past this call's own buffer.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    DecodeOptions options;
    // Big enough for every seed, small enough that a forged size cannot exhaust memory.
    options.maxPixels = 4 * 1024 * 1024;
    options.applyOrientation = (size % 2) == 1;
    (void)ImageCodec::decode(bytes, options);
    options.minSize = QSize(16, 16);
    (void)ImageCodec::decode(bytes, options);
    (void)ImageMetadata::largestPreview(bytes);
    return 0;
}
