/*
 * Reads the box structure of a HEIF file held in memory to answer two questions about its primary
 * image: which EXIF orientation its transforms amount to, and how large a picture its decoding
 * involves. Both start at the "meta" box and split it with children() and child(). The orientation
 * is gathered straight from the property associations. For the size, Items first loads the item
 * tables, then Walk follows the primary item to its tiles and auxiliary images. Unreadable
 * structure gives the normal orientation or no size.
 */
#include "platform/imaging/HeifBoxes.h"

#include "platform/imaging/ImageOrientation.h"

#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace heifboxes {

namespace {

// A view that owns nothing: the bytes belong to the caller's file buffer or to a vector from
// Items::data, which must outlive it.
struct Span {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

struct Box {
    char type[4] = {};
    // What follows the size and type fields; for a full box it still includes the version and
    // flags.
    Span body;
    bool is(const char* t) const {
        return type[0] == t[0] && type[1] == t[1] && type[2] == t[2] && type[3] == t[3];
    }
};

// The caller has checked that `bytes` bytes are readable, at most 8 of them. The bytes 01 2C give
// 300.
uint64_t be(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The boxes directly inside `span`, at most `max` of them; stops at the first malformed one.
std::vector<Box> children(Span span, size_t max = 4096) {
    std::vector<Box> out;
    uint64_t pos = 0;
    while (pos + 8 <= span.size && out.size() < max) {
        uint64_t size = be(span.data + pos, 4);
        uint64_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits, making the header 16
        // bytes long.
        if (size == 1) {
            if (pos + 16 > span.size)
                break;
            size = be(span.data + pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            // A size of 0 means that the box runs to the end of its parent.
            size = span.size - pos;
        }
        // A size below the header would make the body length wrap around. The upper limit is
        // compared by subtraction, since pos + size could overflow. Boxes found so far are kept.
        if (size < header || size > span.size - pos)
            break;
        Box b;
        for (int i = 0; i < 4; ++i)
            b.type[i] = char(span.data[pos + 4 + uint64_t(i)]);
        b.body = {span.data + pos + header, size - header};
        out.push_back(b);
        pos += size;
    }
    return out;
}

// The first box of the type wins; later ones are ignored.
std::optional<Box> child(Span span, const char* type) {
    for (const Box& b : children(span)) {
        if (b.is(type))
            return b;
    }
    return std::nullopt;
}

// Full boxes start with a version byte and 24 bits of flags.
Span fullBoxPayload(const Box& b) {
    // A body too short for version and flags gives an empty span, in which children() finds
    // nothing.
    if (b.body.size < 4)
        return {};
    return {b.body.data + 4, b.body.size - 4};
}

// Linear part of a transform stored -> shown, for matching against the EXIF tags.
QTransform linear(int exifTag) {
    // The size only affects the translation, which is dropped, so an empty one will do.
    const QTransform t = ExifOrientation::transform(exifTag, QSize(0, 0));
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

// Big-endian fields of a span; past its end every read gives 0 and clears ok.
struct Reader {
    Span span;
    uint64_t pos = 0;
    bool ok = true;
    uint64_t take(uint64_t bytes) {
        // pos stays within span.size, so the subtraction cannot wrap. Once ok is false it stays
        // false, which lets callers read several fields and check once. Zero bytes is a valid
        // request and gives 0.
        if (!ok || bytes > 8 || bytes > span.size - pos) {
            ok = false;
            return 0;
        }
        const uint64_t v = be(span.data + pos, int(bytes));
        pos += bytes;
        return v;
    }
    void skip(uint64_t bytes) {
        if (!ok || bytes > span.size - pos)
            ok = false;
        else
            pos += bytes;
    }
};

// Bits of an HEVC parameter set with the emulation prevention bytes removed.
struct BitReader {
    std::vector<unsigned char> bytes;
    uint64_t bit = 0;
    bool ok = true;
    BitReader(const unsigned char* p, uint64_t n) {
        int zeros = 0;
        for (uint64_t i = 0; i < n; ++i) {
            // After two zero bytes a 3 is only padding: 00 00 03 01 becomes 00 00 01. The zero
            // count restarts after it.
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            bytes.push_back(p[i]);
        }
    }
    // Counts above 64 are fine for skipping, as older bits are shifted out of the result.
    uint64_t u(int count) {
        uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (bit >= uint64_t(bytes.size()) * 8) {
                ok = false;
                return 0;
            }
            v = (v << 1) | ((bytes[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    }
    // Unsigned Exp-Golomb code: count the zeros before the first 1, then read as many bits again.
    // For 00101 there are two zeros and the rest is 01, giving 4 - 1 + 1 = 4. More than 32 zeros
    // is refused.
    uint64_t ue() {
        int zeros = 0;
        while (ok && u(1) == 0) {
            if (++zeros > 32) {
                ok = false;
                return 0;
            }
        }
        return ok ? (uint64_t(1) << zeros) - 1 + u(zeros) : 0;
    }
};

// pic_width/height_in_luma_samples of an HEVC sequence parameter set NAL unit: the size
// the decoder allocates its pictures at.
std::optional<PictureSize> spsSize(const unsigned char* nal, uint64_t size) {
    // The unit type sits in bits 1 to 6 of the first byte, and 33 is a sequence parameter set:
    // 0x42 >> 1 is 33. The unit header takes two bytes, so parsing starts at nal + 2.
    if (size < 3 || ((nal[0] >> 1) & 0x3f) != 33)
        return std::nullopt;
    // The size comes within the first hundred bytes even with every sub-layer present.
    BitReader b(nal + 2, std::min<uint64_t>(size - 2, 256));
    b.u(4);
    // Three bits, so at most 7, which fits the arrays of 8 below.
    const int subLayers = int(b.u(3));
    b.u(1);
    b.u(88 + 8); // general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    // The presence flags of all sub-layers come first, and their data follows only after the
    // padding.
    for (int i = 0; i < subLayers; ++i) {
        profile[i] = b.u(1) != 0;
        level[i] = b.u(1) != 0;
    }
    // Padding fills the flags up to eight pairs: with 2 sub-layers, 12 bits are skipped. Without
    // sub-layers there is none.
    if (subLayers > 0)
        b.u(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        b.u((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    b.ue();
    // Chroma format 3 (4:4:4) is followed by one extra flag, which would otherwise shift the
    // width.
    if (b.ue() == 3)
        b.u(1);
    // Held to 32 bits so that width * height cannot overflow.
    const uint64_t width = std::min<uint64_t>(b.ue(), UINT32_MAX);
    const uint64_t height = std::min<uint64_t>(b.ue(), UINT32_MAX);
    // Reads past the end gave 0, so the numbers count only if every read succeeded.
    if (!b.ok)
        return std::nullopt;
    return PictureSize{width, height};
}

struct Extent {
    int method = 0; // 0: in the file, 1: in the idat box
    uint64_t offset = 0;
    // 0 stands for everything from the offset to the end of the source.
    uint64_t length = 0;
};

// The item boxes of a meta box that decoding the primary image goes through.
struct Items {
    Span file;
    Span idat;
    // 0 means that no primary item was found.
    uint64_t primary = 0;
    std::map<uint64_t, std::string> types;
    std::map<uint64_t, std::vector<Extent>> locations;
    std::map<uint64_t, std::vector<uint64_t>> derivedFrom; // dimg: grid/overlay -> tiles
    std::map<uint64_t, std::vector<uint64_t>> auxiliaries; // auxl: image -> its alpha/depth images
    std::map<uint64_t, std::vector<uint64_t>> properties;  // 1-based ipco indexes
    std::vector<Box> ipco;

    bool read(Span metaBody);
    std::optional<std::vector<unsigned char>> data(uint64_t id) const;
};

uint64_t primaryItemId(Span metaBody) {
    const std::optional<Box> pitm = child(metaBody, "pitm");
    // Version 0 has a 16-bit id after the four bytes of version and flags, later versions a 32-bit
    // one.
    if (!pitm || pitm->body.size < 6)
        return 0;
    if (pitm->body.data[0] == 0)
        return be(pitm->body.data + 4, 2);
    return pitm->body.size >= 8 ? be(pitm->body.data + 4, 4) : 0;
}

bool Items::read(Span metaBody) {
    primary = primaryItemId(metaBody);
    const std::optional<Box> iinf = child(metaBody, "iinf");
    const std::optional<Box> iloc = child(metaBody, "iloc");
    if (primary == 0 || !iinf || !iloc || iinf->body.size < 4)
        return false;
    if (const std::optional<Box> box = child(metaBody, "idat"))
        idat = box->body;

    // The entries follow version, flags and a count of 2 or 4 bytes. The count is not used; the
    // boxes are read until the span ends.
    const uint64_t entriesAt = iinf->body.data[0] == 0 ? 6 : 8;
    if (iinf->body.size < entriesAt)
        return false;
    for (const Box& infe : children({iinf->body.data + entriesAt, iinf->body.size - entriesAt}, 1 << 16)) {
        Reader r{infe.body};
        const uint64_t version = r.take(1);
        r.take(3);
        // Item types exist from version 2 on. Version 2 has 16-bit ids, version 3 has 32-bit ones.
        if (!infe.is("infe") || version < 2)
            continue;
        const uint64_t id = r.take(version == 2 ? 2 : 4);
        r.take(2);
        const uint64_t type = r.take(4);
        // The four characters are unpacked from the highest byte down: 0x68766331 becomes "hvc1".
        if (r.ok)
            types[id] = std::string{char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    }

    Reader r{iloc->body};
    const uint64_t version = r.take(1);
    r.take(3);
    const uint64_t sizes = r.take(1);
    const uint64_t moreSizes = r.take(1);
    // Each half byte gives the width of a field in bytes: 0x44 means 4-byte offsets and 4-byte
    // lengths. A width of 0 leaves the field out and reads as 0, while one above 8 makes the
    // reader fail.
    const uint64_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = moreSizes >> 4;
    const uint64_t indexSize = version >= 1 ? moreSizes & 15 : 0;
    const uint64_t count = r.take(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count && r.ok; ++i) {
        const uint64_t id = r.take(version < 2 ? 2 : 4);
        const int method = version >= 1 ? int(r.take(2) & 15) : 0;
        r.take(2);
        const uint64_t base = r.take(baseSize);
        const uint64_t extents = r.take(2);
        std::vector<Extent>& out = locations[id];
        for (uint64_t e = 0; e < extents && r.ok; ++e) {
            r.take(indexSize);
            const uint64_t offset = r.take(offsetSize);
            const uint64_t length = r.take(lengthSize);
            out.push_back({method, base + offset, length});
        }
    }
    // A damaged location table fails the whole read, whereas a damaged item entry above is merely
    // skipped.
    if (!r.ok)
        return false;

    if (const std::optional<Box> iref = child(metaBody, "iref"); iref && iref->body.size >= 4) {
        const uint64_t idBytes = iref->body.data[0] == 0 ? 2 : 4;
        for (const Box& ref : children(fullBoxPayload(*iref))) {
            Reader rr{ref.body};
            const uint64_t from = rr.take(idBytes);
            const uint64_t n = rr.take(2);
            for (uint64_t k = 0; k < n && rr.ok; ++k) {
                const uint64_t to = rr.take(idBytes);
                if (!rr.ok)
                    break;
                // The two kinds point in opposite directions: a grid names its tiles, but an
                // auxiliary image names the image it belongs to. The latter is stored reversed, so
                // that both maps lead away from the primary image.
                if (ref.is("dimg"))
                    derivedFrom[from].push_back(to);
                else if (ref.is("auxl"))
                    auxiliaries[to].push_back(from);
            }
        }
    }

    const std::optional<Box> iprp = child(metaBody, "iprp");
    if (!iprp)
        return false;
    const std::optional<Box> ipcoBox = child(iprp->body, "ipco");
    if (!ipcoBox)
        return false;
    ipco = children(ipcoBox->body);
    // There may be several association boxes; their entries add up.
    for (const Box& ipma : children(iprp->body)) {
        if (!ipma.is("ipma") || ipma.body.size < 4)
            continue;
        const uint64_t idBytes = ipma.body.data[0] < 1 ? 2 : 4;
        // The lowest flag bit selects 15-bit indexes instead of 7-bit ones.
        const bool wideIndex = (ipma.body.data[3] & 1) != 0;
        Reader rr{fullBoxPayload(ipma)};
        const uint64_t n = rr.take(4);
        for (uint64_t i = 0; i < n && rr.ok; ++i) {
            const uint64_t id = rr.take(idBytes);
            const uint64_t associations = rr.take(1);
            for (uint64_t a = 0; a < associations && rr.ok; ++a) {
                // The top bit marks a property as essential and is not part of the index: 0x81
                // means property 1.
                const uint64_t index = rr.take(wideIndex ? 2 : 1) & (wideIndex ? 0x7fff : 0x7f);
                if (rr.ok)
                    properties[id].push_back(index);
            }
        }
    }
    return true;
}

// The item's bytes; nullopt when an extent lies outside the file or they add up to more than it.
std::optional<std::vector<unsigned char>> Items::data(uint64_t id) const {
    const auto found = locations.find(id);
    if (found == locations.end())
        return std::nullopt;
    std::vector<unsigned char> out;
    for (const Extent& e : found->second) {
        const Span from = e.method == 0 ? file : e.method == 1 ? idat : Span{};
        if (e.method > 1 || e.offset > from.size)
            return std::nullopt;
        const uint64_t length = e.length == 0 ? from.size - e.offset : e.length;
        // The running total may not exceed the file size, so many extents over the same bytes
        // cannot make the copy grow without limit. This also keeps the subtraction from wrapping.
        if (length > from.size - e.offset || length > file.size - out.size())
            return std::nullopt;
        out.insert(out.end(), from.data + e.offset, from.data + e.offset + length);
    }
    return out;
}

// Follows the primary image through the items its decoding reads, keeping the largest size.
struct Walk {
    const Items& items;
    // Items already visited, so that reference loops end and shared items are read once.
    std::set<uint64_t> seen;
    PictureSize largest;
    bool ok = true;

    void consider(uint64_t width, uint64_t height) {
        // Sizes are compared by area, with both sides at most 32 bits wide so that the product
        // fits. The second condition lets the first candidate replace the initial 0 by 0, even
        // when its own area is 0.
        if (width * height > largest.width * largest.height || (largest.width == 0 && largest.height == 0))
            largest = {width, height};
    }

    void considerSps(const unsigned char* nal, uint64_t size) {
        if (const std::optional<PictureSize> s = spsSize(nal, size))
            consider(s->width, s->height);
    }

    void considerHvcC(const Box& hvcC) {
        Reader r{hvcC.body};
        // The decoder settings ahead of the parameter set arrays have a fixed length and hold no
        // size.
        r.skip(22);
        const uint64_t arrays = r.take(1);
        for (uint64_t a = 0; a < arrays && r.ok; ++a) {
            r.take(1);
            const uint64_t nalus = r.take(2);
            for (uint64_t n = 0; n < nalus && r.ok; ++n) {
                const uint64_t length = r.take(2);
                // r.pos stays inside the span, so this check keeps the parameter set within the
                // box.
                if (!r.ok || length > r.span.size - r.pos)
                    return;
                considerSps(r.span.data + r.pos, length);
                r.skip(length);
            }
        }
    }

    void visit(uint64_t id, int depth) {
        // An item already seen or nested too deeply is passed over without failing the walk. After
        // a failure, the remaining visits return at once.
        if (!ok || depth > 8 || !seen.insert(id).second)
            return;
        const auto type = items.types.find(id);
        if (type == items.types.end()) {
            ok = false;
            return;
        }
        if (const auto props = items.properties.find(id); props != items.properties.end()) {
            for (uint64_t index : props->second) {
                // Indexes count from 1, and 0 means no property.
                if (index == 0 || index > items.ipco.size())
                    continue;
                const Box& prop = items.ipco[size_t(index - 1)];
                // The box holds version and flags, then width and height of 32 bits each, 12 bytes
                // in all.
                if (prop.is("ispe") && prop.body.size >= 12)
                    consider(be(prop.body.data + 4, 4), be(prop.body.data + 8, 4));
                else if (prop.is("hvcC"))
                    considerHvcC(prop);
            }
        }
        if (type->second == "grid" || type->second == "iovl" || type->second == "hvc1") {
            // Kept in a variable because the reader below only points into these bytes.
            const std::optional<std::vector<unsigned char>> bytes = items.data(id);
            if (!bytes) {
                ok = false;
                return;
            }
            Reader r{{bytes->data(), bytes->size()}};
            if (type->second == "hvc1") {
                // Length-prefixed NAL units; a parameter set here overrides the hvcC one.
                while (r.ok && r.pos < r.span.size) {
                    const uint64_t length = r.take(4);
                    if (!r.ok || length > r.span.size - r.pos)
                        break;
                    // spsSize ignores units of other types, so each unit can be offered to it.
                    considerSps(r.span.data + r.pos, length);
                    r.skip(length);
                }
            } else {
                r.skip(1);
                const uint64_t flags = r.take(1);
                // A grid has its rows and columns next, an overlay its four 16-bit fill values.
                r.skip(type->second == "grid" ? 2 : 8);
                // A grid of 00 00 01 01 0F A0 0B B8 has 16-bit fields and a size of 4000 by 3000.
                const uint64_t fieldBytes = (flags & 1) ? 4 : 2;
                const uint64_t width = r.take(fieldBytes);
                const uint64_t height = r.take(fieldBytes);
                if (!r.ok) {
                    ok = false;
                    return;
                }
                consider(width, height);
            }
        }
        // Tiles and auxiliary images get the same treatment, since any of them may declare a
        // larger picture than the primary image.
        for (const auto* refs : {&items.derivedFrom, &items.auxiliaries}) {
            if (const auto found = refs->find(id); found != refs->end()) {
                for (uint64_t next : found->second)
                    visit(next, depth + 1);
            }
        }
    }
};

} // namespace

int primaryImageOrientation(const unsigned char* data, size_t size) {
    const Span file{data, size};
    const std::optional<Box> meta = child(file, "meta");
    if (!meta)
        return ExifOrientation::Normal;
    const Span metaBody = fullBoxPayload(*meta);

    const uint64_t primary = primaryItemId(metaBody);
    if (primary == 0)
        return ExifOrientation::Normal;

    const std::optional<Box> iprp = child(metaBody, "iprp");
    if (!iprp)
        return ExifOrientation::Normal;
    const std::optional<Box> ipco = child(iprp->body, "ipco");
    const std::optional<Box> ipma = child(iprp->body, "ipma");
    // Four bytes of version and flags plus four of entry count are the least the table needs.
    if (!ipco || !ipma || ipma->body.size < 8)
        return ExifOrientation::Normal;
    const std::vector<Box> properties = children(ipco->body);

    const int version = ipma->body.data[0];
    const bool wideIndex = (ipma->body.data[3] & 1) != 0;
    const Span entries = fullBoxPayload(*ipma);
    uint64_t pos = 0;
    auto need = [&](uint64_t n) { return pos + n <= entries.size; };
    if (!need(4))
        return ExifOrientation::Normal;
    const uint64_t entryCount = be(entries.data, 4);
    pos = 4;

    // Shown = the transforms applied in order to the stored picture.
    QTransform total;
    for (uint64_t i = 0; i < entryCount; ++i) {
        const int idBytes = version < 1 ? 2 : 4;
        if (!need(uint64_t(idBytes) + 1))
            break;
        const uint64_t itemId = be(entries.data + pos, idBytes);
        pos += uint64_t(idBytes);
        const int associations = entries.data[pos++];
        for (int a = 0; a < associations; ++a) {
            const int indexBytes = wideIndex ? 2 : 1;
            // An entry cut off in the middle discards the transforms gathered so far instead of
            // applying only some of them.
            if (!need(uint64_t(indexBytes)))
                return ExifOrientation::Normal;
            uint64_t index = be(entries.data + pos, indexBytes);
            pos += uint64_t(indexBytes);
            index &= wideIndex ? 0x7fff : 0x7f;
            // The position has already moved on, so associations of other items are stepped over
            // correctly.
            if (itemId != primary || index == 0 || index > properties.size())
                continue;
            const Box& prop = properties[size_t(index - 1)];
            if (prop.body.size < 1)
                continue;
            if (prop.is("irot")) {
                // Quarter turns counter-clockwise.
                static const int turns[4] = {ExifOrientation::Normal, ExifOrientation::Rotate90CCW,
                                             ExifOrientation::Rotate180, ExifOrientation::Rotate90CW};
                // Qt applies the left factor first, so each new transform goes on the right. The
                // order matters, as turning and then mirroring differs from mirroring and then
                // turning.
                total = total * linear(turns[prop.body.data[0] & 3]);
            } else if (prop.is("imir")) {
                // As amended and as phones and libheif write it: 0 swaps top and bottom, 1 swaps
                // left and right (the first edition's "axis" wording was read both ways).
                total = total * linear((prop.body.data[0] & 1) == 0 ? ExifOrientation::MirrorVertical
                                                                    : ExifOrientation::MirrorHorizontal);
            }
        }
        if (itemId == primary)
            break;
    }
    // Quarter turns and mirrorings combine to one of the eight EXIF cases: two quarter turns
    // counter-clockwise match Rotate180.
    for (int tag = 1; tag <= 8; ++tag) {
        if (linear(tag) == total)
            return tag;
    }
    return ExifOrientation::Normal;
}

// Returns nullopt when the item tables or an item on the way cannot be read, so a partial result
// is not mistaken for the largest size.
std::optional<PictureSize> largestDecodedPicture(const unsigned char* data, size_t size) {
    const Span file{data, size};
    const std::optional<Box> meta = child(file, "meta");
    if (!meta)
        return std::nullopt;
    Items items;
    items.file = file;
    if (!items.read(fullBoxPayload(*meta)))
        return std::nullopt;
    // The walk refers to `items` without copying it, so `items` must live until the result is
    // taken.
    Walk walk{items, {}, {}, true};
    walk.visit(items.primary, 0);
    if (!walk.ok)
        return std::nullopt;
    return walk.largest;
}

} // namespace heifboxes
