// What the paused playback offers on the frame shown and on the project: the frame's
// information, sharing and deleting it, and the export sheet (share, render, save all frames).
#include "projects/playback/PicsViewController.h"

#include "core/analytics/BuildSettings.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/FileSizes.h"
#include "platform/store/ManagedObjectContext.h"
#include "sharing/share/Sharing.h"

#include <QImage>
#include <QLocale>

namespace {

// One wording serves as the post text, the mail subject and the description in
// shareCurrentImageTo.
const QString kShareText = QStringLiteral("#%1 Check out this pic!").arg(QStringLiteral("FrameDesk"));

QString sizeText(std::uint64_t bytes) {
    // Zero bytes is shown as "NA" rather than as a real size.
    return bytes == 0 ? QStringLiteral("NA") : FileSizes::byteCountText(bytes);
}

} // namespace

// --- Frame information ---

QString PicsViewController::photoInfoText(Snapshot* snapshot) {
    // The C locale keeps the month name and the AM/PM mark in English whatever the user's
    // settings, while the time itself is local: 15:05 reads "3:05 PM".
    const QString created = QLocale::c().toString(snapshot->dateCreated().toLocalTime(),
                                                  QStringLiteral("'Created' MMM dd, yyyy 'at' h:mm AP"));
    const QVariantMap size = snapshot->getOriginalWidthAndHeightTakingRotationIntoAccount();
    const QString format =
        QStringLiteral("\nImage Format: %1")
            .arg(Snapshot::captureFormatLabelForCaptureFormat(snapshot->photoCaptureFormat()));
    const std::uint64_t original = FileSizes::allocatedSizeOfFile(
        Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot));
    const std::uint64_t folder =
        FileSizes::allocatedSizeOfFolder(Project::getBasePathForSnapshotFileStorage(snapshot));
    // The format text brings its own leading line break, which is why %4 follows %3 directly. The
    // last three texts go in with one call, so a percent sign inside one of them is not taken for
    // a placeholder of the next.
    return QStringLiteral("%1\nDimensions: %2x%3%4\nSize: %5\nDisk Space Used: %6")
        .arg(created)
        .arg(size.value(QStringLiteral("width")).toInt())
        .arg(size.value(QStringLiteral("height")).toInt())
        .arg(format, sizeText(original), sizeText(folder));
}

void PicsViewController::showPhotoInfo() {
    if (currentImage_ < 0 || currentImage_ >= frameCount())
        return;
    Snapshot* snapshot = currentProjectSnapshots_.at(int(currentImage_));
    // Loading the frames let this record go, so it is refreshed before its details are read.
    if (ManagedObjectContext* context = snapshot->managedObjectContext())
        context->refreshObject(snapshot, true);
    GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Photo Info"), photoInfoText(snapshot));
    track(QStringLiteral("View Photo Info Playback Screen"));
}

// --- Sheets ---

void PicsViewController::displayExportActionSheet() {
    // The sheet's actions all need at least one frame, so an empty project gets an explanation
    // instead.
    if (frameCount() < 1) {
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Project Contains No Photos"),
                                                QStringLiteral("There are no photos to export."));
        return;
    }
    showActionSheet(ActionSheetModeExport,
                    ActionSheetContents::contentFor(ActionSheetModeExport, {},
                                                    ActionSheetContents::ExportVariant::Playback));
}

void PicsViewController::createShareImageActionSheet() {
    showActionSheet(ActionSheetModeShareFrame, ActionSheetContents::contentFor(ActionSheetModeShareFrame));
}

void PicsViewController::deleteCurrentImage() {
    if (frameCount() < 1)
        return;
    showActionSheet(ActionSheetModeDeleteFrame, ActionSheetContents::contentFor(ActionSheetModeDeleteFrame));
}

