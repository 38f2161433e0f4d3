#include "render/settings/MovieExportSettings.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/settings/SettingsRowDecorators.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "render/audio/AudioManager.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieDateTimeStampView.h"
#include "render/settings/MovieExportLoops.h"

namespace {

const QString kCellId = QStringLiteral("Cell");

} // namespace

// --- The table ---

MovieExportSettingsTable::MovieExportSettingsTable(QWidget* parent)
    : TableViewController(TableView::Style::Grouped, parent) {
    setObjectName(QStringLiteral("MovieExportSettingsTable"));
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
        if (index == 0) {
            guard->presentAudioPicker();
        } else if (index == 1 && guard->project_) {
            // Also drops (and deletes) an imported file.
            guard->project_->setAudioFileID(0);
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
}

void MovieExportSettings::setup() {
    if (Project* project = Model::sharedModel()->currentProject()) {
        storedProjectFPS_ = project->playbackSpeed();
        storedProjectAudioID_ = project->audioFileID();
        storedWillLoopToEndOfAudio_ = project->movieExportLoopToEndOfAudio();
        storedExportLoops_ = project->movieExportNumberOfLoops();
        storedAudioFileTitle_ = project->audioFileTitle();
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
    setDelegate(this);
    NotificationCenter::defaultCenter().addObserver(
        MovieExportSettingsTable::EVT_ROW_WAS_SELECTED, table_,
        [this](const Notification&) { handleNotification(); }, this);
    for (ViewController* screen :
         {static_cast<ViewController*>(table_), static_cast<ViewController*>(movieExportLoops_),
          static_cast<ViewController*>(fps_), static_cast<ViewController*>(exportQuality_)})
        makeToolbar(screen);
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
    pushViewController(new MovieDateTimeStampView(), true);
}

void MovieExportSettings::showExportQuality() {
    pushViewController(exportQuality_, true);
}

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
    if (Project* project = Model::sharedModel()->currentProject()) {
        project->setPlaybackSpeed(storedProjectFPS_);
        project->setAudioFileID(storedProjectAudioID_);
        project->setMovieExportLoopToEndOfAudio(storedWillLoopToEndOfAudio_);
        project->setMovieExportNumberOfLoops(storedExportLoops_);
        project->setAudioFileTitle(storedAudioFileTitle_);
        project->saveDataChanges();
    }
    dismissSelf();
}

void MovieExportSettings::pickingSessionSavedForLater() {
    saveAndDismiss(false);
}

void MovieExportSettings::pickingSessionComplete() {
    saveAndDismiss(true);
}

void MovieExportSettings::saveAndDismiss(bool proceedWithExport) {
    if (closing_)
        return;
    if (movieExportLoops_)
        movieExportLoops_->saveChanges();
    if (Project* project = Model::sharedModel()->currentProject())
        project->saveDataChanges();
    userWantsToProceedWithExport_ = proceedWithExport;
    dismissSelf();
}

void MovieExportSettings::dismissSelf() {
    closing_ = true;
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
