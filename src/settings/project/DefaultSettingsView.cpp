/*
 * Runs the settings table for the project that new projects start from, reusing the base screen's
 * rows, decorators and tap handlers. Each table callback turns a section or row of this shorter
 * table into the base screen's numbering before handing it on, and the base methods reach the
 * right project through the overridden getRelevantProject. Appearing switches the model to
 * default-settings mode and builds a toolbar whose button leads, after a confirmation, to the
 * import. The import copies settings first, then clears the old audio folders, copies files, drops
 * what did not arrive and saves last.
 */
#include "settings/project/DefaultSettingsView.h"

#include "capture/engine/CaptureSessionManager.h"
#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/widgets/CustomTableCell.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

#include <QFileInfo>
#include <QLabel>

#include <iterator>

namespace {

using PlaybackRow = SettingsRowDecorators::PlaybackRow;

// The playback rows of the defaults: no voice-over and no rendered movies, which are a project's own.
const PlaybackRow kPlaybackRows[] = {
    PlaybackRow::LoopPlayback, PlaybackRow::FramesPerSecond,  PlaybackRow::Audio,
    PlaybackRow::Timestamp,    PlaybackRow::VideoRenderLoops, PlaybackRow::VideoRenderQuality,
};
constexpr int kPlaybackRowCount = int(std::size(kPlaybackRows));

// The row of the project settings' playback section that a row of the defaults shows.
int projectPlaybackRow(int row) {
    // Row 2 here gives the value of PlaybackRow::Audio, whatever position that row has in the
    // project's own table. A row outside the list gives -1, so the array is never read past its
    // ends.
    return row >= 0 && row < kPlaybackRowCount ? int(kPlaybackRows[row]) : -1;
}

// Removes the defaults' own folder under an audio base. Only base/<uniqueID> is ever removed: a
// default project from before projects had an id names no folder, and nothing is removed then.
void removeAudioFolder(const QString& base, const QString& uniqueID) {
    // The id becomes the last part of a path that is deleted with its contents, so it has to be a
    // plain folder name. An empty id would otherwise point at the base folder that other projects
    // share.
    if (!ProjectFolders::isPlainComponent(uniqueID)) {
        fdLog("settings", QStringLiteral("The default settings have no id: no audio folder to remove"));
        return;
    }
    // Noted before the removal, because afterwards the folder is gone in either case. It only
    // picks the log line and does not decide whether the removal is tried.
    const bool there = QFileInfo::exists(base + QLatin1Char('/') + uniqueID);
    QString error;
    if (!ProjectFolders::removeChildFolder(base, uniqueID, &error))
        fdWarn("settings", QStringLiteral("Could not remove an audio folder of the defaults: %1").arg(error));
    else
        fdLog("settings", there ? QStringLiteral("Removed it..") : QStringLiteral("There is nothing there"));
}

} // namespace

DefaultSettingsView::DefaultSettingsView(TableView::Style style, QWidget* parent)
    : SettingsView(style, parent) {
    setObjectName(QStringLiteral("DefaultSettingsView"));
}

// Base class methods that ask for the relevant project land here, so the shared row actions and
// decorators change the defaults without knowing it.
Project* DefaultSettingsView::getRelevantProject() const {
    return Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
}

// The table passes a section number of this screen. It is translated first because the base class
// reads the number as one of its own sections.
void DefaultSettingsView::updateHeaderLabel(QLabel* label, int section) const {
    SettingsView::updateHeaderLabel(label, int(projectSection(Section(section))));
}

// Maps by name and not by casting the number, since the two enums list different sections and the
// same number can mean different ones. A new section here needs a case in this switch and in the
// row count, drawing and tap switches.
SettingsView::Section DefaultSettingsView::projectSection(Section section) {
    switch (section) {
    case Section::General:
        return SettingsView::Section::General;
    case Section::PhotoCapture:
        return SettingsView::Section::PhotoCapture;
    case Section::CameraTimer:
        return SettingsView::Section::CameraTimer;
    case Section::PlaybackAndVideoRender:
        return SettingsView::Section::PlaybackAndVideoRender;
    case Section::AutoSaveFrames:
        return SettingsView::Section::AutoSaveFrames;
    }
    // Reached only by a number that is no section of this enum, which the cast in
    // updateHeaderLabel would let through.
    return SettingsView::Section::General;
}