void PicsViewController::actionSheet(ActionSheet* sheet, int index) {
    // The index is a row of whichever sheet was open, so it has meaning only together with the
    // mode. An index that matches no row here, such as a negative one, does nothing in the sheets
    // this class handles itself.
    switch (asMode()) {
    case ActionSheetModeExport:
        if (index == 0) {
            createShareImageActionSheet();
        } else if (index == 1) {
            presentMovieExportActionSheet();
        } else if (index == 2) {
            // Both flags are set before the export begins: with autoplay off, a later start of the
            // session stays paused.
            autoplay_ = false;
            currentlyPerformingOpsThatRequireSysIdleTimerOff_ = true;
            beginExportOfAllImages();
        } else if (index == 3) {
            beginThirdPartyExportOfAllImages();
        }
        break;
    case ActionSheetModeShareFrame:
        // The limit comes from the same contents that built the sheet, so it follows the rows if
        // they change.
        if (index >= 0 && index < ActionSheetContents::contentFor(ActionSheetModeShareFrame).buttons.size())
            shareCurrentImageTo(index);
        break;
    case ActionSheetModeDeleteFrame:
        if (index == 0)
            deleteCurrentImageConfirmed();
        break;
    case ActionSheetModeRenderMovie:
        // The first two rows prepare this screen before the base class acts on them. The base
        // class receives the index in any case, including one that starts nothing.
        if (index == 0 || index == 1) {
            autoplay_ = false;
            currentlyPerformingOpsThatRequireSysIdleTimerOff_ = true;
        }
        AbstractViewForPics::actionSheet(sheet, index);
        break;
    case ActionSheetModeShareVideo:
    case ActionSheetModeWatchOrShare:
    case ActionSheetModeConfirmVideoDeletion:
        AbstractViewForPics::actionSheet(sheet, index);
        break;
    default:
        break;
    }
}

void PicsViewController::handleRequestFromMovieExportSettings(const Notification& notification) {
    // The cast gives null when there is no settings screen or it is of another type, and the flags
    // are then left alone. They are set before the base class handles the request, which it
    // receives either way.
    const auto* settings = dynamic_cast<const MovieExportSettingsScreen*>(movieExportSettings());
    if (settings != nullptr && settings->userWantsToProceedWithExport()) {
        autoplay_ = false;
        currentlyPerformingOpsThatRequireSysIdleTimerOff_ = true;
    }
    AbstractViewForPics::handleRequestFromMovieExportSettings(notification);
}

// --- Sharing the frame ---

QString PicsViewController::sharedFrameBaseName() const {
    // The project's name is the user's text, and it becomes a temporary file's name.
    Project* project = currentProject();
    const QString name =
        GlobalFunctions::sanitizeFileNameString(project != nullptr ? project->name() : QString());
    // The number is the one in the title, counted from 1: index 4 of a project called Garden gives
    // "Garden_5". Without a project the name part starts from an empty text.
    return QStringLiteral("%1_%2").arg(name).arg(currentImage_ + 1);
}

