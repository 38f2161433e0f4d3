/*
 * Turns the pixel sizes of a camera lens into display text, alone or in brackets after a preset's
 * name. A running session is only read, so its text comes from earlier measurements or the preset
 * table. A stopped session is switched to the project's camera, given the project's preset and
 * then measured, and the result goes into the resolution handler's cache for later requests. Sizes
 * travel as a map that holds both the original and the square size or nothing, and an unknown size
 * stays an empty optional until the description puts the placeholder text in its place.
 */
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/engine/CustomCaptureSession.h"
#include "platform/foundation/Dispatch.h"

namespace {
constexpr int PORTRAIT = 2;
constexpr int SQUARE = 3;

CameraCaptureDevices& sharedDevices() {
    return *CaptureSessionManager::sharedCaptureSession()->captureDevices();
}

// The size text of preset `index` on the project's lens, read without setting anything: the
// current preset's as measured now, another's as measured before or as the table fixes it.
std::optional<QString> measuredResolutionOfPreset(CameraCaptureDevices& devices, bool usesFrontCamera,
                                                  int index) {
    using Handler = CaptureDeviceCaptureResolutionHandler;
    // The index is a project's stored preset number, so a value outside the table gives no text
    // instead of reading past the end.
    if (index < 0 || index >= Handler::PresetCount)
        return std::nullopt;
    Handler* h = devices.resolutionHandler();
    const auto lens = usesFrontCamera ? devices.frontCamera() : devices.backCamera();
    // Lens and preset must both match before the handler's current text applies. The same preset
    // number on the other camera can have different dimensions, so that case goes on to the lookup
    // below.
    if (lens == devices.captureSession()->input() && h->currentPresetAssociatedIntValue() == index)
        return h->photoResolutionForCurrentPreset();
    const QVariantMap& entry = Handler::possiblePresetResolutions()[index];
    // An entry without a custom id passes no id at all. Calling toInt on the invalid variant would
    // give 0 and so a different argument for the key.
    const QVariant custom = entry.value(Handler::CUSTOM_ID_KEY);
    const QString key = h->assembleKeyForSavedCameraDimensionDictionaryUsingVideoDevice(
        lens, entry.value(Handler::SETTING_KEY).toString(),
        custom.isValid() ? std::optional<int>(custom.toInt()) : std::nullopt);
    // A size measured earlier wins over the table's size. A missing key gives an invalid variant,
    // which falls through to the table.
    if (const QVariant cached = h->cameraDimensionsSettings().value(key); cached.isValid())
        return cached.toString();
    return CaptureDevicePhotoResolutionDisplayHelper::standardizedCaptureDimensionsDisplayForSize(
        Handler::widthAndHeightResolutionForPreset(entry));
}
} // namespace

QVariantMap
CaptureDevicePhotoResolutionDisplayHelper::getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured() {
    return getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured(sharedDevices());
}

QVariantMap
CaptureDevicePhotoResolutionDisplayHelper::getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured(
    const CameraCaptureDevices& devices) {
    const auto lens = devices.captureSession()->input();
    if (!lens)
        return {};
    const QSize original = lens->activeFormat().videoDimensions;
    // isEmpty is true as soon as one side is 0 or less, so the returned map has both keys or
    // neither. Callers can therefore test a single key.
    if (original.isEmpty())
        return {};
    // A 4032 by 3024 frame gives side 3024, so the square entry is 3024 by 3024.
    const int side = std::min(original.width(), original.height());
    return {{ORIGINAL_KEY, original}, {SQUARE_KEY, QSize(side, side)}};
}

std::optional<QString>
CaptureDevicePhotoResolutionDisplayHelper::getHardwareExtractedResolutionsIsSquare(bool isSquare) {
    return getHardwareExtractedResolutionsIsSquare(sharedDevices(), isSquare);
}

std::optional<QString> CaptureDevicePhotoResolutionDisplayHelper::getHardwareExtractedResolutionsIsSquare(
    const CameraCaptureDevices& devices, bool isSquare) {
    const QVariantMap sizes = getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured(devices);
    const QVariant size = sizes.value(isSquare ? SQUARE_KEY : ORIGINAL_KEY);
    // An empty map, from a session without a lens or without dimensions, ends here as no text.
    if (!size.isValid())
        return std::nullopt;
    return standardizedCaptureDimensionsDisplayForSize(size.toSize());
}

// Moves the session to the requested camera as a side effect, so it must not be used just to look
// something up while the camera is live. getProjectShootingResolutionString calls it only after
// ruling out a running session.
QVariantMap CaptureDevicePhotoResolutionDisplayHelper::
    getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(CameraCaptureDevices& devices,
                                                                        bool usesFrontCamera) {
    devices.setCameraPosition(
        usesFrontCamera ? CameraCaptureDevices::PositionFront : CameraCaptureDevices::PositionBack, [] {});
    // The switch runs on the serial queue; the sizes are those of the new lens only once it is done.
    devices.runConfiguration([] {});
    return getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured(devices);
}

