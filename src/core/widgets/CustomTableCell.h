#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <QColor>

#include <memory>

class Timer;

// The app's table row: bold main text and plain detail text, both 14 points and shrinking to fit;
// a touched row lights up at once and goes back to normal 0.2 s after the finger lifts (at once
// when the touch is cancelled); a selected row stays lit until deselected. A row about to be
// deleted turns red. The settings look (styleCellForSettingsTable) is white on the bar colour,
// lit in yellow.
class CustomTableCell : public TableViewCell {
    Q_OBJECT
  public:
    static constexpr double BACK_TO_NORMAL_DELAY = 0.2;
    static constexpr int TEXT_SIZE = 14;

    explicit CustomTableCell(Style style = Style::Default, const QString& reuseIdentifier = {},
                             QWidget* parent = nullptr);
    ~CustomTableCell() override;

    QColor inactiveTextColor() const { return inactiveTextColor_; }
    void setInactiveTextColor(const QColor& color);
    QColor textHighlightColor() const { return textHighlightColor_; }
    void setTextHighlightColor(const QColor& color) { textHighlightColor_ = color; }
    QColor backgroundColorForSelectedState() const { return selectedStateBackground_; }
    void setBackgroundColorForSelectedState(const QColor& color) { selectedStateBackground_ = color; }
    QColor savedBackgroundColor() const { return savedBackgroundColor_; }
    void setDefaultBackgroundColor(const QColor& color);
    bool yellowHighlightDisabled() const { return yellowHighlightDisabled_; }
    void setYellowHighlightDisabled(bool disabled) { yellowHighlightDisabled_ = disabled; }

    void setToNormalColor();
    void setToHighlightedColor();
    void setToReadyToDeleteState();
    // Back to the normal colours over 0.2 s.
    void removeReadyToReadyToDeleteState();
    bool isReadyToDelete() const { return readyToDelete_; }

    void displayDisclosureIndicator(const QColor& color);
    // In the bar colour at alpha 0.5.
    void displayDisclosureIndicator();

    static void styleCellForSettingsTable(CustomTableCell* cell);
    static void styleTableForSettingsTable(TableView* table);

    // The touch phases (mouse press, release, and a press the table took over for a scroll or
    // swipe).
    void touchesBegan();
    void touchesEnded();
    void touchesCancelled();
    bool hasBackToNormalTimer() const { return backToNormal_ != nullptr; }

    // The colours shown now.
    QColor currentBackgroundColor() const { return backgroundColor(); }
    QColor currentTextColor() const;

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    void prepareForReuse() override;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void makeTimer();
    void stopTimer();
    void stopColorAnimation();
    void applyTextColor(const QColor& color);
    bool tableIsEditing() const;

    QColor inactiveTextColor_;
    QColor textHighlightColor_;
    QColor selectedStateBackground_;
    QColor savedBackgroundColor_;
    bool yellowHighlightDisabled_ = false;
    bool readyToDelete_ = false;
    bool touching_ = false;
    bool releasing_ = false;
    std::shared_ptr<Timer> backToNormal_;
    std::shared_ptr<Timer> colorAnimation_;
};
