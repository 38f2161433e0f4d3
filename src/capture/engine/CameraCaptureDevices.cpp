/*
 * Keeps the session's single input in step with the chosen position and lens. The choice is made
 * at once on the caller's thread, in the collections and m_position. The hardware change runs on
 * the serial queue, where switchInput compares the chosen lens with m_lastActual and attachInput
 * swaps the input, resets the lens to automatic and asks for the old preset again. m_lastActual
 * has its own mutex and the position and switching count are atomic, so other threads can read
 * them during a switch.
 */
#include "capture/engine/CameraCaptureDevices.h"

#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CustomCaptureSession.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

// The handlers are handed this object while it is still being built, before the later ones exist.
// The session is not owned and has to outlive the serial queue, whose blocks use it.
CameraCaptureDevices::CameraCaptureDevices(CustomCaptureSession* session,
                                           const CaptureDeviceRegistry& registry)
    : m_session(session), m_serialQueue(std::make_unique<SerialQueue>(SERIAL_QUEUE_LABEL)) {
    m_front = std::make_unique<CaptureDeviceCollection>(CaptureDevicePosition::Front, registry);
    m_back = std::make_unique<CaptureDeviceCollection>(CaptureDevicePosition::Back, registry);
    m_flash = std::make_unique<CaptureDeviceFlashHandler>(this);
    m_exposure = std::make_unique<CaptureDeviceExposureHandler>(this);
    m_targetBias = std::make_unique<CaptureDevicesTargetBiasHandler>(this);
    m_whiteBalance = std::make_unique<CaptureDeviceWhiteBalanceHandler>(this);
    m_focus = std::make_unique<CaptureDeviceFocusHandler>(this);
    m_zoom = std::make_unique<CaptureDeviceZoomHandler>(this);
    m_resolution = std::make_unique<CaptureDeviceCaptureResolutionHandler>(this);
}

// Main-queue blocks that run once the flag is false skip the notification, which would name a dead
// object, but still call their completion.
CameraCaptureDevices::~CameraCaptureDevices() {
    *m_alive = false;
    // Queued switches finish while the handlers and the queue they use are still here: drain
    // first, then destroy (reset() would clear the pointer before the queue drains).
    m_serialQueue->sync([] {});
    m_serialQueue.reset();
}

void CameraCaptureDevices::runConfiguration(const std::function<void()>& fn) const {
    m_serialQueue->sync(fn);
}

CaptureDeviceCollection* CameraCaptureDevices::collectionForPosition(int position) const {
    if (position == PositionBack)
        return m_back.get();
    if (position == PositionFront)
        return m_front.get();
    return nullptr;
}

std::shared_ptr<CaptureDevice> CameraCaptureDevices::lastActualCaptureDeviceAddedToInput() const {
    std::lock_guard lock(m_inputMutex);
    return m_lastActual;
}

CaptureDeviceCollection* CameraCaptureDevices::currentCameraCollection() const {
    // Everything else answers with the back collection, including no position chosen yet and a
    // front position without cameras, so the result is never null.
    if (m_position.load() == PositionFront && m_front->getNumberOfDevices() > 0)
        return m_front.get();
    return m_back.get();
}

int CameraCaptureDevices::getNumberOfCamerasOnDevice() const {
    const bool front = m_front->getNumberOfDevices() > 0;
    const bool back = m_back->getNumberOfDevices() > 0;
    return (front && back) ? 2 : (front || back) ? 1 : 0;
}

QString CameraCaptureDevices::getDisplayLabelForCurrentLens() const {
    const QVariant label = currentCameraCollection()->getZoomFactorForCurrentDevice();
    // QString::number writes 2.0 as "2", so whole factors show no decimals.
    const QString text =
        label.typeId() == QMetaType::QString ? label.toString() : QString::number(label.toDouble());
    return text + QChar(0x00D7);
}

QString CameraCaptureDevices::currentCameraDeviceType() const {
    auto camera = currentCamera();
    return camera ? camera->deviceTypeName() : QString();
}

void CameraCaptureDevices::setCameraPosition(int position, std::function<void()> completion) {
    // Asking for the same position keeps the lens chosen there. With cameras on one side only, the
    // request is overridden: asking for 2 with just back cameras stores 1.
    if (position != m_position.load()) {
        const bool front = m_front->getNumberOfDevices() > 0;
        const bool back = m_back->getNumberOfDevices() > 0;
        if (front && back)
            m_position = position == PositionFront ? PositionFront : PositionBack;
        else
            m_position = back ? PositionBack : PositionFront;
        resetAllCollectionsToDefaultLens();
    }
    addNewCurrentCameraAsVideoInputWithSystemNotification(true, std::move(completion));
}

void CameraCaptureDevices::addNewCurrentCameraAsVideoInputWithSystemNotification(
    bool notify, std::function<void()> completion) {
    // Run inline, the switch is done when a caller on the queue gets control back; a queued block
    // would wait for that caller's own block to end.
    if (m_serialQueue->isCurrent()) {
        switchInput(notify, std::move(completion));
        return;
    }
    // The plain this stays valid because the destructor waits for queued blocks.
    m_serialQueue->async([this, notify, completion = std::move(completion)]() mutable {
        switchInput(notify, std::move(completion));
    });
}

