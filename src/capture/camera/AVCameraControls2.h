#pragma once

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/panel/ManualControlsOverlay.h"
#include "capture/camera/AVCameraControls.h"

#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AVCamTopControlBar;
class CameraControlsManualMessageBarManager;
class CameraControlsManualSliderManager;
class CaptureDevice;
class ManualCameraSettingAdjustmentSlider;
class QAbstractButton;
class SavedCameraSettings;
class SwipeGestureRecognizer;
class Timer;

// The full camera's control overlay: the base's flash, lens, swap, tap-to-focus, pinch and saved
// settings, plus the manual controls (the message bar with its chips and EV button, the dial
// panel), the top bar, a round back button, two chevrons that show and hide the bars, swipes, and
// a toast for each lock change.
//
// The lens is observed only while the manual bar is shown; its reports (which may come from any
// thread) are handled on the main thread. Main thread only otherwise.
class AVCameraControls2 : public AVCameraControls, public ManualControlsOverlay {
    Q_OBJECT
  public:
    static constexpr double manualControlBarHeight = 48;
    // A webcam changes exposure and white balance by itself without telling: while the manual bar
    // shows, its values are read again this often.
    static constexpr double LENS_POLL_INTERVAL = 0.5;
    static constexpr double SWAP_TOAST_SUPPRESSION = 2.0;
    static inline const QStringList observedProperties{
        QStringLiteral("exposureTargetBias"), QStringLiteral("ISO"), QStringLiteral("exposureDuration"),
        QStringLiteral("lensPosition"), QStringLiteral("deviceWhiteBalanceGains")};

    explicit AVCameraControls2(QWidget* parent = nullptr);
    ~AVCameraControls2() override;

    void setup() override;

