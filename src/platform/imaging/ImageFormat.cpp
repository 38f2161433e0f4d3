#include "platform/imaging/ImageFormat.h"

QString imageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::JPEG:
        return QStringLiteral("jpeg");
    case ImageFormat::HEIF:
        return QStringLiteral("heif");
    case ImageFormat::TIFF:
        return QStringLiteral("tiff");
    case ImageFormat::DNG:
        return QStringLiteral("dng");
    case ImageFormat::PNG:
        return QStringLiteral("png");
    case ImageFormat::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString imageFormatExtension(ImageFormat format) {
    switch (format) {
    case ImageFormat::JPEG:
        return QStringLiteral("jpg");
    case ImageFormat::HEIF:
        return QStringLiteral("heic");
    case ImageFormat::TIFF:
        return QStringLiteral("tiff");
    case ImageFormat::DNG:
        return QStringLiteral("dng");
    case ImageFormat::PNG:
        return QStringLiteral("png");
    case ImageFormat::Unknown:
        break;
    }
    return {};
}

QString imageFormatMimeType(ImageFormat format) {
    switch (format) {
    case ImageFormat::JPEG:
        return QStringLiteral("image/jpeg");
    case ImageFormat::HEIF:
        return QStringLiteral("image/heic");
    case ImageFormat::TIFF:
        return QStringLiteral("image/tiff");
    case ImageFormat::DNG:
        return QStringLiteral("image/x-adobe-dng");
    case ImageFormat::PNG:
        return QStringLiteral("image/png");
    case ImageFormat::Unknown:
        break;
    }
    return {};
}
