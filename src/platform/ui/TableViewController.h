#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// A screen that is a table: its own data source and delegate. Leaving editing mode and
// deselecting on return follow the phone's table screens.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
  public:
    explicit TableViewController(TableView::Style style = TableView::Style::Plain, QWidget* parent = nullptr);

    TableView* tableView() const { return tableView_; }
    bool isEditing() const override { return tableView_->isEditing(); }
    void setEditing(bool editing, bool animated) override;
    // "Edit" / "Done", toggling editing mode.
    BarButtonItem* editButtonItem();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    int numberOfRowsInSection(TableView*, int) override { return 0; }
    TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath&) override { return nullptr; }

  protected:
    void viewWillAppear(bool animated) override;

  private:
    TableView* tableView_;
    BarButtonItem* editButton_ = nullptr;
    bool clearsSelection_ = true;
};
