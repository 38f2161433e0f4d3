/*
 * Reads the EXIF details of an image held in memory, writes changed ones back, builds EXIF blocks
 * for new files and finds embedded previews. read() and writeExif() probe the bytes before exiv2
 * parses them. writeExif() and exifBlock() share checkFields(), which turns bad input into an
 * error, and applyFields(), which stores the values. largestPreview() asks
 * embeddedpreviews::find() for the biggest preview, then passes on its encoded bytes or decodes
 * the TIFF directory it names. exiv2 reports failure by throwing, so its calls sit in try blocks.
 */
#include "platform/imaging/ImageMetadata.h"

#include "platform/foundation/Log.h"
#include "platform/imaging/EmbeddedPreviews.h"
#include "platform/imaging/HeifCodec.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/ImagingLibraries.h"
#include "platform/imaging/TiffCodec.h"
#include "platform/imaging/TiffStructure.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>

namespace {

const QString DateFormat = QStringLiteral("yyyy:MM:dd HH:mm:ss");
// Limit on the stored size of a value, not on its printed text: 256 bytes are still listed in
// tags, 257 are not.
constexpr long MaxTagTextBytes = 256;

// Only the pointer type changes, nothing is copied. An exiv2 image opened on this pointer reads
// from the array's memory, so the array must outlive it and stay unchanged.
const Exiv2::byte* exivBytes(const QByteArray& b) {
    return reinterpret_cast<const Exiv2::byte*>(b.constData());
}

// A missing tag and a blank one both come back as an empty string. findKey() is used because
// exif[key] would add the tag when it is absent.
QString text(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return {};
    return QString::fromStdString(it->toString()).trimmed();
}

void set(Exiv2::ExifData& exif, const char* key, const QString& value) {
    exif[key] = value.toStdString();
}

// Validates what exiv2 would otherwise only reject by throwing half-way through.
std::optional<Error> checkFields(const ExifFields& fields) {
    if (fields.orientation && !ExifOrientation::isValid(*fields.orientation))
        return ImagingError::invalidArgument(
            QStringLiteral("The orientation %1 is not one of the EXIF orientations 1 to 8.")
                .arg(*fields.orientation));
    for (auto it = fields.tags.cbegin(); it != fields.tags.cend(); ++it) {
        // Building the key is the whole test: exiv2 throws for a name it cannot parse, such as
        // "Exif.Photo" without a tag part. The key itself is dropped.
        try {
            Exiv2::ExifKey key(it.key().toStdString());
        } catch (const std::exception&) {
            return ImagingError::invalidArgument(
                QStringLiteral("\"%1\" is not an EXIF tag name.").arg(it.key()));
        }
    }
    return std::nullopt;
}

// Fields that are not set leave the tag in exif as it was. Call checkFields() first, since a bad
// key would throw here after some fields were already changed.
void applyFields(Exiv2::ExifData& exif, const ExifFields& f) {
    if (f.orientation)
        exif["Exif.Image.Orientation"] = uint16_t(*f.orientation);
    if (f.dateTimeOriginal)
        set(exif, "Exif.Photo.DateTimeOriginal", ImageMetadata::exifDateString(*f.dateTimeOriginal));
    if (f.dateTimeDigitized)
        set(exif, "Exif.Photo.DateTimeDigitized", ImageMetadata::exifDateString(*f.dateTimeDigitized));
    if (f.dateTime)
        set(exif, "Exif.Image.DateTime", ImageMetadata::exifDateString(*f.dateTime));
    if (f.make)
        set(exif, "Exif.Image.Make", *f.make);
    if (f.model)
        set(exif, "Exif.Image.Model", *f.model);
    if (f.software)
        set(exif, "Exif.Image.Software", *f.software);
    // Free-form tags come last, so they win over the named fields: an "Exif.Image.Make" entry here
    // replaces what f.make has just set.
    for (auto it = f.tags.cbegin(); it != f.tags.cend(); ++it)
        set(exif, it.key().toUtf8().constData(), it.value());
}

// Copies everything exiv2 holds for an image. A failed open gives an empty array, which
// writeExif() then rejects because its check cannot probe it.
QByteArray contentsOf(Exiv2::BasicIo& io) {
    if (io.open() != 0)
        return {};
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buf = io.read(io.size());
    io.close();
    // This constructor makes a deep copy, which is needed because buf frees its memory on return.
    return QByteArray(reinterpret_cast<const char*>(buf.pData_), qsizetype(buf.size_));
}

} // namespace

