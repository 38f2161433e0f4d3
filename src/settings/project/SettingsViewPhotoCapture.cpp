// The "Photo Capture" rows of the settings screens: which rows the cameras of this machine call
// for, how each shows its setting and how a tap changes it.
#include "settings/project/SettingsView.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <QLabel>

namespace {

// The placeholder takes the list of settings below when the alert is built.
const QString kSaveCameraSettingsMessage = QStringLiteral(
    "Turning this setting on will save all locked camera settings and reapply them each time the camera "
    "is used:\n\n%1");
const QString kSaveCameraSettingsList =
    QStringLiteral("Zoom\nOrientation\nShutter\nISO\nEV Compensation\nWhite Balance\nFocus");

// The highest quality prioritization the camera's still output takes.
int maxPhotoQualityPrioritization(CaptureSessionManager* session) {
    // Asked at each use and not kept, so drawing the quality row and tapping it both go by the
    // limit in force at that moment.
    return session->captureDevices()
        ->resolutionHandler()
        ->stillImageOutput()
        ->maxPhotoQualityPrioritization();
}

} // namespace

// Pairs a tap action with the decorator of the same row, so that one position in the list decides
// both.
SettingsView::PhotoCaptureRowItem
SettingsView::makeCaptureSessionItemDictWithAction(std::function<void()> action,
                                                   std::function<void(TableViewCell*)> decorator) {
    return {std::move(action), std::move(decorator)};
}

CaptureSessionManager* SettingsView::captureSession() const {
    return CaptureSessionManager::sharedCaptureSession();
}

bool SettingsView::editsDefaultSettings() const {
    const Project* project = getRelevantProject();
    // False when there is no project at all, so callers then follow the rules for an ordinary
    // project.
    return project && project->isDefaultProjectSettings();
}

bool SettingsView::torchAllowed() const {
    // The defaults are answered first, without asking the camera: they may be used later with
    // another camera than the current one.
    return editsDefaultSettings() || captureSession()->captureDevices()->flashHandler()->hasTorch();
}

void SettingsView::track(const QString& action, const QVariantMap& options) {
    Tracker::trackEventWithCategory(Tracker::ProjectSettings, action, options);
}

// A row number past the end of the freshly built list leaves the cell as it was. That can happen
// when the camera changed since the table last counted its rows.
void SettingsView::decoratePhotoCaptureRow(TableViewCell* cell, int row) {
    const QList<PhotoCaptureRowItem> items = itemsForPhotoCaptureSection();
    if (row >= 0 && row < items.size())
        items.at(row).cellDecorator(cell);
}

// Uses the same list building as the drawing, so a position means the same row in both as long as
// the camera and the edited project are unchanged.
void SettingsView::selectPhotoCaptureRow(int row) {
    const QList<PhotoCaptureRowItem> items = itemsForPhotoCaptureSection();
    if (row >= 0 && row < items.size())
        items.at(row).action();
}

// The first two rows depend on the hardware, the other six are always there. An ordinary project
// on a machine with one camera and no flash gets six rows, with the resolution at row 0. With two
// cameras and a flash it gets eight, and the resolution moves to row 2. Rows must therefore be
// reached through this list and not by fixed numbers.
QList<SettingsView::PhotoCaptureRowItem> SettingsView::itemsForPhotoCaptureSection() {
    CameraCaptureDevices* devices = captureSession()->captureDevices();
    const bool defaults = editsDefaultSettings();
    // Binds two member functions to this screen. The closures hold a plain pointer to it, which is
    // enough because the callers here use the list at once and drop it.
    const auto item = [this](void (SettingsView::*action)(),
                             void (SettingsView::*decorator)(TableViewCell*)) {
        return makeCaptureSessionItemDictWithAction(
            [this, action] { (this->*action)(); },
            [this, decorator](TableViewCell* cell) { (this->*decorator)(cell); });
    };
    QList<PhotoCaptureRowItem> items;
    // The defaults show the camera and flash rows on every machine, as their values go to new
    // projects and not only to the current camera.
    if (devices->getNumberOfCamerasOnDevice() > 1 || defaults)
        items << item(&SettingsView::toggleDeviceCamera, &SettingsView::doCellForFrontBackCamera);
    if (devices->flashHandler()->currentDeviceHasFlash() || defaults)
        items << item(&SettingsView::iterateFlashSetting, &SettingsView::doCellForFlash);
    items << item(&SettingsView::cycleProjectResolution, &SettingsView::doCellForImageSize)
          << item(&SettingsView::displayTargetAdjustmentView, &SettingsView::doCellForAdustTarget)
          << item(&SettingsView::iterateCaptureFormat, &SettingsView::doCellForPhotoCaptureFormat)
          << item(&SettingsView::togglePhotoBurstEnabled, &SettingsView::doCellForPhotoBurstEnabled)
          << item(&SettingsView::iteratePhotoQualityPriority, &SettingsView::doCellForPhotoQualityPriority)
          << item(&SettingsView::togglePersistCameraSettingsViewGate,
                  &SettingsView::doCellForPersistCameraSettings);
    return items;
}

