#pragma once

#include <QObject>

class QLabel;

// Keeps a one-line label's text inside its width by lowering the font size (from the base size
// down to a minimum) just before each paint, so texts set at any time fit.
class ShrinkToFit : public QObject {
    Q_OBJECT
  public:
    // The filter belongs to the label.
    static ShrinkToFit* install(QLabel* label, int basePixelSize, int minimumPixelSize = 9);

    // The size the text fits at (the minimum when even that is too wide).
    static int fittingPixelSize(const QLabel* label, int basePixelSize, int minimumPixelSize);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ShrinkToFit(QLabel* label, int basePixelSize, int minimumPixelSize);

    int base_;
    int minimum_;
};
