/*
 * Turns mouse input into a matched pair of signals for one hold: a left press emits touchDown(),
 * and release, dragging out or hiding all go through end(), which emits touchEnded() once. held_
 * links the handlers and dims the drawing while it is set.
 */
#include "projects/playback/PlaybackSpeedButton.h"

#include "platform/ui/Symbols.h"

#include <QMouseEvent>
#include <QPainter>

PlaybackSpeedButton::PlaybackSpeedButton(const QString& imageName, TitleSide titleSide, QWidget* parent)
    : QAbstractButton(parent), imageName_(imageName), titleSide_(titleSide) {
    setText(QStringLiteral("FPS"));
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    QFont small = font();
    small.setPixelSize(9);
    setFont(small);
}

void PlaybackSpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(held_ ? 0.45 : 1.0);
    constexpr int side = 26;
    const QImage image = Symbols::image(imageName_, Qt::white, side, devicePixelRatioF() * 2.0);
    const QFontMetrics metrics(font());
    const int titleWidth = metrics.horizontalAdvance(text());
    constexpr int gap = 3;
    // Symbol and title are centred as one group: a title 18 wide gives 26 + 3 + 18 = 47, so in a
    // width of 60 the group starts at 6.
    const int total = side + gap + titleWidth;
    int x = (width() - total) / 2;
    const int imageY = (height() - side) / 2;
    QRect titleRect;
    if (titleSide_ == TitleSide::BeforeImage) {
        titleRect = QRect(x, 0, titleWidth, height());
        x += titleWidth + gap;
        p.drawImage(QRect(x, imageY, side, side), image);
    } else {
        p.drawImage(QRect(x, imageY, side, side), image);
        titleRect = QRect(x + side + gap, 0, titleWidth, height());
    }
    p.setPen(Qt::white);
    p.drawText(titleRect, Qt::AlignCenter, text());
}

void PlaybackSpeedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The base class handler isn't called, so a mouse press doesn't set its down state or lead to
    // clicked().
    held_ = true;
    update();
    emit touchDown();
}

void PlaybackSpeedButton::mouseMoveEvent(QMouseEvent* event) {
    // Dragging off the button ends the hold, as lifting the finger does.
    if (held_ && !rect().contains(event->position().toPoint()))
        end();
}

void PlaybackSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        end();
}

void PlaybackSpeedButton::hideEvent(QHideEvent* event) {
    // A toolbar swapped away under the finger cancels the hold.
    end();
    QAbstractButton::hideEvent(event);
}

void PlaybackSpeedButton::end() {
    // After dragging out, the later release also lands here; the flag keeps touchEnded() from
    // being sent twice.
    if (!held_)
        return;
    held_ = false;
    update();
    emit touchEnded();
}
