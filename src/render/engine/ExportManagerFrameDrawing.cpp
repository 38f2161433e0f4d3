// Frame drawing of the render: each frame's stored pixels turned upright by its stored
// orientation, fitted into the movie frame and stamped with its date.
//
// The geometry is that of a bitmap whose origin is at the bottom left (y up): an image drawn
// into a rectangle there shows its first row at the top. Qt's buffers have y down, so the whole
// placement is built in y-up terms and flipped once at the end; tests check the result against
// the EXIF meaning of each orientation.

#include "render/engine/ExportManager.h"

#include "core/data/Snapshot.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImageProbe.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <functional>

namespace {

// Where the image goes inside the box (a x b) before it is turned: drawn w x h, moved by
// (dx, dy) from the centred position.
struct Fit {
    double w = 0;
    double h = 0;
    double dx = 0;
    double dy = 0;
    bool quarterTurn = false;
};

int reducedRotation(int rotation) {
    return rotation >= 360 ? rotation % 360 : rotation;
}

Fit fitFor(double a, double b, double imageAspect, int rotation) {
    Fit fit;
    fit.quarterTurn = rotation == 90 || rotation == 270 || rotation == -90;
    const double ratio = imageAspect / (a / b);
    if (ratio > 1.04) {
        // Wider than the box: bars above and below.
        fit.w = a;
        fit.h = a / imageAspect;
        fit.dy = (b - fit.h) / 2;
        if (rotation == 180 || rotation == 90)
            fit.dy = -fit.dy;
    } else if (ratio < 0.96) {
        // Narrower: bars left and right.
        fit.w = imageAspect * b;
        fit.h = b;
        fit.dx = (a - fit.w) / 2;
        if (rotation == 180 || rotation == -90)
            fit.dx = -fit.dx;
    } else {
        fit.w = a;
        fit.h = b;
    }
    return fit;
}

int sign(double v) {
    return v > 1e-9 ? 1 : (v < -1e-9 ? -1 : 0);
}

// The image turned and mirrored as the linear part of `m` says (a quarter-turn family
// transform), by moving pixels rather than resampling them.
QImage orientedLike(const QImage& image, const QTransform& m) {
    const int s11 = sign(m.m11()), s12 = sign(m.m12()), s21 = sign(m.m21()), s22 = sign(m.m22());
    if (s12 == 0 && s21 == 0)
        return (s11 < 0 || s22 < 0) ? ImageOps::mirrored(image, s11 < 0, s22 < 0) : image;
    // Sides swap: a quarter turn counter-clockwise sends x to -y and y to +x; mirrors fix the rest.
    const QImage turned = ImageOps::rotateQuarterTurns(image, 1);
    const bool horizontally = s21 < 0;
    const bool vertically = s12 > 0;
    return (horizontally || vertically) ? ImageOps::mirrored(turned, horizontally, vertically) : turned;
}

bool isQuarterTurnFamily(const QTransform& m) {
    return (sign(m.m12()) == 0 && sign(m.m21()) == 0) || (sign(m.m11()) == 0 && sign(m.m22()) == 0);
}

// The original's stored pixels, decoded no larger than drawing into the box needs (a JPEG
// decodes at 1/2, 1/4 or 1/8 when that still covers the drawn size).
QImage loadStoredPicture(const QString& path, double a, double b, int rotation, QImage* reuse) {
    Result<QByteArray> bytes = ImageFile::read(path);
    if (!bytes) {
        fdWarn("render", QStringLiteral("frame %1 cannot be read: %2").arg(path, bytes.error().description));
        return {};
    }
    Result<ImageInfo> info = ImageProbe::info(*bytes);
    if (!info || info->size.isEmpty()) {
        fdWarn("render", QStringLiteral("frame %1 is not a picture: %2")
                             .arg(path, info ? QStringLiteral("no size") : info.error().description));
        return {};
    }
    const Fit fit = fitFor(a, b, double(info->size.width()) / info->size.height(), rotation);
    const QSize stored(int(std::ceil(fit.w)), int(std::ceil(fit.h)));
    DecodeOptions options;
    // The decoder measures the wanted size as the file shows it; the file's own orientation is
    // not what turns the frame, so the stored size is handed over in its terms.
    options.minSize = ExifOrientation::swapsDimensions(info->orientation) ? stored.transposed() : stored;
    options.reuse = reuse;
    Result<DecodedImage> decoded = ImageCodec::decode(*bytes, options);
    if (!decoded) {
        fdWarn("render",
               QStringLiteral("frame %1 cannot be decoded: %2").arg(path, decoded.error().description));
        return {};
    }
    return std::move(decoded->image);
}

bool fillsTheBox(const Fit& fit, double a, double b) {
    return fit.w == a && fit.h == b && fit.dx == 0 && fit.dy == 0;
}

} // namespace

