#pragma once

#include <QVariantMap>

#include <functional>

class Project;

// What the root navigation (TopLevelView) asks of the screens it makes and routes to. A screen
// offers an operation by inheriting the matching interface next to its ViewController base (the
// ViewController base first, so that the screen is the same object whichever way it is seen);
// the root finds it with dynamic_cast and skips, with a log line, what a screen does not offer.

// Screens whose running work stops when the app goes inactive and resumes when it is back:
// the frame screens (summary, gallery, playback, voice-over recorder), the camera, the overlay
// guide.
class SuspendableScreen {
  public:
    virtual ~SuspendableScreen() = default;
    virtual void suspendOperations() = 0;
    virtual void reawakeFromInactiveState() = 0;
};

// Screens that are prepared once after creation, before they are first shown: the projects list,
// the render-loops screen.
class PreparedScreen {
  public:
    virtual ~PreparedScreen() = default;
    virtual void setup() = 0;
};

// The projects list. The project of a "showProfileDetails" request is read from the selected row
// of its table (a TableViewController).
class ProjectsListScreen {
  public:
    virtual ~ProjectsListScreen() = default;
    // The project the list created last in its new-project flow, or nullptr.
    virtual Project* nwProjectReference() const = 0;
};

// The project summary.
class ProjectSummaryScreen {
  public:
    virtual ~ProjectSummaryScreen() = default;
    // The "No Frames" alert offering to shoot some.
    virtual void createNoImagesAlert() = 0;
};

// The screen that presented playback modally (the camera), told when the user deleted the frame
// shown.
class PicsViewControllerModalPresenterDelegate {
  public:
    virtual ~PicsViewControllerModalPresenterDelegate() = default;
    virtual void photoDeletedNotification() = 0;
};

// The flip-book playback.
class PlaybackScreen {
  public:
    virtual ~PlaybackScreen() = default;
    virtual void setCurrentImage(int index) = 0;
    virtual void setAutoplay(bool autoplay) = 0;
    // Held weakly: the presenter must be a QObject.
    virtual void setModalPresenterDelegate(PicsViewControllerModalPresenterDelegate* delegate) = 0;
};

// The camera.
class CameraScreen {
  public:
    virtual ~CameraScreen() = default;
    // PresetCameraOptions of a project just made from a preset (empty for none).
    virtual void setOptionsForPreset(const QVariantMap& options) = 0;
    virtual void setConfigurationForNewSession() = 0;
    virtual void sizePreviewLayer() = 0;
    // A timed shoot or its delayed start is running (the screen is then kept awake).
    virtual bool isRunningTimedShoot() const { return false; }
};

// The timer interval and delayed-start picker.
class TimerIntervalScreen {
  public:
    virtual ~TimerIntervalScreen() = default;
    // 0 timer interval, 1 delayed start.
    virtual void setPickingMode(int mode) = 0;
    virtual void setAllowZeroValue(bool allow) = 0;
    virtual void setTime(double seconds) = 0;
};

// The frame-limit picker.
class PhotoLimitScreen {
  public:
    virtual ~PhotoLimitScreen() = default;
    virtual void setValue(int limit) = 0;
};

// The voice-over recorder.
class VoiceOverRecorderScreen {
  public:
    virtual ~VoiceOverRecorderScreen() = default;
    // Asks for the microphone; completion(true) when the recorder may be shown.
    virtual void startUp(std::function<void(bool)> completion) = 0;
};

// The creator of projects from presets (not a screen; its notification names it as the sender).
class PresetProjectCreator {
  public:
    virtual ~PresetProjectCreator() = default;
    virtual Project* lastCreatedProject() const = 0;
    // The preset type 0-5 of that project.
    virtual int lastProjectType() const = 0;
    virtual QVariantMap getOptionsDictionaryForInitializingCamera(int presetType) = 0;
};

// The Dynamic Zoom editor. Opened from the camera's timer picker it borrows the camera's live
// picture and gives it back when it goes.
class DynamicZoomEditorScreen {
  public:
    virtual ~DynamicZoomEditorScreen() = default;
    virtual void setHandCaptureSessionBackToMainCamera(bool handBack) = 0;
};
