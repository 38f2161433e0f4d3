/*
 * Draws side-by-side wheels of rows, lets the user turn them, and builds a date and time chooser
 * on top. The picker holds one child column per component and asks a delegate for counts, titles
 * and widths; a column keeps its selected row apart from the fractional position it draws. Drags,
 * clicks, wheel turns, keys and assistive technology end in the same user-move path, which selects
 * the row, then tells the delegate, then emits a signal. Selection from code skips that path, so
 * the date chooser, which is its own delegate, can set its wheels without being called back.
 * Changed counts or titles show only after a reload, which must come before rows are selected
 * against them.
 */
#include "platform/ui/WheelPicker.h"

#include "platform/ui/Accessibility.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

// One wheel: draws the rows around its position (a fractional row while it turns) and turns
// by drag, mouse wheel, clicks and keys.
class WheelColumn : public QWidget {
  public:
    WheelColumn(WheelPicker* picker, int component)
        : QWidget(picker), picker_(picker), component_(component) {
        setObjectName(QStringLiteral("wheelComponent%1").arg(component));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        Accessibility::Control control;
        control.role = Accessibility::Role::Slider;
        // The name is put together on each call, so it follows the selection: a picker named
        // "Export" with a component "Rate" on row "12" gives "Export, Rate: 12". Empty parts drop
        // out along with their separators.
        control.name = [this] {
            QString name = picker_->accessibleName();
            const QString part = picker_->componentNames_.value(component_);
            if (!part.isEmpty())
                name = name.isEmpty() ? part : name + QStringLiteral(", ") + part;
            const QString title = picker_->titleForRow(selected_, component_);
            return name.isEmpty() ? title : name + QStringLiteral(": ") + title;
        };
        // A wheel of numbers has the number it shows as its value; another wheel its row.
        control.value = [this] { return numberOf(selected_).value_or(double(selected_)); };
        control.valueText = [this] {
            const QString title = picker_->titleForRow(selected_, component_);
            const QString unit = picker_->componentUnits_.value(component_);
            return unit.isEmpty() || title.isEmpty() ? title : title + QLatin1Char(' ') + unit;
        };
        // Goes through userMoveTo rather than select, so the delegate hears of this change as it
        // does of a drag.
        control.setValue = [this](double v) { userMoveTo(rowForValue(v)); };
        // The smaller of the two end rows, because a wheel may count downwards; maximum mirrors
        // this with the larger.
        control.minimum = [this] { return numeric() ? std::min(*numberOf(0), *numberOf(rows_ - 1)) : 0.0; };
        control.maximum = [this] {
            return numeric() ? std::max(*numberOf(0), *numberOf(rows_ - 1)) : double(std::max(0, rows_ - 1));
        };
        // The gap between the first two rows stands for the whole wheel. Where later gaps are
        // wider, rowForValue still makes one step move the wheel.
        control.step = [this] {
            return numeric() && rows_ > 1 ? std::abs(*numberOf(1) - *numberOf(0)) : 1.0;
        };
        Accessibility::makeControl(this, control);
    }

    int rows() const { return rows_; }
    int selected() const { return selected_; }

