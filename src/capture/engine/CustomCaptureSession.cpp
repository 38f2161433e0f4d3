/*
 * Joins one camera to the preset, handlers and photo output a client has set, in whichever order
 * they arrive. The settings are stored here, so they can be made before a camera exists and are
 * handed over by addInput; with a camera attached, the setters also pass them straight on.
 * m_running records the wish to run apart from whether the camera streams, so a camera added later
 * starts at once. The mutex guards this state, but stopRunning and removeInput release it before
 * they stop the camera.
 */
#include "capture/engine/CustomCaptureSession.h"

#include "capture/engine/CapturePhotoOutput.h"
#include "platform/foundation/Log.h"

CustomCaptureSession::CustomCaptureSession() = default;

// The camera is shared and may outlive the session, so removeInput also takes the session's
// handlers off it.
CustomCaptureSession::~CustomCaptureSession() {
    stopRunning();
    removeInput();
}

void CustomCaptureSession::beginConfiguration() {
    ++m_configurationCalls;
}

void CustomCaptureSession::commitConfiguration() {
    --m_configurationCalls;
}

std::shared_ptr<CaptureDevice> CustomCaptureSession::input() const {
    std::lock_guard lock(m_mutex);
    return m_input;
}

bool CustomCaptureSession::canAddInput(const std::shared_ptr<CaptureDevice>& device) const {
    std::lock_guard lock(m_mutex);
    // The answer holds only while the lock does, so addInput checks the same conditions again
    // itself.
    return device && device->isConnected() && !m_input;
}

bool CustomCaptureSession::addInput(const std::shared_ptr<CaptureDevice>& device, Error* error) {
    std::lock_guard lock(m_mutex);
    if (!device) {
        if (error)
            *error = CaptureDeviceError::make(CaptureDeviceError::InvalidArgument,
                                              QStringLiteral("There is no camera to add."));
        return false;
    }
    if (m_input) {
        if (error)
            *error = CaptureDeviceError::make(CaptureDeviceError::InvalidArgument,
                                              QStringLiteral("The session already has a camera."));
        return false;
    }
    if (!device->isConnected()) {
        if (error)
            *error =
                CaptureDeviceError::make(CaptureDeviceError::DeviceNotAvailable,
                                         QStringLiteral("%1 is not connected.").arg(device->localizedName()));
        return false;
    }
    // A lens that lacks the session preset starts at Photo (every phone lens has it), else at
    // its first preset; the engine then applies the preset it wants.
    if (!device->supportsSessionPreset(m_preset)) {
        // The empty list is tested before front() is reached, and then Photo is used. The
        // replacement is written to m_preset, so it stays the session's preset after this camera
        // is gone.
        const auto presets = device->supportedSessionPresets();
        m_preset = device->supportsSessionPreset(CaptureSessionPreset::Photo) || presets.empty()
                       ? CaptureSessionPreset::Photo
                       : presets.front();
    }
    // A camera another program holds is remembered, so that starting the session says so.
    Error failure;
    // Only a refusal because the camera is locked is kept for startRunning and isRunning; other
    // failures go to the caller alone.
    auto failed = [&] {
        if (failure.domain == CaptureDeviceError::Domain && failure.code == CaptureDeviceError::DeviceLocked)
            m_inputError = failure;
        if (error)
            *error = failure;
        return false;
    };
    // The preset comes before the handlers, so a refusal here leaves no handlers to take off.
    if (!device->setActiveSessionPreset(m_preset, &failure))
        return failed();
    // The handlers go on before the start, so the first frames already have a receiver; a failed
    // start takes them off again.
    connectOutputs(device);
    if (m_running && !device->startRunning(&failure)) {
        device->setFrameHandler(nullptr);
        device->setRuntimeErrorHandler(nullptr);
        return failed();
    }
    // The camera is stored only after each step has succeeded, so a failed attach leaves the
    // session without input.
    m_input = device;
    m_inputError.reset();
    return true;
}

