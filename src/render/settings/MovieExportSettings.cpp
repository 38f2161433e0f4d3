/*
 * Runs the render settings sheet as a set of edits to the live project that Cancel can undo. On
 * construction the sheet notes the project's speed, soundtrack and loop values and keeps an
 * imported sound file aside; loop and soundtrack changes then go straight into the project. A
 * tapped row is noted in the table and posted, and the sheet pushes the matching screen. Cancel
 * writes the noted values back, while Save and Begin Render write the loop wheels and differ in
 * one flag. These ways out meet in dismissSelf, which posts the completion once the sheet has
 * closed.
 */
#include "render/settings/MovieExportSettings.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/settings/SettingsRowDecorators.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "render/audio/AudioManager.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieDateTimeStampView.h"
#include "render/settings/MovieExportLoops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

#include <unistd.h>

namespace {

const QString kCellId = QStringLiteral("Cell");

} // namespace

// --- The table ---

MovieExportSettingsTable::MovieExportSettingsTable(QWidget* parent)
    : TableViewController(TableView::Style::Grouped, parent) {
    setObjectName(QStringLiteral("MovieExportSettingsTable"));
    // Read once, so the rows and the soundtrack actions stay with the project that was current
    // when the table was made. It can be null, which the tap and removal code checks for.
    project_ = Model::sharedModel()->currentProject();
    CustomTableCell::styleTableForSettingsTable(tableView());
    GlobalFunctions::standardTableProperties(this);
    AudioManager* audio = AudioManager::sharedAudioManager();
    for (const QString& name :
         {AudioManager::EVT_MEDIA_CHOSEN(), AudioManager::EVT_MEDIA_CHOOSING_CANCELLED()})
        NotificationCenter::defaultCenter().addObserver(
            name, audio, [this](const Notification&) { tableView()->reloadData(); }, this);
}

MovieExportSettingsTable::~MovieExportSettingsTable() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

TableViewCell* MovieExportSettingsTable::cellForRowAtIndexPath(TableView* tableView,
                                                               const IndexPath& indexPath) {
    auto* cell = qobject_cast<CustomTableCell*>(tableView->dequeueReusableCell(kCellId));
    if (!cell)
        cell = new CustomTableCell(TableViewCell::Style::Value1, kCellId);
    // A reused cell may have shown another row before. It is cleared first so that nothing of that
    // row stays behind where the new decorator sets nothing, and the table's style goes on last.
    SettingsRowDecorators::resetCellForReuse(cell);
    switch (indexPath.row) {
    case RowFPS:
        SettingsRowDecorators::decorateFPSCell(cell, project_);
        break;
    case RowAudio:
        SettingsRowDecorators::decorateAudioSelectionCell(cell, project_);
        break;
    case RowLoops:
        SettingsRowDecorators::decorateVideoLoopsCell(cell, project_);
        break;
    case RowTimeStamp:
        SettingsRowDecorators::decorateTimeStampCell(cell, project_);
        break;
    case RowQuality:
        SettingsRowDecorators::decorateVideoExportQualityCell(cell, project_);
        break;
    default:
        break;
    }
    CustomTableCell::styleCellForSettingsTable(cell);
    return cell;
}

void MovieExportSettingsTable::didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    // Stored before the post: the notification brings no row number, and the sheet's handler reads
    // it from selectedRow().
    selectedRow_ = indexPath.row;
    if (indexPath.row != RowAudio) {
        NotificationCenter::defaultCenter().post(EVT_ROW_WAS_SELECTED, this);
        return;
    }
    if (project_ && project_->hasAudioForPlayback())
        presentAudioActionSheet();
    else
        presentAudioPicker();
}

void MovieExportSettingsTable::presentAudioActionSheet() {
    QPointer<MovieExportSettingsTable> guard(this);
    AudioManager::CreateAudioPickerActionSheetWithDelegate(this, [guard](int index) {
        if (!guard)
            return;
        // Index 0 is the change choice and 1 the removal. With another index the project stays as
        // it is, and the rows are merely reloaded.
        if (index == 0) {
            guard->presentAudioPicker();
        } else if (index == 1 && guard->project_) {
            // Also drops (and deletes) an imported file; the title goes with the soundtrack.
            guard->project_->setAudioFileID(0);
            guard->project_->setAudioFileTitle(QString());
            GlobalFunctions::trackAudioFileChange(guard->project_);
        }
        guard->tableView()->reloadData();
    });
}

void MovieExportSettingsTable::presentAudioPicker() {
    AudioManager::sharedAudioManager()->presentAudioPickerWithViewController(this);
}

void MovieExportSettingsTable::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

// --- The sheet ---

