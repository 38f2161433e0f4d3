/*
 * Draws one gallery thumbnail, works out the grid's measures and turns mouse input into single
 * taps, double taps and long presses. Tagging the thumbnail for another frame ends a blink,
 * publishes the new index to worker threads and refreshes what assistive technology reads; the
 * picture is set separately and may come later. A blink is a chain of delayed calls tied to a run
 * number, and one asked for without a picture waits until setThumbImage brings it. A press starts
 * the long-press timer, and flags kept until the release decide which signal is sent.
 */
#include "projects/gallery/ThumbView.h"

#include "core/global/DeviceProfile.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Window.h"
#include "projects/gallery/GalleryArtwork.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {
constexpr int kCheckMarkSide = 26;
constexpr int kCheckMarkMargin = 3;
const QColor kEmptyThumb(232, 233, 237);
} // namespace

// --- grid geometry ------------------------------------------------------------------------------

double ThumbView::thumbSideForWindowWidth(double windowWidth, bool isPad) {
    return (windowWidth == 375.0 || isPad) ? 70.0 : 75.0;
}

double ThumbView::GET_THUMBV_THUMB_WIDTH_AND_HEIGHT() {
    // The key window stands in when there is no main window, and the device profile's screen when
    // there is neither.
    double width = 0;
    if (Window* window = GlobalFunctions::getMainApplicationWindow())
        width = window->width();
    else if (Window* key = Window::keyWindow())
        width = key->width();
    else
        width = DeviceProfile::current().screenSize.width();
    return thumbSideForWindowWidth(width, DeviceProfile::current().model.startsWith(QLatin1String("iPad")));
}

int ThumbView::thumbsPerRow(double w, double t) {
    if (t <= 0)
        return 1;
    // The gap shrinks as n grows, so the loop ends for a positive t. With w = 375 and t = 70, four
    // thumbnails leave gaps of 95 / 5 = 19, over the limit of 12; five leave 25 / 6, about 4.2.
    int n = 1;
    while ((w - n * t) / (n + 1) > MAX_SPACING)
        ++n;
    return n;
}

double ThumbView::thumbSpacing(double w, double t) {
    const int n = thumbsPerRow(w, t);
    return (w - n * t) / (n + 1);
}

int ThumbView::THUMBV_THUMBS_PER_ROW(double w) {
    return thumbsPerRow(w, GET_THUMBV_THUMB_WIDTH_AND_HEIGHT());
}

double ThumbView::THUMBV_THUMB_SPACING(double w) {
    return thumbSpacing(w, GET_THUMBV_THUMB_WIDTH_AND_HEIGHT());
}

// --- the thumbnail ------------------------------------------------------------------------------

