/*
 * Fills single settings table cells from a project: label, value, icon and, on many rows, a check
 * mark or chevron. A section function picks the row by number and either fills the cell itself or
 * passes it to a row function, which other tables may also call directly. Values are read afresh
 * on each call, from the project or, for the album row, from the user defaults, so a changed
 * setting shows only once its row is decorated again. Cells must go through resetCellForReuse
 * first, because several rows write only some of a cell's parts.
 */
#include "core/settings/SettingsRowDecorators.h"

#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/DynamicZoomPair.h"
#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"
#include "settings/engine/RemindersManager.h"

#include <QFileInfo>
#include <QLabel>

namespace {

// The rows that count things (reminders, blackout periods) say "None" for none.
QString countOrNone(qsizetype count) {
    // A count of 3 gives "3"; 0 gives the word, and so would a negative count.
    return count > 0 ? QString::number(count) : QStringLiteral("None");
}

} // namespace

// The row functions lean on this reset: some write no detail text, some set no accessory, and
// setIcon keeps the old picture when a name has no symbol. Without it, parts of the previous row
// would show through. A null cell is ignored.
void SettingsRowDecorators::resetCellForReuse(TableViewCell* cell) {
    if (!cell)
        return;
    cell->textLabel()->clear();
    cell->detailTextLabel()->clear();
    // Names and folders are shown as typed; the rows that strike a value through say so.
    cell->detailTextLabel()->setTextFormat(Qt::PlainText);
    cell->detailTextLabel()->setStyleSheet(QString());
    // The zoom row and the unreachable folder row set a spoken name that differs from the visible
    // text. If it stayed, a screen reader would announce it for the next row.
    cell->detailTextLabel()->setAccessibleName(QString());
    cell->imageView()->clear();
    cell->imageView()->setObjectName(QString());
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(TableViewCell::Accessory::None);
    // The empty optional means the row has no check state at all, as opposed to false, which
    // setCheckMark stores for an unchecked row.
    cell->setCheckState(std::nullopt);
}

QImage SettingsRowDecorators::whiteCheckMark() {
    return Symbols::image(QStringLiteral("checkmark"), Qt::white, 22);
}

// Puts a new label in the accessory slot on each call and stores the same answer as the cell's
// check state. An unchecked row gets an empty label rather than none, so going from checked to
// unchecked replaces the old mark. The cell must not be null.
void SettingsRowDecorators::setCheckMark(TableViewCell* cell, bool checked) {
    auto* view = new QLabel();
    if (checked) {
        // hasCheckMark compares this exact name, so the two strings have to change together.
        view->setObjectName(QStringLiteral("whiteCheckMark"));
        QPixmap mark = QPixmap::fromImage(whiteCheckMark());
        // At a ratio of 2, Qt lays the pixmap out at half its pixel size: 44 pixels across would
        // take up 22 units.
        mark.setDevicePixelRatio(2.0);
        view->setPixmap(mark);
        view->setAccessibleName(QStringLiteral("Checked"));
    } else {
        view->setObjectName(QStringLiteral("noCheckMark"));
        view->setAccessibleName(QStringLiteral("Not checked"));
    }
    // Both cases get the same size, so the empty label takes as much room as the mark.
    view->setFixedSize(22, 22);
    cell->setAccessoryView(view);
    cell->setCheckState(checked);
}

// Reads the state from the accessory's object name, not from the cell's check state. A null cell,
// a missing accessory and an accessory with another name all give false.
bool SettingsRowDecorators::hasCheckMark(const TableViewCell* cell) {
    return cell && cell->accessoryView() &&
           cell->accessoryView()->objectName() == QStringLiteral("whiteCheckMark");
}

void SettingsRowDecorators::setIcon(TableViewCell* cell, const QString& imageName) {
    // The artwork is the app's; names without a drawn symbol show no picture but keep the name.
    cell->imageView()->setObjectName(imageName);
    QString symbol = imageName;
    // Callers pass names with and without the extension: "clock_flipped.png" becomes
    // "clock_flipped", while "moon" stays as it is.
    symbol.remove(QStringLiteral(".png"));
    if (Symbols::exists(symbol)) {
        QPixmap icon = QPixmap::fromImage(Symbols::image(symbol, Qt::white, 22));
        icon.setDevicePixelRatio(2.0);
        cell->imageView()->setPixmap(icon);
    }
}

