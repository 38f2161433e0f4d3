/*
 * Shows the live camera picture in one shared widget. While it is visible, a timer calls
 * refresh(), which takes a new frame from the session manager and schedules a repaint;
 * paintEvent() draws it where pictureRect() says. updateSize() fixes what that placement depends
 * on: the layer frame, the video gravity and, for square resolutions, two black bars. A session
 * manager has to be set before a picture can appear, since frames, gravity and picture size come
 * from it.
 */
#include "capture/preview/ImageStreamPreviewLayer.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/widgets/PicsViewControlAndInfo.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

// The guarded pointer turns null if the widget is deleted, so the next sharedISPL() makes a new
// one.
QPointer<ImageStreamPreviewLayer>& instanceSlot() {
    static QPointer<ImageStreamPreviewLayer> slot;
    return slot;
}

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

} // namespace

ImageStreamPreviewLayer* ImageStreamPreviewLayer::sharedISPL() {
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    // The process keeps the one instance: it is never deleted at exit, after the application.
    if (!slot)
        slot = new ImageStreamPreviewLayer();
    return slot;
}

void ImageStreamPreviewLayer::destroyForTesting() {
    QPointer<ImageStreamPreviewLayer> old;
    {
        std::lock_guard lock(instanceMutex());
        old = instanceSlot();
        instanceSlot() = nullptr;
    }
    // Deleted after the lock is released: std::mutex is not recursive, so a call to sharedISPL()
    // during destruction would otherwise deadlock.
    delete old.data();
}

ImageStreamPreviewLayer::ImageStreamPreviewLayer() {
    setObjectName(QStringLiteral("imageStreamPreview"));
    setAccessibleName(QStringLiteral("Camera Preview"));
    // Qt then skips erasing the background, so paintEvent() has to cover the whole widget; its
    // black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ImageStreamPreviewLayer::~ImageStreamPreviewLayer() {
    stopFrameTimer();
}

void ImageStreamPreviewLayer::setCaptureSession(CaptureSessionManager* manager) {
    sessionManager_ = manager;
    update();
}

CaptureVideoPreviewLayer* ImageStreamPreviewLayer::previewLayer() const {
    return sessionManager_ ? sessionManager_->previewLayer() : nullptr;
}

bool ImageStreamPreviewLayer::deviceIsCurrentMirrored() const {
    const auto* layer = previewLayer();
    return layer && layer->isVideoMirrored();
}

void ImageStreamPreviewLayer::setPreviewLayerHidden(bool hidden) {
    previewLayerHidden_ = hidden;
    update();
}

void ImageStreamPreviewLayer::updateSize() {
    const QRectF frame = delegate_ ? delegate_->retrieveTargetFrame() : QRectF(rect());
    const auto* devices = sessionManager_ ? sessionManager_->captureDevices() : nullptr;
    const bool square = devices && devices->resolutionHandler()->currentResolutionIsOneXOneSquare();
    if (square) {
        doSquareShader(frame);
        if (auto* layer = previewLayer())
            layer->setVideoGravity(CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspectFill);
    } else {
        hideSquareShader();
        if (auto* layer = previewLayer())
            layer->setVideoGravity(CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspect);
    }
    layerFrame_ = frame;
    update();
    // Posted last, so listeners find the new layer frame in place, and on each call, even if
    // nothing changed.
    NotificationCenter::defaultCenter().post(EVT_RESIZE_COMPLETE, this);
}

