#pragma once

#include "core/widgets/PicsViewControlAndInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/gestures/GestureRecognizer.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <optional>

class AbstractViewForLiveCamera;
class CameraCaptureDevices;
class CameraImageButton;
class CameraPointOfInterestIndicator;
class CameraPointOfInterestIndicatorViewModel;
class CaptureSessionManager;
class ImageStreamPreviewLayer;
class LongPressGestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class Project;
class RoundTitleButton;
class TapGestureRecognizer;
class TransitionImageView;

// The transparent control overlay of the live camera: flash (off, on, auto, torch), lens cycle,
// front/back swap, exposure, white-balance and focus locks, the shooting-orientation lock, the
// picture shown while the camera changes, the darkened screen of timed shoots, the tap-to-focus
// indicator with tap, drag and pinch on the picture, and the project's saved camera settings
// (applied when the camera opens, written back when it closes).
//
// Made with PicsViewControlAndInfo::make<AVCameraControls>(); the camera screen sets itself as
// `camera`. Main thread only; delays run on the shared Clock.
class AVCameraControls : public PicsViewControlAndInfo, public GestureRecognizerDelegate {
    Q_OBJECT
  public:
    static constexpr double circularButtonsDiameter() { return 38; }
    static QColor circularButtonsBackgroundColorSuperLight(bool superLight);
    static constexpr double standardToastDisplayTimeInterval() { return 1; }
    // 0 "Orientation", 1 "White Balance", 2 "Exposure", 3 "Focus", 4 "EV"; none for another index.
    static std::optional<QString> produceLabelForLockSetting(int index);
    // "<label> Locked" / "<label> Unlocked".
    static QString produceToastTextForLockSetting(int index, bool isLocked);
    static constexpr int cameraBlurTransitionAnimationCommTag = 332;
    // The flash button for a flash setting 0-3.
    static QString flashSymbolForSetting(int setting);
    static QColor flashTintForSetting(int setting);
    static QString flashMessageForSetting(int setting);

    static constexpr double FLIP_DURATION = 0.4;
    static constexpr double TRANSITION_FADE_DURATION = 0.1;
    static constexpr double TRANSITION_SETTLE_DELAY = 0.2;
    static constexpr double SAVED_SETTINGS_DELAY = 1.5;
    static constexpr double APPLIED_TOAST_INTERVAL = 0.5;
    static constexpr double APPLIED_TOAST_DURATION = 0.6;

    explicit AVCameraControls(QWidget* parent = nullptr);
    ~AVCameraControls() override;

    void setup() override;

    // --- Called by the camera screen ---
    AbstractViewForLiveCamera* camera() const { return camera_; }
    void setCamera(AbstractViewForLiveCamera* camera);
    ImageStreamPreviewLayer* videoPreviewView() const { return videoPreviewView_; }
    virtual void updateCameraControlsUI();
    // The camera screen has appeared: forgets any unfinished camera change, then applies the
    // project's saved camera settings.
    virtual void resetAndPrepareForNewCameraSession();
    virtual void prepareForExitingCameraScreen();
    void setScreenIsDimmed(bool dimmed);
    bool screenIsDimmed() const { return screenIsDimmed_; }
    double savedScreenBrightnessLevel() const { return savedScreenBrightnessLevel_; }
    bool camerChangeTransitionIsOccuring() const { return camerChangeTransitionIsOccuring_; }
    void setCenterContainerHidden(bool hidden) override;
    void setMessageBarHidden(bool hidden) override;

    // --- Buttons ---
    virtual void cycleThroughFlashOptions(QObject* sender);
    void cycleThroughMultiLensCamera();
    virtual void swapCamera(QObject* sender);
    void toggleExposureLock();
    void toggleWhiteBalanceLock();
    void toggleFocusLock();
    void toggleOrientationLock();
    virtual void cameraWasChanged(const Notification& notification);

    void updateFlashForCurrentFlashSetting();
    void setCameraToClosestSupportedFlashSettingAndUpdateUI(int setting, QObject* sender);
    virtual void sendFlashSettingChangedMessage(const QString& text);
    void setFlashControlsVisible(bool visible);
    virtual void setSwapButtonVisible(bool visible);
    void updateCycleThroughMultipleCamerasButtonUI();
    virtual void updateFocusLockButtonUI();
    virtual void updateWhiteBalanceButtonUI();
    virtual void updateLockExposureButtonUI();
    virtual void updateOrientationLockUI();
    void showLockSettingChangedStandardToast(const QString& text);

    // --- Camera-change transition ---
    bool newCameraChangeRequestAllowed() const { return !camerChangeTransitionIsOccuring_; }
    void createCameraChangeTransitionWithFlip(bool flip);
    void doTransformForBlurTransitionContainer(TransitionImageView* view, bool mirror);
    virtual void transitionToNewCamera();
    void resetAllSettingsToDefault();
    void temporarilyUndimScreen();

    // --- Analytics (category "Camera And Shooting") ---
    void track(const QString& action);
    void track(const QString& action, const std::optional<QString>& label,
               const std::optional<QVariant>& value);

    // --- Point of interest, pinch zoom ---
    void setUpTapForExposureAndFocus();
    void setUpDragging();
    void setUpPinchToZoom();
    virtual void tapForFocusAndExposureHandler(GestureRecognizer& gesture);
    void dragPOIIndicator(PanGestureRecognizer& pan);
    virtual void pinchZoom(PinchGestureRecognizer& pinch);
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
    virtual bool allowTapAtPointToSetCameraPointofInterest(QPointF point);
    virtual void handlePOIIndicatorPositionAndCameraFunctionsWithPoint(QPointF point, bool animateIndicator,
                                                                       GestureRecognizer* gesture);
    // The device's point of interest (0 ... 1 in the picture, top left (0, 0)) under a point of the
    // overlay; the picture's centre for a point on a letterbox bar or without a picture.
    QPointF convertToPointOfInterestFromViewCoordinates(QPointF point) const;