void PicsViewController::shareCurrentImageTo(int choice) {
    // The row is translated through the sheet's own table, and a row without a destination shares
    // nothing. The index is checked again because it is used directly to look up the frame.
    const std::optional<ShareChoice> destination =
        ActionSheetContents::shareChoice(ActionSheetModeShareFrame, choice);
    if (!destination || currentImage_ < 0 || currentImage_ >= frameCount())
        return;
    Snapshot* snapshot = currentProjectSnapshots_.at(int(currentImage_));
    // The frame is read before any share or save starts: a picture that does not decode is handed
    // to nobody, and the user hears why.
    const auto refuse = [](const std::optional<Error>& error) {
        // An absent error, or one without a wording of its own, falls back to the general reason
        // in the alert.
        const QString reason = error ? FileMetadataHelper::unreadableReason(*error) : QString();
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("Cannot Share This Frame"),
            QStringLiteral("The picture of this frame could not be read (%1), so it was not shared.")
                .arg(reason.isEmpty() ? QStringLiteral("its original file cannot be read") : reason));
    };
    // A destination without a sharing operation means saving to the camera roll. The original is
    // read here purely as a test and its bytes are dropped; the export gets the record.
    if (!destination->operation) {
        if (Result<QByteArray> original = FileMetadataHelper::readableOriginal(snapshot); !original) {
            refuse(original.error());
            return;
        }
        exportSingleImageToCameraRoll(snapshot, true);
        return;
    }
    const SharingOperation operation = *destination->operation;
    QVariant item;
    // Other apps receive the encoded file data, while the remaining operations receive a decoded
    // image. Each branch makes its own check, so item holds usable content from here on.
    if (operation == SharingOperation::OtherAppsImage) {
        MetadataWriteResult data = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(snapshot);
        if (data.data.isEmpty()) {
            refuse(data.error);
            return;
        }
        item = data.data;
    } else {
        // The whole picture decoded is the check; when it does not, the original says why.
        const QImage image =
            FileMetadataHelper::retrieveProperlyRotatedUIImageWithOriginalDataForSnapshot(snapshot);
        if (image.isNull()) {
            // The original is read only after decoding has failed, to find the reason. If it can
            // be read after all, there is no error to pass and refuse uses its general wording.
            const Result<QByteArray> original = FileMetadataHelper::readableOriginal(snapshot);
            refuse(original ? std::nullopt : std::optional<Error>(original.error()));
            return;
        }
        item = image;
    }
    QVariantMap options;
    // Each operation expects its own option names. The file name for other apps carries the
    // original's extension, whereas the mail's name goes without one.
    switch (operation) {
    case SharingOperation::OtherAppsImage:
        options = {
            {QStringLiteral("fileName"),
             QStringLiteral("%1.%2").arg(sharedFrameBaseName(), snapshot->getFileExentsionForOriginal())},
            {QStringLiteral("preparedImageData"), item}};
        break;
    case SharingOperation::XImage:
        options = {{QStringLiteral("tweet"), kShareText}};
        break;
    case SharingOperation::EmailImage:
        options = {
            {QStringLiteral("fileNameWithNotExtension"), sharedFrameBaseName()},
            {QStringLiteral("subject"), kShareText},
            {QStringLiteral("body"), QStringLiteral("Sent via <a href='%1'>%2</a>")
                                         .arg(BuildSettings::webSiteURL(), QStringLiteral("FrameDesk"))}};
        break;
    default:
        options = {{QStringLiteral("description"), kShareText}};
        break;
    }
    // Added after the switch because each case replaces the whole map and would drop an earlier
    // entry. Other apps already have their data under "preparedImageData".
    if (operation != SharingOperation::OtherAppsImage)
        options.insert(QStringLiteral("shareItem"), item);
    FrameScreenServices::sharing().share(operation, options);
}

// --- Deleting the frame ---

void PicsViewController::deleteCurrentImageConfirmed() {
    // Checked before anything changes, so a refusal leaves the project and the frame shown as they
    // were.
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
        return;
    }
    Project* project = currentProject();
    if (project == nullptr || currentImage_ < 0 || currentImage_ >= frameCount())
        return;
    Snapshot* snapshot = currentProjectSnapshots_.at(int(currentImage_));
    if (ManagedObjectContext* context = snapshot->managedObjectContext())
        context->refreshObject(snapshot, false);
    // The deletion is made and saved before prepareForPlayback, which reads the ordered list from
    // the model again; the other way round, the deleted frame would still be listed.
    project->deleteSnapshot(snapshot);
    project->saveDataChanges();
    // The same index shows the next frame; the last one deleted, the new last one.
    prepareForPlayback();
    // With 5 frames and index 4, deletion leaves 4 and the index becomes 3. Unclamped,
    // displayCurrentImage would jump to the first frame and begin a new loop. When no frame is
    // left, the index does not matter and the placeholder is shown.
    if (frameCount() > 0 && currentImage_ >= frameCount())
        currentImage_ = frameCount() - 1;
    displayCurrentImage();
    showToast(QStringLiteral("Frame Deleted"), 0.6);
    track(QStringLiteral("Delete Photo Playback Screen"));
    // Told last, when the list and the screen already reflect the deletion. The presenter is held
    // weakly and may be gone, in which case nobody is told.
    if (PicsViewControllerModalPresenterDelegate* presenter = modalPresenterDelegate())
        presenter->photoDeletedNotification();
}
