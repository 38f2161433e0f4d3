/*
 * A scrolling dial that picks one camera setting by turning scroll offsets into values and values
 * into offsets. The coordinator owns the stop tables, the two conversions and the writes to the
 * bound value; the widget holds the ruler and feeds in drags, wheel turns, keys and accessibility
 * requests. The isModifyingSlider binding decides the direction: while it is set, offset changes
 * write the value, and while it is clear, value changes scroll the dial. The stop tables must be
 * built before the labels are read, since the ruler's length and the conversions depend on them.
 */
#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"

#include "camera_controls/dial/DialTickRuler.h"
#include "camera_controls/models/CameraControlsConversionsAndLabels.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Accessibility.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QScrollerProperties>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using Labels = CameraControlsConversionsAndLabels;

namespace {

// Clamps without assuming lo <= hi (the host never passes that, but nothing must break).
double clampTo(double v, double lo, double hi) {
    // The upper bound is applied last and wins when the bounds are swapped: clampTo(5, 10, 0)
    // gives 0, where std::clamp would be undefined.
    return std::min(std::max(v, lo), hi);
}

// Distance between ruler marks for the types with a linear scale. ISO and shutter take their marks
// from tables and get 0, which steppedValues answers with an empty list.
double stepFor(SliderSettingsType type) {
    switch (type) {
    case SliderSettingsType::focus:
        return 0.1;
    case SliderSettingsType::whiteBalance:
        return 500;
    case SliderSettingsType::ev:
        return 1;
    default:
        return 0;
    }
}

QString accessibleNameFor(SliderSettingsType type) {
    switch (type) {
    case SliderSettingsType::iso:
        return QStringLiteral("ISO");
    case SliderSettingsType::focus:
        return QStringLiteral("Focus");
    case SliderSettingsType::shutter:
        return QStringLiteral("Shutter Speed");
    case SliderSettingsType::whiteBalance:
        return QStringLiteral("White Balance");
    case SliderSettingsType::ev:
        return QStringLiteral("Exposure Compensation");
    case SliderSettingsType::none:
        break;
    }
    return QStringLiteral("Manual Setting");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Coordinator

const std::vector<int>& ManualCameraSettingAdjustmentUISlider::Coordinator::defaultShutterDenominators() {
    // Each entry d stands for an exposure of 1/d seconds. The list is built on first use and
    // outlives every caller, so returning a reference is fine.
    static const std::vector<int> denominators{
        1,    2,    3,    4,    6,    8,     10,    15,    20,    25,    30,    35,   40,
        45,   60,   80,   90,   100,  125,   180,   250,   350,   500,   750,   1000, 1500,
        2000, 3000, 4000, 6000, 8000, 12000, 16000, 24000, 50000, 75000, 100000};
    return denominators;
}

// The type is read once, here, and picks the tables, labels and scale from then on. It is read
// through the member and not through p, which has been moved from, so parent must be declared
// before type_.
ManualCameraSettingAdjustmentUISlider::Coordinator::Coordinator(Parent p)
    : parent(std::move(p)),
      type_(parent.activeViewTypeID.get ? parent.activeViewTypeID.get() : SliderSettingsType::none) {}

void ManualCameraSettingAdjustmentUISlider::Coordinator::configureScrollView(QScrollArea* view) {
    scrollView = view;
    feedbackGenerator.prepare();
    // Just these two types use a table. It is filled from the bounds as they are now and is not
    // rebuilt when they change later; until it exists, rulerValues() and labels() are empty for
    // them.
    if (type_ == SliderSettingsType::iso)
        buildISOTimes();
    else if (type_ == SliderSettingsType::shutter)
        buildShutterTimes();
}

// Returns both bounds with round numbers between them, in steps that widen as the values grow. For
// 34 to 150 the result is 34, then 40 to 100 by tens, then 120, 140 and 150. Neither bound is
// repeated by the grid, but equal bounds give two equal stops, which offsetForValue allows for.
std::vector<double> ManualCameraSettingAdjustmentUISlider::Coordinator::isoStops(double lo, double hi) {
    std::vector<double> stops{lo};
    // Bounds that are not numbers get no grid (the walk would never end).
    if (hi > 0 && std::isfinite(hi) && std::isfinite(lo)) {
        // The walk starts at 0 and not at lo, so the stops fall on round numbers whatever the
        // lower bound is; values up to lo are skipped.
        double x = 0;
        while (true) {
            if (lo < x)
                stops.push_back(x);
            if (x < 100)
                x += 10;
            else if (x < 200)
                x += 20;
            else if (x < 400)
                x += 50;
            else if (x < 1000)
                x += 100;
            else if (x < 3000)
                x += 500;
            else
                x += 1000;
            // Tested after the increment, so hi itself is left to the push_back below and does not
            // appear twice.
            if (x >= hi)
                break;
        }
    }
    stops.push_back(hi);
    return stops;
}

// Takes the two bounds plus each 1/d strictly between them, ascending by duration. From 1/100 to
// 1/30 with the default list, that adds 1/90, 1/80, 1/60, 1/45, 1/40 and 1/35, eight stops in all.
std::vector<MediaTime>
ManualCameraSettingAdjustmentUISlider::Coordinator::shutterStops(double lo, double hi,
                                                                 const std::vector<int>& denominators) {
    std::vector<MediaTime> stops{Labels::durationForShutterSeconds(lo),
                                 Labels::durationForShutterSeconds(hi)};
    for (int d : denominators) {
        const double seconds = 1.0 / d;
        if (lo < seconds && seconds < hi)
            stops.push_back(MediaTime::make(1, d));
    }
    // The bounds were put in first and the denominators run from long to short exposures, while
    // offsetForValue needs neighbouring entries to be neighbouring durations.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const MediaTime& a, const MediaTime& b) { return a.seconds() < b.seconds(); });
    return stops;
}

std::vector<double> ManualCameraSettingAdjustmentUISlider::Coordinator::steppedValues(double min, double max,
                                                                                      double step) {
    // Marks from min upwards in whole steps: 2300 to 8000 by 500 gives 2300 up to 7800, with no
    // mark at 8000. Each is computed from its index, so rounding errors do not add up.
    std::vector<double> values;
    const double count = std::trunc((max - min) / step);
    // A step of 0 makes the division infinite or not a number, which is harmless for doubles; this
    // test then turns it into an empty list, as it does for a negative count.
    if (!(step > 0) || !std::isfinite(count) || count < 0)
        return values;
    for (long long i = 0; i <= static_cast<long long>(count); ++i)
        values.push_back(min + static_cast<double>(i) * step);
    return values;
}

void ManualCameraSettingAdjustmentUISlider::Coordinator::buildShutterTimes() {
    shutterTimes = shutterStops(parent.sliderMin.get(), parent.sliderMax.get(), shutterDenominators);
}

void ManualCameraSettingAdjustmentUISlider::Coordinator::buildISOTimes() {
    isoTimes = isoStops(parent.sliderMin.get(), parent.sliderMax.get());
}

// True for the types whose drags snap to a table of evenly spaced stops. The types served by
// steppedValues() are not stepped in this sense: their marks are drawn and used by the keys, but a
// drag can land between them.
bool ManualCameraSettingAdjustmentUISlider::Coordinator::isStepped() const {
    return type_ == SliderSettingsType::iso || type_ == SliderSettingsType::shutter;
}

// The values behind the ruler's labels, in the same order, with shutter times in seconds. The list
// is recomputed or copied on each call.
std::vector<double> ManualCameraSettingAdjustmentUISlider::Coordinator::rulerValues() const {
    switch (type_) {
    case SliderSettingsType::iso:
        return isoTimes.value_or(std::vector<double>{});
    case SliderSettingsType::shutter: {
        std::vector<double> seconds;
        if (shutterTimes) {
            for (const MediaTime& t : *shutterTimes)
                seconds.push_back(t.seconds());
        }
        return seconds;
    }
    case SliderSettingsType::none:
        return {};
    default:
        return steppedValues(parent.sliderMin.get(), parent.sliderMax.get(), stepFor(type_));
    }
}

QString ManualCameraSettingAdjustmentUISlider::Coordinator::labelForValue(double value) const {
    const double min = parent.sliderMin.get();
    const double max = parent.sliderMax.get();
    switch (type_) {
    case SliderSettingsType::iso:
        return Labels::labelForISO(static_cast<float>(value), static_cast<float>(min),
                                   static_cast<float>(max));
    case SliderSettingsType::shutter: {
        MediaTime duration = Labels::durationForShutterSeconds(value);
        if (shutterTimes) {
            // A stop keeps its own duration (1/d back and forth through seconds may lose a unit).
            for (const MediaTime& t : *shutterTimes) {
                // The tolerance absorbs rounding in the value. The closest default stops, 1/75000
                // and 1/100000, lie about 3.3e-6 seconds apart, far more than 1e-12, so they are
                // not mixed up.
                if (std::fabs(t.seconds() - value) <= 1e-12)
                    duration = t;
            }
        }
        return Labels::labelForShutter(duration, Labels::durationForShutterSeconds(min));
    }
    case SliderSettingsType::focus:
        return Labels::labelForFocus(static_cast<float>(value));
    case SliderSettingsType::whiteBalance:
        return Labels::labelForWhiteBalance(static_cast<float>(value));
    case SliderSettingsType::ev:
        return Labels::labelForExposureBias(static_cast<float>(value));
    case SliderSettingsType::none:
        break;
    }
    return {};
}

QStringList ManualCameraSettingAdjustmentUISlider::Coordinator::labels() const {
    QStringList out;
    // Shutter labels come straight from the stored durations, avoiding the trip through seconds
    // that labelForValue has to repair.
    if (type_ == SliderSettingsType::shutter) {
        const MediaTime reference = Labels::durationForShutterSeconds(parent.sliderMin.get());
        if (shutterTimes) {
            for (const MediaTime& t : *shutterTimes)
                out.append(Labels::labelForShutter(t, reference));
        }
        return out;
    }
    for (double v : rulerValues())
        out.append(labelForValue(v));
    return out;
}

// Linear types map the range evenly onto the dial. Stepped types give every gap the same width and
// interpolate inside it. The result is not limited to the dial for linear types; scrollToOffset
// does that.
double ManualCameraSettingAdjustmentUISlider::Coordinator::offsetForValue(double v) const {
    const double W = innerDialWidth;
    const double min = parent.sliderMin.get();
    const double max = parent.sliderMax.get();
    if (!isStepped()) {
        const double range = max - min;
        // Equal bounds: the offset is 0.
        if (range == 0 || !std::isfinite(range))
            return 0;
        return W * (v - min) / range;
    }
    const std::vector<double> stops = rulerValues();
    const auto q = static_cast<int>(stops.size());
    if (q < 2)
        return 0;
    const double w = W / (q - 1);
    int a = 0;
    // Finds the nearest stop; on a tie the earlier one stays.
    for (int i = 1; i < q; ++i) {
        if (std::fabs(stops[i] - v) < std::fabs(stops[a] - v))
            a = i;
    }
    const double c = stops[a];
    double h;
    if (c < v && a != q - 1)
        h = stops[a + 1];
    else if (v < c && a != 0)
        h = stops[a - 1];
    else
        return a * w;
    // Two stops of the same value (equal bounds): stay on the stop.
    if (c == h)
        return a * w;
    // With stops 100, 120, 140 and a width of 140, w is 70. Value 125 is nearest to 120 with 140
    // on its other side: 70 + 70 * 5 / 20 = 87.5. Value 115 gives a negative share: 70 - 17.5 =
    // 52.5.
    return a * w + w * (v - c) / std::fabs(c - h);
}

// The reverse of offsetForValue, except that stepped types snap: with stops 100, 120, 140 and a
// width of 140, offset 87.5 stands for 125 but reads back as 120. Offsets beyond the ends, as in
// overshoot, count as the ends.
std::optional<double> ManualCameraSettingAdjustmentUISlider::Coordinator::valueForOffset(double x) const {
    const double W = innerDialWidth;
    const double g = clampTo(x, 0, W);
    const double min = parent.sliderMin.get();
    const double max = parent.sliderMax.get();
    double value;
    if (!isStepped()) {
        double r = W > 0 ? g / W : 0;
        // A ratio of 0.996 rounds to 1 and gives the maximum, while 0.993 falls back to 0.99.
        // Below that the ratio is used as it is.
        if (r > 0.99)
            r = std::round(r * 100) / 100; // the last hundredth snaps to the maximum
        value = min + (max - min) * r;
    } else {
        const std::vector<double> stops = rulerValues();
        const auto q = static_cast<int>(stops.size());
        // Without stops there is nothing to pick, so the caller gets no value and leaves the
        // setting alone.
        if ((type_ == SliderSettingsType::iso && !isoTimes) ||
            (type_ == SliderSettingsType::shutter && !shutterTimes) || q == 0)
            return std::nullopt;
        const double w = q > 1 ? W / (q - 1) : 0;
        int index = w > 0 ? static_cast<int>(std::round(g / w)) : 0;
        index = std::clamp(index, 0, q - 1);
        value = stops[index];
    }
    // The bounds are read afresh while the stops keep those they were built from, so a stop may
    // lie outside the present range.
    return clampTo(value, min, max);
}

void ManualCameraSettingAdjustmentUISlider::Coordinator::selectionFeedbackIfNeeded(double x) {
    // Measured from the last feedback and not from the last event, so slow movement adds up and
    // small jitter around one spot stays silent.
    if (std::fabs(x - lastFeedbackOffsetX) > feedbackDistance) {
        feedbackGenerator.selectionChanged();
        feedbackGenerator.prepare();
        lastFeedbackOffsetX = x;
    }
}

void ManualCameraSettingAdjustmentUISlider::Coordinator::updateValueFromScrollOffset(double x) {
    // Runs for every change of the scroll bar, including scrolls made by the dial itself to follow
    // the value. Those must not write back, or the value would be replaced by its rounded or
    // snapped reading.
    if (!parent.isModifyingSlider.get())
        return;
    const std::optional<double> value = valueForOffset(x);
    if (!value)
        return;
    parent.sliderValue.set(*value);
    // Clamped, so pulling past an end gives no further feedback.
    selectionFeedbackIfNeeded(clampTo(x, 0, innerDialWidth));
}

// A running scroll to a new value is stopped, because its remaining steps would arrive with the
// flag set and be written as if the user had chosen them.
void ManualCameraSettingAdjustmentUISlider::Coordinator::beginModifying() {
    if (auto* dial = qobject_cast<ManualCameraSettingAdjustmentUISlider*>(scrollView.data()))
        dial->scrollToOffset(dial->contentOffset(), false); // stops a running scroll animation
    parent.isModifyingSlider.set(true);
}

void ManualCameraSettingAdjustmentUISlider::Coordinator::endModifyingAfterDrag(bool willDecelerate) {
    // A drag released with momentum keeps the flag set, so the offsets passed while coasting are
    // still written; endModifyingAfterDeceleration clears it afterwards.
    if (!willDecelerate)
        parent.isModifyingSlider.set(false);
}

void ManualCameraSettingAdjustmentUISlider::Coordinator::endModifyingAfterDeceleration() {
    parent.isModifyingSlider.set(false);
}

// ---------------------------------------------------------------------------------------------
// The scroll view

ManualCameraSettingAdjustmentUISlider::ManualCameraSettingAdjustmentUISlider(Parent parent,
                                                                             QWidget* parentWidget)
    : QScrollArea(parentWidget), coordinator_(std::make_unique<Coordinator>(std::move(parent))) {
    setObjectName(QStringLiteral("manualSettingDial"));
    if (!coordinator_->parent.tickersTotalWidth)
        fdWarn("camera_controls", QStringLiteral("dial made without a visible width"));
    const double visibleWidth = coordinator_->parent.tickersTotalWidth.value_or(0);

    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));

