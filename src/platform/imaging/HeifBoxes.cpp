#include "platform/imaging/HeifBoxes.h"

#include "platform/imaging/ImageOrientation.h"

#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

namespace heifboxes {

namespace {

struct Span {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

struct Box {
    char type[4] = {};
    Span body;
    bool is(const char* t) const { return type[0] == t[0] && type[1] == t[1] && type[2] == t[2] && type[3] == t[3]; }
};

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
        if (size == 1) {
            if (pos + 16 > span.size)
                break;
            size = be(span.data + pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = span.size - pos;
        }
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

std::optional<Box> child(Span span, const char* type) {
    for (const Box& b : children(span)) {
        if (b.is(type))
            return b;
    }
    return std::nullopt;
}

// Full boxes start with a version byte and 24 bits of flags.
Span fullBoxPayload(const Box& b) {
    if (b.body.size < 4)
        return {};
    return {b.body.data + 4, b.body.size - 4};
}

// Linear part of a transform stored -> shown, for matching against the EXIF tags.
QTransform linear(int exifTag) {
    const QTransform t = ExifOrientation::transform(exifTag, QSize(0, 0));
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

} // namespace

int primaryImageOrientation(const unsigned char* data, size_t size) {
    const Span file{data, size};
    const std::optional<Box> meta = child(file, "meta");
    if (!meta)
        return ExifOrientation::Normal;
    const Span metaBody = fullBoxPayload(*meta);

    const std::optional<Box> pitm = child(metaBody, "pitm");
    if (!pitm || pitm->body.size < 6)
        return ExifOrientation::Normal;
    const int pitmVersion = pitm->body.data[0];
    const uint64_t primary = pitmVersion == 0 ? be(pitm->body.data + 4, 2)
                                              : (pitm->body.size >= 8 ? be(pitm->body.data + 4, 4) : 0);

    const std::optional<Box> iprp = child(metaBody, "iprp");
    if (!iprp)
        return ExifOrientation::Normal;
    const std::optional<Box> ipco = child(iprp->body, "ipco");
    const std::optional<Box> ipma = child(iprp->body, "ipma");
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
            if (!need(uint64_t(indexBytes)))
                return ExifOrientation::Normal;
            uint64_t index = be(entries.data + pos, indexBytes);
            pos += uint64_t(indexBytes);
            index &= wideIndex ? 0x7fff : 0x7f;
            if (itemId != primary || index == 0 || index > properties.size())
                continue;
            const Box& prop = properties[size_t(index - 1)];
            if (prop.body.size < 1)
                continue;
            if (prop.is("irot")) {
                // Quarter turns counter-clockwise.
                static const int turns[4] = {ExifOrientation::Normal, ExifOrientation::Rotate90CCW,
                                             ExifOrientation::Rotate180, ExifOrientation::Rotate90CW};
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
    for (int tag = 1; tag <= 8; ++tag) {
        if (linear(tag) == total)
            return tag;
    }
    return ExifOrientation::Normal;
}

} // namespace heifboxes
