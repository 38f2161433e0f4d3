#pragma once

#include "capture/camera/AVCameraView.h"
#include "core/navigation/NavigationScreens.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class AVCameraControls2;
struct ClockAnimation;
class LastImageThumbnailView;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
class Timer;

// The app's camera screen: the live camera with the full control overlay (manual controls, top
// bar, chevrons, swipes), the latest frame's thumbnail at the left of the toolbar (a tap opens
// playback on it), a listen button that asks what to listen for, a timed shoot refused while a
// locked shutter is slower than its interval, and Dynamic Zoom across a limited timed shoot.
class AVCameraView2 : public AVCameraView, public PicsViewControllerModalPresenterDelegate {
    Q_OBJECT
  public:
    static constexpr int THUMBNAIL_SIDE = 46;
    // The narrowest the thumbnail and the icons beside the shutter get (an icon is 24 wide).
    static constexpr int NARROWEST_TOOLBAR_SIDE_ITEM = 28;
    // The container's tag while it shows a RAW original (turned a further quarter).
    static constexpr int RAW_THUMBNAIL_TAG = 5;
    static constexpr double THUMBNAIL_GROW_SECONDS = 0.1;
    static inline const QString SHUTTER_SLOWER_THAN_TIMER_TITLE =
        QStringLiteral("Your Shutter Speed is Slower Than Your Timer Interval");
    static inline const QString DYNAMIC_ZOOM_DISABLED_TOAST = QStringLiteral("Dynamnic Zoom Disabled");

    explicit AVCameraView2(QWidget* parent = nullptr);
    ~AVCameraView2() override;

    void setup() override;

    // --- Overrides ---
    void rotateElementsForLiveCameraView(double angle) override;
    // The toolbar's pictures turn with the shooting orientation here; the thumbnail with them.
    void doAccelerometerUpdate() override;
    void activateSoundTriggerMode() override;
    using ViewControllerToast::showToast;
    void showToast(const QString& text, double forTimeInterval, const QColor& withTextColor) override;
    void initializeTimedPhotoSession() override;
    QList<BarButtonItem*> getDefaultToolBarItems() override;
    int disableBarButtonButtonItemsAndReturnIndexOfCenterButton(const QList<BarButtonItem*>& items) override;
    Snapshot* processPic(const QByteArray& photoData, const QVariantMap& info) override;

    // --- Thumbnail ---
    void updateLastImageThumbnail();
    void rotateLastImageThumbnail();
    void handleTapOnLastImageThumbnail();
    QWidget* lastImageThumbnailContainer() const;
    QImage lastImageThumbnailImage() const;
    QImage lastImageBackingImage() const;
    int lastImageThumbnailTag() const;
    double lastImageThumbnailAngle() const;

    // --- Playback told of a deleted frame ---
    void photoDeletedNotification() override;

    // --- Shutter against the timer ---
    bool checkShutterSpeedAgainstTimerInterval();

    // --- Dynamic Zoom over a limited timed shoot ---
    // Why the project cannot run Dynamic Zoom (no frame limit, RAW); none when it can.
    static std::optional<QString> dynamicZoomNotAllowedForProject(const Project* project);
    // The zoom of shot n (0 ... limit - 1): start x (end / start)^(n / (limit - 1)) in 32-bit
    // floats, the start for a limit of 1; none without a limit or a stored pair. With `log`, a
    // value for a limit of 2 or more is also written to the standard output.
    std::optional<float> dynamicZoomValueForPhotoCount(int n, bool log = false) const;
    void applyDynamicZoomStep(bool force);
    void beginTimedPhotoSession(double interval) override;
    void endTimedOrBurstPhotoSession(int type) override;
    void didCaptureAsYetToBeProcessedPhotoWithInfo(const QVariantMap& info) override;
    std::optional<QString> getNextUpTimeForUpcomingImageForTimedPhotoShoot() const override;
    const std::optional<double>& initialSavedZoomLevelBeforeDynamicZoom() const {
        return initialSavedZoomLevelBeforeDynamicZoom_;
    }
    int photoCountTrackerForDynamicZoom() const { return photoCountTrackerForDynamicZoom_; }

