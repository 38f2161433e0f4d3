#include "core/widgets/ShrinkToFit.h"

#include <QEvent>
#include <QLabel>

ShrinkToFit::ShrinkToFit(QLabel* label, int basePixelSize, int minimumPixelSize)
    : QObject(label), base_(basePixelSize), minimum_(minimumPixelSize) {}

ShrinkToFit* ShrinkToFit::install(QLabel* label, int basePixelSize, int minimumPixelSize) {
    auto* filter = new ShrinkToFit(label, basePixelSize, minimumPixelSize);
    label->installEventFilter(filter);
    return filter;
}

int ShrinkToFit::fittingPixelSize(const QLabel* label, int basePixelSize, int minimumPixelSize) {
    QFont font = label->font();
    const int room = label->contentsRect().width();
    for (int size = basePixelSize; size > minimumPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= room)
            return size;
    }
    return minimumPixelSize;
}

bool ShrinkToFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* label = static_cast<QLabel*>(watched);
        const int size = fittingPixelSize(label, base_, minimum_);
        // Only a change of size touches the font, so this settles after one repaint.
        if (label->font().pixelSize() != size) {
            QFont font = label->font();
            font.setPixelSize(size);
            label->setFont(font);
        }
    }
    return QObject::eventFilter(watched, event);
}
