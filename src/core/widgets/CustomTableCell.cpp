/*
 * Colours a table row through touch, selection, deletion and reuse. A left press lights the row;
 * the release goes to the table first and then starts a one-shot timer that ends in
 * setToNormalColor(), which leaves a selected row lit. Leaving the red state runs a second,
 * repeating timer that mixes the colours back step by step. touching_ and releasing_ let
 * setHighlighted() tell a touch the table took over from an ordinary release.
 */
#include "core/widgets/CustomTableCell.h"

#include "core/widgets/ShrinkToFit.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Palette.h"
#include "platform/ui/TableView.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

QColor barColor() {
    return {33, 39, 48};
}

// Mixes linearly, channel by channel and alpha included, from t = 0 (from) to t = 1 (to). A
// channel going from 1.0 to 0.2 stands at 0.6 when t is 0.5.
QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                            float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

// Labels inside a table take the table's Base background role, so they draw with Text rather
// than WindowText: set both.
void setLabelColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}

} // namespace

CustomTableCell::CustomTableCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(style, reuseIdentifier, parent), inactiveTextColor_(QColor::fromRgbF(0.2f, 0.2f, 0.2f)),
      textHighlightColor_(QColor::fromRgbF(0.2f, 0.2f, 0.2f)), selectedStateBackground_(235, 235, 235),
      savedBackgroundColor_(Qt::white) {
    setBackgroundColor(savedBackgroundColor_);
    textLabel()->setFont(Palette::font(TEXT_SIZE, QFont::Bold));
    detailTextLabel()->setFont(Palette::font(TEXT_SIZE));
    ShrinkToFit::install(textLabel(), TEXT_SIZE);
    ShrinkToFit::install(detailTextLabel(), TEXT_SIZE);
    setSelectionStyle(SelectionStyle::None);
    setToNormalColor();
}

CustomTableCell::~CustomTableCell() {
    stopTimer();
    stopColorAnimation();
}

void CustomTableCell::setDefaultBackgroundColor(const QColor& color) {
    savedBackgroundColor_ = color;
    setBackgroundColor(color);
}

// Goes through setToNormalColor(), so besides recolouring the labels it ends a highlight, a
// running fade and the ready-to-delete state. A selected row keeps its look and takes the colour
// once deselected.
void CustomTableCell::setInactiveTextColor(const QColor& color) {
    inactiveTextColor_ = color;
    setToNormalColor();
}

void CustomTableCell::applyTextColor(const QColor& color) {
    for (QLabel* label : {textLabel(), detailTextLabel()})
        setLabelColor(label, color);
}

// Reads the main label only, by whichever role it draws with; setLabelColor() keeps both roles
// equal.
QColor CustomTableCell::currentTextColor() const {
    QLabel* label = const_cast<CustomTableCell*>(this)->textLabel();
    return label->palette().color(label->foregroundRole());
}

void CustomTableCell::setToNormalColor() {
    stopTimer();
    // The timer may fire on a row that was selected in the meantime; it stays lit until
    // setSelected(false) comes back here.
    if (isSelected())
        return;
    stopColorAnimation();
    readyToDelete_ = false;
    setBackgroundColor(savedBackgroundColor_);
    applyTextColor(inactiveTextColor_);
}

void CustomTableCell::setToHighlightedColor() {
    stopColorAnimation();
    applyTextColor(textHighlightColor_);
    setBackgroundColor(selectedStateBackground_);
}

void CustomTableCell::setToReadyToDeleteState() {
    stopTimer();
    stopColorAnimation();
    readyToDelete_ = true;
    setBackgroundColor(QColor(255, 59, 48));
    setLabelColor(textLabel(), Qt::white);
}

