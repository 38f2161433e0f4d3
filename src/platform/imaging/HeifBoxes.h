#pragma once

// Internal: reads the display transforms (irot, imir) of a HEIF file's primary image from its
// boxes, so the stored pixels can be decoded as they are and the turn reported like an EXIF tag.

#include <cstddef>

namespace heifboxes {

// The EXIF orientation tag (1..8) equal to the primary image's irot/imir transforms, in the order
// the file lists them; 1 when there are none or the boxes cannot be read.
int primaryImageOrientation(const unsigned char* data, size_t size);


} // namespace heifboxes
