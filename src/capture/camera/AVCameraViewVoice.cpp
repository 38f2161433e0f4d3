// The camera's side of a voice listener that could not start.
#include "capture/camera/AVCameraView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"

void AVCameraView::voiceListeningDidNotStart() {
    if (!voiceControlHelper_)
        return;
    // The listener is the caller: it goes at a later turn of the event loop.
    std::shared_ptr<VoiceCommandListener> listener(std::move(voiceControlHelper_));
    Dispatch::main([listener] {});
    // beginListeningVoiceCommands held the screen awake before the listener answered.
    GlobalFunctions::reactivateSystemIdleTimer();
}