QDateTime ImageMetadataInfo::dateTimeOriginalLocal() const {
    return ImageMetadata::parseExifDate(dateTimeOriginal);
}

QString ImageMetadata::exifDateString(const QDateTime& date) {
    // The text carries no time zone, so the same moment gives different strings on machines set to
    // different zones.
    return date.toLocalTime().toString(DateFormat);
}

QDateTime ImageMetadata::parseExifDate(const QString& text) {
    // DateFormat describes exactly 19 characters, and fromString() fails on anything extra.
    // Cutting there lets "2024:05:01 10:20:30.25" parse as 10:20:30, with the fraction dropped.
    QDateTime d = QDateTime::fromString(text.trimmed().left(19), DateFormat);
    return d.isValid() ? d : QDateTime();
}

// Only a failed probe makes this return an error. If exiv2 throws, the caller still gets the
// probed image information plus whatever fields were filled in before the exception.
Result<ImageMetadataInfo> ImageMetadata::read(const QByteArray& bytes) {
    Result<ImageInfo> probe = ImageProbe::info(bytes);
    if (!probe)
        return probe.error();
    imaginglibraries::ensureInitialized();
    ImageMetadataInfo info;
    info.image = *probe;
    try {
        Exiv2::ExifData exif;
        if (info.image.format == ImageFormat::HEIF) {
            // exiv2 0.27 does not find the Exif item in files whose item locations use base
            // offsets (as libheif writes them); libheif finds it in any HEIF.
            const QByteArray tiff = heifcodec::exifTiff(bytes);
            // No Exif item leaves exif empty, so the lookups below simply find nothing.
            if (!tiff.isEmpty())
                Exiv2::ExifParser::decode(exif, exivBytes(tiff), uint32_t(tiff.size()));
        } else {
            auto image = Exiv2::ImageFactory::open(exivBytes(bytes), long(bytes.size()));
            image->readMetadata();
            exif = image->exifData();
        }
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // A tag can be present without holding a value; count() keeps toLong() from reading a
        // first component that is not there. The number is stored as found, without a check for 1
        // to 8.
        if (orientation != exif.end() && orientation->count() > 0)
            info.exifOrientation = int(orientation->toLong());
        info.dateTimeOriginal = text(exif, "Exif.Photo.DateTimeOriginal");
        info.dateTimeDigitized = text(exif, "Exif.Photo.DateTimeDigitized");
        info.dateTime = text(exif, "Exif.Image.DateTime");
        info.make = text(exif, "Exif.Image.Make");
        info.model = text(exif, "Exif.Image.Model");
        info.software = text(exif, "Exif.Image.Software");
        for (const Exiv2::Exifdatum& d : exif) {
            const std::string group = d.groupName();
            // The group test drops directories such as the thumbnail's and the maker notes, whose
            // tags do not describe the main image in standard terms.
            if ((group == "Image" || group == "Photo" || group == "GPSInfo") && d.size() <= MaxTagTextBytes)
                info.tags.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
        }
    } catch (const std::exception& e) {
        // Pixels may still be fine: report what the header said, without EXIF.
        fdLog("imaging", QStringLiteral("exiv2: cannot read metadata: %1").arg(QString::fromUtf8(e.what())));
    }
    return info;
}

