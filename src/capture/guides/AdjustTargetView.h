#pragma once

#include "capture/preview/AbstractViewForLiveCamera.h"

#include <QColor>
#include <QPointer>

class FauxBarButtonItem;
class ImageOverlayViews;
class QAbstractButton;

// The screen on which the user picks the current project's alignment guide and adjusts it over
// the live picture: a chooser in the faux toolbar (back, then none and the five guides), an info
// button that explains the shown guide, toasts for the onion skin's and the level's switches, the
// accelerometer feed of the level (every 0.01 s while it shows, 0.3 s otherwise). The guide and
// its values are read from the project before the screen shows and written back when it goes.
// Main thread only.
class AdjustTargetView : public AbstractViewForLiveCamera {
    Q_OBJECT
  public:
    static constexpr double LEVEL_ACCELEROMETER_INTERVAL = 0.01;
    static constexpr double TOAST_TIME = 1.0;
    // Timed shoots faster than this do not refresh the onion skin after each photo.
    static constexpr double ONION_SKIN_REFRESH_MIN_INTERVAL = 3.0;

    explicit AdjustTargetView(QWidget* parent = nullptr);
    ~AdjustTargetView() override;

    // "Eyes", "Brackets", "Grid", "Onion Skin", "Level"; "None" otherwise.
    static QString getLabelForOverlayType(qint64 type);
    // The names analytics uses ("Square Target" for the brackets).
    static QString analyticsNameForOverlayType(qint64 type);
    static QColor defaultToolBarColor() { return QColor(30, 30, 30); }
    // The info button's turn in degrees for the interface orientation `bar` and the device's
    // last orientation `last`: upright unless they differ.
    static double infoButtonRotation(int bar, qint64 last);
    // The help text of a guide.
    static QString infoTextForOverlayType(qint64 type);

    void setup() override;
    ImageOverlayViews* imageOverlayViews() const { return imageOverlayViews_; }
    QAbstractButton* currentOverlayInfoButton() const { return currentOverlayInfoButton_; }

    void displayOverlay(qint64 type);
    void saveOverlayPropertiesToProject();
    virtual void makeToolbar();
    virtual void updateToolbarIcons();
    virtual void updateInfoButtonPositionAndDisplay();
    void displayInfoForCurrentContext();
    void turnOnOrOffMotionUpdatesForLevel();
    void testAndRotateEyes();
    void sizeImageOverlays();
    virtual void exitOutOfScreen();
    // The chooser's button of a type (-1 the back button).
    FauxBarButtonItem* chooserButton(int tag) const;

    // --- Base hooks ---
    void handleResizeNotificationFromISPL(const Notification& notification) override;
    void resizeViewsForImageStreamLayer() override;
    void sizePreviewLayer() override;
    void viewWillLayoutSubviews() override;
    void rotateElementsForLiveCameraView(double angle) override;
    void doAccelerometerUpdate() override;
    void outputAccelertionData(const Acceleration& acceleration) override;
    void disableCMMotionManager() override;

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    // Takes the shared live preview into this screen, under the guides (the camera and the guide
    // screen both show it, so the one appearing takes it back).
    void adoptPreview();
    Project* project() const;
    void placeOverlays();
    void toastIfSeen(const QString& text);
    void notifyUserOfOnionSkinSwitch();
    void notifyUserOfLevelPitchHideShowStatus();

    ImageOverlayViews* imageOverlayViews_ = nullptr;
    QAbstractButton* currentOverlayInfoButton_ = nullptr;
    QList<QPointer<FauxBarButtonItem>> chooserButtons_;
};
