// The project settings screen itself: its sections, cells, headers and taps.
#include "settings/project/SettingsView.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/widgets/AlertViews.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "render/audio/AudioManager.h"
#include "render/export/PhotoExportManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

// The reload callback outlives this call, so it goes through a guarded pointer and does nothing
// once the screen is gone.
SettingsView::SettingsView(TableView::Style style, QWidget* parent) : TableViewController(style, parent) {
    setObjectName(QStringLiteral("SettingsView"));
    CustomTableCell::styleTableForSettingsTable(tableView());
    // A soundtrack chosen in a picker opened from here arrives later, from the soundtrack's owner.
    QPointer<SettingsView> self(this);
    // Registered with this as the owner, which is the key the destructor hands back to
    // removeObserver.
    NotificationCenter::defaultCenter().addObserver(
        AudioManager::EVT_MEDIA_CHOSEN(), nullptr,
        [self](const Notification&) {
            if (self)
                self->tableView()->reloadData();
        },
        this);
}

SettingsView::~SettingsView() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Asked anew at each use instead of being kept in a field, because the current project can change
// while a picker or alert is open. The result may be null, and the tap handlers check for that
// before they change anything.
Project* SettingsView::getRelevantProject() const {
    return Model::sharedModel()->currentProject();
}

void SettingsView::updateHeaderLabel(QLabel* label, int section) const {
    label->setText(titleForSection(Section(section)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(33, 39, 48));
    label->setPalette(palette);
}

// The counts must agree with what cellForRowAtIndexPath and didSelectRowAtIndexPath accept, since
// both cast the row number straight to the section's row enum. That is why a count can be written
// as the last enumerator plus one. The photo capture, timer and auto-save sections ask a helper,
// and a section outside the switch gets no rows.
int SettingsView::numberOfRowsInSection(TableView*, int section) {
    switch (Section(section)) {
    case Section::General:
        return int(GeneralRow::Orientation) + 1;
    case Section::PhotoCapture:
        return int(itemsForPhotoCaptureSection().size());
    case Section::CameraTimer:
        return numberOfRowsInTimerSettingsSection();
    case Section::PlaybackAndVideoRender:
        return PLAYBACK_ROW_COUNT;
    case Section::Reminders:
    case Section::WiFiAssistant:
        return 1;
    case Section::AutoSaveFrames:
        return autoSaveRowCount(getRelevantProject());
    case Section::GlobalAllProjects:
        return GLOBAL_ROW_COUNT;
    }
    return 0;
}

// A recycled cell still carries the text, accessories and state of the row it showed before, so it
// is cleared before it is handed out. A newly made cell takes the same path, so the decorators can
// count on one starting state.
CustomTableCell* SettingsView::dequeueClearedCell(TableView* tableView) {
    auto* cell = qobject_cast<CustomTableCell*>(tableView->dequeueReusableCell(CELL_ID));
    if (!cell)
        cell = new CustomTableCell(TableViewCell::Style::Value1, CELL_ID);
    resetCellForReuse(cell);
    return cell;
}

// The row that comes and goes is the last one, so hiding it shortens the count and leaves the
// other row numbers unchanged. Without a project the full count is returned.
int SettingsView::autoSaveRowCount(Project* project) {
    // Delete-originals means nothing while frames are saved nowhere.
    const AutoSaveRow last = project && project->autoExportTurnedOffForBothCloudStorageAndiOSPhotos()
                                 ? AutoSaveRow::ToFolder
                                 : AutoSaveRow::DeleteOriginals;
    return int(last) + 1;
}

// Fetches a cleared cell, lets the decorator of the section fill it, then applies the shared style
// and the accessibility texts. The project handed to the decorators may be null.
TableViewCell* SettingsView::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    CustomTableCell* cell = dequeueClearedCell(tableView);
    Project* project = getRelevantProject();
    const int row = indexPath.row;
    switch (Section(indexPath.section)) {
    case Section::General:
        decorateSection_General_WithCell(cell, row, project);
        break;
    case Section::PhotoCapture:
        decoratePhotoCaptureRow(cell, row);
        break;
    case Section::CameraTimer:
        decorateSection_CameraTimer_WithCell(cell, row, project);
        break;
    case Section::PlaybackAndVideoRender:
        decorateSection_PlaybackAndVideoRender_WithCell(cell, row, project);
        break;
    case Section::Reminders:
        decorateSection_Reminders_WithCell(cell, row, project);
        break;
    case Section::AutoSaveFrames:
        decorateSection_ExportPlus_WithCell(cell, row, project);
        break;
    case Section::WiFiAssistant:
        decorateSection_WifiAssistant_WithCell(cell, row, project);
        break;
    case Section::GlobalAllProjects:
        // What holds for all projects lives on the default-settings project.
        decorateSection_GlobalAllProjects_WithCell(
            cell, row, Model::sharedModel()->getDefaultProjectSettingsForNewProjects());
        break;
    }
    CustomTableCell::styleCellForSettingsTable(cell);
    // Has to follow the decorators, because the name and description are read back from the labels
    // they filled.
    cell->setAccessibleName(cell->textLabel()->text());
    QLabel* detail = cell->detailTextLabel();
    // A struck-through value says in words what the strike shows.
    cell->setAccessibleDescription(detail->accessibleName().isEmpty() ? detail->text()
                                                                      : detail->accessibleName());
    return cell;
}