// Leaves a centred square of the rectangle's full width between two bars, so it needs a rectangle
// at least as tall as wide. For 375 x 644 each bar is (644 - 375) / 2 = 134.5 high and the lower
// one starts at 509.5, before rounding.
void ImageStreamPreviewLayer::doSquareShader(const QRectF& rect) {
    if (squareShader_) {
        qDeleteAll(squareShader_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    } else {
        squareShader_ = new QWidget(this);
        squareShader_->setObjectName(QStringLiteral("squareShader"));
        squareShader_->setAttribute(Qt::WA_TransparentForMouseEvents);
        squareShader_->setAttribute(Qt::WA_NoSystemBackground);
    }
    squareShader_->setGeometry(rect.toRect());
    const double w = rect.width();
    const double bar = (rect.height() - w) / 2.0;
    auto* top = new FilledView(Qt::black, squareShader_);
    top->setGeometry(QRectF(0, 0, w, bar).toRect());
    auto* bottom = new FilledView(Qt::black, squareShader_);
    bottom->setGeometry(QRectF(0, w + bar, w, bar).toRect());
    squareShader_->show();
    top->show();
    bottom->show();
}

void ImageStreamPreviewLayer::hideSquareShader() {
    // Deleting null does nothing, and the guarded pointer clears itself. pictureRect() takes an
    // existing shader to mean square mode.
    delete squareShader_.data();
}

QSizeF ImageStreamPreviewLayer::cleanAperture() const {
    if (!sessionManager_)
        return {};
    const auto device = sessionManager_->currentVideoDevice();
    if (!device)
        return {};
    return QSizeF(device->activeFormat().videoDimensions);
}

QRectF ImageStreamPreviewLayer::pictureRectFor(const QRectF& layerFrame, const QString& gravity,
                                               const QSizeF& aperture, const std::optional<QRectF>& square) {
    if (layerFrame.isEmpty())
        return {};
    if (gravity == CaptureVideoPreviewLayer::AVLayerVideoGravityResize)
        return layerFrame;
    if (aperture.isEmpty())
        return {};
    // The square presets: the picture covers the square between the bars.
    const QRectF area = square && !square->isEmpty() ? *square : layerFrame;
    // The smaller ratio fits the whole picture in, the larger one covers the area. For an aperture
    // of 1080 x 1920 in 375 x 644, aspect takes 644 / 1920 and gives 362.25 x 644 with 6.375 free
    // at each side; in a 375 square the larger ratio gives 375 x 666.7, centred on the square.
    double scale = 0;
    if (square && !square->isEmpty())
        scale = std::max(area.width() / aperture.width(), area.height() / aperture.height());
    else if (gravity == CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspect)
        scale = std::min(area.width() / aperture.width(), area.height() / aperture.height());
    else if (gravity == CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspectFill)
        scale = std::max(area.width() / aperture.width(), area.height() / aperture.height());
    else
        return {};
    QRectF out(QPointF(), aperture * scale);
    out.moveCenter(area.center());
    return out;
}

QRectF ImageStreamPreviewLayer::pictureRect() const {
    const auto* layer = previewLayer();
    if (!layer)
        return {};
    std::optional<QRectF> square;
    if (squareShader_) {
        const QRectF shader = QRectF(squareShader_->geometry());
        const double w = shader.width();
        square = QRectF(shader.x(), shader.y() + (shader.height() - w) / 2.0, w, w);
    }
    return pictureRectFor(layerFrame_, layer->videoGravity(), cleanAperture(), square);
}

QImage ImageStreamPreviewLayer::latestFrame() const {
    return frame_;
}

void ImageStreamPreviewLayer::refresh() {
    if (sessionManager_) {
        // A frame already taken is recognised by its sequence and skipped; with no new frame the
        // last one stays.
        if (auto frame = sessionManager_->bufferFrame(); frame && frame->sequence != frameSequence_) {
            frameSequence_ = frame->sequence;
            frame_ = frame->image;
        }
    }
    update();
}

void ImageStreamPreviewLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull() || previewLayerHidden_)
        return;
    const QRectF target = pictureRect();
    if (target.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the mirroring, so the clip stays in widget coordinates. It cuts off what a
    // covering picture has outside the layer frame.
    p.setClipRect(layerFrame_);
    // QPainter applies the last call first, so x becomes 2 * centre - x: with the centre at 187.5,
    // 100 lands on 275 and the target keeps its place.
    if (deviceIsCurrentMirrored()) {
        // Mirrored about the picture's own vertical centre line.
        p.translate(target.center().x(), 0);
        p.scale(-1, 1);
        p.translate(-target.center().x(), 0);
    }
    p.drawImage(target, frame_);
}

void ImageStreamPreviewLayer::showEvent(QShowEvent* event) {
    ViewController::showEvent(event);
    startFrameTimer();
}

void ImageStreamPreviewLayer::hideEvent(QHideEvent* event) {
    ViewController::hideEvent(event);
    stopFrameTimer();
}

void ImageStreamPreviewLayer::startFrameTimer() {
    // Live frames come in real time, so the display follows the wall clock, not the app's Clock.
    if (!frameTimer_) {
        frameTimer_ = new QTimer(this);
        frameTimer_->setInterval(int(FRAME_INTERVAL * 1000));
        connect(frameTimer_, &QTimer::timeout, this, &ImageStreamPreviewLayer::refresh);
    }
    frameTimer_->start();
}

void ImageStreamPreviewLayer::stopFrameTimer() {
    // No timer exists until the first show, and the destructor calls this too.
    if (frameTimer_)
        frameTimer_->stop();
}
