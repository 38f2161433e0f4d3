#pragma once

#include "platform/ui/CollectionView.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <atomic>
#include <memory>

class Timer;

// The square thumbnail of one frame in the frames gallery: the frame's picture, its number over a
// shade, the selection mark and a short blink that points out a frame the user searched for.
// Its tag is the index of the frame shown. The class operations fix the grid: the thumbnail side
// t, the thumbnails per row n and the spacing s for a width w.
//
// Gestures, each on its own (none waits for another): a click is a single tap at once; the second
// click of a double click is the double tap (and no second single tap); holding still for
// LONG_PRESS_SECONDS, or the context-menu click, is the long press. Main thread only.
class ThumbView : public CollectionViewCell {
    Q_OBJECT
  public:
    static inline const QString REUSE_IDENTIFIER = QStringLiteral("imageGalleryTableViewCell");
    // What assistive technology reads for the frame at index (from 0), on screen or scrolled away.
    static QString accessibleNameForIndex(int index);
    // Largest gap allowed between thumbnails before one more fits on the row.
    static constexpr double MAX_SPACING = 12.0;
    static constexpr double LONG_PRESS_SECONDS = 0.5;
    static constexpr double LONG_PRESS_MOVEMENT = 10.0;
    // One step of a blink; seven steps, then the thumbnail shows again.
    static constexpr double FLASH_STEP_SECONDS = 0.07;
    static constexpr int FLASH_LAST_STEP = 6;
    static constexpr double SELECTED_IMAGE_ALPHA = 0.6;
    static constexpr double SHADE_ALPHA = 0.4;

    // t: 70 when the main window is exactly 375 points wide or the device is an iPad, else 75.
    static double GET_THUMBV_THUMB_WIDTH_AND_HEIGHT();
    static double thumbSideForWindowWidth(double windowWidth, bool isPad);
    // n: the smallest n >= 1 with (w - n x t) / (n + 1) <= 12.
    static int THUMBV_THUMBS_PER_ROW(double w);
    static int thumbsPerRow(double w, double t);
    // s = (w - n x t) / (n + 1): the gap before the first thumbnail, between and after the last.
    static double THUMBV_THUMB_SPACING(double w);
    static double thumbSpacing(double w, double t);

    ThumbView();
    ~ThumbView() override;

    // The frame index; also the number shown (index + 1). Stops a blink.
    int tag() const { return tag_; }
    void setTag(int index);
    // The tag as worker threads read it, to drop work for a frame no longer shown.
    std::shared_ptr<const std::atomic<int>> tagToken() const { return tagToken_; }

    void showNumber(bool show);
    bool isNumberShown() const { return numberShown_; }
    QString numberText() const { return numberText_; }

    void setFlagForFutureAction(bool flag);
    bool flagForFutureAction() const { return flagged_; }
    double imageAlpha() const { return flagged_ ? SELECTED_IMAGE_ALPHA : 1.0; }

    // nullptr-like null image: an empty thumbnail. A blink waiting for the picture starts now.
    void setThumbImage(const QImage& image);
    QImage thumbImage() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }

    void flash();
    void cancelFlash();
    void doFlashInterval(int step);
    // The blink's off phase: nothing of the thumbnail is drawn.
    bool isFlashHidden() const { return flashHidden_; }
    bool isFlashWaitingForImage() const { return cachedFlash_; }

  signals:
    void tappedSingle(ThumbView* thumb);
    void tappedDouble(ThumbView* thumb);
    void longPressed(ThumbView* thumb);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void stopLongPress();
    void updateAccessibility();

    int tag_ = -1;
    std::shared_ptr<std::atomic<int>> tagToken_;
    QImage image_;
    QString numberText_;
    bool numberShown_ = false;
    bool flagged_ = false;
    bool cancelFlash_ = false;
    bool cachedFlash_ = false;
    bool flashHidden_ = false;
    // Each blink step carries the run it belongs to, so a cancelled run's late steps do nothing.
    int flashRun_ = 0;

    // Gesture tracking.
    QPoint pressPos_;
    bool pressed_ = false;
    bool moved_ = false;
    bool secondClick_ = false;
    bool longPressFired_ = false;
    std::shared_ptr<Timer> longPressTimer_;
};
