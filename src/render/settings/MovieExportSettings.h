#pragma once

#include "core/screens/FrameScreenServices.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewController.h"

#include <QPointer>

#include <optional>

class ExportQualityView;
class FPSView;
class MovieExportLoops;
class Project;

// The five rows of the render settings sheet: frame rate, soundtrack, loops, time stamp and
// quality, filled by the settings row decorators. A tap on a row other than the soundtrack posts
// EVT_ROW_WAS_SELECTED with the table as object; the soundtrack row opens the soundtrack's
// change-or-remove sheet, or the picker at once when there is no soundtrack.
class MovieExportSettingsTable : public TableViewController {
    Q_OBJECT
  public:
    static inline const QString EVT_ROW_WAS_SELECTED = QStringLiteral("rowWasSelected");
    enum Row { RowFPS = 0, RowAudio = 1, RowLoops = 2, RowTimeStamp = 3, RowQuality = 4, RowCount = 5 };

    explicit MovieExportSettingsTable(QWidget* parent = nullptr);
    ~MovieExportSettingsTable() override;

    Project* project() const { return project_; }
    // The row last tapped (-1: none).
    int selectedRow() const { return selectedRow_; }
    void presentAudioActionSheet();
    void presentAudioPicker();

    int numberOfRowsInSection(TableView*, int) override { return RowCount; }
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  protected:
    void viewWillAppear(bool animated) override;

  private:
    Project* project_ = nullptr;
    int selectedRow_ = -1;
};

// "Video Render Settings": the modal sheet the frame screens show before a render. It is its own
// navigation stack (the table, then the detail screens) with the toolbar "Cancel", "Save",
// "Begin Render". When it has closed it posts "complete" with itself as object; the opener then
// renders when userWantsToProceedWithExport says so. "Cancel" (and Escape, on any of its screens)
// puts back the frame rate, the soundtrack as it was (a file imported meanwhile goes, a file
// replaced or removed meanwhile comes back), the loop-to-end switch and the loops (not the
// quality or the stamp).
class MovieExportSettings : public NavigationController,
                            public MovieExportSettingsScreen,
                            private NavigationControllerDelegate {
    Q_OBJECT
  public:
    explicit MovieExportSettings(QWidget* parent = nullptr);
    ~MovieExportSettings() override;

    bool userWantsToProceedWithExport() const override { return userWantsToProceedWithExport_; }

    NavigationController* navController() { return this; }
    MovieExportSettingsTable* table() const { return table_; }
    MovieExportLoops* movieExportLoops() const { return movieExportLoops_; }
    FPSView* fps() const { return fps_; }
    ExportQualityView* exportQuality() const { return exportQuality_; }

    void showFPS();
    void showMovieExportLoops();
    void showTimeStampChooser();
    void showExportQuality();
    // "Cancel", "Save", "Begin Render".
    void pickingSessionCancelled();
    void pickingSessionSavedForLater();
    void pickingSessionComplete();

    bool escapePressed() override;

  protected:
    void viewWillAppear(bool animated) override;

  private:
    void setup();
    // Keeps the imported soundtrack file aside (a hard link, else a copy) while the sheet is up.
    void keepImportedAudioFile(Project* project);
    void restoreSoundtrack(Project* project);
    void makeToolbar(ViewController* screen);
    void handleNotification();
    void willShowViewController(NavigationController*, ViewController* viewController,
                                bool animated) override;
    // Save and Begin Render: the loops and the project saved, then the sheet goes.
    void saveAndDismiss(bool proceedWithExport);
    void dismissSelf();

    MovieExportSettingsTable* table_ = nullptr;
    QPointer<MovieExportLoops> movieExportLoops_;
    QPointer<FPSView> fps_;
    QPointer<ExportQualityView> exportQuality_;
    bool userWantsToProceedWithExport_ = false;
    bool closing_ = false;

    double storedProjectFPS_ = 0;
    std::optional<qint64> storedProjectAudioID_;
    bool storedWillLoopToEndOfAudio_ = false;
    int storedExportLoops_ = 0;
    QString storedAudioFileTitle_;
    QString storedAudioFileExternalPath_;
    // The imported file as the sheet found it, under tmp/ (removed with the sheet); empty without one.
    QString keptAudioFile_;
};