// ---- Decorators

void SettingsView::doCellForFrontBackCamera(TableViewCell* cell) {
    // Without a project the row keeps its title and icon and shows no value; the other decorators
    // here do the same.
    const Project* project = getRelevantProject();
    cell->textLabel()->setText(QStringLiteral("Device Camera"));
    setIcon(cell, QStringLiteral("camera_settings_icon"));
    if (project)
        cell->detailTextLabel()->setText(project->usesFrontCamera() ? QStringLiteral("Front")
                                                                    : QStringLiteral("Back"));
}

void SettingsView::doCellForFlash(TableViewCell* cell) {
    const Project* project = getRelevantProject();
    cell->textLabel()->setText(QStringLiteral("Flash / Torch"));
    setIcon(cell, QStringLiteral("flash_white.png"));
    if (!project)
        return;
    // Stays empty for a stored number outside 0 to 3, so the row then shows no value.
    QString shown;
    switch (project->flashSetting()) {
    case 0:
        shown = QStringLiteral("Off");
        break;
    case 1:
        shown = QStringLiteral("Flash On");
        break;
    case 2:
        shown = QStringLiteral("Flash Auto");
        break;
    case 3:
        // A stored torch means nothing to a camera without one.
        shown = torchAllowed() ? QStringLiteral("Torch") : QStringLiteral("Off");
        break;
    default:
        break;
    }
    cell->detailTextLabel()->setText(shown);
}

void SettingsView::doCellForImageSize(TableViewCell* cell) {
    cell->textLabel()->setText(QStringLiteral("Resolution"));
    setIcon(cell, QStringLiteral("capture_resolution"));
    if (const Project* project = getRelevantProject())
        cell->detailTextLabel()->setText(
            CaptureDevicePhotoResolutionDisplayHelper::
                getProjectShootingResolutionDescriptionStringForProject(project));
}

void SettingsView::doCellForAdustTarget(TableViewCell* cell) {
    cell->textLabel()->setText(QStringLiteral("Overlay Guide"));
    setIcon(cell, QStringLiteral("scope_settings"));
    const Project* project = getRelevantProject();
    // A missing project or a missing overlay manager counts as type 0, the same as having no
    // overlay chosen.
    const int type =
        project && project->imageOverlayManager() ? project->imageOverlayManager()->currentOverlayType() : 0;
    // Type 0 leaves the detail text blank; the chevron is set either way because a tap opens
    // another screen.
    if (type != 0)
        cell->detailTextLabel()->setText(overlayTypeLabel(type));
    setChevron(cell);
}

// Shows the stored format even when the current camera cannot take it, but struck out. The stored
// value is left alone, so it reads normally again once a camera that supports it is in use.
void SettingsView::doCellForPhotoCaptureFormat(TableViewCell* cell) {
    cell->textLabel()->setText(QStringLiteral("Capture Format"));
    setIcon(cell, QStringLiteral("capture_format_settings_icon"));
    const Project* project = getRelevantProject();
    if (!project)
        return;
    const QString label = Snapshot::captureFormatLabelForCaptureFormat(project->photoCaptureFormat());
    CaptureDeviceCaptureResolutionHandler* handler = captureSession()->captureDevices()->resolutionHandler();
    QLabel* detail = cell->detailTextLabel();
    if (handler->captureFormatSupportedOnCurrentCamera(project->photoCaptureFormat())) {
        // Set explicitly because the other branch switches the label to rich text, and cells are
        // used again for other contents.
        detail->setTextFormat(Qt::PlainText);
        detail->setText(label);
        return;
    }
    // The joiners keep the strike from being trimmed away at the ends of the label.
    const QChar joiner(0x200D);
    // The struck-out label comes as styled text, so the label has to interpret it and not show it
    // literally.
    detail->setTextFormat(Qt::RichText);
    detail->setText(CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(
        QString(joiner) + QLatin1Char(' ') + label + QLatin1Char(' ') + joiner));
    // What a screen reader says in place of the strike.
    detail->setAccessibleName(QStringLiteral("%1, not available on this camera").arg(label));
}