void CustomTableCell::removeReadyToReadyToDeleteState() {
    // Stopped before the colours are sampled, so a repeated call fades on from what the row shows
    // at that moment.
    stopColorAnimation();
    readyToDelete_ = false;
    const QColor fromBackground = backgroundColor();
    const QColor fromText = currentTextColor();
    const double start = Clock::shared()->now();
    QPointer<CustomTableCell> self(this);
    colorAnimation_ =
        Timer::scheduled(1.0 / 60.0, true, [self, fromBackground, fromText, start](Timer& timer) {
            if (!self) {
                timer.invalidate();
                return;
            }
            // Progress comes from the clock, not from counting ticks: 0.05 s after the start t is
            // 0.25, and a late tick catches up instead of lengthening the fade.
            const double t = qMin(1.0, (Clock::shared()->now() - start) / BACK_TO_NORMAL_DELAY);
            if (t >= 1.0 - 1e-9) {
                // Needed although setToNormalColor() stops the animation too: for a selected row
                // that method returns earlier, and this timer would go on firing.
                self->stopColorAnimation();
                self->setToNormalColor();
                return;
            }
            self->setBackgroundColor(mix(fromBackground, self->savedBackgroundColor_, t));
            self->applyTextColor(mix(fromText, self->inactiveTextColor_, t));
        });
}

void CustomTableCell::displayDisclosureIndicator(const QColor& color) {
    setAccessoryView(makeDisclosureIndicator(color));
}

void CustomTableCell::displayDisclosureIndicator() {
    QColor color = barColor();
    color.setAlphaF(0.5f);
    displayDisclosureIndicator(color);
}

void CustomTableCell::styleCellForSettingsTable(CustomTableCell* cell) {
    if (!cell)
        return;
    cell->setDefaultBackgroundColor(barColor());
    cell->textHighlightColor_ = Qt::white;
    cell->selectedStateBackground_ = QColor(247, 215, 23);
    // Comes last because it repaints through setToNormalColor(); the two fields set above are only
    // read at the next highlight.
    cell->setInactiveTextColor(Qt::white);
}

void CustomTableCell::styleTableForSettingsTable(TableView* table) {
    if (table)
        table->setSeparatorColor(Qt::white);
}

bool CustomTableCell::tableIsEditing() const {
    return isEditing() || (tableView() && tableView()->isEditing());
}

void CustomTableCell::touchesBegan() {
    // Set even when nothing lights up, so that the release or a cancel is still followed through.
    touching_ = true;
    if (!yellowHighlightDisabled_ && !tableIsEditing())
        setToHighlightedColor();
}

void CustomTableCell::touchesEnded() {
    touching_ = false;
    makeTimer();
}

void CustomTableCell::touchesCancelled() {
    touching_ = false;
    setToNormalColor();
}

void CustomTableCell::makeTimer() {
    stopTimer();
    QPointer<CustomTableCell> self(this);
    backToNormal_ = Timer::scheduled(BACK_TO_NORMAL_DELAY, false, [self](Timer&) {
        if (self)
            self->setToNormalColor();
    });
}

void CustomTableCell::stopTimer() {
    if (backToNormal_)
        backToNormal_->invalidate();
    // hasBackToNormalTimer() looks at this pointer, so invalidating alone would still report a
    // pending timer.
    backToNormal_.reset();
}

void CustomTableCell::stopColorAnimation() {
    if (colorAnimation_)
        colorAnimation_->invalidate();
    colorAnimation_.reset();
}

void CustomTableCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        touchesBegan();
    TableViewCell::mousePressEvent(event);
}

void CustomTableCell::mouseReleaseEvent(QMouseEvent* event) {
    // The table unhighlights the row while it handles the release; that is no cancel.
    releasing_ = true;
    TableViewCell::mouseReleaseEvent(event);
    releasing_ = false;
    // False when the touch was cancelled or the cell reused before this point; then no timer is
    // started.
    if (touching_)
        touchesEnded();
}

void CustomTableCell::setHighlighted(bool highlighted, bool animated) {
    TableViewCell::setHighlighted(highlighted, animated);
    // The table dropped the highlight of a row still under the finger: it took the touch over.
    if (!highlighted && touching_ && !releasing_)
        touchesCancelled();
}

void CustomTableCell::setSelected(bool selected, bool animated) {
    // The base class goes first, because setToNormalColor() asks isSelected() and would return
    // early on the old state.
    TableViewCell::setSelected(selected, animated);
    if (selected) {
        if (!yellowHighlightDisabled_)
            setToHighlightedColor();
    } else {
        setToNormalColor();
    }
}

void CustomTableCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    touching_ = false;
    setToNormalColor();
}
