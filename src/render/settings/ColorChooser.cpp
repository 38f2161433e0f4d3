/*
 * Draws a row of colour squares and lets the user pick one by mouse, arrow keys or an
 * accessibility slider. All three ways end in choose, which selects the square and then posts the
 * colour; selectColorSquare alone changes the selection without posting, for callers that set it
 * from code. The squares, their names and selected_ share one index, from 0 for black to 10 for
 * white, with -1 for no selection. setup derives the square size from the width and must run again
 * whenever the width changes.
 */
#include "render/settings/ColorChooser.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Must keep the order of squareColors, as colorName looks a square's name up by its index.
const QStringList kColorNames = {
    QStringLiteral("Black"),   QStringLiteral("Red"),    QStringLiteral("Maroon"), QStringLiteral("Yellow"),
    QStringLiteral("Lime"),    QStringLiteral("Cyan"),   QStringLiteral("Teal"),   QStringLiteral("Blue"),
    QStringLiteral("Magenta"), QStringLiteral("Purple"), QStringLiteral("White"),
};

} // namespace

ColorChooser::ColorChooser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("colorChooser"));
    setAccessibleName(QStringLiteral("Timestamp Color"));
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    Accessibility::Control control;
    control.role = Accessibility::Role::Slider;
    // A slider has no value for "nothing selected", so -1 is reported as 0; the value text still
    // says "Other".
    control.value = [this] { return double(std::max(selected_, 0)); };
    // Rounds to the nearest square and clamps: 3.6 selects 4 and 12 selects 10. The bounds 0 and
    // 10 fit the eleven squares and have to follow any change to the palette.
    control.setValue = [this](double v) { choose(std::clamp(int(std::lround(v)), 0, 10)); };
    control.minimum = [] { return 0.0; };
    control.maximum = [] { return 10.0; };
    control.step = [] { return 1.0; };
    control.valueText = [this] { return colorName(); };
    Accessibility::makeControl(this, std::move(control));
    // The bus carries a slider's value as a number only: the colour's name goes as the
    // description, which screen readers read with it.
    setAccessibleDescription(colorName());
    setup();
}

const QStringList& ColorChooser::paletteHexColors() {
    static const QStringList colors = {
        QStringLiteral("ff0000"), QStringLiteral("800000"), QStringLiteral("ffff00"),
        QStringLiteral("00ff00"), QStringLiteral("00ffff"), QStringLiteral("008080"),
        QStringLiteral("0000ff"), QStringLiteral("ff00ff"), QStringLiteral("800080"),
    };
    return colors;
}

QList<QColor> ColorChooser::squareColors() {
    // Black and white are added around the nine palette colours, giving indexes 0 to 10.
    QList<QColor> colors{Qt::black};
    for (const QString& hex : paletteHexColors())
        colors.append(GlobalFunctions::colorFromHexString(hex));
    colors.append(Qt::white);
    return colors;
}

void ColorChooser::setup() {
    // The 2 stands for black and white, which are not in the palette list. If 330 is left between
    // the margins, each of the 11 squares is 30 wide.
    side_ = (width() - 2.0 * MARGIN) / (paletteHexColors().size() + 2);
    const int height = int(std::ceil(side_ + 2 * MARGIN));
    // resize can call resizeEvent, which calls setup again; laying_ breaks that loop. The height
    // follows from the width, so a height set from outside is replaced.
    if (this->height() != height && !laying_) {
        laying_ = true;
        resize(width(), height);
        laying_ = false;
    }
    update();
}

QRectF ColorChooser::squareRect(int index) const {
    // The squares touch each other, so there is no gap in which a touch would be lost.
    return {MARGIN + side_ * index, double(MARGIN), side_, side_};
}

void ColorChooser::selectColorSquare(const QColor& color) {
    // Both sides go through the same hex conversion, so equal colours match even if their QColor
    // values are stored differently. A colour that matches no square leaves the selection as it
    // is.
    const QString hex = GlobalFunctions::getHexValueFromUIColor(color);
    const QList<QColor> colors = squareColors();
    for (int i = 0; i < colors.size(); ++i) {
        if (GlobalFunctions::getHexValueFromUIColor(colors[i]) == hex) {
            deselectAll();
            selected_ = i;
            update();
            setAccessibleDescription(colorName());
            Accessibility::stateChanged(this);
            return;
        }
    }
}

void ColorChooser::deselectAll() {
    selected_ = -1;
    setAccessibleDescription(colorName());
    update();
}

QString ColorChooser::colorName() const {
    return selected_ < 0 ? QStringLiteral("Other") : kColorNames.value(selected_);
}

void ColorChooser::choose(int index) {
    const QList<QColor> colors = squareColors();
    if (index < 0 || index >= colors.size())
        return;
    // Selects before posting, so an observer that looks at this widget finds the new choice.
    selectColorSquare(colors[index]);
    NotificationCenter::defaultCenter().post(EVT_COLOR_SELECTION, this, {{KEY_COLOR, colors[index]}});
}

void ColorChooser::doTouchUpdate(const QPointF& point) {
    for (int i = 0; i < squareColors().size(); ++i) {
        // A point on the edge shared by two squares lies in both; the loop runs upwards, so the
        // lower index wins.
        if (squareRect(i).contains(point)) {
            // Dragging within the selected square would otherwise post the same colour with each
            // move.
            if (i != selected_)
                choose(i);
            return;
        }
    }
}

void ColorChooser::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (QWidget* parent = parentWidget())
        painter.fillRect(rect(), parent->palette().color(parent->backgroundRole()));
    const QList<QColor> colors = squareColors();
    auto drawSquare = [&](int i, double scale) {
        const QRectF r = squareRect(i);
        const QSizeF size = r.size() * scale;
        // Scaled about the square's centre, so the selected one grows evenly on all sides.
        const QRectF drawn(r.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.fillRect(drawn, colors[i]);
        // A hairline keeps white visible on the light background.
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.drawRect(drawn);
    };
    // The selected square is drawn last, so that its scaled edges lie over its neighbours and not
    // under them.
    for (int i = 0; i < colors.size(); ++i)
        if (i != selected_)
            drawSquare(i, 1.0);
    if (selected_ >= 0)
        drawSquare(selected_, SELECTED_SCALE);
    if (hasFocus() && selected_ >= 0) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        const QRectF r = squareRect(selected_);
        // The ring has to clear the scaled square: with a side of 30 and a scale of 1.2 that
        // square reaches 3 further out on each side, and 2 more puts the ring at 5.
        const double grow = side_ * (SELECTED_SCALE - 1) / 2 + 2;
        painter.drawRect(r.adjusted(-grow, -grow, grow, grow));
    }
}

void ColorChooser::mousePressEvent(QMouseEvent* event) {
    doTouchUpdate(event->position());
    event->accept();
}

void ColorChooser::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag with the left button held changes the colour.
    if (event->buttons() & Qt::LeftButton)
        doTouchUpdate(event->position());
    event->accept();
}

void ColorChooser::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        // With nothing selected either arrow starts at black; after that the ends stop the
        // movement, with no wrapping round.
        choose(selected_ < 0 ? 0 : std::max(selected_ - 1, 0));
        break;
    case Qt::Key_Right:
        choose(selected_ < 0 ? 0 : std::min(selected_ + 1, int(squareColors().size()) - 1));
        break;
    default:
        // Other keys go to the base and are not accepted here, so they can still reach the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ColorChooser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!laying_)
        setup();
}
