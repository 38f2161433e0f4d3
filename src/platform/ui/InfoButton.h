#pragma once

#include <QAbstractButton>

// The platform's light information button: an "i" in a circle drawn in white (for dark bars),
// 22 points, named "More Info" for assistive technology; Tab reaches it, Return and space press it.
class InfoButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit InfoButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};
