#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/AlertController.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>

class ManagedObject;
class ManagedObjectContext;
class NavigationBar;
class NavigationController;
class Project;
class Snapshot;
class TableViewCell;
class TableViewController;
class Toolbar;
class ViewController;
class Window;

// The empty sheet object a controller hears with the tapped button: it carries nothing, so a
// controller with several sheets tells them apart by its own state.
class ActionSheetDelegate;
struct ActionSheet {
    QString title;
    QStringList buttonTitles;
    ActionSheetDelegate* delegate = nullptr;
};

// A screen that offers choices through GlobalFunctions' action sheets and alerts. Buttons are
// numbered 0..n-1 in the order given, the cancel button n.
class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) = 0;
};

// Hears the dismissal of an alert shown with sendUserAlertWithTitle(title, body, delegate).
class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertView(AlertController* alertView, int didDismissWithButtonIndex) = 0;
};

// A frame screen whose status bar the sharing screens may force hidden.
class ForcedStatusBarHiding {
  public:
    virtual ~ForcedStatusBarHiding() = default;
    virtual void setForceStatusBarHidden(bool hidden) = 0;
    virtual void setNeedsStatusBarAppearanceUpdate() = 0;
};

// The app-wide operations every screen and manager calls: alerts and error reports, action
// sheets, the window and root controller, the main context, the idle timer and the work at
// application-state changes; the disk, battery and processor guards; time texts, colours,
// orientations, file names and render sizes; the looks of bars and tables. Never instantiated.
class GlobalFunctions {
  public:
    GlobalFunctions() = delete;

    // Notifications posted here, all without an object.
    static inline const QString EVT_SUSPEND_ALL_CURRENT_PROCESSES =
        QStringLiteral("evtSuspendAllCurrentProcesses");
    static inline const QString EVT_SYSTEM_BECOMING_INACTIVE = QStringLiteral("evtSystemBecomingInactive");
    static inline const QString EVT_SYSTEM_BECOMING_ACTIVE_FROM_BACKGROUND =
        QStringLiteral("evtSystemBecomingActiveFromBackground");

    // What GlobalFunctions asks of parts of the app that register themselves at launch. An empty
    // hook means that part is not running: nothing is suspended, no camera keeps the screen
    // awake, no event is tracked, no capture format has a list of resolutions, and the photo
    // library reads as not yet asked.
    struct Hooks {
        // The root navigation controller.
        std::function<NavigationController*()> topLevelView;
        // The root's suspendOperations (playback, gallery and summary stop).
        std::function<void()> suspendOperations;
        // The root's applicationDidBecomeActiveActions.
        std::function<void()> applicationDidBecomeActiveActions;
        // Whether the long-lived camera screen runs a timed shoot or its delayed start.
        std::function<bool()> cameraIsRunningTimedShoot;
        // The main context (the app delegate's).
        std::function<ManagedObjectContext*()> managedObjectContext;
        // The analytics facade (Tracker::trackEventWithCategory): category number, action, options.
        std::function<void(int, const QString&, const QVariantMap&)> trackEvent;
        // The capture engine's {"front": {format: [resolution names]}, "back": {...}}.
        std::function<QVariantMap()> savedAvailableResesForSpecialCaptureFormats;
        // The photo library's authorisation: 0 not determined, 1 restricted, 2 denied,
        // 3 authorised, 4 limited.
        std::function<int()> photosAuthorizationStatus;
    };
    // Main thread, at launch (and in tests). Replaces every hook.
    static void setHooks(Hooks hooks);
    static Hooks hooks();

    // --- Alerts and errors ---

    // Any thread. Returns at once; the alert (title, message, one "OK" button) shows later on
    // the main queue, after the alerts asked for before it.
    static void sendUserAlertWithTitle(const QString& title, const QString& messageBody);
    // Main thread. Shows the alert now; the delegate hears index 0 when "OK" closes it.
    static AlertController* sendUserAlertWithTitle(const QString& title, const QString& messageBody,
                                                   AlertViewDelegate* delegate);
    // "Error" with the error's own description.
    static void handleProgramError(const Error& error);
    // false, after an alert, when the photo library is restricted or denied.
    static bool testAndNotifyForCamerRollPermissions();
    static QString photoPermissionsDeniedMessage();
    // "Missing Audio", then the project forgets its soundtrack and saves.
    static void handleAudioRefNotLocatedForProject(Project* project);
    static void trackAudioFileChange(Project* project);

    // --- Action sheets ---

    static AlertController* addActionSheetPresentationPopupWithActions(const QStringList& actions,
                                                                       const QString& title,
                                                                       const QString& cancelButtonTitle,
                                                                       ViewController* controller,
                                                                       const QList<int>& denoteDestructives);
    // Builds and presents an alert or sheet on controller (which must be an ActionSheetDelegate
    // to hear the tapped index). cancelButtonTitle empty: no cancel button.
    static AlertController* addAlertControllerWithActions(const QStringList& actions, const QString& title,
                                                          const QString& cancelButtonTitle,
                                                          ViewController* controller,
                                                          const QList<int>& denoteDestructives,
                                                          AlertController::Style andPreferredStyle);