void SettingsRowDecorators::setChevron(TableViewCell* cell) {
    GlobalFunctions::setTableCellDisclosureIndicator(cell);
}

// ---- Sections

QString SettingsRowDecorators::titleForSection(Section section) {
    // Without a default case, a compiler that warns about unhandled enumerators can point here
    // when a section is added. A value outside the enum reaches the empty string at the end.
    switch (section) {
    case Section::General:
        return QStringLiteral("General");
    case Section::PhotoCapture:
        return QStringLiteral("Photo Capture");
    case Section::CameraTimer:
        return QStringLiteral("Camera Timer");
    case Section::PlaybackAndVideoRender:
        return QStringLiteral("Playback & Video Render");
    case Section::Reminders:
        return QStringLiteral("Reminders");
    case Section::AutoSaveFrames:
        return QStringLiteral("Auto Save Frames");
    case Section::WiFiAssistant:
        return QStringLiteral("WiFi Assistant");
    case Section::GlobalAllProjects:
        return QStringLiteral("Global - All Projects");
    }
    return {};
}

void SettingsRowDecorators::decorateSection_General_WithCell(TableViewCell* cell, int row, Project* project) {
    if (!cell || !project)
        return;
    // The cast is valid for any int because the enum is backed by int, so row 2 simply matches no
    // case. Row numbers follow the order of the enumerators: reordering them reorders the rows.
    switch (GeneralRow(row)) {
    case GeneralRow::ProjectName:
        cell->textLabel()->setText(QStringLiteral("Project Name"));
        cell->detailTextLabel()->setText(project->name());
        setIcon(cell, QStringLiteral("UIButtonBarCompose.png"));
        break;
    case GeneralRow::Orientation:
        decorateOrientationCell(cell, project);
        break;
    }
}

// The project is tested row by row. Four rows read a value from it here and are skipped without
// one; the zoom and blackout rows are still filled and receive the null pointer.
void SettingsRowDecorators::decorateSection_CameraTimer_WithCell(TableViewCell* cell, int row,
                                                                 Project* project) {
    if (!cell)
        return;
    switch (CameraTimerRow(row)) {
    case CameraTimerRow::TimerInterval:
        if (project)
            decorateTimerIntervalCell(cell, project->snapshotIntervalForTimer());
        break;
    case CameraTimerRow::DelayedStart:
        if (project)
            decorateTimerDelayCell(cell, project->delayIntervalForTimer());
        break;
    case CameraTimerRow::LimitTotalFrames:
        if (project)
            decorateTimerPhotoLimitCell(cell, project->timerPhotoLimit());
        break;
    case CameraTimerRow::DynamicZoom:
        decorateTimerZoomeEffectCell(cell, project);
        break;
    case CameraTimerRow::BlackoutPeriods:
        decorateTimerBlackoutCell(cell, project);
        break;
    case CameraTimerRow::DarkenScreen:
        if (project)
            decorateTimerDarkenScreenCell(cell, project->darkenScreenForTimer());
        break;
    }
}

// No row of this section is filled without a project, so the null fallbacks in the row functions
// it calls matter only to callers that use them directly.
void SettingsRowDecorators::decorateSection_PlaybackAndVideoRender_WithCell(TableViewCell* cell, int row,
                                                                            Project* project) {
    if (!cell || !project)
        return;
    switch (PlaybackRow(row)) {
    case PlaybackRow::LoopPlayback:
        cell->textLabel()->setText(QStringLiteral("Loop Playback"));
        setIcon(cell, QStringLiteral("infinity_new.png"));
        setCheckMark(cell, project->loopPlayback());
        break;
    case PlaybackRow::FramesPerSecond:
        decorateFPSCell(cell, project);
        break;
    case PlaybackRow::Audio:
        decorateAudioSelectionCell(cell, project);
        break;
    // The braces give the local string its own scope. Without them the later case labels would
    // jump past its initialisation, which C++ rejects.
    case PlaybackRow::VoiceOver: {
        cell->textLabel()->setText(QStringLiteral("Voice Over"));
        const QString recorded = VoiceOverFile::getAudioFileDescriptionForProject(project);
        cell->detailTextLabel()->setText(recorded.isEmpty() ? QStringLiteral("None") : recorded);
        setIcon(cell, QStringLiteral("record_settings.png"));
        setChevron(cell);
        break;
    }
    case PlaybackRow::Timestamp:
        decorateTimeStampCell(cell, project);
        break;
    case PlaybackRow::VideoRenderLoops:
        decorateVideoLoopsCell(cell, project);
        break;
    case PlaybackRow::VideoRenderQuality:
        decorateVideoExportQualityCell(cell, project);
        break;
    case PlaybackRow::RenderedVideosArchive:
        cell->textLabel()->setText(QStringLiteral("Rendered Videos Archive"));
        setIcon(cell, QStringLiteral("filmstrip2_settings.png"));
        setChevron(cell);
        break;
    }
}