    // --- Saved camera settings ---
    virtual void applySavedCameraSettings(bool applyNow);
    virtual void saveSavedCameraSettings();
    virtual void requestAppliedSavedCameraSettingsToastWithArray(const QStringList& texts);
    void doAppliedSavedCameraSettingsToastWithArray(const QStringList& texts);
    void resetFocusDrift() { focusDriftRemedyForPersisentCameraSettings_ = -1; }
    bool awaitingCameraChangeToFinishApplyingSavedCameraSettings() const {
        return awaitingSavedSettingsCameraChange_;
    }
    float focusDriftRemedyForPersisentCameraSettings() const {
        return focusDriftRemedyForPersisentCameraSettings_;
    }
    double savedCameraZoom() const { return savedCameraZoom_; }

    // --- Fields ---
    CircularCamControlButtonWithLabel* swapButton() const { return swapButton_; }
    CircularCamControlButtonWithLabel* flashButton() const { return flashButton_; }
    QWidget* bottomButtonsContainer() const { return bottomButtonsContainer_; }
    CameraImageButton* lockExposureButton() const { return lockExposureButton_; }
    CameraImageButton* lockWhiteBalanceButton() const { return lockWhiteBalanceButton_; }
    CameraImageButton* lockFocusButton() const { return lockFocusButton_; }
    CameraImageButton* lockOrientationButton() const { return lockOrientationButton_; }
    RoundTitleButton* cycleThroughMultipleCamerasButton() const { return cycleThroughMultipleCamerasButton_; }
    double cycleMultipleCamsButtonXPositionConstraint() const { return cycleButtonXOffset_; }
    void setCycleMultipleCamsButtonXPositionConstraint(double offset);
    QWidget* transitionsContainerView() const { return transitionsContainerView_; }
    int transitionsContainerTag() const { return transitionsContainerTag_; }
    TransitionImageView* blurTransitionImageContainer() const { return blurTransitionImageContainer_; }
    TransitionImageView* nonBlurTransitionImageContainer() const { return nonBlurTransitionImageContainer_; }
    CameraPointOfInterestIndicator* poiIndicator() const { return poiIndicator_; }
    CameraPointOfInterestIndicatorViewModel* poiIndicatorModel() const { return poiIndicatorModel_; }
    TapGestureRecognizer* tapRecognizer() const { return tap_; }
    LongPressGestureRecognizer* longPressRecognizer() const { return longPress_; }
    PanGestureRecognizer* panRecognizer() const { return pan_; }
    PinchGestureRecognizer* pinchRecognizer() const { return pinch_; }

  protected:
    void layoutElements() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    CaptureSessionManager* engine() const;
    CameraCaptureDevices* captureDevices() const;
    Project* currentProject() const;
    void showCameraToast(const QString& text, double seconds);
    void setLockButtonState(CameraImageButton* button, bool supported, bool locked);
    void finishFlip(int generation);
    void applySavedSettingsToDevice(QStringList& applied);

    QPointer<AbstractViewForLiveCamera> camera_;
    QPointer<ImageStreamPreviewLayer> videoPreviewView_;
    double savedScreenBrightnessLevel_ = -1;
    bool screenIsDimmed_ = false;
    bool camerChangeTransitionIsOccuring_ = false;
    bool awaitingSavedSettingsCameraChange_ = false;
    float focusDriftRemedyForPersisentCameraSettings_ = -1;
    double savedCameraZoom_ = 1;
    // Bumped whenever a transition is abandoned, so its late steps do nothing.
    int transitionGeneration_ = 0;
    int transitionsContainerTag_ = 0;

    CircularCamControlButtonWithLabel* swapButton_ = nullptr;
    CircularCamControlButtonWithLabel* flashButton_ = nullptr;
    QWidget* bottomButtonsContainer_ = nullptr;
    CameraImageButton* lockExposureButton_ = nullptr;
    CameraImageButton* lockWhiteBalanceButton_ = nullptr;
    CameraImageButton* lockFocusButton_ = nullptr;
    CameraImageButton* lockOrientationButton_ = nullptr;
    RoundTitleButton* cycleThroughMultipleCamerasButton_ = nullptr;
    double cycleButtonXOffset_ = 0;
    QWidget* transitionsContainerView_ = nullptr;
    TransitionImageView* blurTransitionImageContainer_ = nullptr;
    TransitionImageView* nonBlurTransitionImageContainer_ = nullptr;
    std::unique_ptr<AnimationTicker> transitionTicker_;
    CameraPointOfInterestIndicatorViewModel* poiIndicatorModel_ = nullptr;
    CameraPointOfInterestIndicator* poiIndicator_ = nullptr;
    QWidget* centerTimerImage_ = nullptr;
    // While dimmed it lies over every control, so none of them takes a touch; the overlay's
    // gestures still hear them.
    QWidget* dimmedTouchShield_ = nullptr;
    TapGestureRecognizer* tap_ = nullptr;
    LongPressGestureRecognizer* longPress_ = nullptr;
    PanGestureRecognizer* pan_ = nullptr;
    PinchGestureRecognizer* pinch_ = nullptr;
};
