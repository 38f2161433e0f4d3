// EXIF and the other metadata read from any file the app opens.
#include "platform/imaging/ImageMetadata.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto info = ImageMetadata::read(bytes);
    if (info)
        (void)info.value().dateTimeOriginalLocal();
    return 0;
}