    // --- Overrides of the base overlay ---
    void resetAndPrepareForNewCameraSession() override;
    void prepareForExitingCameraScreen() override;
    void cameraWasChanged(const Notification& notification) override;
    void updateForDeviceRotation() override;
    void transitionToNewCamera() override;
    void updateCameraControlsUI() override;
    void updateFocusLockButtonUI() override;
    void updateWhiteBalanceButtonUI() override;
    void updateLockExposureButtonUI() override;
    void updateOrientationLockUI() override;
    double baseHeightForMessageBar() override;
    void cycleThroughFlashOptions(QObject* sender) override;
    void swapCamera(QObject* sender) override;
    void sendFlashSettingChangedMessage(const QString& text) override;
    void pinchZoom(PinchGestureRecognizer& pinch) override;
    bool allowTapAtPointToSetCameraPointofInterest(QPointF point) override;
    void handlePOIIndicatorPositionAndCameraFunctionsWithPoint(QPointF point, bool animateIndicator,
                                                               GestureRecognizer* gesture) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& gesture) override;
    bool shouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override;
    void applySavedCameraSettings(bool applyNow) override;
    void saveSavedCameraSettings() override;
    // Keeps the names for the end of the application, where they are shown with this part's own.
    void requestAppliedSavedCameraSettingsToastWithArray(const QStringList& texts) override;

    // --- ManualControlsHost / ManualControlsOverlay ---
    std::shared_ptr<CaptureDevice> currentCamera() const override { return currentCamera_; }
    void resetExposureTargetBias() override;
    void refreshManualLockStates() override;
    void setExposureTargetBias(float bias) override;
    using AVCameraControls::track;
    void track(const QString& action) override { AVCameraControls::track(action); }
    void setManualSliderPanelVisible(bool visible) override;
    void focusDialOpener() override;
    CameraCaptureDevices* captureDevices() const override;
    void closeEVDialIfExposureLocked() override;
    void updateLockButtonUI(LockGroup group) override;
    QWidget* uiElementsContainer() const override { return AVCameraControls::uiElementsContainer(); }
    QWidget* bottomBar() const override { return AVCameraControls::bottomBar(); }
    QWidget* bottomButtonsContainer() const override { return AVCameraControls::bottomButtonsContainer(); }
    void showLockedStateToast(LockSettingIndex index, bool isLocked) override;

    // --- Own operations ---
    void resetExposureTargetBias(std::function<void()> completion);
    void suppressLockedStateToasts(double seconds);
    bool lockedStateToastsSuppressed() const { return suppressLockedStateToastMessagesTimer_ != nullptr; }
    void topChevronTapped();
    void bottomBarChevronTapped();
    void animateLayoutChange(std::function<void()> completion = {});
    void updateChevronImages();
    void updateManualBarVisibility();
    void refreshForCurrentCamera();
    void updateValuesFromCurrentCamera();
    void addDeviceObservers();
    void removeDeviceObservers();
    void toggleManualControlBar();
    void updateManualControlBarConstraint();
    bool manualBarIsShown() const;
    // A swipe as the recogniser saw it (SwipeGestureRecognizer::Direction), turned by the shooting
    // orientation into back, up or down.
    void swipeActionHandlerWithSwipe(int direction);
    bool pointIsInsideView(QPointF point, const QWidget* view) const;

    // --- Fields ---
    const std::set<CaptureDevice*>& observerTracker() const { return observerTracker_; }
    AVCamTopControlBar* topControlBar() const { return topControlBar_; }
    ManualCameraLockedStatesViewModel& manualCameraLockedStatesViewModel() { return *lockedStates_; }
    ManualCameraSettingsValuesModel& manualCameraSettingsValuesModel() { return valuesModel_; }
    DisplaySettingsSliderStateManager& displaySliderManagerModel() { return displaySliderManager_; }
    ManualCameraSettingSliderViewModel& manualSliderSettingsViewModel() { return sliderViewModel_; }
    CameraControlsManualSliderManager* cameraControlsManualSliderManager() const {
        return sliderManager_.get();
    }
    CameraControlsManualMessageBarManager* cameraControlsManualMessageBarManager() const {
        return messageBarManager_.get();
    }
    ManualCameraSettingAdjustmentSlider* manualSettingsSlider() const { return panel_; }
    QAbstractButton* backButton() const { return backButton_; }
    QAbstractButton* bottomBarChevron() const { return bottomBarChevron_; }
    QAbstractButton* topBarChevron() const { return topBarChevron_; }
    const std::optional<QStringList>& currentAppliedSavedCameraSettingsToastMessages() const {
        return currentAppliedSavedCameraSettingsToastMessages_;
    }
    const std::vector<SwipeGestureRecognizer*>& swipeRecognizers() const { return swipes_; }

  protected:
    void layoutElements() override;

  private:
    // The chip or EV button of the dial open now or last.
    QWidget* dialOpenerWidget() const;
    void setUpBackButton();
    void setUpChevrons();
    void positionLensCyclingButton();
    void addSwipeRecognizers();
    void lensReported(CaptureDevice* device);
    void startLensPolling();
    void stopLensPolling();
    bool burstRunning() const;
    void showToastOnCamera(const QString& text, double seconds, const QColor& color);
    // Inside the lens's configuration lock.
    void applySavedManualSettings(CaptureDevice& lens, const SavedCameraSettings& saved,
                                  QStringList& applied);
    QWidget* topBarView() const;
    int topBarBottomEdge() const;
    bool topBarShown() const;
    bool topBarMenuOpen() const;
    void toggleTopBar();
    void closeTopBarMenu();
    void refreshTopBarForNewCamera();
    void updateTopBarFlashSpacers();

    std::shared_ptr<CaptureDevice> currentCamera_;
    std::set<CaptureDevice*> observerTracker_;
    // Registration tokens, with the device kept alive while registered.
    std::map<CaptureDevice*, std::pair<std::shared_ptr<CaptureDevice>, int>> observerTokens_;
    AVCamTopControlBar* topControlBar_ = nullptr;
    std::unique_ptr<ManualCameraLockedStatesViewModel> lockedStates_;
    ManualCameraSettingsValuesModel valuesModel_;
    DisplaySettingsSliderStateManager displaySliderManager_;
    ManualCameraSettingSliderViewModel sliderViewModel_;
    std::unique_ptr<CameraControlsManualMessageBarManager> messageBarManager_;
    std::unique_ptr<CameraControlsManualSliderManager> sliderManager_;
    ManualCameraSettingAdjustmentSlider* panel_ = nullptr;
    // The setting of the dial open now or last, whose chip (or EV button) opened it.
    SliderSettingsType dialOpener_ = SliderSettingsType::none;
    std::optional<QStringList> currentAppliedSavedCameraSettingsToastMessages_;
    QAbstractButton* backButton_ = nullptr;
    QAbstractButton* backCircle_ = nullptr;
    CircularCamControlButtonWithLabel* bottomBarChevron_ = nullptr;
    CircularCamControlButtonWithLabel* topBarChevron_ = nullptr;
    std::shared_ptr<Timer> suppressLockedStateToastMessagesTimer_;
    std::shared_ptr<Timer> lensPollTimer_;
    std::vector<SwipeGestureRecognizer*> swipes_;
    // Bumped when the overlay goes, so late lens reports do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Subscription> subscriptions_;
};
