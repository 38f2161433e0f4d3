#pragma once

#include "core/global/GlobalFunctions.h"

#include <QString>
#include <QStringList>

class FrameDesk1AppDelegate;

// The composition root: the one place that wires the areas of the app together. It fills every
// hook, registers the screens of the root navigation and the engines the frame screens start, and
// connects the alerts of code without screens to the alert controller.
//
// Every member of every hook struct must be set: the check reads the structs member by member
// (app/WireCheck.h), so a member added to one is checked without being listed. An unset wire is a
// programming error: checkWires logs each one loudly, a debug build stops at start, and the wiring
// test starts the real wiring and fails on it. Main thread.
class AppWiring {
  public:
    AppWiring() = delete;

    // Everything that does not need the running delegate: alerts, screens, services, analytics,
    // and the hooks between areas.
    static void wireAreas();
    // The hooks that reach the running app through its delegate: the root navigation and its
    // suspend and become-active work, the main context, the running camera. They go quiet when
    // the delegate goes.
    static void wireDelegate(FrameDesk1AppDelegate* delegate);

    // The parts of wireAreas, for tests that need one of them.
    static void wireAlerts();
    static void wireScreens();
    static void wireFrameScreenServices();
    static void wireModel();
    static void wireMusicLibrary();
    static void wireRender();
    static void wireLivePhotoCapture();
    static void wireReminders();
    static void wireFeedback();
    static void wireAnalytics();
    static void wireHandoffs();
    static void wireSharing();
    static void wireVoiceCommands();
    static void wirePresets();
    // The root navigation's three hooks of GlobalFunctions over a root that `root()` answers.
    static void fillRootHooks(GlobalFunctions::Hooks& hooks, std::function<NavigationController*()> root);

    // The hooks, screens and services that are unset, by name ("GlobalFunctions.trackEvent",
    // "FrameScreenServices.photosExport.exportImage", "screen ProjSummary"); empty when the app
    // is fully wired.
    static QStringList unsetWires();
    // Logs every unset wire as an error; true when there is none.
    static bool checkWires();
};