// Fills the section that the enum calls AutoSaveFrames, with rows numbered by AutoSaveRow.
void SettingsRowDecorators::decorateSection_ExportPlus_WithCell(TableViewCell* cell, int row,
                                                                Project* project) {
    if (!cell || !project)
        return;
    switch (AutoSaveRow(row)) {
    case AutoSaveRow::ToPhotos:
        decorateAutoExportToiOSPhotosCell(cell, project);
        break;
    case AutoSaveRow::ToFolder:
        decorateAutoExportToCloudProviderCell(cell, project);
        break;
    case AutoSaveRow::DeleteOriginals:
        decorateDeleteOriginalsOnAutoExport(cell, project);
        break;
    }
}

// The section has one row, so any row but 0 returns at once and leaves the cell alone.
void SettingsRowDecorators::decorateSection_Reminders_WithCell(TableViewCell* cell, int row,
                                                               Project* project) {
    if (!cell || row != 0)
        return;
    cell->textLabel()->setText(QStringLiteral("Reminders"));
    cell->detailTextLabel()->setText(
        countOrNone(RemindersManager::getAllRemindersForProject(project).size()));
    setIcon(cell, QStringLiteral("alarm_clock.png"));
    setChevron(cell);
}

// The row looks the same whatever the project, so that parameter has no name; it keeps the
// signature in line with the other section functions.
void SettingsRowDecorators::decorateSection_WifiAssistant_WithCell(TableViewCell* cell, int row, Project*) {
    if (!cell || row != 0)
        return;
    cell->textLabel()->setText(QStringLiteral("FrameDesk %1").arg(QStringLiteral("WiFi Assistant")));
    setIcon(cell, QStringLiteral("WiFi.png"));
    setChevron(cell);
}

// A null project is accepted, since only the first row reads one, and that row then shows as
// unchecked.
void SettingsRowDecorators::decorateSection_GlobalAllProjects_WithCell(TableViewCell* cell, int row,
                                                                       Project* project) {
    if (!cell)
        return;
    switch (GlobalRow(row)) {
    case GlobalRow::SuppressCameraErrors:
        cell->textLabel()->setText(QStringLiteral("Suppress Camera Errors"));
        setIcon(cell, QStringLiteral("error_icon.png"));
        setCheckMark(cell, project && project->suppressCameraErrors());
        break;
    case GlobalRow::ProjectAlbums: {
        cell->textLabel()->setText(QStringLiteral("Make Project Albums in Pictures on Export"));
        setIcon(cell, QStringLiteral("album_stack.png"));
        const QVariant stored =
            UserDefaults::standard().objectForKey(NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
        // An invalid variant means nothing was stored, which counts as on; a stored false clears
        // the mark. Other readers of this key need the same default to agree with the row.
        setCheckMark(cell, !stored.isValid() || stored.toBool());
        break;
    }
    case GlobalRow::DefaultSettings:
        cell->textLabel()->setText(QStringLiteral("Default Settings for New Projects"));
        setIcon(cell, QStringLiteral("settings_icon.png"));
        setChevron(cell);
        break;
    }
}

// ---- Rows

TableViewCell* SettingsRowDecorators::decorateOrientationCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Orientation"));
    cell->detailTextLabel()->setText(project ? project->getOrientationDescription() : QString());
    setIcon(cell, QStringLiteral("orientation_icon.png"));
    return cell;
}