int DefaultSettingsView::numberOfRowsInSection(TableView* tableView, int section) {
    switch (Section(section)) {
    case Section::General:
        // The single row is the orientation; the project name has no place in the defaults.
        return 1;
    case Section::PhotoCapture:
    case Section::CameraTimer:
    case Section::AutoSaveFrames:
        return SettingsView::numberOfRowsInSection(tableView, int(projectSection(Section(section))));
    case Section::PlaybackAndVideoRender:
        // Counted from the local list and not from the base class, whose playback section also has
        // rows that are left out here.
        return kPlaybackRowCount;
    }
    return 0;
}

// The decorators fill a cleared cell, then the shared styling and the accessibility texts are
// applied. Those texts are read from the labels, so they must come after the decorating.
TableViewCell* DefaultSettingsView::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    CustomTableCell* cell = dequeueClearedCell(tableView);
    Project* project = getRelevantProject();
    const int row = indexPath.row;
    switch (Section(indexPath.section)) {
    case Section::General:
        decorateOrientationCell(cell, project);
        break;
    case Section::PhotoCapture:
        // Takes no project: this row looks it up through getRelevantProject, which gives the same
        // defaults.
        decoratePhotoCaptureRow(cell, row);
        break;
    case Section::CameraTimer:
        decorateSection_CameraTimer_WithCell(cell, row, project);
        break;
    case Section::PlaybackAndVideoRender:
        decorateSection_PlaybackAndVideoRender_WithCell(cell, projectPlaybackRow(row), project);
        break;
    case Section::AutoSaveFrames:
        decorateSection_ExportPlus_WithCell(cell, row, project);
        break;
    }
    CustomTableCell::styleCellForSettingsTable(cell);
    cell->setAccessibleName(cell->textLabel()->text());
    QLabel* detail = cell->detailTextLabel();
    // A decorator can leave a spoken text on the detail label when the visible one would read
    // badly, as the struck-out capture format does. That text wins over the visible one.
    cell->setAccessibleDescription(detail->accessibleName().isEmpty() ? detail->text()
                                                                      : detail->accessibleName());
    return cell;
}

// Mirrors the section switch of cellForRowAtIndexPath. The two must agree on the row mapping, or a
// tap would change another setting than the one drawn.
void DefaultSettingsView::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    tableView->deselectRow(indexPath, true);
    if (!getRelevantProject())
        return;
    const int row = indexPath.row;
    switch (Section(indexPath.section)) {
    case Section::General:
        cycleProjectOrientationSetting();
        break;
    case Section::PhotoCapture:
        selectPhotoCaptureRow(row);
        break;
    case Section::CameraTimer:
        didSelectCameraTimerRow(row);
        break;
    case Section::PlaybackAndVideoRender:
        didSelectPlaybackRow(projectPlaybackRow(row));
        break;
    case Section::AutoSaveFrames:
        didSelectAutoSaveRow(row);
        break;
    }
    // Runs after every handled tap, so the row actions need not save by themselves. An action that
    // finishes later, from an alert's answer, has to save again.
    saveAndRedraw();
}

void DefaultSettingsView::viewWillAppear(bool animated) {
    SettingsView::viewWillAppear(animated);
    // The detail screens opened from here take the current project, which is now the defaults.
    Model::sharedModel()->setIsInDefaultSettingsMode(true);
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(false, animated);
    // Built on every appearance; makeToolBar disposes of the button from the time before.
    makeToolBar();
}

// This override only hides the toolbar again. It does not touch the default-settings mode, which
// the detail screens pushed over this one depend on.
void DefaultSettingsView::viewWillDisappear(bool animated) {
    SettingsView::viewWillDisappear(animated);
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, animated);
}

