/*
 * Reads the directories of TIFF and BigTIFF data, in either byte order, without decoding pictures.
 * The Reader constructor checks the header and sets the byte order and field widths that later
 * reads depend on. readIfd() then turns one directory into entries whose values were found to lie
 * inside the data, and number(), numbers() and blocksInside() work from those entries. read()
 * itself checks no bounds, so each caller must have done so before.
 */
#include "platform/imaging/TiffStructure.h"

#include <utility>

namespace tiffstructure {

namespace {

// Keeps a false count from reserving much memory: the largest table accepted is 4096 x 20 = 81920
// bytes of entries.
constexpr size_t MaxEntries = 4096;

// Bytes per value for a TIFF field type; 0 marks an unknown type, which readIfd() skips.
int typeSize(uint16_t type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
        return 8;
    default:
        return 0;
    }
}

} // namespace

// With duplicate tags the first one wins. The pointer refers into entries, so it lasts only as
// long as they stay unchanged.
const Entry* Ifd::find(uint16_t tag) const {
    for (const Entry& e : entries) {
        if (e.tag == tag)
            return &e;
    }
    return nullptr;
}

// Any early return leaves valid_ unset, and readIfd() then refuses to read. The byte order must be
// known before the first read() call.
Reader::Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {
    if (size < 8)
        return;
    if (data[0] == 'I' && data[1] == 'I')
        little_ = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little_ = false;
    else
        return;
    const uint64_t magic = read(2, 2);
    // Classic TIFF (42) has a 4-byte directory offset at byte 4. BigTIFF (43) has the offset size
    // 8 and a zero there, then an 8-byte offset at byte 8, so it needs 16 bytes of header.
    if (magic == 42) {
        firstIfd_ = read(4, 4);
    } else if (magic == 43 && size >= 16 && read(4, 2) == 8 && read(6, 2) == 0) {
        big_ = true;
        firstIfd_ = read(8, 8);
    } else {
        return;
    }
    valid_ = true;
}

// Builds a number of up to 8 bytes: 01 02 gives 513 in little-endian data and 258 in big-endian
// data.
uint64_t Reader::read(uint64_t pos, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t b = data_[pos + uint64_t(i)];
        v |= little_ ? (b << (8 * i)) : (b << (8 * (bytes - 1 - i)));
    }
    return v;
}

// A directory is a count, the entries and the offset of the next directory: with 3 classic
// entries, 2 + 36 + 4 = 42 bytes. strict decides what an entry with a value outside the data does:
// it fails the whole directory, or is just left out. Unknown types are left out either way.
std::optional<Ifd> Reader::readIfd(uint64_t offset, bool strict) const {
    const int countSize = big_ ? 8 : 2;
    const int entrySize = big_ ? 20 : 12;
    const int valueSize = big_ ? 8 : 4;
    if (!valid_ || offset < 8 || !inside(offset, uint64_t(countSize)))
        return std::nullopt;
    const uint64_t count = read(offset, countSize);
    if (count > MaxEntries || !inside(offset + countSize, count * entrySize + valueSize))
        return std::nullopt;
    Ifd ifd;
    ifd.entries.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t p = offset + countSize + i * entrySize;
        Entry e;
        e.tag = uint16_t(read(p, 2));
        e.type = uint16_t(read(p + 2, 2));
        e.count = read(p + 4, big_ ? 8 : 4);
        const uint64_t valueField = p + (big_ ? 12 : 8);
        const int size = typeSize(e.type);
        if (size == 0)
            continue; // a type we do not know: not something we read
        // No value takes less than a byte, so a count above the data size cannot be true. Testing
        // it first also keeps the multiplication below from overflowing.
        if (e.count > size_) {
            if (strict)
                return std::nullopt;
            continue;
        }
        const uint64_t length = e.count * uint64_t(size);
        // Short values sit in the entry itself, longer ones at the offset stored there. In classic
        // TIFF, two SHORTs (4 bytes) are inline and three (6 bytes) are not.
        e.valuePos = length <= uint64_t(valueSize) ? valueField : read(valueField, valueSize);
        if (!inside(e.valuePos, length)) {
            if (strict)
                return std::nullopt;
            continue;
        }
        ifd.entries.push_back(e);
    }
    // Not checked here: passing it back to readIfd() does that, and the 0 that ends a chain is
    // refused there as an offset below 8.
    ifd.next = read(offset + countSize + count * entrySize, valueSize);
    return ifd;
}

// Accepts only unsigned integer types; a missing tag or another type gives an empty list. The
// entries' positions are not checked again, so ifd must come from this Reader.
std::vector<uint64_t> Reader::numbers(const Ifd& ifd, uint16_t tag, size_t max) const {
    std::vector<uint64_t> out;
    const Entry* e = ifd.find(tag);
    if (!e)
        return out;
    int size = 0;
    switch (e->type) {
    case 1:
        size = 1;
        break;
    case 3:
        size = 2;
        break;
    case 4:
    case 13:
        size = 4;
        break;
    case 16:
    case 18:
        size = 8;
        break;
    default:
        return out;
    }
    for (uint64_t i = 0; i < e->count && out.size() < max; ++i)
        out.push_back(read(e->valuePos + i * uint64_t(size), size));
    return out;
}

// A directory with neither strips nor tiles passes, as its lists are all empty. Offsets without an
// equal number of byte counts fail, because their extent is unknown.
bool Reader::blocksInside(const Ifd& ifd) const {
    constexpr size_t MaxBlocks = size_t(1) << 20;
    constexpr std::pair<uint16_t, uint16_t> Layouts[] = {{TagStripOffsets, TagStripByteCounts},
                                                         {TagTileOffsets, TagTileByteCounts}};
    for (const auto& [offsetTag, countTag] : Layouts) {
        const std::vector<uint64_t> offsets = numbers(ifd, offsetTag, MaxBlocks);
        const std::vector<uint64_t> counts = numbers(ifd, countTag, MaxBlocks);
        if (offsets.size() != counts.size())
            return false;
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (!inside(offsets[i], counts[i]))
                return false;
        }
    }
    return true;
}

std::optional<uint64_t> Reader::number(const Ifd& ifd, uint16_t tag) const {
    const std::vector<uint64_t> v = numbers(ifd, tag, 1);
    if (v.empty())
        return std::nullopt;
    return v.front();
}

} // namespace tiffstructure
