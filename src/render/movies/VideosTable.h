#pragma once

#include "core/progress/ButtonForOverlay.h"
#include "platform/ui/TableViewController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class AlertController;

// The list of the current project's rendered movies (every file of Documents/exportedvideos/
// <uniqueID>), oldest first: thumbnail, "Created ..." and "Duration: ...  Size: ..." per row.
// A tap offers "Share Video" / "Watch Video"; a swipe or the edit button deletes the file. What the
// user chose goes out as a notification with the table as object and the row's record
// (MovieRows) as user info; the screen that holds the table acts on it. Main thread only.
class VideosTable : public TableViewController {
    Q_OBJECT
  public:
    static inline const QString EVT_SHARE_VIDEO = QStringLiteral("VTEvent_Share_Video");
    static inline const QString EVT_WATCH_VIDEO = QStringLiteral("VTEvent_Watch_Video");
    static inline const QString EVT_VIDEO_DELETED = QStringLiteral("VTEvent_Video_Deleted");
    static inline const QString CELL_IDENTIFIER = QStringLiteral("Cell");
    // Room for the 100-point thumbnail and its margins.
    static constexpr int ROW_HEIGHT = 108;

    explicit VideosTable(TableView::Style style = TableView::Style::Grouped, QWidget* parent = nullptr);

    // Builds every row again from the folder (thumbnails included) and reloads.
    void updateTableData();
    // Full paths of the files in the current project's movie folder, in listing order; the folder
    // is made when missing.
    QStringList videoFilePaths();
    // Shows lastRowClicked as selected (while its sheet is up).
    void selectAppropriateCell();
    // Reloads the table, which clears the selection.
    void deselectTableRow();
    // The row sheet: "Share Video", "Watch Video" and a cancel button titled exitTitle.
    AlertController* displayActionSheetWithExitTitle(const QString& exitTitle);

    const QList<QVariantMap>& files() const { return files_; }
    int lastRowClicked() const { return lastRowClicked_; }
    ActivityIndicatorView* loadingFlower() const { return loadingFlower_; }

    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                            const IndexPath& indexPath) override;
    int heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void willDisplayCell(TableView* tableView, TableViewCell* cell, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void post(const QString& name, const QVariantMap& record);
    void centreLoadingFlower();
    void stopLoadingFlower();

    QList<QVariantMap> files_;
    int lastRowClicked_ = -1;
    QPointer<ActivityIndicatorView> loadingFlower_;
};
