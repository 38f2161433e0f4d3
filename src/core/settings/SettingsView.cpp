/*
 * Gives the project settings screen its own versions of the cell decorators. Control runs from a
 * section function, which chooses by plain row number, to a row function, and from there to the
 * small helpers for icon, check mark and chevron. The rows and their order match those of
 * SettingsRowDecorators, though some wording differs, so a row that should stay alike in both has
 * to be changed in both. The functions build on a cell cleared by resetCellForReuse, since not
 * every row writes each part of it.
 */
#include "core/settings/SettingsView.h"

#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/DynamicZoomPair.h"
#include "capture/timer/BlackoutPeriodPickerViewController.h"
#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"
#include "settings/engine/RemindersManager.h"

#include <QFileInfo>
#include <QLabel>

// Brings a recycled cell back to a blank state before a row is written. Rows without a value or
// accessory do not clear those parts themselves, so they depend on this having run. A null cell is
// ignored.
void SettingsView::resetCellForReuse(TableViewCell* cell) {
    if (!cell)
        return;
    cell->textLabel()->clear();
    cell->detailTextLabel()->clear();
    // Returns to Qt's default format. The zoom row and the folder row choose plain or rich text,
    // and the next row in the cell would otherwise inherit that choice.
    cell->detailTextLabel()->setTextFormat(Qt::AutoText);
    cell->detailTextLabel()->setStyleSheet(QString());
    cell->detailTextLabel()->setAccessibleName(QString());
    cell->imageView()->clear();
    // setIcon records the image name here apart from the picture, so clearing the picture alone
    // would leave the old name behind.
    cell->imageView()->setObjectName(QString());
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(TableViewCell::Accessory::None);
}

// Uses the same colour and size as setIcon, so marks and icons match; change the two together.
QImage SettingsView::whiteCheckMark() {
    return Symbols::image(QStringLiteral("checkmark"), Qt::white, 22);
}

// Creates the view for both states, because the unchecked one must replace a mark that may already
// be in the slot. The object name given here is the record that hasCheckMark reads back. The cell
// is used without a null test, so callers must check it first.
void SettingsView::setCheckMark(TableViewCell* cell, bool checked) {
    auto* view = new QLabel();
    if (checked) {
        view->setObjectName(QStringLiteral("whiteCheckMark"));
        QPixmap mark = QPixmap::fromImage(whiteCheckMark());
        // Halves the size at which Qt lays out the pixmap, so that its pixels are drawn more
        // densely; setIcon does the same.
        mark.setDevicePixelRatio(2.0);
        view->setPixmap(mark);
        view->setAccessibleName(QStringLiteral("Checked"));
    } else {
        view->setObjectName(QStringLiteral("noCheckMark"));
        // The label is empty in this state, so the accessible name is all that tells a screen
        // reader the row can be checked.
        view->setAccessibleName(QStringLiteral("Not checked"));
    }
    view->setFixedSize(22, 22);
    cell->setAccessoryView(view);
}

// True only for the view that setCheckMark builds for a checked row. The tests run left to right,
// so a null cell or an empty accessory slot gives false before the name is read.
bool SettingsView::hasCheckMark(const TableViewCell* cell) {
    return cell && cell->accessoryView() &&
           cell->accessoryView()->objectName() == QStringLiteral("whiteCheckMark");
}

// The picture changes only when a symbol is found. For a name without one, the previous picture
// would stay in a cell that had not been reset.
void SettingsView::setIcon(TableViewCell* cell, const QString& imageName) {
    // The artwork is the app's; names without a drawn symbol show no picture but keep the name.
    cell->imageView()->setObjectName(imageName);
    QString symbol = imageName;
    // The symbols are looked up without the file extension, so "album_stack.png" is searched as
    // "album_stack"; a name without the extension passes unchanged.
    symbol.remove(QStringLiteral(".png"));
    if (Symbols::exists(symbol)) {
        QPixmap icon = QPixmap::fromImage(Symbols::image(symbol, Qt::white, 22));
        icon.setDevicePixelRatio(2.0);
        cell->imageView()->setPixmap(icon);
    }
}

void SettingsView::setChevron(TableViewCell* cell) {
    GlobalFunctions::setTableCellDisclosureIndicator(cell);
}

// ---- Sections

void SettingsView::decorateSection_General_WithCell(TableViewCell* cell, int row, Project* project) {
    if (!cell || !project)
        return;
    // Rows other than 0 and 1 match neither branch and leave the cell unchanged.
    if (row == 0) {
        cell->textLabel()->setText(QStringLiteral("Project Name"));
        cell->detailTextLabel()->setText(project->name());
        setIcon(cell, QStringLiteral("UIButtonBarCompose.png"));
    } else if (row == 1) {
        decorateOrientationCell(cell, project);
    }
}

