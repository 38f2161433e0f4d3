/*
 * Fits a label's text to its width by trying font sizes downwards. An event filter owned by the
 * label does this ahead of each paint, always starting from the base size, so the text can grow
 * back when it gets shorter or the label wider.
 */
#include "core/widgets/ShrinkToFit.h"

#include <QEvent>
#include <QLabel>
#include <QTextDocumentFragment>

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
    // Rich text is measured as it is shown, without its markup.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QString shown = rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    // With a base of 12 and a minimum of 9, sizes 12, 11 and 10 are measured and 9 is returned
    // unmeasured. A base at or below the minimum gives the minimum.
    for (int size = basePixelSize; size > minimumPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(shown) <= room)
            return size;
    }
    return minimumPixelSize;
}

bool ShrinkToFit::eventFilter(QObject* watched, QEvent* event) {
    // Filters run before the label handles the event, so a font set here is already in use for
    // this paint.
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
