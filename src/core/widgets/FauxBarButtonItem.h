#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>

class BarButtonItem;

// The square toolbar button of the frame screens: a named symbol in white, 36 x 36 points, a soft
// glow while pressed. An inactive button stays at alpha 0.5, whatever alpha is asked for (fades
// of the toolbar included).
class FauxBarButtonItem : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
  public:
    static constexpr int SIDE_WIDTH = 36;
    static constexpr double INACTIVE_ALPHA = 0.5;

    explicit FauxBarButtonItem(const QRect& frame = {}, QWidget* parent = nullptr);

    // A button with the named image (see Symbols) wrapped in a toolbar item that is appended to
    // the array; returns the button. owner becomes the item's parent.
    static FauxBarButtonItem* createFauxBarButtonItemWithImage(const QString& imageName,
                                                               QList<BarButtonItem*>& andPutInArray,
                                                               QObject* owner = nullptr);
    static void addFlexibleToolbarSpace(QList<BarButtonItem*>& array, QObject* owner = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);

    bool isInactive() const { return inactive_; }
    void setInactive(bool inactive);
    double alpha() const { return inactive_ ? INACTIVE_ALPHA : alpha_; }
    void setAlpha(double alpha);

    QSize sizeHint() const override { return {SIDE_WIDTH, SIDE_WIDTH}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void setup();

    QString imageName_;
    QColor tint_ = Qt::white;
    bool inactive_ = false;
    double alpha_ = 1.0;
};