    // The number a row shows ("12" on a wheel of frame rates), when its title is one.
    std::optional<double> numberOf(int row) {
        // The whole trimmed title must parse: "07" gives 7, while "Today" gives no number.
        bool ok = false;
        const double number = title(row).trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    // Looks at the two end rows only, which keeps a long wheel from fetching all its titles. A row
    // between them may still have no number, and the search in rowForValue passes over it.
    bool numeric() { return rows_ > 0 && numberOf(0) && numberOf(rows_ - 1); }

    // The row a value set by assistive technology goes to: the one showing the nearest number,
    // at least one row on in the direction asked (a wheel's steps need not be even).
    int rowForValue(double value) {
        // Without numbers the value is the row index itself, matching what control.value reports.
        // It is not clamped here; userMoveTo does that.
        if (!numeric())
            return int(std::lround(value));
        const std::optional<double> now = numberOf(selected_);
        int best = selected_;
        // Starting from the current row's own gap, with a strict comparison below, means a tie
        // leaves the wheel where it is.
        double bestGap = now ? std::abs(*now - value) : std::numeric_limits<double>::max();
        for (int row = 0; row < rows_; ++row) {
            const std::optional<double> n = numberOf(row);
            if (n && std::abs(*n - value) < bestGap) {
                best = row;
                bestGap = std::abs(*n - value);
            }
        }
        // The nearest row is the current one although another value was asked for, so move one row
        // towards it. With rows 1, 2, 50 on row 1, the step is 1 and a request for 3 is nearest to
        // 2; without this the wheel could never be stepped to 50. On a falling wheel a larger
        // value lies at a lower row, hence the comparison with rising.
        if (best == selected_ && now && value != *now) {
            const bool rising = rows_ > 1 && *numberOf(rows_ - 1) > *numberOf(0);
            best = selected_ + ((value > *now) == rising ? 1 : -1);
        }
        return std::clamp(best, 0, std::max(0, rows_ - 1));
    }

    // Takes the row count afresh and drops the cached titles, as both may have changed. An empty
    // wheel has selection -1; when rows appear again the clamp turns that into row 0. The delegate
    // is not told, even if clamping changed the selected row.
    void reload() {
        rows_ =
            picker_->delegate_ ? std::max(0, picker_->delegate_->pickerNumberOfRows(picker_, component_)) : 0;
        titles_.clear();
        selected_ = rows_ == 0 ? -1 : std::clamp(selected_, 0, rows_ - 1);
        position_ = selected_;
        update();
        Accessibility::stateChanged(this);
    }

    // Returns an empty string for a row outside the wheel. A title is fetched once and kept until
    // reload, so a delegate whose titles change has to ask for a reload.
    QString title(int row) {
        if (row < 0 || row >= rows_ || !picker_->delegate_)
            return {};
        // Long wheels (a day wheel) ask only for the rows they show.
        auto it = titles_.find(row);
        if (it == titles_.end())
            it = titles_.insert(row, picker_->delegate_->pickerTitleForRow(picker_, row, component_));
        return it.value();
    }

    // Sets selected_ at once and lets position_ catch up, so callers read the new row while the
    // wheel is still turning. A hidden wheel, or one already within a hundredth of a row, jumps
    // instead of animating.
    void select(int row, bool animated) {
        if (rows_ == 0)
            return;
        row = std::clamp(row, 0, rows_ - 1);
        const int before = selected_;
        selected_ = row;
        if (animated && isVisible() && std::abs(position_ - row) > 0.01) {
            if (!animation_) {
                animation_ = new QVariantAnimation(this);
                animation_->setDuration(220);
                animation_->setEasingCurve(QEasingCurve::OutCubic);
                connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                    position_ = v.toDouble();
                    update();
                });
            }
            // A move that arrives during a turn starts from the position now drawn, so the wheel
            // changes course without a jump.
            animation_->stop();
            animation_->setStartValue(position_);
            animation_->setEndValue(double(row));
            animation_->start();
        } else {
            if (animation_)
                animation_->stop();
            position_ = row;
            update();
        }
        if (before != selected_)
            Accessibility::stateChanged(this);
    }

    // The move for everything the user does. Out-of-range rows are clamped, so callers may pass
    // selected_ - 1 on the first row; nothing is reported then, as the row did not change.
    void userMoveTo(int row) {
        if (rows_ == 0)
            return;
        row = std::clamp(row, 0, rows_ - 1);
        const bool changed = row != selected_;
        // Selecting comes before reporting because the delegate may read the wheels back, as
        // DatePicker does. It also runs for an unchanged row, so that a wheel dragged a little way
        // settles back onto it.
        select(row, true);
        if (changed)
            picker_->userSelected(row, component_);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double centre = height() / 2.0;
        const int h = WheelPicker::ROW_HEIGHT;
        // The rows that reach into the widget, plus one spare at each end for a wheel between
        // rows. At height 216 and position 10, centre / h is 3, so rows 6 to 14 are drawn, cut to
        // those that exist.
        const int first = int(std::floor(position_ - centre / h)) - 1;
        const int last = int(std::ceil(position_ + centre / h)) + 1;
        for (int row = std::max(0, first); row <= std::min(rows_ - 1, last); ++row) {
            const double y = centre + (row - position_) * h;
            const double distance = std::abs(y - centre) / std::max(1.0, centre);
            QColor colour = Qt::black;
            // Titles fade with distance from the middle but never below 0.15. At height 216 the
            // row next to the selected one is 36 of 108 pixels away, which gives an alpha of 0.75.
            colour.setAlphaF(std::clamp(1.0 - distance * 0.75, 0.15, 1.0));
            p.setPen(colour);
            const QString text = title(row);
            // Long titles shrink to fit, with a little air at each end.
            p.setFont(picker_->fittedRowFont(text, width() - 12));
            p.drawText(QRectF(4, y - h / 2.0, width() - 8, h), Qt::AlignCenter, text);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        dragging_ = false;
        pressY_ = event->position().y();
        // A drag is measured from here, not from the last mouse event, so rounding does not build
        // up over many small moves.
        pressPosition_ = position_;
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || rows_ == 0)
            return;
        const double dy = event->position().y() - pressY_;
        // Up to 4 pixels of movement still counts as a click. Once passed, the press stays a drag
        // until release, even if the pointer comes back.
        if (std::abs(dy) > 4)
            dragging_ = true;
        if (dragging_) {
            // Dragging down brings earlier rows into the band: 72 pixels down from position 10
            // gives 8. Only position_ moves here; the selection changes on release.
            position_ = std::clamp(pressPosition_ - dy / WheelPicker::ROW_HEIGHT, 0.0, double(rows_ - 1));
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || rows_ == 0)
            return;
        if (dragging_) {
            dragging_ = false;
            userMoveTo(int(std::lround(position_)));
            return;
        }
        // A click on a row away from the band turns the wheel to it.
        const double offset = (event->position().y() - height() / 2.0) / WheelPicker::ROW_HEIGHT;
        // Counts rows from the middle: at height 216 a click at y 150 is (150 - 108) / 36, about
        // 1.17 rows down, so the next row is chosen. A click inside the band of a resting wheel
        // rounds to no move.
        userMoveTo(int(std::lround(position_ + offset)));
    }

    void wheelEvent(QWheelEvent* event) override {
        // Fine-grained devices send less than a full notch of 120 at a time, so the remainder is
        // carried over: three deltas of 50 make one step and leave 30. Division truncates towards
        // zero, so the same holds for negative deltas.
        wheelDelta_ += event->angleDelta().y();
        const int steps = wheelDelta_ / 120;
        if (steps != 0) {
            wheelDelta_ -= steps * 120;
            // A positive delta, the wheel turned away from the user, goes to earlier rows.
            userMoveTo(selected_ - steps);
        }
        // Accepted even when no step was made, so that a scrolling parent does not move while the
        // pointer is over the wheel.
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override {
        // One row less than fits, so a row stays in sight across a page: 216 / 36 - 1 is 5. A very
        // short wheel still moves by one.
        const int page = std::max(1, height() / WheelPicker::ROW_HEIGHT - 1);
        switch (event->key()) {
        case Qt::Key_Up:
            userMoveTo(selected_ - 1);
            break;
        case Qt::Key_Down:
            userMoveTo(selected_ + 1);
            break;
        case Qt::Key_PageUp:
            userMoveTo(selected_ - page);
            break;
        case Qt::Key_PageDown:
            userMoveTo(selected_ + page);
            break;
        case Qt::Key_Home:
            userMoveTo(0);
            break;
        case Qt::Key_End:
            userMoveTo(rows_ - 1);
            break;
        default:
            // The base class ignores the keys it does not use, which lets them travel on to the
            // parent.
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
    }

  private:
    WheelPicker* picker_;
    int component_;
    int rows_ = 0;
    // -1 exactly when the wheel has no rows; otherwise within 0 to rows_ - 1.
    int selected_ = -1;
    // The row in the middle as drawn, fractional during a drag or an animation; at rest it equals
    // selected_.
    double position_ = 0;
    QHash<int, QString> titles_;
    QVariantAnimation* animation_ = nullptr;
    bool dragging_ = false;
    double pressY_ = 0;
    double pressPosition_ = 0;
    // Wheel movement not yet turned into whole steps.
    int wheelDelta_ = 0;
};

WheelPicker::WheelPicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wheelPicker"));
    rowFont_ = font();
    // Sized in pixels to suit the fixed ROW_HEIGHT, which is in pixels too.
    rowFont_.setPixelSize(21);
    resize(320, STANDARD_HEIGHT);
}