void DefaultSettingsView::makeToolBar() {
    // The button's callback holds a guarded pointer, so a press that arrives after the screen is
    // gone does nothing.
    QPointer<DefaultSettingsView> self(this);
    auto* import = new BarButtonItem(
        IMPORT_BUTTON_TITLE,
        [self] {
            if (self)
                self->importFromCurrentAlert();
        },
        this);
    import->setStyle(BarButtonItem::Style::Plain);
    // The old items are taken before the new one replaces them and deleted only afterwards, so the
    // toolbar never shows an item on its way out. Without this, each appearance would leave one
    // more button parented to the screen.
    const QList<BarButtonItem*> previous = toolbarItems();
    setToolbarItems({import}, false);
    for (BarButtonItem* item : previous)
        item->deleteLater();
}

// Only asks. The project found here supplies the name in the question; the one that is imported is
// looked up again when the answer comes.
void DefaultSettingsView::importFromCurrentAlert() {
    Project* current = currentProjectOutsideDefaultSettingsMode();
    if (!current) {
        fdWarn("settings", QStringLiteral("No current project to import the default settings from"));
        return;
    }
    QPointer<DefaultSettingsView> self(this);
    AlertController* alert = AlertController::withButtons(
        IMPORT_ALERT_TITLE,
        QStringLiteral(
            "This action will import all relevant settings from '%1'. Existing default settings will "
            "be overwritten. Continue?")
            .arg(current->name()),
        AlertController::Style::Alert, {QStringLiteral("DO IT")}, QStringLiteral("Cancel"), {},
        [self](int button) {
            // Asked again: the projects may have been reloaded while the alert was up.
            if (button == 0 && self)
                self->importSettingsFromProject(self->currentProjectOutsideDefaultSettingsMode());
        });
    alert->show(this);
}

Project* DefaultSettingsView::currentProjectOutsideDefaultSettingsMode() const {
    // The model answers the defaults while in default-settings mode: leave it for a moment.
    Model* model = Model::sharedModel();
    // The former mode is put back afterwards, whichever it was, so the lookup can be used both
    // inside and outside default-settings mode.
    const bool inDefaultsMode = model->isInDefaultSettingsMode();
    model->setIsInDefaultSettingsMode(false);
    Project* current = model->currentProject();
    model->setIsInDefaultSettingsMode(inDefaultsMode);
    // Importing the defaults into themselves would delete the very audio folders that are to be
    // copied, so that case counts as no project.
    return current == getRelevantProject() ? nullptr : current;
}

void DefaultSettingsView::importSettingsFromProject(Project* current) {
    Project* defaults = getRelevantProject();
    // Also covers the late answer of the alert, where the lookup may find no project any more.
    if (!current || !defaults || current == defaults)
        return;
    CloningManager::copySettingsFromProject(current, defaults);
    // Both audio folders of the defaults are emptied before the files are copied, so no recording
    // or soundtrack of an earlier import stays beside the new ones.
    const QString id = defaults->uniqueID();
    removeAudioFolder(ProjectFolders::userRecordedAudioBase(), id);
    removeAudioFolder(ProjectFolders::importedAudioBase(), id);
    CloningManager::copyExternalFoldersAndFilesFromProject(current, defaults);
    // The defaults keep an imported soundtrack, never a voice-over.
    removeAudioFolder(ProjectFolders::userRecordedAudioBase(), id);
    // A soundtrack file that did not come along (no room on the disk, no folder of its own) is no
    // soundtrack: new projects must not be given a file that is not there.
    const QString imported = defaults->audioFileExternalPath();
    if (!imported.isEmpty() &&
        !QFileInfo(defaults->importedAudioFolder() + QLatin1Char('/') + imported).isFile()) {
        fdWarn("settings", QStringLiteral("The imported soundtrack was not copied: the defaults keep none"));
        defaults->removeAllReferencesToAudio();
    }
    // Saved only after the soundtrack check, so that a reference to a missing file is never
    // written by this save.
    defaults->saveDataChanges();
    // Brings the running camera in line with the camera choice just imported. Nothing waits for
    // the switch, hence the empty callback.
    CaptureSessionManager::sharedCaptureSession()->setUsesFrontCamera(current->usesFrontCamera(), {});
    track(QStringLiteral("Import Current to Default"));
    tableView()->reloadData();
}