    // Must come before labels() below: it builds the ISO or shutter table those labels are made
    // from.
    coordinator_->configureScrollView(this);
    const ManualCameraSettingAdjustmentSliderTickers tickers(coordinator_->labels(), Coordinator::tickSpacing,
                                                             Coordinator::tickWidth, visibleWidth);
    ruler_ = new DialTickRulerView(tickers);
    setWidget(ruler_);
    // The distance from the first tick to the last, which is also the scroll range. Three labels
    // make a row of 142 and so a width of 140. Both conversions use it, so it is set before
    // anything scrolls.
    coordinator_->innerDialWidth = std::max(0.0, tickers.tickRowWidth() - Coordinator::tickWidth);
    setFixedSize(static_cast<int>(std::round(std::max(0.0, visibleWidth))),
                 static_cast<int>(ManualCameraSettingAdjustmentSliderTickers::drawnHeight));

    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
    QScroller* s = QScroller::scroller(viewport());
    QScrollerProperties props = s->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootWhenScrollable));
    props.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.4); // fast deceleration
    props.setScrollMetric(QScrollerProperties::DragStartDistance, 0.001);
    props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    s->setScrollerProperties(props);
    connect(s, &QScroller::stateChanged, this, &ManualCameraSettingAdjustmentUISlider::scrollerStateChanged);
    // Drags, wheel, keys and animations all meet here, since each of them moves the scroll bar.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { coordinator_->updateValueFromScrollOffset(value); });

    // The dial stays invisible until appear() has put it at the current value, so its starting
    // offset is not seen.
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(0);
    setGraphicsEffect(fade_);

    if (coordinator_->parent.sliderValue.observe) {
        // The value is followed at once, but the accessibility notice is queued, so it goes out
        // after the write that caused it has returned. Having the dial as context object drops a
        // queued notice when the dial is destroyed first.
        valueSubscription_ = coordinator_->parent.sliderValue.observe(
            [this](const double& value) {
                updateView(value);
                QMetaObject::invokeMethod(
                    this, [this] { Accessibility::stateChanged(this); }, Qt::QueuedConnection);
            },
            Delivery::Synchronous);
    }
    makeAccessible();

    // The delayed call holds a plain pointer to the dial, so it checks this token first; the
    // destructor resets alive_, after which lock() fails.
    std::weak_ptr<int> alive = alive_;
    Dispatch::after(0.1, [this, alive] {
        if (alive.lock())
            appear();
    });
}