WheelPicker::~WheelPicker() = default;

void WheelPicker::setDelegate(WheelPickerDelegate* delegate) {
    delegate_ = delegate;
    reloadAllComponents();
}

// Existing columns are kept, so their selections survive a reload. Surplus ones go from the end,
// which leaves the component numbers of the rest valid. With no delegate the count is 0 and all
// wheels are removed.
void WheelPicker::reloadAllComponents() {
    const int count = delegate_ ? std::max(0, delegate_->pickerNumberOfComponents(this)) : 0;
    while (columns_.size() > count)
        delete columns_.takeLast();
    while (columns_.size() < count) {
        auto* column = new WheelColumn(this, int(columns_.size()));
        // A child added to a parent that is already visible stays hidden until it is shown.
        column->show();
        columns_.append(column);
    }
    for (WheelColumn* column : std::as_const(columns_))
        column->reload();
    layoutColumns();
}

void WheelPicker::reloadComponent(int component) {
    if (component >= 0 && component < columns_.size())
        columns_[component]->reload();
}

int WheelPicker::numberOfRowsInComponent(int component) const {
    return component >= 0 && component < columns_.size() ? columns_[component]->rows() : 0;
}

QString WheelPicker::titleForRow(int row, int component) const {
    return component >= 0 && component < columns_.size() ? columns_[component]->title(row) : QString();
}

