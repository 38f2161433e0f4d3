// The display helper's operations on a project: they read the project's camera, preset and
// orientation and hand them to the operations on values.

#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Project.h"

namespace {
CameraCaptureDevices& sharedDevices() {
    return *CaptureSessionManager::sharedCaptureSession()->captureDevices();
}
} // namespace

// A null project counts as one that uses the back camera, so the session is still switched and
// measured.
QVariantMap CaptureDevicePhotoResolutionDisplayHelper::
    getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(const Project* project) {
    return getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(
        sharedDevices(), project && project->usesFrontCamera());
}

std::optional<QString>
CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionStringForProject(
    const Project* project) {
    // Leaves before sharedDevices is called, so without a project neither the camera nor the
    // preset is touched.
    if (!project)
        return std::nullopt;
    return getProjectShootingResolutionString(sharedDevices(), project->usesFrontCamera(),
                                              project->capturesHighestResImages());
}

QString CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionDescriptionStringForProject(
    const Project* project) {
    // Without a project there is no preset to name, and the dimensions are shown as the
    // placeholder.
    if (!project)
        return standardizedCaptureDescriptionForName(QString(), RESOLUTION_TBD);
    // Both orientations are handed over because the effective one alone does not settle the order
    // of the dimensions: a square project is ordered by its automatic orientation.
    return getProjectShootingResolutionDescriptionString(
        sharedDevices(), project->usesFrontCamera(), project->capturesHighestResImages(),
        project->getEffectiveProjectOrientationEnum(),
        project->getAutomaticDeterminationOfProjectOrientation());
}
