#pragma once

#include "settings/project/SettingsView.h"

class BarButtonItem;

// The "Default New Project Settings" screen: the settings screen on the hidden default-settings
// project, whose settings every new project receives. It has no name, voice-over or rendered
// movies rows and none of the sections that are not settings of a project; its toolbar copies the
// current project's settings into the defaults. While it is shown the model is in default-settings
// mode, so the detail screens opened from here edit the defaults too.
class DefaultSettingsView : public SettingsView {
    Q_OBJECT
  public:
    // The sections here; each is the project settings' section of the same name.
    enum class Section { General, PhotoCapture, CameraTimer, PlaybackAndVideoRender, AutoSaveFrames };
    static constexpr int SECTION_COUNT = int(Section::AutoSaveFrames) + 1;
    static inline const QString CELL_ID = QStringLiteral("DefaultSettingsCell");
    static inline const QString IMPORT_BUTTON_TITLE = QStringLiteral("Import Settings from Current Project");
    static inline const QString IMPORT_ALERT_TITLE = QStringLiteral("Import Settings");

    explicit DefaultSettingsView(TableView::Style style = TableView::Style::Grouped,
                                 QWidget* parent = nullptr);

    Project* getRelevantProject() const override;
    void updateHeaderLabel(QLabel* label, int section) const override;

    int numberOfSectionsInTableView(TableView*) override { return SECTION_COUNT; }
    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    void makeToolBar();
    // Asks before the current project's settings replace the defaults.
    void importFromCurrentAlert();
    // The current project's settings and its imported soundtrack become the defaults (never its
    // voice-over); the defaults are saved.
    void importSettingsFromProject(Project* current);

  protected:
    static SettingsView::Section projectSection(Section section);
    // The current project as the model knows it outside default-settings mode; none when there
    // is none (or it is the defaults themselves).
    Project* currentProjectOutsideDefaultSettingsMode() const;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};