RenderFrameOrientation ExportManager::orientationDrawingFor(int storedOrientation) {
    static const RenderFrameOrientation table[8] = {
        {-90, false, true}, {90, false, true}, {0, false, false}, {180, false, false},
        {90, true, true},   {-90, true, true}, {0, true, false},  {180, true, false},
    };
    if (storedOrientation < 0 || storedOrientation > 7)
        storedOrientation = 0;
    return table[storedOrientation];
}

RenderFrame ExportManager::renderFrameFor(Snapshot* snapshot) {
    RenderFrame frame;
    if (snapshot == nullptr)
        return frame;
    frame.originalPath = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot);
    frame.imageOrientation = snapshot->imageOrientation();
    frame.dateCreated = snapshot->dateCreated();
    return frame;
}

QImage ExportManager::pixelBufferFromSnapshot(Snapshot* snapshot) {
    QSizeF size;
    {
        std::lock_guard lock(m_mutex);
        size = m_renderSize;
    }
    return pixelBufferFromSnapshot(renderFrameFor(snapshot), size, 0);
}

QImage ExportManager::createPixelBufferWithSize(QSizeF size) {
    if (const Hooks plugged = hooks(); plugged.createPixelBuffer)
        return plugged.createPixelBuffer(size);
    const QSize pixels(int(size.width()), int(size.height()));
    if (pixels.isEmpty() || !ImageOps::sizeAllowed(pixels))
        return {};
    // Drawn where the movie's converter reads it as it lies.
    QImage buffer = MoviePictureMaker::imageForScaling(pixels);
    if (buffer.isNull())
        return {};
    buffer.fill(Qt::black);
    return buffer;
}

QImage ExportManager::pixelBufferFromSnapshot(const RenderFrame& frame, QSizeF size, int withAddedRotation) {
    QImage buffer = createPixelBufferWithSize(size);
    if (!buffer.isNull())
        drawFrameInto(buffer, frame, withAddedRotation, nullptr);
    return buffer;
}

void ExportManager::drawFrameInto(QImage& buffer, const RenderFrame& frame, int withAddedRotation,
                                  QImage* decoded) {
    const double width = buffer.width();
    const double height = buffer.height();
    const RenderFrameOrientation orientation = orientationDrawingFor(frame.imageOrientation);
    const int rotation = orientation.angle + withAddedRotation;
    const double a = orientation.swapsSides ? height : width;
    const double b = orientation.swapsSides ? width : height;

    QPainter painter(&buffer);
    QImage picture = loadStoredPicture(frame.originalPath, a, b, reducedRotation(rotation), decoded);
    if (!picture.isNull())
        drawImageInContext(&painter, a, b, picture, rotation, orientation.mirrored);
    VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper()->addTimeStampeToVideoFrameWithContext(
        &painter, frame.dateCreated, QSizeF(width, height));
    painter.end();
    // The decode's memory serves the next frame.
    if (decoded != nullptr && !picture.isNull())
        *decoded = std::move(picture);
}

