/*
 * Paints a white symbol centred in the button and makes it translucent while the button is down.
 */
#include "platform/ui/InfoButton.h"

#include "platform/ui/Symbols.h"

#include <QPainter>

InfoButton::InfoButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("infoButton"));
    setAccessibleName(QStringLiteral("More Info"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
}

void InfoButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor colour = isDown() ? QColor(255, 255, 255, 140) : QColor(Qt::white);
    const QIcon icon = Symbols::icon(QStringLiteral("info.circle"), colour, 22);
    // At the hinted 30 by 30 the offset is (30 - 22) / 2 = 4 on each side.
    const QRect target((width() - 22) / 2, (height() - 22) / 2, 22, 22);
    icon.paint(&p, target);
}