MetadataWriteResult ImageMetadata::writeExif(const QByteArray& bytes, const ExifFields& fields) {
    MetadataWriteResult result;
    result.data = bytes;
    // result.data already holds the original bytes, so every failure hands the file back as it
    // came, together with the logged error.
    auto fail = [&](const Error& error) {
        fdLog("imaging", QStringLiteral("metadata not rewritten: %1").arg(error.description));
        result.error = error;
        return result;
    };
    if (std::optional<Error> bad = checkFields(fields))
        return fail(*bad);
    const Result<ImageInfo> probe = ImageProbe::info(bytes);
    if (!probe)
        return fail(probe.error());
    switch (probe->format) {
    case ImageFormat::JPEG:
    case ImageFormat::TIFF:
        break;
    case ImageFormat::HEIF:
        // exiv2 0.27 reads HEIF metadata but cannot write it.
        return fail(ImagingError::unsupported(QStringLiteral(
            "FrameDesk cannot change the details stored in a HEIF image; the file was left as it was.")));
    case ImageFormat::DNG:
        return fail(ImagingError::unsupported(QStringLiteral(
            "Raw (DNG) files are kept exactly as they were taken; their details were not changed.")));
    default:
        return fail(ImagingError::unsupported(
            QStringLiteral(
                "FrameDesk cannot change the details stored in a %1 image; the file was left as it was.")
                .arg(imageFormatName(probe->format).toUpper())));
    }
    // Nothing to change is not a failure: rewritten stays false and error stays unset. This comes
    // after the format check, so a HEIF or DNG file gets its error even with no fields.
    if (fields.isEmpty())
        return result;

    imaginglibraries::ensureInitialized();
    QByteArray out;
    try {
        auto image = Exiv2::ImageFactory::open(exivBytes(bytes), long(bytes.size()));
        image->readMetadata();
        applyFields(image->exifData(), fields);
        // The new file is built in exiv2's own memory; bytes is not modified and remains the
        // fallback in result.data.
        image->writeMetadata();
        out = contentsOf(image->io());
    } catch (const std::exception& e) {
        return fail(ImagingError::encodeFailed(QStringLiteral("an image with the new details"),
                                               QStringLiteral("exiv2: %1").arg(QString::fromUtf8(e.what()))));
    }
    // Never hand back something that no longer reads as the same picture.
    const Result<ImageInfo> check = ImageProbe::info(out);
    // Format and pixel size must both match the first probe. Only past this point does result.data
    // change, so a bad rewrite cannot leak out.
    if (!check || check->format != probe->format || check->size != probe->size)
        return fail(ImagingError::encodeFailed(QStringLiteral("an image with the new details"),
                                               QStringLiteral("exiv2: rewritten file does not read back")));
    result.data = out;
    result.rewritten = true;
    return result;
}

