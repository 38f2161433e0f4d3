// The idle timer and the work at application-state changes.
#include "core/global/GlobalFunctions.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

// Going inactive releases the idle-timer hold, stops running work through the root's hook, then
// posts the notifications, the general suspend one before the inactive one. Coming back takes the
// hold again only while a timed shoot runs, then calls the root's activation hook and posts its
// own notification. Hooks left unset are skipped, but the notifications still go out.
void GlobalFunctions::suspendSystemIdleTimer() {
    // Off and on again, so a hold the desktop dropped on its own is taken anew.
    Application* app = Application::shared();
    app->setIdleTimerDisabled(false);
    app->setIdleTimerDisabled(true);
}

void GlobalFunctions::reactivateSystemIdleTimer() { Application::shared()->setIdleTimerDisabled(false); }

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

void GlobalFunctions::suspendAllOperationsToTerminate() { suspendAllOperationsToBecomeInactive(); }

void GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground() {
    // One copy of the hooks serves the whole sequence, so a setHooks call midway cannot mix two
    // sets.
    const Hooks h = hooks();
    if (h.cameraIsRunningTimedShoot && h.cameraIsRunningTimedShoot())
        suspendSystemIdleTimer();
    if (h.applicationDidBecomeActiveActions)
        h.applicationDidBecomeActiveActions();
    NotificationCenter::defaultCenter().post(EVT_SYSTEM_BECOMING_ACTIVE_FROM_BACKGROUND);
}

void GlobalFunctions::prepareAppForHardLaunch() { reinitializeOperationsToBecomeActiveFromBackground(); }