// Builds a new header on each call and returns it without a parent, so the table has to take it
// over. The label can be found again through its object name or its tag property, both of which
// carry HEADER_LABEL_TAG.
QWidget* SettingsView::viewForHeaderInSection(TableView*, int section) {
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("header"));
    auto* label = new QLabel(header);
    label->setObjectName(QStringLiteral("headerLabel%1").arg(HEADER_LABEL_TAG));
    label->setProperty("tag", HEADER_LABEL_TAG);
    label->setFixedHeight(40);
    QFont font = label->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(16, 0, 16, 0);
    // The stretch takes up the spare height, which pushes the 40 pixel label to the bottom of the
    // header, next to the rows it names.
    layout->addStretch();
    layout->addWidget(label);
    updateHeaderLabel(label, section);
    header->setAccessibleName(label->text());
    return header;
}

void SettingsView::viewDidLoad() {
    TableViewController::viewDidLoad();
    setBackgroundColor(Qt::white);
    GlobalFunctions::standardTableProperties(this);
}

// Runs when the screen is first pushed and again when a picker opened from it is popped. Scrolling
// to the top and taking the tracking snapshot belong to the first case; switching the camera,
// hiding the toolbar and reloading happen in both.
void SettingsView::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    Model::sharedModel()->setIsInDefaultSettingsMode(false);
    // Forgotten on each appearance, so the remembered resolution serves orientation taps made
    // while the screen stays up, and a value from before a picker was opened is not brought back.
    savedResolutionSettingforTogglingBetweenSquareNonSquareOrientation_.reset();
    // The camera questions of the rows are asked of the project's camera.
    if (Project* project = getRelevantProject()) {
        std::function<void()> switched;
        if (isMovingToParentViewController()) {
            // The snapshot describes the resolution on the project's own camera.
            QPointer<SettingsView> self(this);
            // A new visit starts at the top, once the table has its rows again.
            Dispatch::main([self] {
                if (self)
                    self->tableView()->verticalScrollBar()->setValue(0);
            });
            // Taken in the callback instead of right here, since the resolution text depends on
            // the camera in use. Until it has run there is no snapshot, and
            // sendAppropriateTrackingInfo then sends nothing.
            switched = [self] {
                if (self)
                    self->trackingDictionaryRecords_ = self->generateSettingsDictionaryForTracking();
            };
        }
        // On a return from a picker the callback is empty, so the snapshot from the start of the
        // visit stays in place and the comparison at the end covers the whole visit.
        CaptureSessionManager::sharedCaptureSession()->setUsesFrontCamera(project->usesFrontCamera(),
                                                                          std::move(switched));
    }
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, animated);
    // Picks up values that were changed on a screen opened from one of the rows.
    tableView()->reloadData();
}