void SettingsView::doCellForPhotoBurstEnabled(TableViewCell* cell) {
    cell->textLabel()->setText(QStringLiteral("Photo Burst Enabled"));
    setIcon(cell, QStringLiteral("photo_burst"));
    const Project* project = getRelevantProject();
    // Only the set state is drawn; the off state relies on the cell having been cleared before it
    // was handed to the decorator.
    if (project && project->photoBurstEnabled())
        setCheckMark(cell, true);
}

void SettingsView::doCellForPhotoQualityPriority(TableViewCell* cell) {
    cell->textLabel()->setText(QStringLiteral("Photo Quality Priority"));
    setIcon(cell, QStringLiteral("snapshot.png"));
    const Project* project = getRelevantProject();
    if (!project)
        return;
    const int maximum = maxPhotoQualityPrioritization(captureSession());
    // The stored priority is capped for display only. A project with 3 on a camera whose maximum
    // is 2 shows "Quality" and still holds 3.
    const int shown = std::min(project->photoQualityPrioritization(), maximum);
    // Every value other than 2 and 3 reads as "Speed", which is also where
    // iteratePhotoQualityPriority starts its round.
    cell->detailTextLabel()->setText(shown == 2   ? QStringLiteral("Quality")
                                     : shown == 3 ? QStringLiteral("High Quality")
                                                  : QStringLiteral("Speed"));
}

void SettingsView::doCellForPersistCameraSettings(TableViewCell* cell) {
    cell->textLabel()->setText(QStringLiteral("Save Locked Camera Settings"));
    setIcon(cell, QStringLiteral("persist_camera_settings_settings_icon"));
    const Project* project = getRelevantProject();
    // A project without a saved-settings object looks the same as one with the setting off.
    if (project && project->savedCameraSettings() && project->savedCameraSettings()->savedSettingsOn())
        setCheckMark(cell, true);
}

// ---- Actions

void SettingsView::toggleDeviceCamera() {
    Project* project = getRelevantProject();
    // On a single camera the defaults show the row, but there is nothing to switch to.
    if (!project || captureSession()->captureDevices()->getNumberOfCamerasOnDevice() <= 1)
        return;
    // The project is changed at once, before the camera has switched, so the save that follows the
    // tap already holds the new choice.
    project->setUsesFrontCamera(!project->usesFrontCamera());
    // The switch reports back later, when the screen may have been closed, so the callback checks
    // a guarded pointer.
    QPointer<SettingsView> self(this);
    // The rows that depend on the camera (flash, format) are drawn again once it is in place.
    captureSession()->setUsesFrontCamera(project->usesFrontCamera(), [self] {
        if (self)
            self->tableView()->reloadData();
    });
}

// Steps through off, flash on, flash auto and, where allowed, torch: 0, 1, 2, 3 and back to 0.
// Without a torch the round is 0, 1, 2, 0.
void SettingsView::iterateFlashSetting() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    const bool torch = torchAllowed();
    const int current = project->flashSetting();
    int next = current + 1;
    // A stored 3 without a torch is drawn as "Off" by doCellForFlash, so the next tap goes to 1,
    // as it would from off. Going to 0 would look as if the tap had done nothing.
    if (current == 3)
        next = torch ? 0 : 1;
    else if (current == 2)
        next = torch ? 3 : 0;
    project->setFlashSetting(next);
}

// The capture handler moves on first and the project then takes over what it arrived at, so the
// order of resolutions is the handler's and not this screen's.
void SettingsView::cycleProjectResolution() {
    Project* project = getRelevantProject();
    CaptureDeviceCaptureResolutionHandler* handler = captureSession()->captureDevices()->resolutionHandler();
    if (!project || !handler)
        return;
    handler->cycleToNextResolution();
    const int chosen = handler->currentPresetAssociatedIntValue();
    // A negative value is not stored: the project and the remembered resolution both keep what
    // they had.
    if (chosen < 0)
        return;
    project->setCapturesHighestResImages(chosen);
    // A resolution picked by hand also replaces the remembered one, so leaving the Square
    // orientation later in this visit does not bring back an older choice.
    savedResolutionSettingforTogglingBetweenSquareNonSquareOrientation_ = chosen;
}

