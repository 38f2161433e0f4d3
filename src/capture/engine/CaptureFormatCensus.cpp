// The census of the special capture formats: which presets of each camera position can shoot
// HEIF, RAW and Apple ProRAW. It runs once per launch as one job on the capture devices' serial
// queue, so no other session configuration can interleave with it, and it ends on the camera and
// preset wanted at that moment (a camera chosen by a screen while it ran is honoured).

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CustomCaptureSession.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
// These labels are also the keys of each position's result map, so code that reads the census has
// to use the same texts.
const QString HEIF_LABEL = QStringLiteral("HEIF");
const QString RAW_LABEL = QStringLiteral("RAW");
const QString PRORAW_LABEL = QStringLiteral("Apple ProRAW");
} // namespace

// Sets up the census once and starts or resumes it. A position with an empty map has cameras still
// to be surveyed, while a position without a key has none. Later calls keep the results already
// gathered.
void CaptureDeviceCaptureResolutionHandler::beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats() {
    {
        // Scoped so that the lock is released before the call below, which takes m_mutex itself.
        std::lock_guard lock(m_mutex);
        if (!m_census) {
            QVariantMap census;
            if (m_devices->frontCameraCollection()->getNumberOfDevices() > 0)
                census.insert(FRONT_KEY, QVariantMap());
            if (m_devices->backCameraCollection()->getNumberOfDevices() > 0)
                census.insert(BACK_KEY, QVariantMap());
            m_census = census;
        }
    }
    continuallyPopulateCaptureResolutionsAndAvailableCaptureFormats();
}

void CaptureDeviceCaptureResolutionHandler::
    continuallyPopulateCaptureResolutionsAndAvailableCaptureFormats() {
    if (specialCaptureFormatsDictionarIsComplete())
        return;
    // A caller already on the serial queue gets the census at once, as part of its own job.
    if (m_devices->serialQueue().isCurrent()) {
        runCensus();
        return;
    }
    // exchange returns the earlier value, so a second caller sees true and leaves: the job already
    // waiting will serve it too.
    if (m_censusQueued.exchange(true))
        return;
    m_devices->serialQueue().async([this] {
        // Cleared before the run, so a request made during the census can queue another job. That
        // job ends at once if nothing is left to survey.
        m_censusQueued = false;
        runCensus();
    });
}

bool CaptureDeviceCaptureResolutionHandler::specialCaptureFormatsDictionarIsComplete() const {
    std::lock_guard lock(m_mutex);
    if (!m_census)
        return false;
    for (const QString& position : {FRONT_KEY, BACK_KEY}) {
        // Only a position that is listed but still empty holds the census back. A machine with no
        // cameras on either side counts as complete.
        if (m_census->contains(position) && m_census->value(position).toMap().isEmpty())
            return false;
    }
    return true;
}