// Checks the capture format once the user has really left. If this screen is still on the root
// navigation's stack, it has merely been covered by another one and nothing is checked. With an
// unsupported format the screen is pushed again and an alert names the format, the current
// resolution and the camera.
void SettingsView::viewDidDisappear(bool animated) {
    TableViewController::viewDidDisappear(animated);
    Project* project = getRelevantProject();
    NavigationController* root = GlobalFunctions::getTopLevelView();
    if (!project || !root || root->viewControllers().contains(this))
        return;
    CaptureSessionManager* session = captureSession();
    CaptureDeviceCaptureResolutionHandler* handler = session->captureDevices()->resolutionHandler();
    const int format = project->photoCaptureFormat();
    if (handler->captureFormatSupportedOnCurrentCamera(format))
        return;
    // The user went back with a format the camera cannot take: back to the settings, with why.
    const QString label = Snapshot::captureFormatLabelForCaptureFormat(format);
    // Read now, together with the camera below, so the alert describes the state that failed the
    // check.
    const QString resolution = handler->descriptionForCurrentPreset();
    const int camera = project->usesFrontCamera() ? 2 : 1;
    QPointer<SettingsView> self(this);
    QPointer<NavigationController> navigation(root);
    // After the pop that hid this screen has finished.
    Dispatch::main([self, navigation] {
        // Looked up again because the stack may have changed before this ran. Either pointer may
        // have become null by then, and a screen that is already back on the stack must not be
        // pushed a second time.
        if (self && navigation && !navigation->viewControllers().contains(self.data()))
            navigation->pushViewController(self, true);
    });
    GlobalFunctions::notifyOfCamLimitsForResSettingAndCapFormatWithCapFormat(
        label, resolution, camera, UNSUPPORTED_FORMAT_FINAL_MESSAGE);
}

// Also runs when a picker covers the screen, so the data is saved then too. The tracking
// comparison waits until the screen is leaving its parent, which matches the snapshot taken when
// it was pushed.
void SettingsView::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    // A torch setting means nothing on a camera without a torch.
    if (Project* project = getRelevantProject())
        project->setFlashSetting(CaptureSessionManager::getSafeFlashValueForValue(project->flashSetting()));
    Model::sharedModel()->saveAllData();
    if (isMovingFromParentViewController())
        sendAppropriateTrackingInfo();
}

// The two-argument form of arg fills both places in one pass, so a percent sign followed by a
// digit in the orientation text is not taken for a placeholder.
QString SettingsView::getShootingResolutionTrackingStringForProject(const Project* project) {
    if (!project)
        return {};
    return QStringLiteral("%1: %2").arg(
        project->getOrientationDescription(),
        CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionDescriptionStringForProject(
            project));
}

// Describes the tracked settings as plain strings, so that two moments can be compared key by key.
// It is called once at the start of a visit and once at its end; sendAppropriateTrackingInfo
// relies on these exact keys and on "0" and "1" for the battery flag.
QMap<QString, QString> SettingsView::generateSettingsDictionaryForTracking() const {
    const Project* project = getRelevantProject();
    if (!project)
        return {};
    const QVariantMap stamp = project->dateTimeStamp();
    // "0" stands for no stamp, and sendAppropriateTrackingInfo uses it to tell a removed stamp
    // from a changed one.
    QString stampHash = QStringLiteral("0");
    if (!stamp.isEmpty()) {
        // QJsonObject keeps its keys sorted, so equal stamps give the same bytes and therefore the
        // same hash. The seed is fixed at 0 to keep the two hashes of a visit comparable.
        const QByteArray description =
            QJsonDocument(QJsonObject::fromVariantMap(stamp)).toJson(QJsonDocument::Compact);
        stampHash = QString::number(qHash(description, 0));
    }
    return {
        {QStringLiteral("resolution"), getShootingResolutionTrackingStringForProject(project)},
        {QStringLiteral("savebattery"), QString::number(int(project->darkenScreenForTimer()))},
        {QStringLiteral("autoexportpics"), QString::number(project->autoExportPicsToCamerRoll())},
        {QStringLiteral("timestamp"), stampHash},
        {QStringLiteral("captureformat"), QString::number(project->photoCaptureFormat())},
    };
}