    // --- Window, root controller, main context ---

    static void setMainApplicationWindow(Window* window);
    static Window* getMainApplicationWindow();
    static NavigationController* getTopLevelView();
    static void forceToolBarHideForSharingOrExport(bool hide);
    // Any thread but one the main thread waits for: read on the main thread.
    static ManagedObjectContext* getMainManagedObjectContext();
    // Main thread only: the main context's object for a store object-id URI, or nullptr when
    // the URI names no object of the store (or the call comes from another thread).
    static ManagedObject* getManagedObjectfromURLOnMainThread(const QString& uri);

    // --- Idle timer and application state (main thread) ---

    static void suspendSystemIdleTimer();
    static void reactivateSystemIdleTimer();
    static void suspendAllOperations();
    static void suspendAllOperationsToBecomeInactive();
    static void suspendAllOperationsToTerminate();
    static void reinitializeOperationsToBecomeActiveFromBackground();
    static void prepareAppForHardLaunch();

    // --- Maths and device ---

    static double DEGREES_TO_RADIANS(double degrees);
    static double RADIANS_TO_DEGREES(double radians);
    static MediaTime calculateVideoTimeSansAudioForProject(Project* project);
    static int calculateTimeInSecondsForProjectTakingAudioIntoAccount(Project* project);
    // The same maths from the numbers alone. A rate of 0 or below (or not a number) counts as
    // 1 frame per second.
    static MediaTime calculateVideoTimeSansAudio(int64_t frames, int loops, double framesPerSecond);
    static QString platformString();
    static uint64_t getCumulativeFileSizeForAllFilesInADiretory(const QString& path);

    // --- Disk, battery and processor (any thread) ---

    static double getFreeHardDriveSpaceInBytes();
    // bytes / free space at most ratio. 0 bytes always fits; no positive size fits on 0 free.
    static bool checkIfBytesCanBeStored(double bytes, double usingRatio);
    // The same against a known free size.
    static bool checkIfBytesCanBeStored(double bytes, double usingRatio, double freeBytes);
    static void notifyUserThatThereIsNotEnoughHardDriveSpace();
    static void notifyUserThatThereIsNotEnoughBattery();
    // Percent of one core used by the app's threads since the previous call; -1 when unknown.
    static double getCPUPercentageUsage();

    // --- Texts and numbers ---

    static QString prettyPrintTimeDisplayWithSeconds(double seconds);
    static QString prettyPrintTimeWithNoExtraZerosOrDecimal(double seconds);
    static QString prettyPrintTimeForTimeLapseEstimates(double seconds);
    static QString prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(double seconds);
    static QString getDefaultNewProjectName();
    static QColor colorFromHexString(const QString& hex);
    static QString getHexValueFromUIColor(const QColor& color);
    static int iterateOrientation(int orientation, int by, bool isMirrored);
    static bool isLegacyUpsideDownLandscapeLeftSnapshot(Snapshot* snapshot);
    static QString sanitizeFileNameString(const QString& name);
    static bool doesSupport4KRenderingAndPlaying();
    // Render size for frames of width x height in the project (its effective orientation).
    static QSizeF calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(double width, double andHeight,
                                                                      Project* project);
    // The same for an orientation (1 landscape, 2 portrait, 3 square).
    static QSizeF calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(double width, double andHeight,
                                                                      int projectOrientation);
    // capFormat's name, resolution name, camera position (2 = front), closing text or empty.
    static void notifyOfCamLimitsForResSettingAndCapFormatWithCapFormat(const QString& capFormat,
                                                                        const QString& andResNameSetting,
                                                                        int andCam,
                                                                        const QString& withFinalMessage);
    // The body text of that alert.
    static QString camLimitsMessage(const QString& capFormat, const QString& resName, int cam,
                                    const QString& finalMessage, const QVariantMap& availableReses);

    // --- Looks ---

    static QColor standardBarColor() { return QColor(33, 39, 48); }
    static void setStandardPropsForUINavigationBar(NavigationBar* bar, const QColor& usingColor);
    static void setStandardPropsForUINavigationBar(NavigationBar* bar);
    static void setStandardPropsForTranslucentUINavigationBar(NavigationBar* bar);
    static void handleStandardPropsForToolBar(Toolbar* bar, const QColor& usingColor);
    static void handleStandardPropsForToolBar(Toolbar* bar);
    static void standardTableProperties(TableViewController* controller);
    static void setTableCellDisclosureIndicator(TableViewCell* cell);
};
