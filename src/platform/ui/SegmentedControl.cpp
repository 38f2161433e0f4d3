/*
 * Draws and runs a row of titled segments of which at most one is selected. Mouse presses, arrow
 * keys and the accessibility press action all go through tapSegment, which selects and emits
 * valueChanged; setSelectedSegmentIndex alone changes the selection silently. Painting, hit
 * testing and the invisible per-segment child widgets share segmentRect, so they agree on where a
 * segment lies. Those children exist for accessibility only and take neither mouse nor focus.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/ui/Accessibility.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kCornerRadius = 6.0;
constexpr int kTitlePadding = 12;
} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), titles_(titles) {
    titleFont_ = font();
    titleFont_.setPixelSize(14);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(titles.join(QStringLiteral(", ")));
    // Comes after titleFont_ is set, because placing the tabs measures the titles with that font.
    makeSegmentTabs();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index out of range clears the selection, stored as -1.
    selected_ = index >= 0 && index < numberOfSegments() ? index : -1;
    setAccessibleDescription(titleForSegmentAtIndex(selected_));
    // Every tab is notified, since a change affects both the segment that loses the selection and
    // the one that gains it.
    for (QWidget* tab : std::as_const(segmentTabs_))
        Accessibility::stateChanged(tab);
    update();
}

void SegmentedControl::setTintColor(const QColor& color) {
    tint_ = color;
    update();
}

void SegmentedControl::setSelectedTitleColor(const QColor& color) {
    selectedTitle_ = color;
    update();
}

void SegmentedControl::setFillColor(const QColor& color) {
    fill_ = color;
    update();
}

void SegmentedControl::setTitleFont(const QFont& font) {
    titleFont_ = font;
    update();
}

QList<int> SegmentedControl::segmentWidths() const {
    QList<int> widths;
    if (titles_.isEmpty())
        return widths;
    const QFontMetrics metrics(titleFont_);
    int natural = 0;
    for (const QString& title : titles_) {
        widths.append(metrics.horizontalAdvance(title) + 2 * kTitlePadding);
        natural += widths.last();
    }
    // The room left (or missing) is shared out evenly, the last segment taking the remainder.
    const int extra = width() - natural;
    int used = 0;
    for (int i = 0; i < widths.size(); ++i) {
        // Integer division truncates toward zero. Natural widths 60, 70 and 80 in a control 221
        // wide leave extra = 11, so each gains 3 (63, 73, 83, together 219) and the last takes the
        // other 2, ending at 85. In a control 200 wide extra is -10: each loses 3 and the last one
        // more, giving 57, 67 and 76.
        widths[i] += extra / int(widths.size());
        used += widths[i];
    }
    widths.last() += width() - used;
    return widths;
}

QRect SegmentedControl::segmentRect(int index) const {
    const QList<int> widths = segmentWidths();
    if (index < 0 || index >= widths.size())
        return {};
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += widths[i];
    return QRect(x, 0, widths[index], height());
}

void SegmentedControl::tapSegment(int index) {
    // Choosing the selected segment again does nothing, so valueChanged is emitted only for a real
    // change.
    if (index < 0 || index >= numberOfSegments() || index == selected_)
        return;
    setSelectedSegmentIndex(index);
    emit valueChanged(index);
}

// The natural width, at which segmentWidths has nothing left to share out.
QSize SegmentedControl::sizeHint() const {
    const QFontMetrics metrics(titleFont_);
    int w = 0;
    for (const QString& title : titles_)
        w += metrics.horizontalAdvance(title) + 2 * kTitlePadding;
    return {w, 32};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on a pixel row or column, which keeps its
    // straight edges sharp under antialiasing.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    p.fillPath(shape, fill_);

    p.save();
    // The clip rounds the outer corners of a selected first or last segment; it is lifted again
    // before the lines are drawn.
    p.setClipPath(shape);
    if (selected_ >= 0)
        p.fillRect(segmentRect(selected_), tint_);
    p.restore();

    QPen line(tint_);
    line.setWidthF(1.0);
    p.setPen(line);
    for (int i = 1; i < numberOfSegments(); ++i) {
        const qreal x = segmentRect(i).left() + 0.5;
        p.drawLine(QPointF(x, outline.top()), QPointF(x, outline.bottom()));
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    p.setFont(titleFont_);
    for (int i = 0; i < numberOfSegments(); ++i) {
        p.setPen(i == selected_ ? selectedTitle_ : tint_);
        // A segment narrower than its title shows it shortened, not over its neighbours.
        const QRect segment = segmentRect(i);
        // The 4 pixels held back leave about 2 on each side of a shortened, centred title.
        p.drawText(segment, Qt::AlignCenter,
                   QFontMetrics(titleFont_).elidedText(titles_[i], Qt::ElideRight, segment.width() - 4));
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            tapSegment(i);
            return;
        }
    }
}

// With nothing selected (-1), Right picks segment 0 and Left is not handled. Arrows that would
// leave the row do not wrap; they go to the base class, as other keys do.
void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left && selected_ > 0)
        tapSegment(selected_ - 1);
    else if (event->key() == Qt::Key_Right && selected_ + 1 < numberOfSegments())
        tapSegment(selected_ + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSegmentTabs();
}

void SegmentedControl::makeSegmentTabs() {
    Accessibility::Control list;
    list.role = Accessibility::Role::TabList;
    Accessibility::makeControl(this, list);
    for (int i = 0; i < numberOfSegments(); ++i) {
        auto* tab = new QWidget(this);
        tab->setObjectName(QStringLiteral("segment%1").arg(i));
        // Presses pass through the tab to the control, whose mousePressEvent finds the segment.
        tab->setAttribute(Qt::WA_TransparentForMouseEvents);
        tab->setAccessibleName(titles_[i]);
        Accessibility::Control c;
        c.role = Accessibility::Role::PageTab;
        // The index is captured by value, while selected_ is read through this at each call, so
        // the answer follows the current selection.
        c.checked = [this, i] { return selected_ == i; };
        c.press = [this, i] { tapSegment(i); };
        Accessibility::makeControl(tab, c);
        // The control itself is the Tab stop; the arrows choose the segment.
        tab->setFocusPolicy(Qt::NoFocus);
        segmentTabs_.append(tab);
    }
    layoutSegmentTabs();
}

// Segment widths depend on the control's width, so resizeEvent runs this again to keep the tabs
// over the painted segments.
void SegmentedControl::layoutSegmentTabs() {
    for (int i = 0; i < segmentTabs_.size(); ++i)
        segmentTabs_[i]->setGeometry(segmentRect(i));
}