void SettingsView::displayTargetAdjustmentView() {
    // Nothing is changed here; the root navigation answers the request and pushes the overlay
    // screen.
    requestScreen(EVT_SHOW_TARGET_ADJ_VIEW());
}

void SettingsView::iterateCaptureFormat() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    // The handler is given the project's stored format as the starting point and picks the one
    // that follows it.
    project->setPhotoCaptureFormat(
        captureSession()->captureDevices()->resolutionHandler()->iterateCaptureFormatStartingFromFormat(
            project->photoCaptureFormat()));
}

void SettingsView::togglePhotoBurstEnabled() {
    if (Project* project = getRelevantProject())
        project->setPhotoBurstEnabled(!project->photoBurstEnabled());
}

// Goes round from 1 up to the camera's maximum and back to 1. With a maximum of 3 that is 1, 2, 3,
// 1; with 2 it is 1, 2, 1; with 1 it stays at 1.
void SettingsView::iteratePhotoQualityPriority() {
    Project* project = getRelevantProject();
    if (!project)
        return;
    const int maximum = maxPhotoQualityPrioritization(captureSession());
    // Brings any stored number into 0 to 2, negative ones included, because % keeps the sign in
    // C++: -1 gives -1, then 2, then 2. A stored 3 becomes 0 and so leads to 1.
    const int r = ((project->photoQualityPrioritization() % 3) + 3) % 3;
    // With a maximum of 2, a stored 3 has r 0 and goes to 1. That fits the row, which showed the
    // capped "Quality" before the tap.
    project->setPhotoQualityPrioritization(r < maximum ? r + 1 : 1);
}

// The explanation stands only in the way of turning the setting on. Turning it off, or turning it
// on after the user asked not to be told again, goes straight through.
void SettingsView::togglePersistCameraSettingsViewGate() {
    Project* project = getRelevantProject();
    if (!project || !project->savedCameraSettings())
        return;
    if (project->savedCameraSettings()->savedSettingsOn() ||
        UserDefaults::standard().boolForKey(SAVE_CAMERA_SETTINGS_POPUP_FLAG)) {
        togglePersistCameraSettingsView();
        return;
    }
    QPointer<SettingsView> self(this);
    AlertController* popup = AlertController::withButtons(
        SAVE_CAMERA_SETTINGS_POPUP_TITLE, kSaveCameraSettingsMessage.arg(kSaveCameraSettingsList),
        AlertController::Style::Alert, {DO_NOT_SHOW_AGAIN}, QStringLiteral("OK"), {}, [self](int button) {
            // Button 0 is "DO NOT SHOW THIS AGAIN" and only adds the flag. The code after it runs
            // for either answer, so "OK" turns the setting on too. The flag is stored before the
            // check on the screen, so it is kept even if the screen has gone.
            if (button == 0) {
                UserDefaults::standard().setValue(SAVE_CAMERA_SETTINGS_POPUP_FLAG, true);
                UserDefaults::standard().synchronize();
            }
            if (!self)
                return;
            self->togglePersistCameraSettingsView();
            // The tap that opened the alert has already been saved and redrawn, with the setting
            // still unchanged, so the answer needs its own save and redraw.
            self->saveAndRedraw();
        });
    // Kept as a guarded member, so the popup can be reached from elsewhere in the class and reads
    // as null once it is destroyed.
    explainSaveCameraSettingsPopup_ = popup;
    popup->show(this);
}

// Flips the setting without asking or saving. Saving is left to the caller: the table's tap
// handling, or the alert's answer in the gate above.
void SettingsView::togglePersistCameraSettingsView() {
    Project* project = getRelevantProject();
    SavedCameraSettings* saved = project ? project->savedCameraSettings() : nullptr;
    if (!saved)
        return;
    saved->setSavedSettingsOn(!saved->savedSettingsOn());
    // Sent after the flip, so the event carries the new state: turning the setting on reports
    // "ON".
    track(QStringLiteral("Toggle Saved Locked Camera Settings"),
          {{QStringLiteral("on_or_off"),
            saved->savedSettingsOn() ? QStringLiteral("ON") : QStringLiteral("OFF")}});
}