// Compares the snapshot from the start of the visit with the settings as they are now and sends
// one event for each difference that counts.
void SettingsView::sendAppropriateTrackingInfo() {
    if (!trackingDictionaryRecords_)
        return;
    const QMap<QString, QString> before = *trackingDictionaryRecords_;
    // The snapshot is used up here, so a second call without a new visit sends nothing.
    trackingDictionaryRecords_.reset();
    const Project* project = getRelevantProject();
    if (!project)
        return;
    const QMap<QString, QString> now = generateSettingsDictionaryForTracking();
    // Compared by address: the default-settings project can itself be the one being edited, and
    // its events are labelled apart.
    const QString type = project == Model::sharedModel()->getDefaultProjectSettingsForNewProjects()
                             ? QStringLiteral("Default Settings")
                             : QStringLiteral("Normal Project Settings");
    const QString typeKey = QStringLiteral("settings_type");
    const auto changed = [&](const char* key) {
        return before.value(QString::fromLatin1(key)) != now.value(QString::fromLatin1(key));
    };
    const auto track = [](const QString& action, const QVariantMap& options) {
        SettingsView::track(action, options);
    };
    if (changed("resolution"))
        track(QStringLiteral("Choose Resolution"),
              {{QStringLiteral("shooting_resolution"), now.value(QStringLiteral("resolution"))},
               {typeKey, type}});
    // Just switching on is reported: "0" to "1" sends an event, "1" to "0" does not. The export
    // and timestamp checks below follow the same idea, with any value other than "0" counting as
    // on, so replacing one stamp by a different one is reported too.
    if (changed("savebattery") && now.value(QStringLiteral("savebattery")) == QStringLiteral("1"))
        track(QStringLiteral("Choose Battery Save"), {{typeKey, type}});
    if (changed("autoexportpics") && now.value(QStringLiteral("autoexportpics")) != QStringLiteral("0"))
        track(QStringLiteral("Choose Auto Export Pics"),
              {{QStringLiteral("value"), now.value(QStringLiteral("autoexportpics"))}, {typeKey, type}});
    if (changed("timestamp") && now.value(QStringLiteral("timestamp")) != QStringLiteral("0"))
        track(QStringLiteral("Include Timestamp"), {{typeKey, type}});
    if (changed("captureformat"))
        track(QStringLiteral("Choose Capture Format"),
              {{QStringLiteral("value"),
                Snapshot::captureFormatLabelForCaptureFormat(project->photoCaptureFormat())},
               {typeKey, type}});
}

// The common end of a tap that changed something at once. Choices that finish later, in an alert
// or chooser, have to save or reload again by themselves.
void SettingsView::saveAndRedraw() {
    if (Project* project = getRelevantProject())
        project->saveDataChanges();
    tableView()->reloadData();
}

// The cast to const void yields the start of the complete object. A plain this pointer may differ
// from that address when a class has several bases, and a receiver comparing addresses would then
// not recognise the screen.
void SettingsView::requestScreen(const QString& name) {
    // The root navigation knows its screens by their most derived address.
    NotificationCenter::defaultCenter().post(name, dynamic_cast<const void*>(this));
}

// Passes the tap to the handler of its section and then saves and redraws for all of them, so the
// handlers can change the project without saving it. Without a current project a tap does nothing
// but clear the selection.
void SettingsView::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    tableView->deselectRow(indexPath, true);
    Project* project = getRelevantProject();
    if (!project)
        return;
    const int row = indexPath.row;
    switch (Section(indexPath.section)) {
    case Section::General:
        if (GeneralRow(row) == GeneralRow::ProjectName) {
            // Nothing has changed yet at this point, so the shared save is skipped; the Confirm
            // action of the alert does its own.
            presentRenameAlert();
            return;
        }
        cycleProjectOrientationSetting();
        break;
    case Section::PhotoCapture:
        selectPhotoCaptureRow(row);
        break;
    case Section::CameraTimer:
        didSelectCameraTimerRow(row);
        break;
    case Section::PlaybackAndVideoRender:
        didSelectPlaybackRow(row);
        break;
    case Section::Reminders:
        requestScreen(EVT_SHOW_REMINDERS_VIEW());
        break;
    case Section::AutoSaveFrames:
        didSelectAutoSaveRow(row);
        break;
    case Section::WiFiAssistant:
        requestScreen(EVT_SHOW_WIFI_TRANSFER_VIEW());
        break;
    case Section::GlobalAllProjects:
        handleDefaultSettingsRowSelectForRow(row);
        break;
    }
    // Also reached after rows that merely opened another screen, where it stores and shows the
    // values as they stand.
    saveAndRedraw();
}

