#pragma once

#include "platform/ui/TableViewController.h"

#include <QVariantList>

class QLabel;

// The current project's blackout periods, one row each ("Time of Day: ..." or "Date: ..."), with
// "No Blackout Periods" when there is none; the toolbar adds one (at most ten) and, while there
// are rows, edits the list; a deleted row is gone from the project at once.
class BlackoutPeriodsTable : public TableViewController {
    Q_OBJECT
  public:
    explicit BlackoutPeriodsTable(TableView::Style style = TableView::Style::Grouped,
                                  QWidget* parent = nullptr);

    void refreshUI();
    void showInfo();
    void setNoBlackoutsLabelVisibility();
    void makeToolbar();
    QVariantList getLocalBlackoutPeriods() const;
    void showAddBlackoutPeriodInterface();
    // The picker screen is closing.
    void isDismissing();
    QLabel* noBlackoutsLabel() const { return noBlackoutsLabel_; }

    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView*, const IndexPath&) override { return true; }
    void commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                            const IndexPath& indexPath) override;
    bool shouldHighlightRowAtIndexPath(TableView*, const IndexPath&) override { return false; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeLabel();
    QLabel* noBlackoutsLabel_ = nullptr;
    BarButtonItem* addItem_ = nullptr;
    BarButtonItem* spaceItem_ = nullptr;
};