void CameraCaptureDevices::switchInput(bool notify, std::function<void()> completion) {
    // The lens is read when the block runs, not when it was queued. After two quick cycleMultiLens
    // calls the first block may already attach the final lens, and the second then stops here.
    if (currentCamera() == lastActualCaptureDeviceAddedToInput()) {
        if (completion)
            Dispatch::main(std::move(completion));
        return;
    }
    switchInputToCurrentCamera();
    // From here on notify also decides whether the completion runs, so a caller that waits for one
    // must pass true. The notification is posted even when the attach failed.
    if (!notify)
        return;
    std::weak_ptr<bool> alive = m_alive;
    Dispatch::main([this, alive, completion = std::move(completion)] {
        if (auto live = alive.lock(); live && *live)
            NotificationCenter::defaultCenter().post(EVT_CCD_CAMERA_DEVICE_CHANGED, this);
        if (completion)
            completion();
    });
}

bool CameraCaptureDevices::attachInput(const std::shared_ptr<CaptureDevice>& lens) {
    ++m_switching;
    m_session->beginConfiguration();
    m_session->removeInput();
    {
        // Until the new input is in place the session holds none, so a failed add is retried by
        // the next switch instead of being taken for "nothing to switch".
        std::lock_guard lock(m_inputMutex);
        m_lastActual.reset();
    }
    // Read before the next line replaces it; -1 means no preset was chosen yet.
    const int previousPreset = m_resolution->currentPresetAssociatedIntValue();
    // Max Photo is requested during the swap so the new lens is not added under a preset picked
    // for the old one.
    m_resolution->setCapturePressetWithIntValue(CaptureDeviceCaptureResolutionHandler::MaxPhotoPreset);
    Error error;
    const bool added = lens && m_session->addInput(lens, &error);
    m_session->commitConfiguration();
    if (added) {
        {
            std::lock_guard lock(m_inputMutex);
            m_lastActual = lens;
        }
        resetToAutomatic(lens);
    } else if (lens) {
        fdWarn("capture",
               QStringLiteral("could not attach %1: %2").arg(lens->localizedName(), error.description));
    }
    // Done after the commit, so the new lens decides what is accepted: coming from 4K, a lens that
    // refuses it is offered 1080p, then 720p.
    m_resolution->setClosestAppropriateResolution(
        previousPreset >= 0 ? previousPreset : CaptureDeviceCaptureResolutionHandler::MaxPhotoPreset);
    --m_switching;
    return added;
}

void CameraCaptureDevices::performWhileSwitching(const std::function<void()>& fn) {
    ++m_switching;
    // A count rather than a flag: an attachInput inside fn goes from 1 to 2 and back to 1, so
    // switching stays reported until fn ends.
    fn();
    --m_switching;
}

void CameraCaptureDevices::cycleMultiLens() {
    currentCameraCollection()->cycleToNextLens();
    addNewCurrentCameraAsVideoInputWithSystemNotification(true, nullptr);
}

bool CameraCaptureDevices::setCurrentCameraToDeviceType(const QString& deviceType) {
    const QString before = currentCameraDeviceType();
    if (!currentCameraCollection()->setCurrentCameraToDeviceType(deviceType))
        return false;
    if (deviceType != before)
        addNewCurrentCameraAsVideoInputWithSystemNotification(true, nullptr);
    return true;
}

void CameraCaptureDevices::endSessionAndResetDefaultCameraForCurrentCameraCollection() {
    const auto before = currentCamera();
    resetAllCollectionsToDefaultLens();
    // Lenses are compared so that a reset which changes nothing queues no switch.
    if (currentCamera() != before)
        addNewCurrentCameraAsVideoInputWithSystemNotification(false, nullptr);
}

void CameraCaptureDevices::resetAllCollectionsToDefaultLens() {
    m_front->resetToDefaultCamera();
    m_back->resetToDefaultCamera();
}

void CameraCaptureDevices::resetCurrentCameraExposureFocusWhiteBalanceZoom() {
    resetToAutomatic(currentCamera());
}

void CameraCaptureDevices::resetToAutomatic(const std::shared_ptr<CaptureDevice>& lens) {
    if (!lens)
        return;
    Error error;
    if (!lens->lockForConfiguration(&error)) {
        fdWarn("capture",
               QStringLiteral("could not reset %1: %2").arg(lens->localizedName(), error.description));
        return;
    }
    // The points are set before the modes, so continuous exposure and focus start out centred.
    const QPointF centre(0.5, 0.5);
    lens->setVideoZoomFactor(1.0);
    if (lens->isExposurePointOfInterestSupported())
        lens->setExposurePointOfInterest(centre);
    if (lens->isFocusPointOfInterestSupported())
        lens->setFocusPointOfInterest(centre);
    if (lens->isExposureModeSupported(ExposureMode::ContinuousAutoExposure))
        lens->setExposureMode(ExposureMode::ContinuousAutoExposure);
    if (lens->isFocusModeSupported(FocusMode::ContinuousAutoFocus))
        lens->setFocusMode(FocusMode::ContinuousAutoFocus);
    if (lens->isWhiteBalanceModeSupported(WhiteBalanceMode::ContinuousAutoWhiteBalance))
        lens->setWhiteBalanceMode(WhiteBalanceMode::ContinuousAutoWhiteBalance);
    lens->setExposureTargetBias(0.0f);
    lens->unlockForConfiguration();
}
