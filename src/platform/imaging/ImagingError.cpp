/*
 * Builds the imaging layer's errors, pairing a code in one shared domain with a sentence for the
 * user. Technical detail from the libraries goes to the log and stays out of the returned
 * description.
 */
#include "platform/imaging/ImagingError.h"

#include "platform/foundation/Log.h"

#include <QFileInfo>

namespace ImagingError {

// The library's own message is logged for whoever debugs; the person sees plain words.
static void logDetail(const QString& detail) {
    if (!detail.isEmpty())
        fdLog("imaging", detail);
}

Error empty() {
    return {Domain, Empty, QStringLiteral("The image file is empty.")};
}

Error damaged(const QString& detail) {
    logDetail(detail);
    return {Domain, Damaged, QStringLiteral("The image file is damaged or incomplete.")};
}

Error tooLarge(qint64 width, qint64 height) {
    // Callers that do not know the size pass zeros and get the sentence without dimensions.
    if (width <= 0 || height <= 0)
        return {Domain, TooLarge,
                QStringLiteral("The image is too large to open (the limit is 200 megapixels).")};
    return {Domain, TooLarge,
            QStringLiteral("The image is too large to open (%1 x %2 pixels; the limit is 200 megapixels).")
                .arg(width)
                .arg(height)};
}

Error unknownFormat() {
    return {Domain, UnknownFormat,
            QStringLiteral("The file is not an image in a format FrameDesk can read.")};
}

// The text becomes the description unchanged, as in invalidArgument.
Error unsupported(const QString& what) {
    return {Domain, Unsupported, what};
}

Error encodeFailed(const QString& format, const QString& detail) {
    logDetail(detail);
    return {Domain, EncodeFailed, QStringLiteral("The image could not be saved as %1.").arg(format)};
}

Error noEncoder(const QString& format) {
    return {
        Domain, NoEncoder,
        QStringLiteral("Images cannot be saved as %1 on this system: no encoder is installed.").arg(format)};
}

Error invalidArgument(const QString& what) {
    return {Domain, InvalidArgument, what};
}

// The reason continues the sentence after the file name, so it must begin with a verb. Filling
// both places in one arg() call keeps a "%2" in a file name from being replaced.
Error readFailed(const QString& path, const QString& reason) {
    return {Domain, ReadFailed,
            QStringLiteral("The image file \"%1\" %2.").arg(QFileInfo(path).fileName(), reason)};
}

} // namespace ImagingError