ThumbView::ThumbView()
    : CollectionViewCell(REUSE_IDENTIFIER), tagToken_(std::make_shared<std::atomic<int>>(-1)) {
    setObjectName(QStringLiteral("thumb"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    showNumber(false);
    // A frame of the grid: Return, space or the bus's press open it (or select it in editing
    // mode) as a tap does; arrows move through the grid.
    Accessibility::Control item;
    item.role = Accessibility::Role::ListItem;
    item.checked = [this] { return flagged_; };
    item.press = [this] { emit tappedSingle(this); };
    Accessibility::makeControl(this, std::move(item));
    updateAccessibility();
}

ThumbView::~ThumbView() {
    stopLongPress();
}

void ThumbView::setTag(int index) {
    numberText_ = QString::number(index + 1);
    tag_ = index;
    // Workers compare this with the index they were asked for and skip a frame that is no longer
    // shown.
    tagToken_->store(index);
    cancelFlash();
    updateAccessibility();
    update();
}

void ThumbView::showNumber(bool show) {
    if (numberShown_ == show)
        return;
    numberShown_ = show;
    update();
}

void ThumbView::setFlagForFutureAction(bool flag) {
    if (flagged_ == flag)
        return;
    flagged_ = flag;
    updateAccessibility();
    update();
}

void ThumbView::setThumbImage(const QImage& image) {
    // Set before flash runs, which would otherwise find no picture and go on waiting.
    image_ = image;
    update();
    if (cachedFlash_)
        flash();
}

void ThumbView::flash() {
    // A blink asked for again starts over.
    ++flashRun_;
    flashHidden_ = false;
    cancelFlash_ = false;
    cachedFlash_ = image_.isNull();
    if (!cachedFlash_)
        doFlashInterval(0);
}

void ThumbView::cancelFlash() {
    cancelFlash_ = true;
    cachedFlash_ = false;
    // A running blink stops with the thumbnail shown, at once rather than one step later, so a
    // re-tagged thumbnail never shows its new frame hidden.
    ++flashRun_;
    if (flashHidden_) {
        flashHidden_ = false;
        update();
    }
}

void ThumbView::doFlashInterval(int step) {
    // Even steps hide and odd steps show: step 0 hides at once, step 6 hides for the last time,
    // and the call after it shows the thumbnail again. Seven steps of 0.07 s make about half a
    // second.
    flashHidden_ = !flashHidden_;
    update();
    QPointer<ThumbView> self(this);
    const int run = flashRun_;
    Dispatch::after(FLASH_STEP_SECONDS, [self, step, run] {
        // A newer blink or a cancel has raised the run number, or the thumbnail was destroyed
        // during the wait.
        if (!self || self->flashRun_ != run)
            return;
        if (!self->cancelFlash_ && step < FLASH_LAST_STEP) {
            self->doFlashInterval(step + 1);
        } else {
            self->flashHidden_ = false;
            self->update();
        }
    });
}

QString ThumbView::accessibleNameForIndex(int index) {
    return index >= 0 ? QStringLiteral("Frame %1").arg(index + 1) : QStringLiteral("Frame");
}

void ThumbView::updateAccessibility() {
    setAccessibleName(accessibleNameForIndex(tag_));
    setAccessibleDescription(flagged_ ? QStringLiteral("Selected") : QString());
    Accessibility::stateChanged(this);
}

void ThumbView::paintEvent(QPaintEvent*) {
    if (flashHidden_)
        return;
    QPainter p(this);
    const QRectF box(rect());
    if (image_.isNull()) {
        p.fillRect(box, kEmptyThumb);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(imageAlpha());
        // Aspect fill: the centre of the picture fills the square.
        const QSizeF source = QSizeF(image_.size()) / image_.devicePixelRatio();
        // The larger ratio wins: a 160 x 120 picture in a box of 75 is scaled by 0.625 to 100 x 75
        // and starts at x = -12.5, so 12.5 is cut from either side.
        const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
        const QSizeF shown = source * scale;
        const QRectF target((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2,
                            shown.width(), shown.height());
        p.setClipRect(box);
        p.drawImage(target, image_);
        p.setClipping(false);
        // Only the picture fades when selected, not the shade, number or mark drawn over it.
        p.setOpacity(1.0);
    }
    if (numberShown_) {
        p.fillRect(box, QColor(0, 0, 0, int(255 * SHADE_ALPHA)));
        p.setPen(Qt::white);
        p.setFont(Palette::font(20));
        const QFontMetrics metrics(p.font());
        // drawText takes the baseline, so the ascent puts the top of the text 3 below the edge.
        p.drawText(QPoint(6, 3 + metrics.ascent()), numberText_);
    }
    if (flagged_) {
        const qreal dpr = devicePixelRatioF();
        // One check mark serves all thumbnails and is made again when the pixel ratio changes, as
        // on a move to another screen.
        static QImage mark;
        static qreal markRatio = 0;
        if (mark.isNull() || markRatio != dpr) {
            mark = GalleryArtwork::checkMark(kCheckMarkSide, dpr);
            markRatio = dpr;
        }
        p.drawImage(QPointF(width() - kCheckMarkSide - kCheckMarkMargin,
                            height() - kCheckMarkSide - kCheckMarkMargin),
                    mark);
    }
}

// --- gestures -----------------------------------------------------------------------------------

void ThumbView::stopLongPress() {
    if (longPressTimer_) {
        longPressTimer_->invalidate();
        longPressTimer_.reset();
    }
}

void ThumbView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CollectionViewCell::mousePressEvent(event);
        return;
    }
    event->accept();
    pressed_ = true;
    moved_ = false;
    secondClick_ = false;
    longPressFired_ = false;
    pressPos_ = event->position().toPoint();
    stopLongPress();
    QPointer<ThumbView> self(this);
    longPressTimer_ = Timer::scheduled(LONG_PRESS_SECONDS, false, [self](Timer&) {
        if (!self || !self->pressed_ || self->moved_)
            return;
        // Noted before the signal so that the release after a long press sends no tap.
        self->longPressFired_ = true;
        emit self->longPressed(self.data());
    });
}

void ThumbView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CollectionViewCell::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends this in place of the second press.
    mousePressEvent(event);
    // Set after the call above, which clears it.
    secondClick_ = true;
}

void ThumbView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPoint delta = event->position().toPoint() - pressPos_;
    // Leaving the radius is final: coming back does not restore the tap. A move of 6 across and 8
    // down is exactly 10 and still counts as holding still.
    if (std::hypot(delta.x(), delta.y()) > LONG_PRESS_MOVEMENT) {
        moved_ = true;
        stopLongPress();
    }
}

void ThumbView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        CollectionViewCell::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    pressed_ = false;
    stopLongPress();
    // Nothing is sent after a long press, a drag or a release outside; the next press clears the
    // flags.
    if (longPressFired_ || moved_ || !rect().contains(event->position().toPoint()))
        return;
    if (secondClick_)
        emit tappedDouble(this);
    else
        emit tappedSingle(this);
}

void ThumbView::contextMenuEvent(QContextMenuEvent* event) {
    // The desktop's way to press and hold.
    event->accept();
    emit longPressed(this);
}