int WheelPicker::selectedRowInComponent(int component) const {
    return component >= 0 && component < columns_.size() ? columns_[component]->selected() : -1;
}

void WheelPicker::selectRow(int row, int component, bool animated) {
    if (component >= 0 && component < columns_.size())
        columns_[component]->select(row, animated);
}

// component must be 0 or more, but its wheel need not exist yet: the list grows with empty names
// up to it. Names belong to the index, not to the column, so they stay when wheels are removed or
// change their meaning.
void WheelPicker::setComponentAccessibleName(int component, const QString& name) {
    while (componentNames_.size() <= component)
        componentNames_.append(QString());
    componentNames_[component] = name;
}

void WheelPicker::setComponentUnit(int component, const QString& unit) {
    while (componentUnits_.size() <= component)
        componentUnits_.append(QString());
    componentUnits_[component] = unit;
}

QWidget* WheelPicker::componentView(int component) const {
    return component >= 0 && component < columns_.size() ? columns_[component] : nullptr;
}

QRect WheelPicker::selectionIndicatorRect() const {
    // Centred like the row at position_ in WheelColumn::paintEvent, so the two must change
    // together. At height 216 the band runs from y 90 to 126.
    return QRect(8, height() / 2 - ROW_HEIGHT / 2, std::max(0, width() - 16), ROW_HEIGHT);
}

void WheelPicker::setRowFont(const QFont& font) {
    rowFont_ = font;
    for (WheelColumn* column : std::as_const(columns_))
        column->update();
}

QFont WheelPicker::fittedRowFont(const QString& title, int width) const {
    QFont font = rowFont_;
    // A font sized in points reports a pixel size of -1, so the loop shrinks whichever unit the
    // font was set in.
    const bool pixels = font.pixelSize() > 0;
    double size = pixels ? font.pixelSize() : font.pointSizeF();
    // Takes off one unit at a time until the title fits or the size is down to 1. A width of 0 or
    // less leaves the font as it is.
    while (width > 0 && size > 1 && QFontMetricsF(font).horizontalAdvance(title) > width) {
        size -= 1;
        if (pixels)
            font.setPixelSize(int(size));
        else
            font.setPointSizeF(size);
    }
    return font;
}

QSize WheelPicker::sizeHint() const {
    return {320, STANDARD_HEIGHT};
}

void WheelPicker::setGeometryInParent(const QRect& place) {
    setGeometry(parentWidget() ? place & parentWidget()->rect() : place);
}

void WheelPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(118, 118, 128, 31));
    // Drawn by the parent, which paints before its children, so the titles of the translucent
    // columns lie over the band.
    p.drawRoundedRect(selectionIndicatorRect(), 8, 8);
}

void WheelPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutColumns();
}

