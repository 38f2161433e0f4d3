#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QPainter;

// One run of ticks: white ticks tickSpacing apart after leadingPadding, a long one wherever
// index + largeTickerPlacementBump is a multiple of largeTickInterval (with its entry as label when
// includeLabels), mirrored when isFlipped and placed in its frame by horizontalAlignment.
struct DialTickerSeries {
    double largeTickHeight = 25;
    double smallTickHeight = 12;
    bool isFlipped = false;
    Qt::Alignment horizontalAlignment = Qt::AlignHCenter;
    double tickOpacity = 1.0;
    double leadingPadding = 0;
    int largeTickerPlacementBump = 0;
    bool includeLabels = false;
    double frameWidth = 0;
    double frameHeight = 40;
    QColor fillColor = Qt::transparent;
    double tickSpacing = 12;
    double tickWidth = 2;
    int largeTickInterval = 5;
    QStringList tickerValues;

    // Space below a long tick, and the gap the stack keeps between the two.
    static constexpr double labelSpaceHeight = 15;
    static constexpr double stackSpacing = 8;

    bool isLongTick(int index) const;
    // Width of the row of ticks with its leading space.
    double rowWidth() const;
    // Left edge of tick index inside the run's frame.
    double tickX(int index) const;
    // Draws the run with its frame's top left at (x, 0).
    void draw(QPainter& painter, double x) const;
};

// The whole ruler of a dial: the labelled main run between two dimmed end runs, so the first
// labelled tick stands at the centre of the visible width at offset 0 and the last at the largest
// offset; labelled ticks stand (tickSpacing + tickWidth) x largeTickInterval apart.
class ManualCameraSettingAdjustmentSliderTickers {
  public:
    static constexpr double frameHeight = 40;
    static constexpr int largeTickInterval = 5;
    // Labels hang below the 40-point frame; the drawing is this much taller.
    static constexpr double drawnHeight = 52;

    ManualCameraSettingAdjustmentSliderTickers(QStringList tickValues, double tickSpacing, double tickWidth,
                                               double visibleDisplayWidth);

    const QStringList& tickerValues() const { return tickerValues_; }
    double tickSpacing() const { return tickSpacing_; }
    double tickWidth() const { return tickWidth_; }
    double visibleDisplayWidth() const { return visibleDisplayWidth_; }

    // Every label followed by largeTickInterval - 1 fillers "|", but the last label; labels that
    // all read the same get no fillers.
    QStringList expandedTickerValues() const;
    // tickWidth x C + tickSpacing x (C - 1) for the C expanded entries; never negative.
    double tickRowWidth() const;
    // e and g: the end runs' frame width and tick count.
    double endRunWidth() const;
    int endTickCount() const;
    // (visibleDisplayWidth - tickWidth) + the tick-row width; 0 when nothing is drawn.
    double bodyWidth() const;
    bool drawsNothing() const { return visibleDisplayWidth_ < 0; }

    DialTickerSeries leftEndRun() const;
    DialTickerSeries mainRun() const;
    DialTickerSeries rightEndRun() const;

    // The body drawn once (bodyWidth x drawnHeight points); a null pixmap when it draws nothing.
    QPixmap render(qreal devicePixelRatio = 1.0) const;

  private:
    QStringList tickerValues_;
    double tickSpacing_;
    double tickWidth_;
    double visibleDisplayWidth_;
};

// The ruler as the dial's scrolled content: drawn into a pixmap when made and only copied after,
// so scrolling redraws nothing.
class DialTickRulerView : public QWidget {
    Q_OBJECT
  public:
    explicit DialTickRulerView(const ManualCameraSettingAdjustmentSliderTickers& tickers,
                               QWidget* parent = nullptr);

    const QPixmap& pixmap() const { return pixmap_; }
    // How many times the ruler was drawn (once).
    int renderCount() const { return renderCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap pixmap_;
    int renderCount_ = 0;
};
