/*
 * Lays out and paints the tick marks of a camera dial. A series holds the geometry of one run of
 * ticks and paints itself; the tickers object turns a list of labels into three such runs, two dim
 * ones around a labelled one, whose widths add up to the scrolled body. The view has them painted
 * into a pixmap in its constructor, and its paint events copy the exposed part. Lengths are in
 * points; the device pixel ratio matters for the pixmap's size and the copy's source rectangle.
 */
#include "camera_controls/dial/DialTickRuler.h"

#include <QFont>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// With an interval of 5, a bump of 0 makes indices 0, 5 and 10 long, and a bump of 1 makes 4, 9
// and 14 long. The interval is tested first because a remainder by zero is undefined.
bool DialTickerSeries::isLongTick(int index) const {
    return largeTickInterval > 0 && (index + largeTickerPlacementBump) % largeTickInterval == 0;
}

double DialTickerSeries::rowWidth() const {
    const int n = static_cast<int>(tickerValues.size());
    // With no ticks the spacing term (n - 1) * tickSpacing would turn negative, so the row is just
    // its leading space.
    if (n == 0)
        return leadingPadding;
    return leadingPadding + n * tickWidth + (n - 1) * tickSpacing;
}

// Places the row in the frame, then the tick in the row. A flipped row of 13 ticks, 2 wide and 12
// apart with padding 12, is 182 wide: tick 0 lands at 182 - 12 - 2 = 168 and tick 12 at 0.
double DialTickerSeries::tickX(int index) const {
    const double row = rowWidth();
    double slack = frameWidth - row;
    double rowLeft = 0;
    if (horizontalAlignment & Qt::AlignRight)
        rowLeft = slack;
    else if (horizontalAlignment & Qt::AlignHCenter)
        rowLeft = slack / 2;
    const double unflipped = leadingPadding + index * (tickWidth + tickSpacing);
    // Mirrored after the leading space, which so ends up on the trailing side.
    const double inRow = isFlipped ? row - unflipped - tickWidth : unflipped;
    return rowLeft + inRow;
}

void DialTickerSeries::draw(QPainter& painter, double x) const {
    painter.fillRect(QRectF(x, 0, frameWidth, frameHeight), fillColor);
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    // One label pitch, 5 * (12 + 2) = 70 with the default sizes, so neighbouring label boxes meet
    // without overlapping.
    const double labelBoxWidth = (tickSpacing + tickWidth) * largeTickInterval;
    for (int i = 0; i < tickerValues.size(); ++i) {
        const double left = x + tickX(i);
        const bool isLong = isLongTick(i);
        QColor white(Qt::white);
        white.setAlphaF(static_cast<float>(tickOpacity));
        painter.fillRect(QRectF(left, 0, tickWidth, isLong ? largeTickHeight : smallTickHeight), white);
        if (isLong && includeLabels) {
            const double spaceTop = largeTickHeight + stackSpacing;
            // 25 + 8 + 7.5 = 40.5, so the label box spans 30.5 to 50.5: past the 40-point frame,
            // yet inside the 52 points render() allots.
            const double centreY = spaceTop + labelSpaceHeight / 2;
            const QRectF box(left + tickWidth / 2 - labelBoxWidth / 2, centreY - 10, labelBoxWidth, 20);
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, tickerValues[i]);
        }
    }
}

ManualCameraSettingAdjustmentSliderTickers::ManualCameraSettingAdjustmentSliderTickers(
    QStringList tickValues, double tickSpacing, double tickWidth, double visibleDisplayWidth)
    : tickerValues_(std::move(tickValues)), tickSpacing_(tickSpacing), tickWidth_(tickWidth),
      visibleDisplayWidth_(visibleDisplayWidth) {}

QStringList ManualCameraSettingAdjustmentSliderTickers::expandedTickerValues() const {
    // An empty list counts as all equal, so first() is not called on it and it comes back empty.
    const bool allEqual = std::all_of(tickerValues_.begin(), tickerValues_.end(),
                                      [&](const QString& t) { return t == tickerValues_.first(); });
    if (allEqual)
        return tickerValues_;
    // By position, not by text: a middle label that reads like the last keeps its fillers, or
    // every later tick would shift against the dial's count-based offsets.
    QStringList out;
    // Three labels become 3 + 2 * 4 = 11 entries with the labels at 0, 5 and 10, the indices
    // isLongTick picks for a bump of 0.
    for (int i = 0; i < tickerValues_.size(); ++i) {
        out.append(tickerValues_[i]);
        if (i + 1 < tickerValues_.size()) {
            for (int f = 0; f < largeTickInterval - 1; ++f)
                out.append(QStringLiteral("|"));
        }
    }
    return out;
}

