#pragma once

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

class BlackoutPeriodsTable;
class CameraTimerSettings;
class CameraTimerView;
class PhotoLimitView;
class PresentingNavControllerLightStatusBar;
struct Notification;

// The "Timer Settings" sheet the camera shows before a timed shoot: a navigation stack whose
// root is the timer settings table, from which the interval, delayed-start, frame-limit and
// blackout screens are pushed; its toolbar closes the sheet ("xmark": saved for later) or starts
// the timer ("Start Timer"). Both save the project first and post their notification (object:
// the picker) once the sheet is gone.
class CameraTimerPicker : public ViewController, public NavigationControllerDelegate {
    Q_OBJECT
  public:
    static inline const QString EVT_PICKING_COMPLETE_START_TIMER =
        QStringLiteral("eventIntervalPickingCompleteStartTimer");
    static inline const QString EVT_PICKING_COMPLETE_SAVE_FOR_LATER =
        QStringLiteral("eventPickingCompleteSaveForLater");

    explicit CameraTimerPicker(QWidget* parent = nullptr);
    ~CameraTimerPicker() override;

    void pickingSessionEndedSaveForLater();
    void pickingSessionComplete();
    void saveAllChanges();
    void makeToolbar(ViewController* viewController);

    CameraTimerView* snapShotIntervalView() const { return snapShotIntervalView_; }
    CameraTimerView* delayedStartIntervalView() const { return delayedStartIntervalView_; }
    PhotoLimitView* photoLimitView() const { return photoLimitView_; }
    BlackoutPeriodsTable* blackoutsPeriodsTable() const { return blackoutsPeriodsTable_; }
    CameraTimerSettings* cameraTimerSettings() const { return cameraTimerSettings_; }
    NavigationController* navController() const;

    // Escape goes back one screen, and on the table closes the sheet as "xmark" does.
    bool escapePressed() override;

    void willShowViewController(NavigationController* navigationController, ViewController* viewController,
                                bool animated) override;

  protected:
    QList<ViewController*> childViewControllersForAppearance() const override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setup();
    void handleNotification(const Notification& notification);
    // Row 3: the Dynamic Zoom editor, over this sheet's own navigation.
    void pushDynamicZoomEditor();

    CameraTimerView* snapShotIntervalView_ = nullptr;
    CameraTimerView* delayedStartIntervalView_ = nullptr;
    PhotoLimitView* photoLimitView_ = nullptr;
    BlackoutPeriodsTable* blackoutsPeriodsTable_ = nullptr;
    CameraTimerSettings* cameraTimerSettings_ = nullptr;
    PresentingNavControllerLightStatusBar* navController_ = nullptr;
};