// Stops the timer, the subscription and the delayed calls, which all reach back into the dial,
// before the last write to the binding. scrollerDragging_ is still true while the dial coasts, so
// closing it during deceleration also clears the flag.
ManualCameraSettingAdjustmentUISlider::~ManualCameraSettingAdjustmentUISlider() {
    if (wheelRest_)
        wheelRest_->invalidate();
    valueSubscription_.cancel();
    alive_.reset();
    // A dial replaced or closed mid-drag never hears the drag end; end it here so the chips come
    // back and the lens held for the drag is released.
    if (scrollerDragging_ || wheelDragging_)
        coordinator_->parent.isModifyingSlider.set(false);
}

QScroller* ManualCameraSettingAdjustmentUISlider::scroller() const {
    return QScroller::scroller(viewport());
}

int ManualCameraSettingAdjustmentUISlider::contentOffset() const {
    return horizontalScrollBar()->value();
}

double ManualCameraSettingAdjustmentUISlider::opacity() const {
    return fade_ ? fade_->opacity() : 1.0;
}

void ManualCameraSettingAdjustmentUISlider::updateView(double value) {
    // While the user drags, each written value comes back through the subscription; following it
    // would pull the dial away from the pointer. Before appear() the dial is not yet placed, and
    // appear() reads the value itself.
    if (!appeared_ || coordinator_->parent.isModifyingSlider.get())
        return;
    scrollToOffset(coordinator_->offsetForValue(value), true);
}

