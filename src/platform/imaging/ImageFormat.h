#pragma once

#include <QString>

// The file formats this layer tells apart. DNG is a TIFF with raw data and embedded previews.
enum class ImageFormat { Unknown, JPEG, HEIF, TIFF, DNG, PNG };

// Lower-case name for logs and errors ("jpeg", "heif").
QString imageFormatName(ImageFormat format);
// The usual file extension without the dot ("jpg", "heic", "tiff", "dng", "png"); empty for Unknown.
QString imageFormatExtension(ImageFormat format);
// MIME type ("image/jpeg", "image/heic", ...); empty for Unknown.
QString imageFormatMimeType(ImageFormat format);
