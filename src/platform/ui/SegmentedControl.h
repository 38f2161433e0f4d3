#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments: the selected one filled with the tint and titled in white,
// the others titled in the tint, all inside one rounded outline. Segment widths follow the
// titles' widths and together fill the control. Clicks, and the arrow keys while it has focus,
// change the selection; valueChanged tells of every change the user makes.
class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int numberOfSegments() const { return int(titles_.size()); }
    QString titleForSegmentAtIndex(int index) const { return titles_.value(index); }
    // -1: none selected.
    int selectedSegmentIndex() const { return selected_; }
    // A program's choice: valueChanged is not emitted. Out of range selects none.
    void setSelectedSegmentIndex(int index);

    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);
    // The title colour of the selected segment (white unless set).
    QColor selectedTitleColor() const { return selectedTitle_; }
    void setSelectedTitleColor(const QColor& color);
    // What lies under the segments that are not selected (white unless set).
    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color);
    QFont titleFont() const { return titleFont_; }
    void setTitleFont(const QFont& font);

    // Where a segment sits, in the control's coordinates.
    QRect segmentRect(int index) const;
    // Selects a segment as the user would: valueChanged when the selection changes.
    void tapSegment(int index);

    QSize sizeHint() const override;

  signals:
    void valueChanged(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QList<int> segmentWidths() const;
    // One invisible page tab per segment, so assistive technology sees and presses each one.
    void makeSegmentTabs();
    void layoutSegmentTabs();

    QList<QWidget*> segmentTabs_;

    QStringList titles_;
    int selected_ = -1;
    QColor tint_{0, 122, 255};
    QColor selectedTitle_{Qt::white};
    QColor fill_{Qt::white};
    QFont titleFont_;
};