void CaptureDeviceCaptureResolutionHandler::runCensus() {
    // Checked again here because another run may have completed the census while this job was
    // waiting in the queue.
    if (specialCaptureFormatsDictionarIsComplete())
        return;
    CustomCaptureSession* session = m_devices->captureSession();
    const std::shared_ptr<CaptureDevice> inputBefore = session->input();
    const std::optional<int> presetBefore = currentIndex();
    // The position in use goes first. Any position other than back, including none, starts with
    // the front.
    const bool backFirst = m_devices->getCameraPosition() == CameraCaptureDevices::PositionBack;
    const QStringList order = backFirst ? QStringList{BACK_KEY, FRONT_KEY} : QStringList{FRONT_KEY, BACK_KEY};

    m_devices->performWhileSwitching([&] {
        for (const QString& position : order) {
            {
                // Held only for this check. The camera work below runs without the lock, and
                // populateResolutionsAndFormatsDictionaries takes it again to store its result.
                std::lock_guard lock(m_mutex);
                if (!m_census->contains(position) || !m_census->value(position).toMap().isEmpty())
                    continue;
            }
            CaptureDeviceCollection* collection =
                m_devices->collectionForPosition(position == BACK_KEY ? CameraCaptureDevices::PositionBack
                                                                      : CameraCaptureDevices::PositionFront);
            const auto lens = collection->currentCamera();
            if (!lens)
                continue;
            // A lens that is already attached is not attached again. If attaching fails, the
            // position keeps its empty map, so a later request tries it again.
            if (session->input() != lens && !m_devices->attachInput(lens)) {
                fdWarn("capture",
                       QStringLiteral("capture-format census: %1 camera unavailable").arg(position));
                continue;
            }
            populateResolutionsAndFormatsDictionaries(position);
        }

        // Back to what is wanted now: the position and lens the screens last chose (none when no
        // camera was ever chosen), then the preset of before.
        const bool noneWanted =
            m_devices->getCameraPosition() == CameraCaptureDevices::PositionNone && !inputBefore;
        const auto wanted = noneWanted ? nullptr : m_devices->currentCamera();
        // The second test covers a session that has the right lens while the devices' own record
        // names another one; attaching again brings the two into line.
        if (session->input() != wanted || m_devices->lastActualCaptureDeviceAddedToInput() != wanted)
            m_devices->attachInput(wanted);
        // Comes after the lens is restored, so that the preset is chosen for that lens and not for
        // the last one surveyed.
        if (presetBefore)
            setClosestAppropriateResolution(*presetBefore);
        else
            setCurrentIndex(std::nullopt);
    });

    // Screens are told only if the census ended on another lens than it began with; the switches
    // in between are not announced here. The notification is posted from the main queue.
    if (session->input() != inputBefore) {
        CameraCaptureDevices* devices = m_devices;
        Dispatch::main([devices] {
            NotificationCenter::defaultCenter().post(CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED,
                                                     devices);
        });
    }
    if (!specialCaptureFormatsDictionarIsComplete())
        fdWarn("capture", QStringLiteral("capture-format census incomplete; it runs again when asked"));
}

// Steps the attached lens through its presets, noting the name of each one that can shoot a format
// and caching its dimensions on the way. The caller must have attached the lens for positionKey
// first.
void CaptureDeviceCaptureResolutionHandler::populateResolutionsAndFormatsDictionaries(
    const QString& positionKey) {
    QStringList heif, raw, proRaw;
    const std::optional<int> start = currentIndex();
    // Every accepted preset once, the starting one last.
    for (int step = 0; step < PresetCount; ++step) {
        cycleToNextResolution();
        const QString name = descriptionForCurrentPreset();
        if (HEVCShootingSupportedForCurrentDevice())
            heif << name;
        if (RAWFormatForShootingSupportedForRawTypeForCurrentDevice(CaptureFormatRAW))
            raw << name;
        if (RAWFormatForShootingSupportedForRawTypeForCurrentDevice(CaptureFormatAppleProRAW))
            proRaw << name;
        // Has to run while this preset is still applied, because the size is read from the lens's
        // active format.
        forcePopulateResolutionsCacheForCurrentSetting();
        if (currentIndex() == start)
            break;
    }
    std::lock_guard lock(m_mutex);
    // The three labels are stored even when their lists are empty. The map is then no longer
    // empty, so a camera without special formats still counts as surveyed.
    m_census->insert(positionKey, QVariantMap{{HEIF_LABEL, heif}, {RAW_LABEL, raw}, {PRORAW_LABEL, proRaw}});
}

// Leaves a known text alone and otherwise measures the lens as it stands, without moving the
// camera. If no size can be read nothing is cached, so the next call measures again.
void CaptureDeviceCaptureResolutionHandler::forcePopulateResolutionsCacheForCurrentSetting() {
    if (photoResolutionForCurrentPreset())
        return;
    const auto text = CaptureDevicePhotoResolutionDisplayHelper::getHardwareExtractedResolutionsIsSquare(
        *m_devices, currentResolutionIsOneXOneSquare());
    if (text)
        cacheResolutionInfoForCurrrentProjectWithResolution(*text, getKeyForCurrentDeviceAndRes());
}
