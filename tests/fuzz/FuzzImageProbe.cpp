// The header probe on any bytes: format, size and orientation without decoding.
#include "platform/imaging/ImageProbe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ImageProbe::sniff(bytes);
    const auto info = ImageProbe::info(bytes);
    if (info)
        (void)info.value().orientedSize();
    return 0;
}