double ManualCameraSettingAdjustmentSliderTickers::tickRowWidth() const {
    const auto c = static_cast<double>(expandedTickerValues().size());
    return std::max(0.0, tickWidth_ * c + tickSpacing_ * (c - 1));
}

// Half a tick less than half the visible width, so the centre of the first main tick meets the
// centre of the view: 390 / 2 - 1 = 194.
double ManualCameraSettingAdjustmentSliderTickers::endRunWidth() const {
    return visibleDisplayWidth_ / 2 - tickWidth_ / 2;
}

int ManualCameraSettingAdjustmentSliderTickers::endTickCount() const {
    const double e = endRunWidth();
    if (e <= 0)
        return 0;
    // The leading space makes each end tick take one full pitch, so the rounded-down count fits
    // the frame: 194 / 14 gives 13.
    return static_cast<int>(std::floor(e / (tickSpacing_ + tickWidth_)));
}

double ManualCameraSettingAdjustmentSliderTickers::bodyWidth() const {
    if (drawsNothing())
        return 0;
    // Two end runs plus the main run. At 390 visible and a 142-point row this is 530, which leaves
    // 140 to scroll: first tick to last.
    return (visibleDisplayWidth_ - tickWidth_) + tickRowWidth();
}

namespace {

// The end runs show no labels, so just the number of entries matters.
QStringList numbered(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QString::number(i));
    return out;
}

} // namespace

DialTickerSeries ManualCameraSettingAdjustmentSliderTickers::leftEndRun() const {
    DialTickerSeries run;
    run.isFlipped = true;
    run.horizontalAlignment = Qt::AlignRight;
    run.tickOpacity = 0.2;
    run.leadingPadding = tickSpacing_;
    // The ticks count outwards from the main run, so the fifth one, index 4, is the long one and
    // stands five pitches from the last labelled tick.
    run.largeTickerPlacementBump = 1;
    run.includeLabels = false;
    run.frameWidth = std::max(0.0, endRunWidth());
    run.frameHeight = frameHeight;
    run.tickSpacing = tickSpacing_;
    run.tickWidth = tickWidth_;
    run.largeTickInterval = largeTickInterval;
    run.tickerValues = numbered(endTickCount());
    return run;
}

DialTickerSeries ManualCameraSettingAdjustmentSliderTickers::mainRun() const {
    DialTickerSeries run;
    run.horizontalAlignment = Qt::AlignHCenter;
    run.tickOpacity = 1.0;
    run.includeLabels = true;
    run.frameWidth = tickRowWidth();
    run.frameHeight = frameHeight;
    run.tickSpacing = tickSpacing_;
    run.tickWidth = tickWidth_;
    run.largeTickInterval = largeTickInterval;
    run.tickerValues = expandedTickerValues();
    return run;
}

DialTickerSeries ManualCameraSettingAdjustmentSliderTickers::rightEndRun() const {
    // The left run unmirrored: its leading space now lies against the main run's right edge.
    DialTickerSeries run = leftEndRun();
    run.isFlipped = false;
    run.horizontalAlignment = Qt::AlignLeft;
    return run;
}

QPixmap ManualCameraSettingAdjustmentSliderTickers::render(qreal devicePixelRatio) const {
    const double width = bodyWidth();
    if (drawsNothing() || width <= 0)
        return {};
    // Rounded up so that a fraction of a device pixel at the right or bottom edge is not cut off.
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(width * devicePixelRatio)),
                         static_cast<int>(std::ceil(drawnHeight * devicePixelRatio))));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const double e = std::max(0.0, endRunWidth());
    // The end runs first: the main run is drawn in front of them.
    leftEndRun().draw(painter, 0);
    rightEndRun().draw(painter, e + tickRowWidth());
    mainRun().draw(painter, e);
    return pixmap;
}

DialTickRulerView::DialTickRulerView(const ManualCameraSettingAdjustmentSliderTickers& tickers,
                                     QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    pixmap_ = tickers.render(dpr);
    renderCount_ = 1;
    setFixedSize(static_cast<int>(std::round(tickers.bodyWidth())),
                 static_cast<int>(ManualCameraSettingAdjustmentSliderTickers::drawnHeight));
}

void DialTickRulerView::paintEvent(QPaintEvent* event) {
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    const QRect r = event->rect();
    const qreal dpr = pixmap_.devicePixelRatio();
    // The target is in widget points and the source in pixmap pixels, hence the scaling by the
    // ratio.
    painter.drawPixmap(r, pixmap_, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}