void ManualCameraSettingAdjustmentUISlider::scrollToOffset(double offset, bool animated) {
    QScrollBar* bar = horizontalScrollBar();
    // The scroll bar holds whole pixels, so 87.5 becomes 88 and a value read back from the offset
    // can differ slightly from the one asked for.
    const int target = std::clamp(static_cast<int>(std::lround(offset)), bar->minimum(), bar->maximum());
    if (scrollAnimation_)
        scrollAnimation_->stop(); // deletes itself
    // Setting the bar to the value it already has emits no valueChanged, which
    // moveToValueAsOneStepDrag has to make up for.
    if (!animated || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    scrollAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ManualCameraSettingAdjustmentUISlider::appear() {
    appeared_ = true;
    // Placed without animation while still transparent; from here on updateView follows changes
    // with an animated scroll.
    scrollToOffset(coordinator_->offsetForValue(coordinator_->parent.sliderValue.get()), false);
    auto* fadeIn = new QPropertyAnimation(fade_, "opacity", this);
    fadeIn->setDuration(200);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    connect(fadeIn, &QPropertyAnimation::finished, this, [this] {
        // Fully shown: no effect left to cost a pass per scroll.
        setGraphicsEffect(nullptr);
        // Removing the effect has deleted it, so the pointer is cleared and opacity() answers 1
        // from now on.
        fade_ = nullptr;
    });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

// Translates the scroller's states into one begin and one end of modifying per gesture.
// scrollerDragging_ spans the whole gesture, coasting included, and the previous state tells a
// release with momentum from one without.
void ManualCameraSettingAdjustmentUISlider::scrollerStateChanged(QScroller::State state) {
    const QScroller::State previous = scrollerState_;
    scrollerState_ = state;
    switch (state) {
    case QScroller::Dragging:
        // A drag takes over from a wheel turn that has not come to rest. Its timer is stopped so
        // that it cannot end the modification in the middle of the drag.
        if (wheelDragging_) {
            wheelDragging_ = false;
            if (wheelRest_)
                wheelRest_->invalidate();
        }
        scrollerDragging_ = true;
        coordinator_->beginModifying();
        break;
    case QScroller::Scrolling:
        if (scrollerDragging_ && previous == QScroller::Dragging)
            coordinator_->endModifyingAfterDrag(true);
        break;
    case QScroller::Inactive:
        // Reached straight from Dragging when released without momentum, otherwise at the end of
        // the coasting. The check skips a mere press and release, which began nothing.
        if (scrollerDragging_) {
            scrollerDragging_ = false;
            if (previous == QScroller::Dragging)
                coordinator_->endModifyingAfterDrag(false);
            else
                coordinator_->endModifyingAfterDeceleration();
        }
        break;
    // A press that catches the coasting dial leaves scrollerDragging_ set, so the Inactive that
    // follows still ends the modification.
    case QScroller::Pressed:
        break;
    }
}

// A wheel sends no reliable end, so a series of events is treated as one drag that ends after a
// pause. The event is accepted even when ignored here, which keeps a surrounding scroll area from
// moving.
void ManualCameraSettingAdjustmentUISlider::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (scrollerDragging_)
        return;
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double delta;
    // Exact pixels are preferred when the device reports them, and the larger axis counts, so a
    // vertical wheel turns the dial too. Otherwise one notch is one tick: an angle of -120 gives
    // +14 points.
    if (!pixels.isNull())
        delta = -(std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y());
    else
        delta = -(std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) / 120.0 *
                (Coordinator::tickSpacing + Coordinator::tickWidth);
    if (delta == 0)
        return;
    if (!wheelDragging_) {
        wheelDragging_ = true;
        coordinator_->beginModifying();
    }
    scrollToOffset(contentOffset() + delta, false);
    if (wheelRest_)
        wheelRest_->invalidate();
    std::weak_ptr<int> alive = alive_;
    // Every event replaces the timer, so the drag ends wheelRestInterval after the last one. The
    // callback checks wheelDragging_ again because a pointer drag may have taken over.
    wheelRest_ = Timer::scheduled(wheelRestInterval, false, [this, alive](Timer&) {
        if (!alive.lock() || !wheelDragging_)
            return;
        wheelDragging_ = false;
        coordinator_->endModifyingAfterDrag(false);
    });
}

void ManualCameraSettingAdjustmentUISlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        stepBy(-1);
        break;
    case Qt::Key_Right:
        stepBy(1);
        break;
    case Qt::Key_Home:
        moveToValueAsOneStepDrag(coordinator_->parent.sliderMin.get());
        break;
    case Qt::Key_End:
        moveToValueAsOneStepDrag(coordinator_->parent.sliderMax.get());
        break;
    default:
        // Other keys are passed on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
}

// Moves to the next ruler mark in the given direction. Between marks it goes to the neighbouring
// one: with marks every 500, a value of 5400 steps up to 5500 or down to 5000.
void ManualCameraSettingAdjustmentUISlider::stepBy(int direction) {
    const std::vector<double> values = coordinator_->rulerValues();
    const double v = coordinator_->parent.sliderValue.get();
    const auto count = static_cast<std::ptrdiff_t>(values.size());
    std::ptrdiff_t target = -1;
    if (count > 0) {
        // The value comes back from the lens a hair off its mark (a float lens position against
        // double marks, a pixel of offset): within a hundredth of a step it stands on the mark
        // nearest it, and the step goes from there.
        std::ptrdiff_t nearest = 0;
        for (std::ptrdiff_t i = 1; i < count; ++i) {
            if (std::fabs(values[i] - v) < std::fabs(values[nearest] - v))
                nearest = i;
        }
        const double gap =
            count > 1 ? std::fabs(values[nearest == 0 ? 1 : nearest] - values[nearest == 0 ? 0 : nearest - 1])
                      : 0;
        // With focus marks 0.1 apart the tolerance is 0.001, so 0.3004 counts as 0.3 and a step up
        // goes to 0.4. A single mark has a gap of 0 and must match exactly.
        const bool onMark = std::fabs(values[nearest] - v) <= 0.01 * gap;
        if (direction > 0)
            target = !onMark && values[nearest] > v ? nearest : nearest + 1;
        else
            target = !onMark && values[nearest] < v ? nearest : nearest - 1;
    }
    double value;
    // Past the last mark a linear type goes on to the bound itself: with marks up to 7800 and a
    // maximum of 8000, a step up from 7800 gives 8000. Stepped types stay on their first or last
    // stop.
    if (target >= 0 && target < count)
        value = values[target];
    else if (direction > 0)
        value = coordinator_->isStepped() && count > 0 ? values.back() : coordinator_->parent.sliderMax.get();
    else
        value =
            coordinator_->isStepped() && count > 0 ? values.front() : coordinator_->parent.sliderMin.get();
    moveToValueAsOneStepDrag(value);
}

// Wraps a jump in the same begin and end as a drag, so the value is written by the scroll bar's
// change handler. During a real drag it does nothing, because its end would clear the flag under
// that gesture.
void ManualCameraSettingAdjustmentUISlider::moveToValueAsOneStepDrag(double value) {
    if (scrollerDragging_ || wheelDragging_)
        return;
    coordinator_->beginModifying();
    const int before = contentOffset();
    // Not animated: the flag is cleared a few lines further on, and later steps would no longer be
    // written.
    scrollToOffset(coordinator_->offsetForValue(value), false);
    if (contentOffset() == before)
        coordinator_->updateValueFromScrollOffset(before); // no scroll event: write the value here
    coordinator_->endModifyingAfterDrag(false);
}

// The callbacks read the bindings when asked, so value and bounds are current; the type is copied
// because it is fixed.
void ManualCameraSettingAdjustmentUISlider::makeAccessible() {
    Accessibility::Control control;
    control.role = Accessibility::Role::Slider;
    const SliderSettingsType type = coordinator_->type();
    control.name = [type] { return accessibleNameFor(type); };
    control.value = [this] { return coordinator_->parent.sliderValue.get(); };
    control.minimum = [this] { return coordinator_->parent.sliderMin.get(); };
    control.maximum = [this] { return coordinator_->parent.sliderMax.get(); };
    control.step = [this, type]() -> double {
        if (coordinator_->isStepped()) {
            const auto n = coordinator_->rulerValues().size();
            const double range = coordinator_->parent.sliderMax.get() - coordinator_->parent.sliderMin.get();
            // Table stops are unevenly spaced in value, so the average gap is reported: 100, 120,
            // 140, 150 gives 50 / 3, about 16.7.
            return n > 1 ? range / static_cast<double>(n - 1) : range;
        }
        return stepFor(type);
    };
    // A small increase could snap back to the current stop and leave a screen reader user stuck.
    // With stops 100, 120, 140 at 120, a target of 125 lands on 120 again, so stepBy(1) moves on
    // to 140. Linear types go straight to the target.
    control.setValue = [this](double target) {
        const double current = coordinator_->parent.sliderValue.get();
        if (coordinator_->isStepped()) {
            // At least one stop in the asked direction.
            const double landed =
                coordinator_->valueForOffset(coordinator_->offsetForValue(target)).value_or(current);
            if (target > current && landed <= current) {
                stepBy(1);
                return;
            }
            if (target < current && landed >= current) {
                stepBy(-1);
                return;
            }
        }
        moveToValueAsOneStepDrag(target);
    };
    // The value with its unit, as it reads on screen: "ISO 140", "1/30", "5500 K", "EV -1.0".
    control.valueText = [this, type] {
        const QString label = coordinator_->labelForValue(coordinator_->parent.sliderValue.get());
        if (type == SliderSettingsType::iso)
            return Labels::rawValue(Labels::LabelPrefix::iso) + QLatin1Char(' ') + label;
        if (type == SliderSettingsType::ev)
            return Labels::rawValue(Labels::LabelPrefix::ev) + QLatin1Char(' ') + label;
        return label;
    };
    Accessibility::makeControl(this, std::move(control));
}