std::optional<MoviePicture> ExportManager::moviePictureStraight(const RenderFrame& frame, QSize size,
                                                                const MoviePictureMaker& maker,
                                                                FrameScratch* scratch) {
    const RenderFrameOrientation orientation = orientationDrawingFor(frame.imageOrientation);
    if (orientation.angle != 0 || orientation.mirrored || orientation.swapsSides || size.isEmpty() ||
        size.width() % 2 != 0 || size.height() % 2 != 0)
        return std::nullopt;
    const double a = size.width();
    const double b = size.height();
    // Decided on the header first, so a frame that needs drawing is not decoded twice.
    Result<QByteArray> bytes = ImageFile::read(frame.originalPath);
    if (!bytes)
        return std::nullopt;
    Result<ImageInfo> info = ImageProbe::info(*bytes);
    if (!info || info->size.isEmpty())
        return std::nullopt;
    const Fit fit = fitFor(a, b, double(info->size.width()) / info->size.height(), 0);
    if (!fillsTheBox(fit, a, b))
        return std::nullopt;
    const QSize stored(int(std::ceil(fit.w)), int(std::ceil(fit.h)));
    const QSize minSize = ExifOrientation::swapsDimensions(info->orientation) ? stored.transposed() : stored;

    MoviePicture out;
    // Draws the stamp over the rows it covers, from `fill` (the picture under them) on.
    const auto stampOver = [&](const std::function<bool(QImage & rows, int top)>& fill) {
        VideoPlaybackTimeStampHelper* stamp =
            VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
        QImage& rows = scratch->stampRows;
        // Measured on a picture of the rows' resolution, before the rows exist.
        const QImage first = rows.isNull() ? QImage(1, 1, QImage::Format_RGB32) : QImage();
        const QRect area = stamp->timeStampRowsForSize(QSizeF(a, b), rows.isNull() ? &first : &rows);
        if (area.isEmpty())
            return;
        // Even rows, as the picture's chroma pairs them.
        const int top = area.top() & ~1;
        const int bottom = std::min(size.height(), (area.bottom() + 2) & ~1);
        if (rows.width() != size.width() || rows.height() != bottom - top)
            rows = MoviePictureMaker::imageForScaling(QSize(size.width(), bottom - top));
        if (rows.isNull() || !fill(rows, top)) {
            out = MoviePicture();
            return;
        }
        QPainter painter(&rows);
        painter.translate(0, -top);
        stamp->addTimeStampeToVideoFrameWithContext(&painter, frame.dateCreated, QSizeF(a, b));
        painter.end();
        if (!maker.overlay(out, rows, top))
            out = MoviePicture();
    };

    // An upright JPEG of the usual 4:2:0 kind is scaled from its own planes, each row of MCUs as
    // soon as it is decoded, while it is still in the cache: no upsampling, no 32-bit picture and
    // no RGB on the way.
    if (info->format == ImageFormat::JPEG && info->orientation == 1) {
        YCbCrPlanes& kept = scratch->planes;
        MoviePictureMaker::StripScaling scaling(maker);
        bool needsBars = false;
        const PlaneStrips strips = [&](const YCbCrPlanes& strip, int y, int rows) {
            // A picture whose own shape turned out to need bars after all is drawn.
            needsBars = y == 0 &&
                        !fillsTheBox(fitFor(a, b, double(strip.size.width()) / strip.size.height(), 0), a, b);
            return !needsBars && scaling.add(strip, y, rows);
        };
        Result<YCbCrPlanes> planes = ImageCodec::decodeJpegPlanes(
            *bytes, minSize,
            [&kept](QSize capacity) {
                if (kept.capacity.width() >= capacity.width() && kept.capacity.height() >= capacity.height())
                    return kept;
                kept = YCbCrPlanes();
                return MoviePictureMaker::planesForScaling(capacity);
            },
            ImageOps::MaxPixels, strips);
        if (needsBars)
            return std::nullopt;
        if (planes) {
            kept = *planes;
            // One decode's memory at a time, as the memory bound counts it.
            scratch->decoded = QImage();
            out = scaling.finish();
            if (!out.isNull())
                stampOver([&](QImage& rows, int top) { return maker.readRows(out, top, rows); });
            return out;
        }
    }

    DecodeOptions options;
    options.minSize = minSize;
    options.reuse = &scratch->decoded;
    // Decoded where the scaler reads it as it lies, so no frame is copied again to be scaled.
    options.allocate = &MoviePictureMaker::imageForScaling;
    scratch->planes = YCbCrPlanes();
    Result<DecodedImage> pixels = ImageCodec::decode(*bytes, options);
    if (!pixels)
        return std::nullopt;
    QImage picture = std::move(pixels->image);
    // A picture whose own shape turned out to need bars after all is drawn.
    if (!fillsTheBox(fitFor(a, b, double(picture.width()) / picture.height(), 0), a, b)) {
        scratch->decoded = std::move(picture);
        return std::nullopt;
    }
    out = maker.make(picture);
    if (!out.isNull())
        stampOver([&](QImage& rows, int top) {
            QPainter painter(&rows);
            painter.translate(0, -top);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(0, 0, a, b), picture);
            return true;
        });
    scratch->decoded = std::move(picture);
    return out;
}

void ExportManager::drawImageInContext(QPainter* context, double forWidth, double andHeight,
                                       const QImage& andImage, int withRotation, bool isMirrored) {
    if (context == nullptr || !context->isActive() || context->device() == nullptr || andImage.isNull() ||
        forWidth <= 0 || andHeight <= 0)
        return;
    const double a = forWidth;
    const double b = andHeight;
    const int r = reducedRotation(withRotation);
    const double imageWidth = andImage.width();
    const double imageHeight = andImage.height();
    const Fit fit = fitFor(a, b, imageWidth / imageHeight, r);
    const double deviceHeight = context->device()->height();

    // Image pixels -> the drawing rectangle (first row at the top, y up), offset, turned about
    // the centre, put back into the box, mirrored about the buffer's vertical centre line, and
    // finally flipped into the buffer's y-down rows.
    QTransform m(fit.w / imageWidth, 0, 0, -fit.h / imageHeight, 0, fit.h);
    m *= QTransform::fromTranslate(fit.dx, fit.dy);
    m *= QTransform::fromTranslate(-fit.w / 2, -fit.h / 2);
    m *= QTransform().rotate(r);
    m *= QTransform::fromTranslate((fit.quarterTurn ? fit.h : fit.w) / 2,
                                   (fit.quarterTurn ? fit.w : fit.h) / 2);
    if (isMirrored)
        m *= QTransform(-1, 0, 0, 1, fit.quarterTurn ? b : a, 0);
    m *= QTransform(1, 0, 0, -1, 0, deviceHeight);

    context->save();
    context->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (isQuarterTurnFamily(m)) {
        // Turns and mirrors move pixels; only the scaling resamples.
        context->drawImage(m.mapRect(QRectF(0, 0, imageWidth, imageHeight)), orientedLike(andImage, m));
    } else {
        context->setTransform(m, true);
        context->drawImage(QRectF(0, 0, imageWidth, imageHeight), andImage);
    }
    context->restore();
}