// Places the columns as a centred group. At width 320 the band is 304 wide; widths 150, 60, 60
// with two gaps of 5 need 280, so they keep their size and start at x 20.
void WheelPicker::layoutColumns() {
    const int count = int(columns_.size());
    if (count == 0)
        return;
    QList<int> widths;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const int w = delegate_ ? delegate_->pickerWidthForComponent(this, i) : 0;
        widths.append(w);
        total += w;
    }
    const int spacing = COMPONENT_SPACING * (count - 1);
    // At least one pixel per column, however narrow the picker is.
    const int room = std::max(count, selectionIndicatorRect().width() - spacing);
    // Shares evenly only when the widths add up to 0; a single 0 among other widths is not filled
    // in.
    if (total == 0) {
        // Shared evenly.
        const int each = room / count;
        for (int& w : widths)
            w = each;
        total = each * count;
    } else if (total > room) {
        // Too wide for a narrow window: every wheel narrows alike (its titles shrink to fit).
        for (int& w : widths)
            w = std::max(1, w * room / total);
        total = std::accumulate(widths.begin(), widths.end(), 0);
    }
    int x = (width() - total - spacing) / 2;
    for (int i = 0; i < count; ++i) {
        columns_[i]->setGeometry(x, 0, widths[i], height());
        x += widths[i] + COMPONENT_SPACING;
    }
}

void WheelPicker::userSelected(int row, int component) {
    // The delegate may turn the wheels again while it handles this. The signal still carries the
    // row the user chose, which may by then no longer be the selected one.
    if (delegate_)
        delegate_->pickerDidSelectRow(this, row, component);
    emit rowSelected(row, component);
}

// ---- DatePicker

namespace {
QDate dateMin() {
    return QDate(2000, 1, 1);
}
QDate dateMax() {
    return QDate(2099, 12, 31);
}
} // namespace

DatePicker::DatePicker(QWidget* parent) : WheelPicker(parent) {
    setObjectName(QStringLiteral("datePicker"));
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // An "a" in the short time format is taken as its AM/PM marker. This has to be settled before
    // setDelegate, whose reload asks for the number of wheels and hour rows.
    twelveHour_ = format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    date_ = QDateTime(QDate::currentDate(), QTime(0, 0));
    setDelegate(this);
    nameComponents();
    selectFromDate(false);
}

QDate DatePicker::minimumDate() {
    return dateMin();
}

QDate DatePicker::maximumDate() {
    return dateMax();
}

QDate DatePicker::firstDay() const {
    // The clamp keeps the first day within the wheel's range even for a minimum outside it, so the
    // day wheel has at least one row.
    return minimum_.isValid() ? std::clamp(minimum_.toLocalTime().date(), dateMin(), dateMax()) : dateMin();
}

void DatePicker::setMinimumDateTime(const QDateTime& minimum) {
    minimum_ = minimum.isValid() ? minimum.toLocalTime() : QDateTime();
    // A day's row counts from firstDay(), so the wheel is reloaded before the date is selected
    // again: 2024-03-12 is row 8837 without a minimum but row 2 with a minimum on 2024-03-10.
    reloadAllComponents();
    if (minimum_.isValid() && date_ < minimum_)
        date_ = minimum_;
    selectFromDate(false);
}

void DatePicker::setMode(Mode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    // The mode decides how many wheels there are and what each index means, so wheels come first,
    // then their names, then their rows.
    reloadAllComponents();
    nameComponents();
    selectFromDate(false);
}

QDateTime DatePicker::date() const {
    return date_;
}

// An invalid date is ignored. The day is brought into the wheel's range with the time kept, and
// only then is the whole moment compared with the minimum. valueChanged is not emitted, since the
// user did nothing.
void DatePicker::setDate(const QDateTime& date, bool animated) {
    if (!date.isValid())
        return;
    const QDateTime local = date.toLocalTime();
    const QDate day = std::clamp(local.date(), firstDay(), dateMax());
    // The seconds of a date set by the app stay (the wheels show minutes), as on the phone.
    date_ = QDateTime(day, local.time());
    if (minimum_.isValid() && date_ < minimum_)
        date_ = minimum_;
    selectFromDate(animated);
}

DatePicker::Part DatePicker::partOf(int component) const {
    // The time-only mode has no day wheel, so its indices shift by one: component 0 becomes 1, the
    // hour.
    const int c = mode_ == Mode::DateAndTime ? component : component + 1;
    switch (c) {
    case 0:
        return Part::Day;
    case 1:
        return Part::Hour;
    case 2:
        return Part::Minute;
    default:
        return Part::AmPm;
    }
}

int DatePicker::pickerNumberOfComponents(WheelPicker*) {
    return (mode_ == Mode::DateAndTime ? 3 : 2) + (twelveHour_ ? 1 : 0);
}

