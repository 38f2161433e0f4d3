#pragma once

#include "core/widgets/CustomTableCell.h"
#include "platform/ui/TableViewController.h"

#include <QString>

// A row of the summary's Play/Shoot table: 17-point white text and a white template picture on
// half-transparent black, a white chevron.
class ProjSummaryTableCell : public CustomTableCell {
    Q_OBJECT
  public:
    static constexpr int cellHeight() { return 52; }
    explicit ProjSummaryTableCell(Style style = Style::Default, const QString& reuseIdentifier = {},
                                  QWidget* parent = nullptr);
    // The row's picture: the named symbol drawn in the row's white tint.
    void setTemplateImage(const QString& symbolName);
};

// The two large rows at the bottom of the project summary, "Play" and "Shoot". Selecting a row
// posts EVT_PLAY or EVT_SHOOT with the table as object; the summary hears them.
class ProjSummaryTable : public TableViewController {
    Q_OBJECT
  public:
    static inline const QString EVT_PLAY = QStringLiteral("evtPlay");
    static inline const QString EVT_SHOOT = QStringLiteral("evtShoot");
    static inline const QString CELL_IDENTIFIER = QStringLiteral("Cell");

    explicit ProjSummaryTable(QWidget* parent = nullptr);

    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  protected:
    void viewDidLoad() override;
};
