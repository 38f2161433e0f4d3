/*
 * Turns an ImageFormat into its name, extension or MIME type by looking it up in one constant
 * table. The three public functions share find() and choose their own fallback when it returns
 * null.
 */
#include "platform/imaging/ImageFormat.h"

namespace {

struct FormatNames {
    ImageFormat format;
    const char* name;
    const char* extension;
    const char* mime;
};

// Unknown has no row on purpose of the lookup: find() then returns null, giving "unknown" as the
// name and empty strings for the others.
constexpr FormatNames names[] = {
    {ImageFormat::JPEG, "jpeg", "jpg", "image/jpeg"},  {ImageFormat::HEIF, "heif", "heic", "image/heic"},
    {ImageFormat::TIFF, "tiff", "tiff", "image/tiff"}, {ImageFormat::DNG, "dng", "dng", "image/x-adobe-dng"},
    {ImageFormat::PNG, "png", "png", "image/png"},
};

const FormatNames* find(ImageFormat format) {
    for (const FormatNames& n : names) {
        if (n.format == format)
            return &n;
    }
    return nullptr;
}

} // namespace

QString imageFormatName(ImageFormat format) {
    const FormatNames* n = find(format);
    return n ? QString::fromLatin1(n->name) : QStringLiteral("unknown");
}

QString imageFormatExtension(ImageFormat format) {
    const FormatNames* n = find(format);
    return n ? QString::fromLatin1(n->extension) : QString();
}

QString imageFormatMimeType(ImageFormat format) {
    const FormatNames* n = find(format);
    return n ? QString::fromLatin1(n->mime) : QString();
}
