#pragma once

#include "platform/ui/TableViewController.h"

// The "Timer Settings" table of the timer sheet: the six timer rows of the current project drawn
// by the settings decorators. Rows 0-4 post "rowWasSelected" (the sheet pushes their screen);
// row 5 turns the darkened screen on or off in place.
class CameraTimerSettings : public TableViewController {
    Q_OBJECT
  public:
    static inline const QString EVT_ROW_WAS_SELECTED = QStringLiteral("rowWasSelected");

    explicit CameraTimerSettings(TableView::Style style = TableView::Style::Grouped,
                                 QWidget* parent = nullptr);

    void toggleDarkeScreen();
    // The row last selected (-1 before any).
    int selectedRow() const { return selectedRow_; }

    int numberOfRowsInSection(TableView*, int) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    int selectedRow_ = -1;
};
