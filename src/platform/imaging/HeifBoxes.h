#pragma once

// Internal: reads the display transforms (irot, imir) of a HEIF file's primary image from its
// boxes, so the stored pixels can be decoded as they are and the turn reported like an EXIF tag,
// and the sizes decoding it will allocate, so a forged file is refused before libheif allocates.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace heifboxes {

// The EXIF orientation tag (1..8) equal to the primary image's irot/imir transforms, in the order
// the file lists them; 1 when there are none or the boxes cannot be read.
int primaryImageOrientation(const unsigned char* data, size_t size);

struct PictureSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

// The largest picture decoding the primary image makes libheif and its HEVC decoder allocate:
// the image's declared size, a grid's or overlay's canvas, every tile, and the auxiliary (alpha)
// images, each by its ispe box and by the HEVC sequence parameter sets in its hvcC box and its
// data, which the decoder follows whatever ispe says. Nullopt when the item boxes cannot be read.
std::optional<PictureSize> largestDecodedPicture(const unsigned char* data, size_t size);

} // namespace heifboxes