// The rows that need a value from the project are skipped when it is null, as the value is read
// here, before the row function is called. Rows 3 and 4 take the project itself and are called
// either way.
void SettingsView::decorateSection_CameraTimer_WithCell(TableViewCell* cell, int row, Project* project) {
    if (!cell)
        return;
    // These numbers stand for the positions that CameraTimerRow names in SettingsRowDecorators: 0
    // is the interval and 5 the darkened screen. Inserting a row means renumbering the cases after
    // it.
    switch (row) {
    case 0:
        if (project)
            decorateTimerIntervalCell(cell, project->snapshotIntervalForTimer());
        break;
    case 1:
        if (project)
            decorateTimerDelayCell(cell, project->delayIntervalForTimer());
        break;
    case 2:
        if (project)
            decorateTimerPhotoLimitCell(cell, project->timerPhotoLimit());
        break;
    case 3:
        decorateTimerZoomeEffectCell(cell, project);
        break;
    case 4:
        decorateTimerBlackoutCell(cell, project);
        break;
    case 5:
        if (project)
            decorateTimerDarkenScreenCell(cell, project->darkenScreenForTimer());
        break;
    default:
        break;
    }
}

// Returns early without a project, so the rows written here can read it directly. Rows with a
// function of their own are passed on, and a row above 7 leaves the cell as it was.
void SettingsView::decorateSection_PlaybackAndVideoRender_WithCell(TableViewCell* cell, int row,
                                                                   Project* project) {
    if (!cell || !project)
        return;
    switch (row) {
    case 0:
        cell->textLabel()->setText(QStringLiteral("Loop Playback"));
        setIcon(cell, QStringLiteral("infinity_new.png"));
        setCheckMark(cell, project->loopPlayback());
        break;
    case 1:
        decorateFPSCell(cell, project);
        break;
    case 2:
        decorateAudioSelectionCell(cell, project);
        break;
    case 3: {
        cell->textLabel()->setText(QStringLiteral("Voice Over"));
        const QString recorded = VoiceOverFile::getAudioFileDescriptionForProject(project);
        // An empty description becomes the word "None", so the value is not left blank when there
        // is nothing to describe.
        cell->detailTextLabel()->setText(recorded.isEmpty() ? QStringLiteral("None") : recorded);
        setIcon(cell, QStringLiteral("record_settings.png"));
        setChevron(cell);
        break;
    }
    case 4:
        decorateTimeStampCell(cell, project);
        break;
    case 5:
        decorateVideoLoopsCell(cell, project);
        break;
    case 6:
        decorateVideoExportQualityCell(cell, project);
        break;
    case 7:
        cell->textLabel()->setText(QStringLiteral("Rendered Videos Archive"));
        setIcon(cell, QStringLiteral("filmstrip2_settings.png"));
        setChevron(cell);
        break;
    default:
        break;
    }
}

// Row 0 is saving to photos, 1 saving to a folder and 2 deleting the originals; other rows do
// nothing.
void SettingsView::decorateSection_ExportPlus_WithCell(TableViewCell* cell, int row, Project* project) {
    if (!cell || !project)
        return;
    if (row == 0)
        decorateAutoExportToiOSPhotosCell(cell, project);
    else if (row == 1)
        decorateAutoExportToCloudProviderCell(cell, project);
    else if (row == 2)
        decorateDeleteOriginalsOnAutoExport(cell, project);
}

void SettingsView::decorateSection_Reminders_WithCell(TableViewCell* cell, int row, Project* project) {
    if (!cell || row != 0)
        return;
    cell->textLabel()->setText(QStringLiteral("Reminders"));
    // Counted anew on each call, so the row must be decorated again after reminders are added or
    // removed.
    const qsizetype count = RemindersManager::getAllRemindersForProject(project).size();
    cell->detailTextLabel()->setText(count > 0 ? QString::number(count) : QStringLiteral("None"));
    setIcon(cell, QStringLiteral("alarm_clock.png"));
    setChevron(cell);
}

void SettingsView::decorateSection_WifiAssistant_WithCell(TableViewCell* cell, int row, Project*) {
    if (!cell || row != 0)
        return;
    cell->textLabel()->setText(QStringLiteral("Quelp! %1").arg(QStringLiteral("WiFi Assistant")));
    setIcon(cell, QStringLiteral("WiFi.png"));
    setChevron(cell);
}

