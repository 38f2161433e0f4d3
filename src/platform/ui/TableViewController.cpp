/*
 * Fills a screen with one table that uses the screen as its data source and delegate. Editing
 * state is kept in the table, and setEditing passes each change to it and then relabels the edit
 * button, if one has been made.
 */
#include "platform/ui/TableViewController.h"

#include <QVBoxLayout>

TableViewController::TableViewController(TableView::Style style, QWidget* parent) : ViewController(parent) {
    tableView_ = new TableView(style, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

void TableViewController::setEditing(bool editing, bool animated) {
    tableView_->setEditing(editing, animated);
    if (editButton_) {
        editButton_->setTitle(editing ? QStringLiteral("Done") : QStringLiteral("Edit"));
        editButton_->setStyle(editing ? BarButtonItem::Style::Done : BarButtonItem::Style::Plain);
    }
}

BarButtonItem* TableViewController::editButtonItem() {
    if (!editButton_) {
        editButton_ = new BarButtonItem(BarButtonItem::SystemItem::Edit, {}, this);
        editButton_->setObjectName(QStringLiteral("editButton"));
        // The toggle goes through the virtual setEditing, so a subclass override and the
        // relabelling both run for a click on the button.
        editButton_->setAction([this] { setEditing(!isEditing(), true); });
    }
    return editButton_;
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (clearsSelection_)
        for (const IndexPath& ip : tableView_->indexPathsForSelectedRows())
            tableView_->deselectRow(ip, animated);
}