// Takes the first source that has a text: the read-only lookup for a running session, the
// handler's text for the applied preset, and last a fresh measurement, which is then cached.
std::optional<QString> CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionString(
    CameraCaptureDevices& devices, bool usesFrontCamera, int capturesHighestResImages) {
    CaptureDeviceCaptureResolutionHandler* h = devices.resolutionHandler();
    // A live camera is never moved for a text (a settings screen laid out behind the camera asks
    // for its project's): the preset's size is read from what was measured.
    if (devices.captureSession()->isRunning())
        return measuredResolutionOfPreset(devices, usesFrontCamera, capturesHighestResImages);
    // The project's camera first: the cached dimensions are read for the lens the project uses,
    // once the switch to it has completed.
    getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(devices, usesFrontCamera);
    // Everything below asks the handler for its current preset and does not use
    // capturesHighestResImages again, so the text follows whichever preset this call settled on.
    h->setClosestAppropriateResolution(capturesHighestResImages);
    if (auto text = h->photoResolutionForCurrentPreset())
        return text;
    // Called a second time for its return value. The sizes from the first call were read before
    // the preset was applied and could belong to another video format.
    const QVariantMap sizes =
        getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(devices, usesFrontCamera);
    const QVariant size = sizes.value(h->currentResolutionIsOneXOneSquare() ? SQUARE_KEY : ORIGINAL_KEY);
    if (!size.isValid())
        return std::nullopt;
    const auto text = standardizedCaptureDimensionsDisplayForSize(size.toSize());
    if (!text)
        return std::nullopt;
    // The key is built from the current device and preset, so this has to happen while the lens
    // and preset just measured are still in place.
    h->cacheResolutionInfoForCurrrentProjectWithResolution(*text, h->getKeyForCurrentDeviceAndRes());
    if (sizes.contains(ORIGINAL_KEY) && sizes.contains(SQUARE_KEY))
        h->updateCacheForIdenticalResolutionsForOriginal(
            sizes.value(ORIGINAL_KEY).toSize(), sizes.value(SQUARE_KEY).toSize(),
            captureSessionPresetName(devices.captureSession()->sessionPreset()));
    return text;
}

QString CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionDescriptionString(
    CameraCaptureDevices& devices, bool usesFrontCamera, int capturesHighestResImages,
    int effectiveProjectOrientation, int automaticProjectOrientation) {
    // Must come before the name is chosen: on a stopped session this call applies the project's
    // preset, which descriptionForCurrentPreset then names.
    QString text = getProjectShootingResolutionString(devices, usesFrontCamera, capturesHighestResImages)
                       .value_or(RESOLUTION_TBD);
    // Sizes are measured as landscape, so "1920X1080" becomes "1080X1920" for a portrait project.
    // A square project follows its automatic orientation instead. The placeholder has no
    // dimensions to exchange and is left out.
    if (text != RESOLUTION_TBD &&
        (effectiveProjectOrientation == PORTRAIT ||
         (effectiveProjectOrientation == SQUARE && automaticProjectOrientation == PORTRAIT))) {
        text = orderResolutionDimensionsHeightAndWidthBasedOnOrientation(PORTRAIT, text);
        if (text.isEmpty())
            text = RESOLUTION_TBD;
    }
    const auto& presets = CaptureDeviceCaptureResolutionHandler::possiblePresetResolutions();
    const bool live = devices.captureSession()->isRunning();
    // On a live session the project's preset was not applied, so its name comes from the table by
    // index. With an index outside the table the name falls back to the handler's current preset,
    // while the dimensions read as the placeholder.
    const QString name = live && capturesHighestResImages >= 0 && capturesHighestResImages < presets.size()
                             ? presets[capturesHighestResImages]
                                   .value(CaptureDeviceCaptureResolutionHandler::NAME_KEY)
                                   .toString()
                             : devices.resolutionHandler()->descriptionForCurrentPreset();
    return standardizedCaptureDescriptionForName(name, text);
}

QString CaptureDevicePhotoResolutionDisplayHelper::orderResolutionDimensionsHeightAndWidthBasedOnOrientation(
    int orientation, const QString& resolution) {
    if (orientation != PORTRAIT)
        return resolution;
    const QStringList parts = resolution.split(universalDimensionsSeparator());
    // Text that does not split into exactly two parts is no pair of dimensions and goes back
    // unchanged.
    if (parts.size() != 2)
        return resolution;
    return parts[1] + universalDimensionsSeparator() + parts[0];
}

QString
CaptureDevicePhotoResolutionDisplayHelper::standardizedCaptureDescriptionForName(const QString& name,
                                                                                 const QString& dimensions) {
    // Both values go in through one arg call, so a percent sign followed by a digit inside the
    // name is not taken for a place marker.
    return QStringLiteral("%1 (%2)").arg(name, dimensions);
}

std::optional<QString>
CaptureDevicePhotoResolutionDisplayHelper::standardizedCaptureDimensionsDisplayForSize(QSizeF size) {
    // Written as negated comparisons so that a NaN side is refused too; a test for "0 or less"
    // would let it through.
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    return QString::number(qulonglong(size.width())) + universalDimensionsSeparator() +
           QString::number(qulonglong(size.height()));
}

QString CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(const QString& text) {
    // Escaping comes first, so a "<" or "&" in the text is shown as a character and cannot be read
    // as markup.
    return QStringLiteral("<s>%1</s>").arg(text.toHtmlEscaped());
}