// Takes the number itself, so a caller needs no project. Unlike the delay row, 0 has no wording of
// its own here and goes to the formatter.
TableViewCell* SettingsRowDecorators::decorateTimerIntervalCell(TableViewCell* cell, double interval) {
    cell->textLabel()->setText(QStringLiteral("Timer Interval"));
    cell->detailTextLabel()->setText(GlobalFunctions::prettyPrintTimeDisplayWithSeconds(interval));
    setIcon(cell, QStringLiteral("clock_flipped.png"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsRowDecorators::decorateTimerDelayCell(TableViewCell* cell, double delayInterval) {
    cell->textLabel()->setText(QStringLiteral("Delayed Start"));
    cell->detailTextLabel()->setText(delayInterval > 0
                                         ? GlobalFunctions::prettyPrintTimeDisplayWithSeconds(delayInterval)
                                         : QStringLiteral("No Delay"));
    setIcon(cell, QStringLiteral("timer.png"));
    setChevron(cell);
    return cell;
}

// The limit also says whether there is one: 0 or less reads "Unlimited", 1 reads "1 Frame" and 250
// reads "250 Frames".
TableViewCell* SettingsRowDecorators::decorateTimerPhotoLimitCell(TableViewCell* cell, int photoLimit) {
    cell->textLabel()->setText(QStringLiteral("Limit Total Frames"));
    QString detail;
    if (photoLimit == 1)
        detail = QStringLiteral("%1 Frame").arg(photoLimit);
    else if (photoLimit < 1)
        detail = QStringLiteral("Unlimited");
    else
        detail = QStringLiteral("%1 Frames").arg(photoLimit);
    cell->detailTextLabel()->setText(detail);
    setIcon(cell, QStringLiteral("photo_stack.png"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsRowDecorators::decorateTimerDarkenScreenCell(TableViewCell* cell, bool darken) {
    cell->textLabel()->setText(QStringLiteral("Darken Screen to Save Battery"));
    setIcon(cell, QStringLiteral("brightness.png"));
    setCheckMark(cell, darken);
    return cell;
}

// The Dynamic Zoom row reads the pair as the current lens takes it; struck through while the
// project cannot run it.
void SettingsRowDecorators::showDynamicZoomSummary(TableViewCell* cell, const Project* project) {
    const std::optional<DynamicZoomPair> pair = dynamicZoomPairForProject(project);
    const QString text = dynamicZoomDisplayText(pair);
    const bool refused = dynamicZoomSummaryIsDisabled(project);
    // The format must match the text chosen below: the struck-through version needs rich text, the
    // ordinary one is shown literally. Setting it in both cases keeps a cell from holding on to
    // the rich format once the zoom is allowed again.
    cell->detailTextLabel()->setTextFormat(refused ? Qt::RichText : Qt::PlainText);
    cell->detailTextLabel()->setText(
        refused ? CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(text) : text);
    // A strike-through cannot be heard, so the spoken name is the unstyled text with ", off"
    // added.
    cell->detailTextLabel()->setAccessibleName(refused ? text + QStringLiteral(", off") : text);
}

TableViewCell* SettingsRowDecorators::decorateTimerZoomeEffectCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Dynamic Zoom"));
    showDynamicZoomSummary(cell, project);
    setIcon(cell, QStringLiteral("camera_zoom_setting"));
    setChevron(cell);
    return cell;
}

// Without a project the value is not written and stays as the reset left it. No periods read
// "None", two read "2".
TableViewCell* SettingsRowDecorators::decorateTimerBlackoutCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Blackout Periods"));
    if (project)
        cell->detailTextLabel()->setText(countOrNone(project->blackoutPeriodsForTimedShoot().size()));
    setIcon(cell, QStringLiteral("moon"));
    setChevron(cell);
    return cell;
}

// The stored quality is translated to a display number before it is shown; without a project, 0 is
// translated in its place.
TableViewCell* SettingsRowDecorators::decorateVideoExportQualityCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Video Render Quality"));
    cell->detailTextLabel()->setText(QString::number(
        Project::projectVideoExportQualityDisplayValue(project ? project->videoExportQuality() : 0)));
    setIcon(cell, QStringLiteral("videxportquality.png"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsRowDecorators::decorateTimeStampCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Timestamp"));
    const int position =
        project ? VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromProject(project).position : 0;
    cell->detailTextLabel()->setText(VideoPlaybackTimeStampHelper::positionLabel(position));
    setIcon(cell, QStringLiteral("timestamp3DINCondensedBoldEnlargedColon"));
    setChevron(cell);
    return cell;
}

// Looping to the end of the audio counts only while the project has audio to play. With the option
// on but no audio, the row falls back to the stored number of loops, and without a project it
// reads "0".
TableViewCell* SettingsRowDecorators::decorateVideoLoopsCell(TableViewCell* cell, Project* project) {
    if (project && project->movieExportLoopToEndOfAudio() && project->hasAudioForPlayback()) {
        cell->textLabel()->setText(QStringLiteral("Vid. Render Loops"));
        cell->detailTextLabel()->setText(QStringLiteral("To End of Audio"));
    } else {
        cell->textLabel()->setText(QStringLiteral("Video Render Loops"));
        cell->detailTextLabel()->setText(QString::number(project ? project->movieExportNumberOfLoops() : 0));
    }
    setIcon(cell, QStringLiteral("video_render_loops"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsRowDecorators::decorateFPSCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Frames Per Second (FPS)"));
    cell->detailTextLabel()->setText(project ? project->playbackSpeedNumberDisplay() : QString());
    setIcon(cell, QStringLiteral("fastforward-settings.png"));
    setChevron(cell);
    return cell;
}

// The title is used only when the project reports audio for playback. No chevron is set, so the
// accessory stays as the cell had it.
TableViewCell* SettingsRowDecorators::decorateAudioSelectionCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Audio"));
    cell->detailTextLabel()->setText(project && project->hasAudioForPlayback() ? project->audioFileTitle()
                                                                               : QStringLiteral("None"));
    setIcon(cell, QStringLiteral("music_notes.png"));
    return cell;
}

TableViewCell* SettingsRowDecorators::decorateAutoExportToiOSPhotosCell(TableViewCell* cell,
                                                                        Project* project) {
    cell->textLabel()->setText(QStringLiteral("Auto Save Frames to Pictures"));
    // Mode 1 reads "On" and 2 reads "Pictures Only"; any other number, including the 0 used for no
    // project, reads "Off".
    const int mode = project ? project->autoExportPicsToCamerRoll() : 0;
    cell->detailTextLabel()->setText(mode == 1   ? QStringLiteral("On")
                                     : mode == 2 ? QStringLiteral("Pictures Only")
                                                 : QStringLiteral("Off"));
    setIcon(cell, QStringLiteral("auto_export_pics_2"));
    return cell;
}

TableViewCell* SettingsRowDecorators::decorateAutoExportToCloudProviderCell(TableViewCell* cell,
                                                                            Project* project) {
    // Set before the branches, so the early return for an unset folder has the icon too.
    setIcon(cell, QStringLiteral("auto_export_pics_cloud"));
    if (!project || project->autoExportPicsToDirectoryURL().isEmpty()) {
        cell->textLabel()->setText(QStringLiteral("Auto Save Frames to Cloud Provider"));
        cell->detailTextLabel()->setText(QStringLiteral("Off"));
        return cell;
    }
    cell->textLabel()->setText(QStringLiteral("Auto Save to Directory:"));
    // Only the last part of the path is shown: /media/work/Frames reads "/Frames".
    const QString name = QStringLiteral("/%1").arg(
        QFileInfo(project->getURLForCloudProviderAutoExportDirectory().toLocalFile()).fileName());
    QLabel* detail = cell->detailTextLabel();
    if (project->autoExportURLIsAccessible()) {
        detail->setTextFormat(Qt::PlainText);
        detail->setText(name);
    } else {
        // A folder the app can no longer reach: its name in red, struck through, on one line; a
        // screen reader hears the name and that it cannot be reached.
        detail->setTextFormat(Qt::RichText);
        detail->setWordWrap(false);
        // Rich text would take an ampersand or angle bracket in a folder name as markup, so the
        // name is escaped here. The plain branch above needs no escaping.
        detail->setText(QStringLiteral("<span style='color:#ff0000; text-decoration:line-through;'>%1</span>")
                            .arg(name.toHtmlEscaped()));
        detail->setAccessibleName(QStringLiteral("%1, unreachable").arg(name));
    }
    return cell;
}

// Sets a mark only when the option is on. When it is off, or there is no project, the accessory is
// left alone, so the caller must have reset the cell or an earlier mark would remain. After a
// reset there is no accessory, and hasCheckMark gives false.
TableViewCell* SettingsRowDecorators::decorateDeleteOriginalsOnAutoExport(TableViewCell* cell,
                                                                          Project* project) {
    cell->textLabel()->setText(QStringLiteral("Delete Originals from FrameDesk"));
    setIcon(cell, QStringLiteral("trash_settings"));
    if (project && project->autoExportDeleteOriginals())
        setCheckMark(cell, true);
    return cell;
}