MovieExportSettings::MovieExportSettings(QWidget* parent) : NavigationController(nullptr, parent) {
    setObjectName(QStringLiteral("MovieExportSettings"));
    setup();
}

MovieExportSettings::~MovieExportSettings() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // After Cancel the kept file has usually been renamed into the project and this finds nothing
    // to remove. When both names were still links to one file the rename left them both, and the
    // extra name goes here while the project's file stays.
    if (!keptAudioFile_.isEmpty())
        QFile::remove(keptAudioFile_);
}

// The project's values are noted before the screens exist, so that nothing a screen writes in its
// own setup can end up among the values Cancel restores.
void MovieExportSettings::setup() {
    if (Project* project = Model::sharedModel()->currentProject()) {
        storedProjectFPS_ = project->playbackSpeed();
        storedProjectAudioID_ = project->audioFileID();
        storedWillLoopToEndOfAudio_ = project->movieExportLoopToEndOfAudio();
        storedExportLoops_ = project->movieExportNumberOfLoops();
        storedAudioFileTitle_ = project->audioFileTitle();
        storedAudioFileExternalPath_ = project->audioFileExternalPath();
        keepImportedAudioFile(project);
    }
    table_ = new MovieExportSettingsTable();
    table_->setTitle(QStringLiteral("Video Render Settings"));
    setViewControllers({table_}, false);
    movieExportLoops_ = new MovieExportLoops();
    movieExportLoops_->setup();
    exportQuality_ = new ExportQualityView();
    fps_ = new FPSView();
    // The detail screens live as long as the sheet (they are pushed and popped again).
    for (QWidget* screen :
         {static_cast<QWidget*>(movieExportLoops_.data()), static_cast<QWidget*>(fps_.data()),
          static_cast<QWidget*>(exportQuality_.data())}) {
        screen->setParent(this);
        screen->hide();
    }
    setToolbarHidden(false);
    // Set after the table and the loops screen exist, because willShowViewController works on
    // both.
    setDelegate(this);
    NotificationCenter::defaultCenter().addObserver(
        MovieExportSettingsTable::EVT_ROW_WAS_SELECTED, table_,
        [this](const Notification&) { handleNotification(); }, this);
    for (ViewController* screen :
         {static_cast<ViewController*>(table_), static_cast<ViewController*>(movieExportLoops_),
          static_cast<ViewController*>(fps_), static_cast<ViewController*>(exportQuality_)})
        makeToolbar(screen);
}

void MovieExportSettings::keepImportedAudioFile(Project* project) {
    if (storedAudioFileExternalPath_.isEmpty())
        return;
    const QString file = QDir(project->importedAudioFolder()).filePath(storedAudioFileExternalPath_);
    if (!QFileInfo(file).isFile())
        return;
    AppPaths::ensureDir(AppPaths::tmp());
    const QString kept =
        AppPaths::tmp() +
        QStringLiteral("/soundtrack-%1.kept").arg(QUuid::createUuid().toString(QUuid::Id128));
    // A hard link takes no extra space and keeps the data when the project's own name for it is
    // deleted. It cannot cross file systems, in which case the copy is tried. If both fail
    // keptAudioFile_ stays empty, the sheet still opens, and restoreSoundtrack skips its rename.
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()) == 0 ||
        QFile::copy(file, kept))
        keptAudioFile_ = kept;
    else
        fdWarn("render", QStringLiteral("the soundtrack cannot be kept for Cancel: %1").arg(file));
}

void MovieExportSettings::restoreSoundtrack(Project* project) {
    if (storedAudioFileExternalPath_.isEmpty()) {
        // Drops (and deletes) a file imported during the visit.
        project->setAudioFileExternalPath(std::nullopt);
        project->setAudioFileID(storedProjectAudioID_);
    } else {
        // Deletes a file imported under another name; the file found at the start goes back in
        // place, whatever replaced or removed it meanwhile.
        project->setAudioFileExternalPath(storedAudioFileExternalPath_);
        const QString folder = project->importedAudioFolder();
        // The folder may be missing by now, and rename does not create it; mkpath also succeeds
        // when it is already there.
        if (!keptAudioFile_.isEmpty() && QDir().mkpath(folder)) {
            const QString file = QDir(folder).filePath(storedAudioFileExternalPath_);
            // (Over the very same file, which nothing replaced, this changes nothing.)
            if (std::rename(QFile::encodeName(keptAudioFile_).constData(),
                            QFile::encodeName(file).constData()) != 0)
                fdWarn("render", QStringLiteral("the soundtrack cannot be put back: %1").arg(file));
        }
    }
    project->setAudioFileTitle(storedAudioFileTitle_);
}

