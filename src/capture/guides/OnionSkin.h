#pragma once

#include "capture/guides/ManipulatableTarget.h"

#include <QImage>

#include <functional>

class Project;

// A translucent copy of the project's latest (zoom level 1) or first (0) frame over the live
// picture. It cannot be moved, pinched or turned; its alpha attribute is its own opacity.
class OnionSkin : public ManipulatableTarget {
    Q_OBJECT
  public:
    static inline const QString OS_EVT_SWITCHING_FIRST_LAST = QStringLiteral("eventSwitchingFirstLastImage");
    static inline const QString PLACEHOLDER_IMAGE = QStringLiteral("dandelions_dark_gray.gif");
    static constexpr float DEFAULT_ALPHA = 0.4f;
    static constexpr qint32 DEFAULT_ZOOM = 1;

    using ManipulatableTarget::ManipulatableTarget;

    void handlePinch(const PinchInput&) override {}
    void setup() override { resetTransformations(); }
    // Looks the two frames up again and shows the chosen one.
    void updateSizeAndPosForDisplay() override;
    void resetTransformations() override;
    void zoomIn() override { setZoomLevel(1); }
    void zoomOut() override { setZoomLevel(0); }
    void alphaUp() override { setAlphaAttribute(opacity_ + 0.1f); }
    void alphaDown() override { setAlphaAttribute(opacity_ - 0.1f); }
    // Always announces the choice, also when it did not change.
    void setZoomLevel(qint32 level) override;
    qint32 getZoomLevel() const override { return useMostRecentPicture_ ? 1 : 0; }
    float getAlphaAttribute() const override { return opacity_; }
    void setAlphaAttribute(float alpha) override;

    bool useMostRecentPicture() const { return useMostRecentPicture_; }
    void setUseMostRecentPicture(bool mostRecent) { useMostRecentPicture_ = mostRecent; }

    // What is shown: a frame (mirrored with a mirrored live picture) or the placeholder.
    const QImage& image() const { return image_; }
    bool showsPlaceholder() const { return placeholder_; }
    bool isMirrored() const { return mirrored_; }
    // How many times a frame's file was read (tests check a repeated choice reads nothing).
    int frameLoads() const { return frameLoads_; }
    // Whether the live picture is mirrored (the front camera); the shared preview by default.
    void setMirroredSource(std::function<bool()> source) { mirroredSource_ = std::move(source); }

    // Dandelion heads in dark grey on black.
    static QImage placeholderImage();

  protected:
    void drawView(QPainter& painter) override;

  private:
    float opacity_ = DEFAULT_ALPHA;
    bool useMostRecentPicture_ = true;
    QImage image_;
    bool placeholder_ = true;
    bool mirrored_ = false;
    int frameLoads_ = 0;
    std::function<bool()> mirroredSource_;
};