// These settings are meant for all projects, yet the first row still takes its state from the
// project passed in. The album row reads the user defaults instead, and the last row needs
// neither.
void SettingsView::decorateSection_GlobalAllProjects_WithCell(TableViewCell* cell, int row,
                                                              Project* project) {
    if (!cell)
        return;
    switch (row) {
    case 0:
        cell->textLabel()->setText(QStringLiteral("Suppress Camera Errors"));
        setIcon(cell, QStringLiteral("error_icon.png"));
        setCheckMark(cell, project && project->suppressCameraErrors());
        break;
    case 1: {
        cell->textLabel()->setText(QStringLiteral("Make Project Albums in iOS Photos on Export"));
        setIcon(cell, QStringLiteral("album_stack.png"));
        const QVariant stored =
            UserDefaults::standard().objectForKey(NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
        // Checked when no value was ever stored or when the stored one is true, so the mark goes
        // away only after a false value has been saved.
        setCheckMark(cell, !stored.isValid() || stored.toBool());
        break;
    }
    case 2:
        cell->textLabel()->setText(QStringLiteral("Default Settings for New Projects"));
        setIcon(cell, QStringLiteral("settings_icon.png"));
        setChevron(cell);
        break;
    default:
        break;
    }
}

// ---- Rows

TableViewCell* SettingsView::decorateOrientationCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Orientation"));
    // Without a project the value is set to an empty string, which also overwrites an older one;
    // label and icon are still shown.
    cell->detailTextLabel()->setText(project ? project->getOrientationDescription() : QString());
    setIcon(cell, QStringLiteral("orientation_icon.png"));
    return cell;
}

TableViewCell* SettingsView::decorateTimerIntervalCell(TableViewCell* cell, double interval) {
    cell->textLabel()->setText(QStringLiteral("Timer Interval"));
    cell->detailTextLabel()->setText(GlobalFunctions::prettyPrintTimeDisplayWithSeconds(interval));
    setIcon(cell, QStringLiteral("clock_flipped.png"));
    setChevron(cell);
    return cell;
}

// A delay of 0 or below reads "No Delay"; a delay of 5 goes to the same formatter as the interval
// row.
TableViewCell* SettingsView::decorateTimerDelayCell(TableViewCell* cell, double delayInterval) {
    cell->textLabel()->setText(QStringLiteral("Delayed Start"));
    cell->detailTextLabel()->setText(delayInterval > 0
                                         ? GlobalFunctions::prettyPrintTimeDisplayWithSeconds(delayInterval)
                                         : QStringLiteral("No Delay"));
    setIcon(cell, QStringLiteral("timer.png"));
    setChevron(cell);
    return cell;
}

// Limits below 1 mean no limit, so 0 and -1 both read "Unlimited". 1 is kept apart for the
// singular, "1 Frame", and 2 reads "2 Frames".
TableViewCell* SettingsView::decorateTimerPhotoLimitCell(TableViewCell* cell, int photoLimit) {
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

// The mark itself is the value, so no detail text is written, and setCheckMark runs for false as
// well as true.
TableViewCell* SettingsView::decorateTimerDarkenScreenCell(TableViewCell* cell, bool darken) {
    cell->textLabel()->setText(QStringLiteral("Darken Screen to Save Battery"));
    setIcon(cell, QStringLiteral("brightness.png"));
    setCheckMark(cell, darken);
    return cell;
}

// The Dynamic Zoom row reads the pair as the current lens takes it; struck through while the
// project cannot run it.
void SettingsView::showDynamicZoomSummary(TableViewCell* cell, const Project* project) {
    // The pair can be empty; dynamicZoomDisplayText receives the optional as it is and supplies
    // the wording for that case too.
    const std::optional<DynamicZoomPair> pair = dynamicZoomPairForProject(project);
    const QString text = dynamicZoomDisplayText(pair);
    const bool refused = dynamicZoomSummaryIsDisabled(project);
    // Format, text and spoken name all follow the same flag and are all set in both cases, so a
    // cell refreshed after the flag changes keeps nothing from the earlier state.
    cell->detailTextLabel()->setTextFormat(refused ? Qt::RichText : Qt::PlainText);
    cell->detailTextLabel()->setText(
        refused ? CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(text) : text);
    // Uses the unstyled text, so that no styling ends up in the spoken name, and says in words
    // what the strike-through shows.
    cell->detailTextLabel()->setAccessibleName(refused ? text + QStringLiteral(", disabled") : text);
}

// The value comes from showDynamicZoomSummary, and only the label, icon and chevron are added
// here.
TableViewCell* SettingsView::decorateTimerZoomeEffectCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Dynamic Zoom"));
    showDynamicZoomSummary(cell, project);
    setIcon(cell, QStringLiteral("camera_zoom_setting"));
    setChevron(cell);
    return cell;
}

