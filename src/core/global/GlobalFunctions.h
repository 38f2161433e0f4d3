#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

class ManagedObject;
class ManagedObjectContext;
class NavigationController;
class Project;
class Snapshot;

// The app-wide operations every screen, engine and manager calls. This half needs no widgets:
// alerts through UserAlerts and error reports, the photo-library permission, the main context,
// the disk, battery and processor guards, time texts, colours, orientations, file names and
// render sizes. The half with widgets (alerts with a delegate, action sheets, the window and the
// root controller, the idle timer and application-state work, the looks of bars and tables) is
// in core/widgets/GlobalFunctionsUI.h, in the same namespace, so callers name both alike.
namespace GlobalFunctions {

// Notifications posted by the application-state work, all without an object.
inline const QString EVT_SUSPEND_ALL_CURRENT_PROCESSES = QStringLiteral("evtSuspendAllCurrentProcesses");
inline const QString EVT_SYSTEM_BECOMING_INACTIVE = QStringLiteral("evtSystemBecomingInactive");
inline const QString EVT_SYSTEM_BECOMING_ACTIVE_FROM_BACKGROUND =
    QStringLiteral("evtSystemBecomingActiveFromBackground");

// What GlobalFunctions asks of the parts of the app the composition root connects at launch.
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
void setHooks(Hooks hooks);
Hooks hooks();

// --- Alerts and errors ---

// Any thread. Returns at once; the alert (title, message, one "OK" button) shows later on the
// main queue, after the alerts asked for before it.
void sendUserAlertWithTitle(const QString& title, const QString& messageBody);
// "Error" with the error's own description.
void handleProgramError(const Error& error);
// false, after an alert, when the photo library is restricted or denied.
bool testAndNotifyForCamerRollPermissions();
QString photoPermissionsDeniedMessage();
// "Missing Audio", then the project forgets its soundtrack and saves.
void handleAudioRefNotLocatedForProject(Project* project);
void trackAudioFileChange(Project* project);

// --- Main context ---

// Any thread but one the main thread waits for: read on the main thread.
ManagedObjectContext* getMainManagedObjectContext();
// Main thread only: the main context's object for a store object-id URI, or nullptr when the
// URI names no object of the store (or the call comes from another thread).
ManagedObject* getManagedObjectfromURLOnMainThread(const QString& uri);

// --- Maths and device ---

double DEGREES_TO_RADIANS(double degrees);
double RADIANS_TO_DEGREES(double radians);
MediaTime calculateVideoTimeSansAudioForProject(Project* project);
int calculateTimeInSecondsForProjectTakingAudioIntoAccount(Project* project);
// The same maths from the numbers alone. A rate of 0 or below (or not a number) counts as
// 1 frame per second.
MediaTime calculateVideoTimeSansAudio(int64_t frames, int loops, double framesPerSecond);
QString platformString();
uint64_t getCumulativeFileSizeForAllFilesInADiretory(const QString& path);

// --- Disk, battery and processor (any thread) ---

double getFreeHardDriveSpaceInBytes();
// bytes / free space at most ratio. 0 bytes always fits; no positive size fits on 0 free.
bool checkIfBytesCanBeStored(double bytes, double usingRatio);
// The same against a known free size.
bool checkIfBytesCanBeStored(double bytes, double usingRatio, double freeBytes);
void notifyUserThatThereIsNotEnoughHardDriveSpace();
void notifyUserThatThereIsNotEnoughBattery();
// Percent of one core used by the app's threads since the previous call; -1 when unknown.
double getCPUPercentageUsage();

// --- Texts and numbers ---

QString prettyPrintTimeDisplayWithSeconds(double seconds);
QString prettyPrintTimeWithNoExtraZerosOrDecimal(double seconds);
QString prettyPrintTimeForTimeLapseEstimates(double seconds);
QString prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(double seconds);
QString getDefaultNewProjectName();
QColor colorFromHexString(const QString& hex);
QString getHexValueFromUIColor(const QColor& color);
int iterateOrientation(int orientation, int by, bool isMirrored);
bool isLegacyUpsideDownLandscapeLeftSnapshot(Snapshot* snapshot);
QString sanitizeFileNameString(const QString& name);
bool doesSupport4KRenderingAndPlaying();
// Render size for frames of width x height in the project (its effective orientation).
QSizeF calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(double width, double andHeight, Project* project);
// The same for an orientation (1 landscape, 2 portrait, 3 square).
QSizeF calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(double width, double andHeight,
                                                           int projectOrientation);
// capFormat's name, resolution name, camera position (2 = front), closing text or empty.
void notifyOfCamLimitsForResSettingAndCapFormatWithCapFormat(const QString& capFormat,
                                                             const QString& andResNameSetting, int andCam,
                                                             const QString& withFinalMessage);
// The body text of that alert.
QString camLimitsMessage(const QString& capFormat, const QString& resName, int cam,
                         const QString& finalMessage, const QVariantMap& availableReses);

} // namespace GlobalFunctions
