#pragma once

#include "capture/camera/AVCameraView.h"
#include "projects/playback/PicsViewController.h"

#include <QPointer>

#include <optional>

class AVCameraControls2;
class ClockAnimation;
class LastImageThumbnailView;
class LongPressGestureRecognizer;
class TapGestureRecognizer;

// The app's camera screen: the live camera with the full control overlay (manual controls, top
// bar, chevrons, swipes), the latest frame's thumbnail at the left of the toolbar (a tap opens
// playback on it), a listen button that asks what to listen for, a timed shoot refused while a
// locked shutter is slower than its interval, and Dynamic Zoom across a limited timed shoot.
class AVCameraView2 : public AVCameraView, public PicsViewControllerModalPresenterDelegate {
    Q_OBJECT
  public:
    static constexpr int THUMBNAIL_SIDE = 46;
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

  protected:
    AVCameraControls* makeCameraControls() override;
    void viewWillAppear(bool animated) override;
    void photoStored(Snapshot* snapshot, int type) override;

  private:
    void setUpLastImageThumbnail();

    AVCameraControls2* cameraControls2_ = nullptr;
    LastImageThumbnailView* lastImageThumbnailContainer_ = nullptr;
    QPointer<BarButtonItem> lastImageThumbnailItem_;
    std::optional<double> initialSavedZoomLevelBeforeDynamicZoom_;
    int photoCountTrackerForDynamicZoom_ = 0;
};
