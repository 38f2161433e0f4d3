#pragma once

#include "core/screens/AbstractPrevGenerationAndExport.h"

#include <QPointer>

class BarButtonItem;
class QLabel;
class VideosTable;

// "Rendered Videos": the current project's rendered movies (VideosTable fills the screen), with
// the export button (render a new movie) and, when there are movies, the table's edit button in
// the toolbar. A row's "Share Video" and "Watch Video" and the sheets after a render, a share or
// the player are the frame screens' base sheets; their "Done" deselects the row and asks for the
// review prompt. The rows are built again on every appearance, after every answered sheet but the
// export sheet, after a render finishing while the screen is on top and after a successful share.
// The root navigation makes a new one for each request ("showVideos", "showArchivedVideos").
class VideoView : public AbstractPrevGenerationAndExport {
    Q_OBJECT
  public:
    static inline const QString TITLE = QStringLiteral("Rendered Videos");
    static inline const QString NO_VIDEOS_TEXT = QStringLiteral("Project Contains\n No Rendered Videos");
    static inline const QString DONE_TITLE = QStringLiteral("Done");

    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    void setup() override;
    void configureListeners() override;
    void videoExportSuccess(const Notification& notification) override;
    void videoExportError(const Notification& notification) override;
    void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) override;
    // Mode 0 with the single "Create New Video"; a project without frames gets "Cannot Perform
    // Export" / "Project Contains No Images".
    void displayExportActionSheet() override;
    void createShareVideoActionSheetWithTitle(const QString& title) override;
    void createWatchOrShareActionsheetJustComplete(bool justComplete) override;

    // The label and table for the rows there are, then the toolbar.
    void updateInterface();
    void makeToolbar();
    void handleTableNotifications(const Notification& notification);
    void handlESharingMediatorUpdates(const Notification& notification);
    // Gives the sheet's contents the cancel button `title`, whose answer deselects the row and
    // asks for the review prompt (instead of the base's answer to that button).
    void addCancelDeselectAction(ActionSheetContent& content, const QString& title);

    VideosTable* tableView() const { return tableView_; }
    QLabel* noVideosLabel() const { return noVideosLabel_; }
    BarButtonItem* exportButton() const { return exportButton_; }

  protected:
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    QList<ViewController*> childViewControllersForAppearance() const override;

  private:
    void layoutParts();
    // The cancel answer of a sheet given by addCancelDeselectAction.
    void cancelDeselect();

    VideosTable* tableView_ = nullptr;
    QLabel* noVideosLabel_ = nullptr;
    QPointer<BarButtonItem> exportButton_;
    QPointer<BarButtonItem> flexibleSpace_;
    bool setUp_ = false;
};