// The picker's class words the count, so the row and the picker can share one text. Without a
// project no value is written, and the reset's empty one remains.
TableViewCell* SettingsView::decorateTimerBlackoutCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Blackout Periods"));
    if (project)
        cell->detailTextLabel()->setText(
            BlackoutPeriodPickerViewController::getBlackoutPeriodsCountForProject(project));
    setIcon(cell, QStringLiteral("moon"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsView::decorateVideoExportQualityCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Video Render Quality"));
    cell->detailTextLabel()->setText(QString::number(
        Project::projectVideoExportQualityDisplayValue(project ? project->videoExportQuality() : 0)));
    setIcon(cell, QStringLiteral("videxportquality.png"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsView::decorateTimeStampCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Timestamp"));
    // The settings are read only when there is a project; otherwise position 0 supplies the label.
    const int position =
        project ? VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromProject(project).position : 0;
    cell->detailTextLabel()->setText(VideoPlaybackTimeStampHelper::positionLabel(position));
    setIcon(cell, QStringLiteral("timestamp3DINCondensedBoldEnlargedColon"));
    setChevron(cell);
    return cell;
}

TableViewCell* SettingsView::decorateVideoLoopsCell(TableViewCell* cell, Project* project) {
    // All three conditions are needed. If the audio is removed while the option stays on, the row
    // goes back to the loop count, for example "3".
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

TableViewCell* SettingsView::decorateFPSCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Frames Per Second (FPS)"));
    cell->detailTextLabel()->setText(project ? project->playbackSpeedNumberDisplay() : QString());
    setIcon(cell, QStringLiteral("fastforward-settings.png"));
    setChevron(cell);
    return cell;
}

// Reads "None" without a project or without audio for playback, and the title is not asked for in
// those cases.
TableViewCell* SettingsView::decorateAudioSelectionCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Audio"));
    cell->detailTextLabel()->setText(project && project->hasAudioForPlayback() ? project->audioFileTitle()
                                                                               : QStringLiteral("None"));
    setIcon(cell, QStringLiteral("music_notes.png"));
    return cell;
}

TableViewCell* SettingsView::decorateAutoExportToiOSPhotosCell(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Auto Save Frames to iOS Photos"));
    // Only 1 and 2 have wording of their own; no project counts as 0 and so reads "Off", like any
    // unexpected number.
    const int mode = project ? project->autoExportPicsToCamerRoll() : 0;
    cell->detailTextLabel()->setText(mode == 1   ? QStringLiteral("On")
                                     : mode == 2 ? QStringLiteral("iOS Photos Only")
                                                 : QStringLiteral("Off"));
    setIcon(cell, QStringLiteral("auto_export_pics_2"));
    return cell;
}

TableViewCell* SettingsView::decorateAutoExportToCloudProviderCell(TableViewCell* cell, Project* project) {
    setIcon(cell, QStringLiteral("auto_export_pics_cloud"));
    // A null project and an empty folder URL are treated alike as off. The return here means the
    // code below can use the project without testing it again.
    if (!project || project->autoExportPicsToDirectoryURL().isEmpty()) {
        cell->textLabel()->setText(QStringLiteral("Auto Save Frames to Cloud Provider"));
        cell->detailTextLabel()->setText(QStringLiteral("Off"));
        return cell;
    }
    cell->textLabel()->setText(QStringLiteral("Auto Save to Directory:"));
    // Keeps just the folder's own name behind a slash, so /media/work/Shots reads "/Shots".
    const QString name = QStringLiteral("/%1").arg(
        QFileInfo(project->getURLForCloudProviderAutoExportDirectory().toLocalFile()).fileName());
    QLabel* detail = cell->detailTextLabel();
    if (project->autoExportURLIsAccessible()) {
        detail->setTextFormat(Qt::PlainText);
        detail->setText(name);
    } else {
        // A folder the app can no longer reach: its name in red, struck through, on one line.
        detail->setTextFormat(Qt::RichText);
        detail->setWordWrap(false);
        // The name goes into rich text, so characters with a meaning in HTML are escaped first;
        // otherwise part of a folder name could be taken as a tag and disappear.
        detail->setText(QStringLiteral("<span style='color:#ff0000; text-decoration:line-through;'>%1</span>")
                            .arg(name.toHtmlEscaped()));
    }
    return cell;
}

// The off state adds no view of its own and counts on the reset having emptied the accessory slot;
// hasCheckMark then gives false, just as it does for an unchecked view.
TableViewCell* SettingsView::decorateDeleteOriginalsOnAutoExport(TableViewCell* cell, Project* project) {
    cell->textLabel()->setText(QStringLiteral("Delete Originals from Quelp!"));
    setIcon(cell, QStringLiteral("trash_settings"));
    if (project && project->autoExportDeleteOriginals())
        setCheckMark(cell, true);
    return cell;
}
