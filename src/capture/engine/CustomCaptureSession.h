#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/capture/CaptureDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class CapturePhotoOutput;

// The capture session: one camera input, the session preset applied to it, the live-frame
// output and the photo output. Nested configuration calls are counted so that other code can ask
// whether a configuration is under way.
//
// Thread-safe: the engine configures it on its devices' serial queue and starts it elsewhere.
// Live frames reach the frame handler on the input's streaming thread.
class CustomCaptureSession {
  public:
    using FrameHandler = CaptureDevice::FrameHandler;

    CustomCaptureSession();
    ~CustomCaptureSession();
    CustomCaptureSession(const CustomCaptureSession&) = delete;
    CustomCaptureSession& operator=(const CustomCaptureSession&) = delete;

    // Configuration depth: begin adds 1, commit subtracts 1.
    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const { return configuationCallsCount() > 0; }
    qint64 configuationCallsCount() const { return m_configurationCalls.load(); }
    void setConfiguationCallsCount(qint64 count) { m_configurationCalls = count; }

    // The one input (the current lens), none before the first camera is attached.
    std::shared_ptr<CaptureDevice> input() const;
    // A lens can be added when it is connected and no other input is attached.
    bool canAddInput(const std::shared_ptr<CaptureDevice>& device) const;
    // Attaches the lens: the session preset goes to it (Photo when it lacks that preset) and it
    // starts when the session runs. False with error when it is gone or cannot start; the session
    // is then left without input.
    bool addInput(const std::shared_ptr<CaptureDevice>& device, Error* error = nullptr);
    // Detaches the input (stopping it when the session runs); nothing without one.
    void removeInput();

    // The session preset: what the input is asked to deliver.
    CaptureSessionPreset sessionPreset() const;
    bool canSetSessionPreset(CaptureSessionPreset preset) const;
    bool setSessionPreset(CaptureSessionPreset preset, Error* error = nullptr);

    // Outputs.
    void setFrameHandler(FrameHandler handler);
    // Hears a camera of the session failing while it runs (unplugged); on the camera's thread.
    void setRuntimeErrorHandler(CaptureDevice::RuntimeErrorHandler handler);
    void addOutput(CapturePhotoOutput* output);
    CapturePhotoOutput* photoOutput() const;

    // Running: the input streams while the session runs.
    bool startRunning(Error* error = nullptr);
    void stopRunning();
    // Running: started, with its camera (if any) delivering.
    bool isRunning() const;

  private:
    void connectOutputs(const std::shared_ptr<CaptureDevice>& device);

    std::atomic<qint64> m_configurationCalls{0};
    std::atomic<bool> m_running{false};
    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<CaptureDevice> m_input;
    CaptureSessionPreset m_preset = CaptureSessionPreset::Photo;
    FrameHandler m_frameHandler;
    CaptureDevice::RuntimeErrorHandler m_runtimeErrorHandler;
    std::optional<Error> m_inputError; // the camera last refused as held by another program
    CapturePhotoOutput* m_photoOutput = nullptr;
};