void MovieExportSettings::makeToolbar(ViewController* screen) {
    auto* cancel = new BarButtonItem(
        QStringLiteral("Cancel"), [this] { pickingSessionCancelled(); }, screen);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new BarButtonItem(
        QStringLiteral("Save"), [this] { pickingSessionSavedForLater(); }, screen);
    save->setObjectName(QStringLiteral("saveButton"));
    auto* begin = new BarButtonItem(
        QStringLiteral("Begin Render"), [this] { pickingSessionComplete(); }, screen);
    begin->setObjectName(QStringLiteral("beginRenderButton"));
    begin->setStyle(BarButtonItem::Style::Done);
    screen->setToolbarItems({cancel, save, BarButtonItem::flexibleSpace(screen), begin});
}

// The soundtrack row has no case because the table deals with it itself and posts nothing for it.
void MovieExportSettings::handleNotification() {
    switch (table_->selectedRow()) {
    case MovieExportSettingsTable::RowFPS:
        showFPS();
        break;
    case MovieExportSettingsTable::RowLoops:
        showMovieExportLoops();
        break;
    case MovieExportSettingsTable::RowTimeStamp:
        showTimeStampChooser();
        break;
    case MovieExportSettingsTable::RowQuality:
        showExportQuality();
        break;
    default:
        break;
    }
}

void MovieExportSettings::showFPS() {
    pushViewController(fps_, true);
}

void MovieExportSettings::showMovieExportLoops() {
    pushViewController(movieExportLoops_, true);
}

void MovieExportSettings::showTimeStampChooser() {
    // Made anew for each visit, unlike the three screens that setup makes once and keeps.
    pushViewController(new MovieDateTimeStampView(), true);
}

void MovieExportSettings::showExportQuality() {
    pushViewController(exportQuality_, true);
}

// Called before a screen comes up. Going back to the table refreshes its rows, and the wheels are
// written to the project. During closing that write is left out, as it would put the wheels' loops
// over the values Cancel has restored.
void MovieExportSettings::willShowViewController(NavigationController*, ViewController* viewController,
                                                 bool) {
    if (viewController == table_)
        table_->tableView()->reloadData();
    if (movieExportLoops_ && !closing_)
        movieExportLoops_->saveChanges();
}

void MovieExportSettings::pickingSessionCancelled() {
    if (closing_)
        return;
    // The loops screen must not write its wheels back over the restored loops as it goes.
    if (movieExportLoops_)
        movieExportLoops_->setSkipsSaveOnDisappear(true);
    // The values go back in first and are saved together at the end. userWantsToProceedWithExport_
    // is left at false, so the opener is told not to render.
    if (Project* project = Model::sharedModel()->currentProject()) {
        project->setPlaybackSpeed(storedProjectFPS_);
        restoreSoundtrack(project);
        project->setMovieExportLoopToEndOfAudio(storedWillLoopToEndOfAudio_);
        project->setMovieExportNumberOfLoops(storedExportLoops_);
        project->saveDataChanges();
    }
    dismissSelf();
}

bool MovieExportSettings::escapePressed() {
    // On the sheet and on each of its screens Escape is "Cancel".
    pickingSessionCancelled();
    return true;
}

void MovieExportSettings::pickingSessionSavedForLater() {
    saveAndDismiss(false);
}

void MovieExportSettings::pickingSessionComplete() {
    saveAndDismiss(true);
}

void MovieExportSettings::saveAndDismiss(bool proceedWithExport) {
    // The first choice stands: a second tap while the sheet is closing is ignored, so Begin Render
    // after Save starts no render.
    if (closing_)
        return;
    if (movieExportLoops_)
        movieExportLoops_->saveChanges();
    if (Project* project = Model::sharedModel()->currentProject())
        project->saveDataChanges();
    // Set before the sheet goes, because the opener reads it when the completion is posted.
    userWantsToProceedWithExport_ = proceedWithExport;
    dismissSelf();
}

void MovieExportSettings::dismissSelf() {
    // Set before the dismissal starts, since that may change the shown screen and so call back
    // into the delegate. Both callers check it first, which keeps the completion from being posted
    // twice.
    closing_ = true;
    // From here a tapped row no longer pushes a screen onto the closing sheet.
    NotificationCenter::defaultCenter().removeObserver(this);
    QPointer<MovieExportSettings> guard(this);
    // "complete" once the sheet has gone, so a render starts with the sheet's screens closed.
    dismissViewController(true, [guard] {
        if (guard)
            NotificationCenter::defaultCenter().post(FrameScreenServices::EVT_MOVIE_EXPORT_SETTINGS_COMPLETE,
                                                     guard.data());
    });
}

void MovieExportSettings::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    if (!presentedViewController())
        Tracker::trackScreenView(QStringLiteral("Video Export Settings"));
}