Result<QByteArray> ImageMetadata::exifBlock(const ExifFields& fields, QSize pixelSize) {
    if (std::optional<Error> bad = checkFields(fields))
        return *bad;
    imaginglibraries::ensureInitialized();
    try {
        Exiv2::ExifData exif;
        applyFields(exif, fields);
        // An empty size means the dimensions are not known, and the two tags are left out. Set
        // after applyFields(), a known size replaces any dimensions given in fields.tags.
        if (!pixelSize.isEmpty()) {
            exif["Exif.Photo.PixelXDimension"] = uint32_t(pixelSize.width());
            exif["Exif.Photo.PixelYDimension"] = uint32_t(pixelSize.height());
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception& e) {
        return ImagingError::invalidArgument(
            QStringLiteral("The image details could not be prepared: %1").arg(QString::fromUtf8(e.what())));
    }
}

Result<EmbeddedPreview> ImageMetadata::largestPreview(const QByteArray& bytes) {
    Result<embeddedpreviews::Largest> found = embeddedpreviews::find(bytes);
    if (!found)
        return found.error();
    // Check stream first: when it is set, directory is 0 and names no preview. Its bytes are
    // passed on still encoded, without a decode and re-encode.
    if (found->stream)
        return *found->stream;
    // A preview in strips or tiles is handed on as a TIFF of its own, its pixels kept exactly.
    Result<QImage> pixels = tiffcodec::decode(bytes, ImageOps::MaxPixels, found->directory);
    if (!pixels)
        return pixels.error();
    Result<QByteArray> data = tiffcodec::encode(*pixels, 0);
    if (!data)
        return data.error();
    EmbeddedPreview out;
    out.data = std::move(*data);
    out.format = ImageFormat::TIFF;
    // The size comes from the decoded pixels, so it agrees with the data just written.
    out.size = pixels->size();
    return out;
}

namespace embeddedpreviews {

namespace {

struct StoredPreview {
    // Offset of the image file directory within the file, the value tiffcodec::decode() takes to
    // pick this preview.
    uint64_t directory = 0;
    QSize size;
};

bool contains(const std::vector<uint64_t>& list, uint64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The reduced-resolution images of a TIFF-based file held in strips or tiles that lie inside it:
// in IFD0, the directories chained after it and their sub-directories.
std::vector<StoredPreview> storedPreviews(const QByteArray& bytes) {
    using namespace tiffstructure;
    constexpr size_t MaxChain = 8;
    constexpr size_t MaxSubDirectories = 16;
    const Reader r(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    std::vector<StoredPreview> out;
    if (!r.valid())
        return out;
    std::vector<uint64_t> chain;
    for (uint64_t offset = r.firstIfdOffset();
         offset != 0 && chain.size() < MaxChain && !contains(chain, offset);) {
        const std::optional<Ifd> ifd = r.readIfd(offset, true);
        if (!ifd)
            break;
        chain.push_back(offset);
        offset = ifd->next;
    }
    std::vector<uint64_t> directories = chain;
    for (uint64_t offset : chain) {
        // Dereferencing readIfd() is sound here because chain holds only offsets that were read
        // successfully with the same arguments above.
        for (uint64_t sub : r.numbers(*r.readIfd(offset, true), TagSubIfds, MaxSubDirectories)) {
            // A sub-directory may also be in the main chain or be listed twice; each offset is
            // examined once.
            if (!contains(directories, sub))
                directories.push_back(sub);
        }
    }
    for (uint64_t offset : directories) {
        const std::optional<Ifd> ifd = r.readIfd(offset, true);
        // Bit 0 of NewSubfileType marks a reduced-resolution image: 1 is kept, 0 is skipped. A
        // missing tag counts as 0, the full image.
        if (!ifd || !r.blocksInside(*ifd) || (r.number(*ifd, TagNewSubfileType).value_or(0) & 1) == 0)
            continue;
        if (!ifd->find(TagStripOffsets) && !ifd->find(TagTileOffsets))
            continue;
        const uint64_t w = r.number(*ifd, TagImageWidth).value_or(0);
        const uint64_t h = r.number(*ifd, TagImageLength).value_or(0);
        // QSize holds int, so larger values would not survive the casts below.
        if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
            continue;
        out.push_back({offset, QSize(int(w), int(h))});
    }
    return out;
}

qint64 area(QSize size) {
    // Widened before multiplying: 60000 x 40000 is 2,400,000,000, more than an int holds.
    return qint64(size.width()) * size.height();
}

} // namespace

// Strip and tile previews are measured first, then exiv2's previews compete against the best of
// them. For example, a 1024 x 768 strip image (786,432 pixels) loses to a 1920 x 1080 JPEG stream
// (2,073,600), and the result then carries the stream. On equal areas the earlier find stays.
Result<Largest> find(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    const ImageFormat format = ImageProbe::sniff(bytes);
    const bool tiffBased = format == ImageFormat::TIFF || format == ImageFormat::DNG;
    Largest best;
    // -1 means nothing found yet; being below any real area, it lets the first candidate win.
    qint64 bestArea = -1;
    if (tiffBased) {
        for (const StoredPreview& p : storedPreviews(bytes)) {
            if (area(p.size) > bestArea) {
                bestArea = area(p.size);
                best.directory = p.directory;
                best.size = p.size;
            }
        }
    }
    imaginglibraries::ensureInitialized();
    try {
        auto image = Exiv2::ImageFactory::open(exivBytes(bytes), long(bytes.size()));
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
        const Exiv2::PreviewProperties* stream = nullptr;
        for (const Exiv2::PreviewProperties& p : list) {
            // In a TIFF-based file those are the strip images found above.
            if (tiffBased && p.mimeType_ == "image/tiff")
                continue;
            const qint64 a = qint64(p.width_) * p.height_;
            if (a > bestArea) {
                bestArea = a;
                // Points into list, so list has to stay alive until getPreviewImage() has used it.
                stream = &p;
            }
        }
        if (stream) {
            const Exiv2::PreviewImage preview = manager.getPreviewImage(*stream);
            EmbeddedPreview out;
            out.data = QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()));
            // The format is taken from the preview's own bytes, not from the MIME type exiv2
            // lists.
            out.format = ImageProbe::sniff(out.data);
            out.size = QSize(int(preview.width()), int(preview.height()));
            best.stream = std::move(out);
            // Clears the offset of a strip image that the stream has beaten, so the result names
            // one preview only.
            best.directory = 0;
            best.size = best.stream->size;
        }
    } catch (const std::exception& e) {
        if (bestArea < 0)
            return ImagingError::damaged(QStringLiteral("exiv2: %1").arg(QString::fromUtf8(e.what())));
    }
    if (bestArea < 0)
        return ImagingError::unsupported(
            QStringLiteral("The file has no preview picture FrameDesk can show."));
    return best;
}

} // namespace embeddedpreviews
