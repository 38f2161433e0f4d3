// The idle timer and the work at application-state changes.
#include "core/widgets/GlobalFunctionsUI.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

void GlobalFunctions::suspendSystemIdleTimer() {
    // The phone needs the flag switched off and on to re-arm it; the desktop keeps a hold for as
    // long as the app holds it, and releasing and retaking it at once only races the replies.
    Application* app = Application::shared();
    if (!app->isIdleTimerDisabled())
        app->setIdleTimerDisabled(true);
}

void GlobalFunctions::reactivateSystemIdleTimer() {
    Application::shared()->setIdleTimerDisabled(false);
}

void GlobalFunctions::suspendAllOperations() {
    if (const auto suspend = hooks().suspendOperations)
        suspend();
    NotificationCenter::defaultCenter().post(EVT_SUSPEND_ALL_CURRENT_PROCESSES);
}

void GlobalFunctions::suspendAllOperationsToBecomeInactive() {
    reactivateSystemIdleTimer();
    suspendAllOperations();
    NotificationCenter::defaultCenter().post(EVT_SYSTEM_BECOMING_INACTIVE);
}

void GlobalFunctions::suspendAllOperationsToTerminate() {
    suspendAllOperationsToBecomeInactive();
}

void GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground() {
    const Hooks h = hooks();
    if (h.cameraIsRunningTimedShoot && h.cameraIsRunningTimedShoot())
        suspendSystemIdleTimer();
    if (h.applicationDidBecomeActiveActions)
        h.applicationDidBecomeActiveActions();
    NotificationCenter::defaultCenter().post(EVT_SYSTEM_BECOMING_ACTIVE_FROM_BACKGROUND);
}

void GlobalFunctions::prepareAppForHardLaunch() {
    reinitializeOperationsToBecomeActiveFromBackground();
}