// All rows but the last one open another screen. DarkenScreen flips its flag in place and leaves
// saving to didSelectRowAtIndexPath.
void SettingsView::didSelectCameraTimerRow(int row) {
    Project* project = getRelevantProject();
    if (!project)
        return;
    switch (CameraTimerRow(row)) {
    case CameraTimerRow::TimerInterval:
        requestScreen(EVT_SHOW_TIMER_INTERVAL_PICKER());
        break;
    case CameraTimerRow::DelayedStart:
        requestScreen(EVT_SHOW_TIMER_DELAY_PICKER());
        break;
    case CameraTimerRow::LimitTotalFrames:
        requestScreen(EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER());
        break;
    case CameraTimerRow::DynamicZoom:
        displayZoomEffectChooser();
        break;
    case CameraTimerRow::BlackoutPeriods:
        requestScreen(EVT_SHOW_BLACKOUTPERIOD_TABLE());
        break;
    case CameraTimerRow::DarkenScreen:
        project->setDarkenScreenForTimer(!project->darkenScreenForTimer());
        break;
    }
}

// LoopPlayback is the one row that changes the project directly; the others open a screen, a
// picker or a sheet that delivers its result later.
void SettingsView::didSelectPlaybackRow(int row) {
    Project* project = getRelevantProject();
    if (!project)
        return;
    switch (PlaybackRow(row)) {
    case PlaybackRow::LoopPlayback:
        project->setLoopPlayback(!project->loopPlayback());
        break;
    case PlaybackRow::FramesPerSecond:
        requestScreen(EVT_SHOW_FPS_VIEW());
        break;
    case PlaybackRow::Audio:
        presentAudioActionSheet();
        break;
    case PlaybackRow::VoiceOver:
        requestScreen(EVT_SHOW_VO_RECORDING_VIEW());
        break;
    case PlaybackRow::Timestamp:
        displayDateTimeStampChooser();
        break;
    case PlaybackRow::VideoRenderLoops:
        requestScreen(EVT_SHOW_VIDEO_LOOPS_VIEW());
        break;
    case PlaybackRow::VideoRenderQuality:
        requestScreen(EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW());
        break;
    case PlaybackRow::RenderedVideosArchive:
        requestScreen(EVT_SHOW_ARCHIVED_VIDEOS());
        break;
    }
}

// Turning off the last export target here makes the DeleteOriginals row vanish, because the reload
// after the tap asks autoSaveRowCount again.
void SettingsView::didSelectAutoSaveRow(int row) {
    Project* project = getRelevantProject();
    if (!project)
        return;
    switch (AutoSaveRow(row)) {
    case AutoSaveRow::ToPhotos:
        cycleThroughAutoExportOptions();
        break;
    case AutoSaveRow::ToFolder:
        toggleCloudProviderDirectoryChoice();
        break;
    case AutoSaveRow::DeleteOriginals:
        project->setAutoExportDeleteOriginals(!project->autoExportDeleteOriginals());
        break;
    }
}

// Without a navigation controller the maker is not called, so no screen is created that nobody
// would own.
void SettingsView::pushNewScreen(TopLevelView::Screen screen) {
    // The screen is another area's, made by the maker the app registered for it at the root; this
    // screen pushes it on its own navigation.
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(TopLevelView::defaultScreenFactory(screen)(), true);
}

void SettingsView::displayZoomEffectChooser() {
    pushNewScreen(TopLevelView::Screen::AVCameraDynamicZoomView);
}

// With no audio there is nothing to remove, so the picker opens at once. Otherwise a sheet asks
// first, and its button index goes to audioActionSheetDidDismissWithButtonIndex.
void SettingsView::presentAudioActionSheet() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    if (!project->hasAudioForPlayback()) {
        AudioManager::sharedAudioManager()->presentAudioPickerWithViewController(this);
        return;
    }
    QPointer<SettingsView> self(this);
    AudioManager::CreateAudioPickerActionSheetWithDelegate(this, [self](int index) {
        if (self)
            self->audioActionSheetDidDismissWithButtonIndex(index);
    });
}