int DatePicker::pickerNumberOfRows(WheelPicker*, int component) {
    switch (partOf(component)) {
    case Part::Day:
        // Both end days count, hence the + 1; without a minimum that makes 36525 rows.
        return int(firstDay().daysTo(dateMax())) + 1;
    case Part::Hour:
        return twelveHour_ ? 12 : 24;
    case Part::Minute:
        return 60;
    case Part::AmPm:
        return 2;
    }
    return 0;
}

QString DatePicker::pickerTitleForRow(WheelPicker*, int row, int component) {
    const QLocale locale;
    switch (partOf(component)) {
    case Part::Day: {
        const QDate day = firstDay().addDays(row);
        if (day == QDate::currentDate())
            return QStringLiteral("Today");
        return locale.toString(day, QStringLiteral("ddd MMM d"));
    }
    case Part::Hour:
        // Row 0 is the twelfth hour, shown as 12, so that rows equal hour % 12.
        if (twelveHour_)
            return QString::number(row == 0 ? 12 : row);
        return QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0'));
    case Part::Minute:
        return QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0'));
    case Part::AmPm:
        return row == 0 ? locale.amText() : locale.pmText();
    }
    return {};
}

int DatePicker::pickerWidthForComponent(WheelPicker*, int component) {
    switch (partOf(component)) {
    case Part::Day:
        return 150;
    case Part::Hour:
    case Part::Minute:
        return 60;
    case Part::AmPm:
        return 60;
    }
    return 0;
}

// Rebuilds the moment from all the wheels instead of the one row reported, since the hour depends
// on two wheels on a 12-hour clock.
void DatePicker::pickerDidSelectRow(WheelPicker*, int, int) {
    // Kept as it is in the time-only mode, where no wheel supplies a day.
    QDate day = date_.date();
    int hour = 0;
    int minute = 0;
    int amPm = 0;
    for (int c = 0; c < numberOfComponents(); ++c) {
        const int row = selectedRowInComponent(c);
        switch (partOf(c)) {
        case Part::Day:
            day = firstDay().addDays(row);
            break;
        case Part::Hour:
            hour = row;
            break;
        case Part::Minute:
            minute = row;
            break;
        case Part::AmPm:
            amPm = row;
            break;
        }
    }
    if (twelveHour_)
        hour = hour % 12 + 12 * amPm;
    date_ = QDateTime(day, QTime(hour, minute, date_.time().second()));
    if (minimum_.isValid() && date_ < minimum_) {
        // Too early: the wheels turn back to the earliest moment allowed.
        date_ = minimum_;
        // Goes through selectRow, which does not call the delegate, so this does not re-enter
        // pickerDidSelectRow.
        selectFromDate(true);
    }
    emit valueChanged();
}

// The reverse of pickerDidSelectRow: on a 12-hour clock 15:00 selects hour row 3 and PM, and
// midnight selects row 0 and AM. It needs wheels already reloaded for the current mode and
// minimum, as rows are clamped to what the wheels have.
void DatePicker::selectFromDate(bool animated) {
    const int hour = date_.time().hour();
    for (int c = 0; c < numberOfComponents(); ++c) {
        switch (partOf(c)) {
        case Part::Day:
            selectRow(int(firstDay().daysTo(date_.date())), c, animated);
            break;
        case Part::Hour:
            selectRow(twelveHour_ ? hour % 12 : hour, c, animated);
            break;
        case Part::Minute:
            selectRow(date_.time().minute(), c, animated);
            break;
        case Part::AmPm:
            selectRow(hour >= 12 ? 1 : 0, c, animated);
            break;
        }
    }
}

// Has to run again after a change of mode: index 0 is the hour in one mode and the day in the
// other, and the stored names do not move by themselves.
void DatePicker::nameComponents() {
    for (int c = 0; c < numberOfComponents(); ++c) {
        switch (partOf(c)) {
        case Part::Day:
            setComponentAccessibleName(c, QStringLiteral("Day"));
            break;
        case Part::Hour:
            setComponentAccessibleName(c, QStringLiteral("Hour"));
            break;
        case Part::Minute:
            setComponentAccessibleName(c, QStringLiteral("Minute"));
            break;
        case Part::AmPm:
            setComponentAccessibleName(c, QStringLiteral("AM/PM"));
            break;
        }
    }
}
