#pragma once

#include "platform/foundation/Singleton.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>

class CaptureSessionManager;
class CaptureVideoPreviewLayer;
class QTimer;

// Who tells the live preview where its picture goes.
class ImageStreamPreviewLayerDelegate {
  public:
    virtual ~ImageStreamPreviewLayerDelegate() = default;
    // The rectangle, in the preview's own coordinates, that the picture must fill.
    virtual QRectF retrieveTargetFrame() = 0;
};

// The live camera picture of the capture engine, shared by every live camera screen (the screen
// on top inserts it into its own view). It draws the engine's latest live frame into the frame its
// delegate gives, fitted by the preview layer's video gravity and mirrored for the front camera;
// for the square presets two black bars leave a square between them and the picture fills that
// square, as the photo will. The cameras deliver upright pictures, so the picture is not turned.
//
// Main thread only. The one instance lives for the whole process.
class ImageStreamPreviewLayer : public ViewController {
    Q_OBJECT
  public:
    static inline const QString EVT_RESIZE_COMPLETE = QStringLiteral("imageStreamPLResizeComplete");
    // Live frames are drawn this often while the preview is shown.
    static constexpr double FRAME_INTERVAL = 1.0 / 30.0;

    static ImageStreamPreviewLayer* sharedISPL();
    // Tests only: the next sharedISPL() makes a fresh one.
    static void destroyForTesting();

    ~ImageStreamPreviewLayer() override;

    CaptureSessionManager* sessionManager() const { return sessionManager_; }
    void setCaptureSession(CaptureSessionManager* manager);
    // The engine's preview layer (gravity, mirroring); none before setCaptureSession.
    CaptureVideoPreviewLayer* previewLayer() const;
    ImageStreamPreviewLayerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImageStreamPreviewLayerDelegate* delegate) { delegate_ = delegate; }

    // Lays the picture into the delegate's frame (bars for the square presets) and posts
    // EVT_RESIZE_COMPLETE with this preview as object.
    void updateSize();
    void doSquareShader(const QRectF& rect);
    void hideSquareShader();
    QWidget* squareShader() const { return squareShader_; }
    bool deviceIsCurrentMirrored() const;
    // The picture alone hidden (the view stays), as while the cameras switch.
    bool isPreviewLayerHidden() const { return previewLayerHidden_; }
    void setPreviewLayerHidden(bool hidden);

    // Where the layer lies in this view (the delegate's frame at the last updateSize).
    QRectF previewLayerFrame() const { return layerFrame_; }
    // The size of the input's pictures (the clean aperture); empty without an input.
    QSizeF cleanAperture() const;
    // Where the picture is drawn in this view, from the layer frame, the gravity, the aperture and
    // the square (when its bars are up); empty when there is nothing to draw.
    QRectF pictureRect() const;
    static QRectF pictureRectFor(const QRectF& layerFrame, const QString& gravity, const QSizeF& aperture,
                                 const std::optional<QRectF>& square);

    // The latest live frame (null before the first), and a repaint with it now.
    QImage latestFrame() const;
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    ImageStreamPreviewLayer();
    void startFrameTimer();
    void stopFrameTimer();

    SingletonGuard singletonGuard_{QStringLiteral("ImageStreamPreviewLayer")};
    CaptureSessionManager* sessionManager_ = nullptr;
    ImageStreamPreviewLayerDelegate* delegate_ = nullptr;
    QPointer<QWidget> squareShader_;
    QRectF layerFrame_;
    QImage frame_;
    bool previewLayerHidden_ = false;
    std::uint64_t frameSequence_ = 0;
    QTimer* frameTimer_ = nullptr;
};