// Index 0 picks new audio and index 1 removes the present one; any other index just reloads the
// table. The project is fetched again because the sheet answers long after the tap.
void SettingsView::audioActionSheetDidDismissWithButtonIndex(int index) {
    Project* project = getRelevantProject();
    if (index == 0) {
        AudioManager::sharedAudioManager()->presentAudioPickerWithViewController(this);
    } else if (index == 1 && project) {
        // Also deletes an imported file.
        project->removeAllReferencesToAudio();
        GlobalFunctions::trackAudioFileChange(project);
        // Saved here because the save belonging to the tap ran while the sheet was still open.
        project->saveDataChanges();
    }
    tableView()->reloadData();
}

// Works as a switch: a folder that is set is cleared with an empty URL, and an unset one opens the
// chooser. Clearing is saved by didSelectRowAtIndexPath after the return, whereas the chooser
// answers later and so saves and reloads in its callback.
void SettingsView::toggleCloudProviderDirectoryChoice() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    if (!project->autoExportPicsToDirectoryURL().isEmpty()) {
        project->setURLToBeSavedInPersistentStorage(QUrl());
        return;
    }
    QPointer<SettingsView> self(this);
    PhotoExportManager::shared()->chooseExternalTargetExportDirectoryForLaterUseWithViewController(
        this, [self](const QUrl& folder) {
            // A cancelled choice sets nothing (and there is nothing to forget).
            if (!self || folder.isEmpty())
                return;
            // Asked again: the edited project may have changed while the chooser was up.
            if (Project* edited = self->getRelevantProject()) {
                edited->setURLToBeSavedInPersistentStorage(folder);
                edited->saveDataChanges();
            }
            self->tableView()->reloadData();
        });
}

void SettingsView::presentRenameAlert() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    auto* alert =
        new ProjectTitleTextFieldAlert(QStringLiteral("Project Name"), QStringLiteral("Change Project Name"));
    alert->setMaximumCharacters(Project::MAX_NAME_CHARACTER_LENGTH);
    alert->textField()->setText(project->name());
    QPointer<SettingsView> self(this);
    // The field belongs to the alert, so it is guarded separately from this screen; if either is
    // gone when Confirm runs, the name stays as it was.
    QPointer<QLineEdit> field(alert->textField());
    alert->addAction({QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    alert->addAction({QStringLiteral("Confirm"), AlertAction::Style::Default, [self, field] {
                          if (!self || !field)
                              return;
                          const QString typed = field->text();
                          // The copy without spaces serves the blank test alone. A name of three
                          // spaces is refused, while " My cat " passes and is stored with its
                          // spaces as typed.
                          QString withoutSpaces = typed;
                          withoutSpaces.remove(QLatin1Char(' '));
                          if (withoutSpaces.isEmpty()) {
                              GlobalFunctions::sendUserAlertWithTitle(
                                  QStringLiteral("Sorry"), QStringLiteral("Project names cannot be blank."));
                              return;
                          }
                          if (Project* edited = self->getRelevantProject())
                              edited->setName(typed);
                          self->saveAndRedraw();
                      }});
    alert->show(this);
}

// Any value other than 0 counts as on and goes back to 0, so a stored 2 becomes 0 and the next tap
// makes it 1.
void SettingsView::cycleThroughAutoExportOptions() {
    Project* project = getRelevantProject();
    if (project)
        project->setAutoExportPicsToCamerRoll(project->autoExportPicsToCamerRoll() == 0 ? 1 : 0);
}

// The orientation has to change first, because the adjustment compares the new orientation with
// the resolution still stored. Neither step saves; the tap's saveAndRedraw does.
void SettingsView::cycleProjectOrientationSetting() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    project->cycleProjectOrientationSettingWithoutSaving();
    adjustSquareShootingAfterOrienationChangeForProject(project);
}