    AVCameraControls2* cameraControls2() const { return cameraControls2_; }

    // --- Hold-to-burst (AVCameraView2Burst.cpp) ---
    // A shutter held this long starts a burst; a release before takes the ordinary photo.
    static constexpr double PHOTO_BURST_PRESS_DELAY = 0.3;
    // A refused press is marked by a timer of this interval that does nothing.
    static constexpr double REFUSED_BURST_MARKER_INTERVAL = 30;
    // The slowest locked shutter a burst takes (1/19.99 s: exactly 1/20 s passes).
    static constexpr double PHOTO_BURST_SLOWEST_SHUTTER = 0.05002501250625313;
    static constexpr double PHOTO_BURST_TOAST_SUPPRESSION = 1.0;
    static inline const QString BURST_NOT_SUPPORTED_FOR_RAW_MESSAGE =
        QStringLiteral("BURST NOT SUPPORTED FOR RAW");
    static inline const QString SHUTTER_TOO_SLOW_FOR_BURST_MESSAGE =
        QStringLiteral("SHUTTER TOO SLOW FOR BURST");
    static inline const QString SET_SHUTTER_FOR_BURST_MESSAGE = QStringLiteral("SET TO 1/20 OR FASTER");
    // What a burst changes on the camera and puts back when it ends.
    struct PhotoBurstStates {
        bool exposureLocked = false;
        bool focusLocked = false;
        bool exposureTargetBiasLocked = false;
        float exposureTargetBiasValue = 0;
        // The lens-cycling button was hidden.
        bool cycleMultipleLensButton = false;
        std::uint32_t flash = 0;
    };
    void shutterPressedStateChanged(bool pressed, bool wasPressed) override;
    // A burst runs, or a refused press is held.
    bool isPerformingPhotoBurst() const override;
    bool photoBurstPressRefused() const { return photoBurstRefusedPressTimer_ != nullptr; }
    // Whether the project allows a burst now; otherwise shows why (one toast after another) and
    // marks the press as taken.
    bool canBeginPhotoBurst();
    void beginPhotoBurst() override;
    void savePhotoBurstStatesAndLockCamera();
    void restorePhotoBurstStates();
    void endPhotoBurst() override;
    const std::optional<PhotoBurstStates>& photoBurstSavedStates() const { return photoBurstSavedStates_; }
    void presentTimerActionSheet() override;
    void requestTargetOverlayView() override;
    void suspendOperations() override;

  protected:
    AVCameraControls* makeCameraControls() override;
    // The full overlay this screen shows (a screen built on this one may offer a reduced one).
    virtual AVCameraControls2* makeFullCameraControls();
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void photoStored(Snapshot* snapshot, int type) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setUpLastImageThumbnail();
    // The thumbnail and the overlay, timer and listen icons, as wide as the thumbnail, narrow
    // alike in a narrow window so that the shutter between them covers none.
    int toolbarSideItemWidth() const;
    void fitToolbarSideItems(const QList<BarButtonItem*>& items);

    AVCameraControls2* cameraControls2_ = nullptr;
    LastImageThumbnailView* lastImageThumbnailContainer_ = nullptr;
    QPointer<BarButtonItem> lastImageThumbnailItem_;
    std::optional<double> initialSavedZoomLevelBeforeDynamicZoom_;
    int photoCountTrackerForDynamicZoom_ = 0;
    std::shared_ptr<Timer> photoBurstRefusedPressTimer_;
    std::optional<PhotoBurstStates> photoBurstSavedStates_;
    // Moves on at each press and release, so a late check belongs to its own press only.
    std::uint64_t shutterPressGeneration_ = 0;
    // The held press started a burst or was refused one: its release takes no photo.
    bool shutterPressTakenByBurst_ = false;
};
