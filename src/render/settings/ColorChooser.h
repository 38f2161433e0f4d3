#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

// A row of eleven colour squares: black, nine palette colours, white. Pressing a square, or
// moving the pointer over one while pressed, selects it (drawn 1.4 times larger, on top) and
// posts EVT_COLOR_SELECTION with the chooser as object and {"color": QColor}. The arrow keys do
// the same for the next square; assistive technology sees a slider of the eleven colours.
class ColorChooser : public QWidget {
    Q_OBJECT
  public:
    static inline const QString EVT_COLOR_SELECTION = QStringLiteral("ColorChooserColorSelection");
    static inline const QString KEY_COLOR = QStringLiteral("color");
    static constexpr int MARGIN = 8;
    static constexpr double SELECTED_SCALE = 1.4;

    explicit ColorChooser(QWidget* parent = nullptr);

    // The nine palette colours between black and white.
    static const QStringList& paletteHexColors();
    // The eleven colours in their order.
    static QList<QColor> squareColors();

    // Lays the squares out for the current width; the chooser's height becomes side + 16.
    void setup();
    double squareSide() const { return side_; }
    // side + 16: the height the squares need (the widget rounds it up).
    double chooserHeight() const { return side_ + 2 * MARGIN; }
    QRectF squareRect(int index) const;
    // Selects the first square of the colour's six-digit hex; a colour of no square leaves the
    // selection as it is.
    void selectColorSquare(const QColor& color);
    void deselectAll();
    // -1 when none is selected.
    int selectedIndex() const { return selected_; }
    // The selected square's colour by name ("Red"), "Other" with none selected.
    QString colorName() const;
    // Selects the square under point (chooser coordinates) and posts its colour.
    void doTouchUpdate(const QPointF& point);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void choose(int index);

    double side_ = 0;
    int selected_ = -1;
    bool laying_ = false;
};
