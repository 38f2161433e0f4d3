#pragma once

#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"

#include <QByteArray>
#include <QImage>

// JPEG bytes of a picture at quality 0..1; empty (and logged) when there is no picture or the
// encoder fails. The files of frames and the pictures handed on are all made through here.
inline QByteArray jpegData(const QImage& image, double quality) {
    if (image.isNull())
        return {};
    Result<QByteArray> bytes = ImageCodec::encodeJPEG(image, quality);
    if (!bytes) {
        fdWarn("frames", bytes.error().description);
        return {};
    }
    return std::move(*bytes);
}