// Keeps the stored resolution in step with the orientation: a square orientation needs a square
// resolution, the others a non-square one. It acts when the two disagree, which happens on
// entering or leaving the square orientation, and leaves the project alone on a step between two
// non-square ones.
void SettingsView::adjustSquareShootingAfterOrienationChangeForProject(Project* project) {
    using Handler = CaptureDeviceCaptureResolutionHandler;
    constexpr int SquareOrientation = 3;
    Handler* handler = CaptureSessionManager::sharedCaptureSession()->captureDevices()->resolutionHandler();
    if (!project || !handler)
        return;
    const bool wasSquare =
        Handler::resolutionIntValueIsOneXOneSquareSetting(project->capturesHighestResImages());
    const bool isSquare = project->projectOrientation() == SquareOrientation;
    if (wasSquare == isSquare)
        return;

    std::optional<int>& saved = savedResolutionSettingforTogglingBetweenSquareNonSquareOrientation_;
    int target = 0;
    // The remembered value is used if it is of the other kind than the present one. Say the
    // project goes from a non-square 1080p to square: nothing is remembered, so a square preset is
    // worked out and the 1080p value is kept. On leaving square, that value is non-square while
    // the present one is square, so 1080p comes back.
    if (saved && Handler::resolutionIntValueIsOneXOneSquareSetting(*saved) != wasSquare) {
        target = *saved;
    } else {
        const QList<QVariantMap>& presets = Handler::possiblePresetResolutions();
        const auto setting = [&](int index) {
            return presets.at(index).value(Handler::SETTING_KEY).toString();
        };
        const std::optional<QVariantMap> current = handler->currentResolutionSettingsDictionary();
        // Without a current resolution this is empty, matches neither large preset and leads to
        // the 720p or 1080p choice below.
        const QString now = current ? current->value(Handler::SETTING_KEY).toString() : QString();
        QString wanted;
        // The two largest presets both lead to the maximum photo preset of the new shape. Anything
        // smaller becomes 720p for square and 1080p for non-square.
        if (now == setting(Handler::MaxPhotoPreset) || now == setting(Handler::Preset4K))
            wanted = setting(Handler::MaxPhotoPreset);
        else
            wanted = setting(isSquare ? Handler::Preset720p : Handler::Preset1080p);
        target = Handler::getIntValueForShootingResolution(wanted, isSquare);
    }
    // Must come after the target was read from the same variable and before the project gets its
    // new value; otherwise the way back would be lost.
    saved = project->capturesHighestResImages();
    handler->setClosestAppropriateResolution(target);
    // The handler may settle on a different resolution than the one asked for, so the result is
    // read back and that is what the project stores. A negative value is not stored, and the
    // project then keeps its old setting.
    const int chosen = handler->currentPresetAssociatedIntValue();
    if (chosen >= 0)
        project->setCapturesHighestResImages(chosen);
}

void SettingsView::displayDateTimeStampChooser() {
    pushNewScreen(TopLevelView::Screen::MovieDateTimeStampView);
}

// These rows hold for all projects: one changes the default-settings project, one a value in the
// user defaults, and one opens another screen. A missing default project therefore stops just the
// first of them.
void SettingsView::handleDefaultSettingsRowSelectForRow(int row) {
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    switch (GlobalRow(row)) {
    case GlobalRow::SuppressCameraErrors: {
        if (!defaults)
            return;
        // Switching the suppression off needs no confirmation; switching it on goes through the
        // warning.
        if (defaults->suppressCameraErrors()) {
            defaults->setSuppressCameraErrors(false);
            return;
        }
        QPointer<SettingsView> self(this);
        AlertController* warning = AlertController::withButtons(
            QStringLiteral("Warning"), SUPPRESS_ERRORS_WARNING, AlertController::Style::Alert,
            {QStringLiteral("DO IT")}, QStringLiteral("CANCEL"), {}, [self](int button) {
                // Asked again: the model may have reloaded its projects while the alert was up.
                Project* project = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
                // Button 0 is DO IT; any other answer leaves the setting off. The reload follows
                // in either case, since the tap's own redraw ran before the user had answered.
                if (button == 0 && project)
                    project->setSuppressCameraErrors(true);
                if (self)
                    self->tableView()->reloadData();
            });
        warning->show(this);
        break;
    }
    case GlobalRow::ProjectAlbums: {
        UserDefaults& userDefaults = UserDefaults::standard();
        // A value that was never stored counts as on. The first tap therefore stores false, the
        // second true, and so on.
        const QVariant stored = userDefaults.objectForKey(NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
        userDefaults.setValue(NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM,
                              stored.isValid() ? !stored.toBool() : false);
        userDefaults.synchronize();
        break;
    }
    case GlobalRow::DefaultSettings:
        requestScreen(EVT_SHOW_DEFAULT_SETTINGS_VIEW());
        break;
    }
}
