#include "platform/imaging/ImageFile.h"

#include "platform/foundation/AtomicWrite.h"
#include "platform/imaging/ImagingError.h"

#include <QFile>
#include <QFileInfo>

Result<QByteArray> ImageFile::read(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return ImagingError::readFailed(path, QStringLiteral("could not be found"));
    if (!file.open(QIODevice::ReadOnly))
        return ImagingError::readFailed(path, QStringLiteral("could not be opened"));
    const qint64 size = file.size();
    if (size == 0)
        return ImagingError::empty();
    if (size > MaxFileBytes)
        return ImagingError::readFailed(path, QStringLiteral("is too large to open"));
    QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        return ImagingError::readFailed(path, QStringLiteral("could not be read completely"));
    return bytes;
}

std::optional<Error> ImageFile::write(const QString& path, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return ImagingError::invalidArgument(QStringLiteral("An empty image file is not saved."));
    return AtomicWrite::writeFile(path, bytes);
}

Result<DecodedImage> ImageFile::decode(const QString& path, const DecodeOptions& options) {
    Result<QByteArray> bytes = read(path);
    if (!bytes)
        return bytes.error();
    return ImageCodec::decode(*bytes, options);
}