void CustomCaptureSession::removeInput() {
    std::shared_ptr<CaptureDevice> old;
    {
        // The camera is taken out under the lock but called after it is released. If stopping
        // waits for a streaming thread whose handler asks this session something, holding the lock
        // would block both.
        std::lock_guard lock(m_mutex);
        old = std::move(m_input);
        m_input.reset();
    }
    if (!old)
        return;
    // Photos still being processed by the old lens keep their handlers and are delivered.
    old->setFrameHandler(nullptr);
    old->setRuntimeErrorHandler(nullptr);
    old->stopRunning();
}

CaptureSessionPreset CustomCaptureSession::sessionPreset() const {
    std::lock_guard lock(m_mutex);
    return m_preset;
}

bool CustomCaptureSession::canSetSessionPreset(CaptureSessionPreset preset) const {
    std::lock_guard lock(m_mutex);
    // Without a camera any preset is accepted; addInput replaces it later if the new camera lacks
    // it.
    return !m_input || m_input->supportsSessionPreset(preset);
}

bool CustomCaptureSession::setSessionPreset(CaptureSessionPreset preset, Error* error) {
    std::lock_guard lock(m_mutex);
    // The camera is asked first, so a refusal leaves m_preset at the value it had.
    if (m_input && !m_input->setActiveSessionPreset(preset, error))
        return false;
    m_preset = preset;
    return true;
}

void CustomCaptureSession::setFrameHandler(FrameHandler handler) {
    std::lock_guard lock(m_mutex);
    m_frameHandler = std::move(handler);
    if (m_input)
        m_input->setFrameHandler(m_frameHandler);
}

void CustomCaptureSession::setRuntimeErrorHandler(CaptureDevice::RuntimeErrorHandler handler) {
    std::lock_guard lock(m_mutex);
    m_runtimeErrorHandler = std::move(handler);
    if (m_input)
        m_input->setRuntimeErrorHandler(m_runtimeErrorHandler);
}

void CustomCaptureSession::addOutput(CapturePhotoOutput* output) {
    std::lock_guard lock(m_mutex);
    // A plain pointer without ownership: the output must stay alive as long as the session may use
    // it.
    m_photoOutput = output;
    if (output) {
        output->attachToSession(this);
        if (m_input)
            output->connectDevice(m_input);
    }
}

CapturePhotoOutput* CustomCaptureSession::photoOutput() const {
    std::lock_guard lock(m_mutex);
    return m_photoOutput;
}

// Reads the handlers and the output without locking, so the caller must hold m_mutex, as addInput
// does.
void CustomCaptureSession::connectOutputs(const std::shared_ptr<CaptureDevice>& device) {
    device->setFrameHandler(m_frameHandler);
    device->setRuntimeErrorHandler(m_runtimeErrorHandler);
    if (m_photoOutput)
        m_photoOutput->connectDevice(device);
}

bool CustomCaptureSession::isRunning() const {
    std::lock_guard lock(m_mutex);
    // With a camera, its own state decides. Without one, a started session counts as running
    // unless a locked camera was refused.
    return m_running && (m_input ? m_input->isRunning() : !m_inputError);
}

bool CustomCaptureSession::startRunning(Error* error) {
    std::lock_guard lock(m_mutex);
    // The session runs even when its camera cannot (held by another program, unplugged): the
    // next camera attached starts at once, so another camera can be chosen; a later start tries
    // the camera again.
    m_running = true;
    // A refused camera never became m_input, so its stored error is all there is to report. The
    // error goes away when addInput next succeeds.
    if (!m_input && m_inputError) {
        if (error)
            *error = *m_inputError;
        return false;
    }
    // A camera that already streams is left alone, so a repeated start succeeds.
    if (m_input && !m_input->isRunning() && !m_input->startRunning(error)) {
        fdWarn("capture", QStringLiteral("the session could not start %1").arg(m_input->localizedName()));
        return false;
    }
    return true;
}

void CustomCaptureSession::stopRunning() {
    std::shared_ptr<CaptureDevice> input;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        // Cleared before the camera stops, so a camera added in the meantime is not started.
        m_running = false;
        input = m_input;
    }
    if (input)
        input->stopRunning();
}
