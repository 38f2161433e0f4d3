#pragma once

// Internal: a small, bounds-checked reader of TIFF directories (classic and BigTIFF), used to
// read sizes, orientation and the DNG layout from headers without decoding and without trusting
// any offset or count in the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tiffstructure {

constexpr uint16_t TagNewSubfileType = 254;
constexpr uint16_t TagImageWidth = 256;
constexpr uint16_t TagImageLength = 257;
constexpr uint16_t TagCompression = 259;
constexpr uint16_t TagPhotometric = 262;
constexpr uint16_t TagStripOffsets = 273;
constexpr uint16_t TagOrientation = 274;
constexpr uint16_t TagSamplesPerPixel = 277;
constexpr uint16_t TagStripByteCounts = 279;
constexpr uint16_t TagTileOffsets = 324;
constexpr uint16_t TagTileByteCounts = 325;
constexpr uint16_t TagSubIfds = 330;
constexpr uint16_t TagExtraSamples = 338;
constexpr uint16_t TagJpegInterchangeFormat = 513;
constexpr uint16_t TagJpegInterchangeFormatLength = 514;
constexpr uint16_t TagDngVersion = 50706;

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t valuePos = 0; // where the value bytes start in the buffer (inline or at the offset)
};

struct Ifd {
    std::vector<Entry> entries;
    uint64_t next = 0;
    const Entry* find(uint16_t tag) const;
};

class Reader {
  public:
    Reader(const unsigned char* data, size_t size);

    bool valid() const { return valid_; }
    uint64_t firstIfdOffset() const { return firstIfd_; }
    // With `strict`, a value lying outside the data makes the whole directory unreadable (a file
    // cut short); otherwise such entries are left out.
    std::optional<Ifd> readIfd(uint64_t offset, bool strict = false) const;

    // The first value of a BYTE/SHORT/LONG/LONG8/IFD tag, or none.
    std::optional<uint64_t> number(const Ifd& ifd, uint16_t tag) const;
    // Up to `max` values of such a tag.
    std::vector<uint64_t> numbers(const Ifd& ifd, uint16_t tag, size_t max) const;
    // True when every strip or tile the directory names lies inside the data: a file cut short
    // loses its last strips, and must not pass for complete.
    bool blocksInside(const Ifd& ifd) const;

  private:
    uint64_t read(uint64_t pos, int bytes) const;
    bool inside(uint64_t pos, uint64_t length) const { return pos <= size_ && length <= size_ - pos; }

    const unsigned char* data_;
    uint64_t size_;
    bool little_ = true;
    bool big_ = false; // BigTIFF
    bool valid_ = false;
    uint64_t firstIfd_ = 0;
};

} // namespace tiffstructure
