#pragma once

#include "core/global/GlobalFunctions.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/AlertViews.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"

#include <QHash>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

class NetworkInterfaceSource;
class PresetProjectCreator;
class Project;

// A reminder as the root gets it from the local notifications: its identifier (to cancel it), the
// text it shows and its details (the project's uniqueID under "projectIDKey").
struct ReminderNotification {
    QString identifier;
    QString alertBody;
    QVariantMap userInfo;
};
Q_DECLARE_METATYPE(ReminderNotification)

// The root navigation controller of the only window, and the one place where screens are pushed:
// screens post a named request with themselves as the object, and the root checks the name and
// the sender, sets the current project where the request implies one and pushes the screen.
// It also holds the long-lived screens, shows the housekeeping screen during a store migration,
// turns a reminder into a jump to its project's camera, styles the bars for each screen, reports
// screen views and suspends or wakes the visible screen when the app changes state.
//
// Screens are made through one factory per screen (Screen). The app's table has every one (the
// composition root's wiring check fails the start otherwise); a root that a test assembles with
// fewer makers logs a request for a screen it has no maker for and changes nothing.
// Main thread only.
class TopLevelView : public NavigationController, public NavigationControllerDelegate {
    Q_OBJECT
  public:
    // Every screen the root makes. The first eight are made once, in setup; the others anew for
    // each request.
    enum class Screen {
        ProjectsList,
        ProjSummary,
        PicsViewController,
        ImagesGalleryView,
        AVCameraView2,
        AdjustTargetView,
        SettingsView,
        DefaultSettingsView,
        RemindersView,
        VideoView,
        BlackoutPeriodsTable,
        RecordingView,
        FPSView,
        MovieExportLoops,
        ExportQualityView,
        CameraTimerView,
        PhotoLimitView,
        WiFiTransferView,
        InfoView,
        AVCameraDynamicZoomView,
        MovieDateTimeStampView,
    };
    static constexpr int SCREEN_COUNT = int(Screen::MovieDateTimeStampView) + 1;
    static QString screenName(Screen screen);

    // The housekeeping screen while the store is brought up to date.
    static inline const QString HOUSEKEEPING_TITLE = QStringLiteral("Doing Some Housekeeping...");
    static inline const QString HOUSEKEEPING_DETAILS =
        QStringLiteral("Please keep the app open while we tidy up a few things...");

    // Makes a new screen with no parent (the grouped table screens make their table grouped).
    using ScreenFactory = std::function<ViewController*()>;
    // The app's table of screens, filled once at start by the composition root (src/app): each
    // screen's maker. A root navigation made later starts from this table. Any thread.
    static void registerScreen(Screen screen, ScreenFactory factory);
    // The app's factory of a screen; empty only before the composition root registered it.
    static ScreenFactory defaultScreenFactory(Screen screen);

    // What the root asks of its neighbours that are not screens (the composition root sets both).
    struct Neighbours {
        // The shared preset creator (the sender of "kPPC_Evt_NewProjectEvent").
        PresetProjectCreator* presetCreator = nullptr;
        // Cancels a scheduled reminder (the reminders).
        std::function<void(const ReminderNotification&)> cancelReminder;
    };

    explicit TopLevelView(QWidget* parent = nullptr);
    ~TopLevelView() override;

    // Before setup: replaces the factory of one screen (tests register their own screens).
    void setScreenFactory(Screen screen, ScreenFactory factory);
    void setNeighbours(Neighbours neighbours);
    // Where the network reachability comes from; nullptr: the running system.
    void setNetworkInterfaceSource(std::shared_ptr<const NetworkInterfaceSource> source);

    // End of launch: dismisses the housekeeping screen, makes the long-lived screens, pushes the
    // projects list and registers the routing. Runs once; later calls do nothing.
    void setup();
    void configureListeners();
    // The router: acts when the notification's name and sender match a route, else nothing.
    void handleNotification(const Notification& notification);

    // Pushes the screen, animated, unless it is already in the stack (false then).
    bool push(ViewController* screen);
    // Unless the screen is already in the stack, pushes it at the next turn of the main queue.
    void push(ViewController* screen, bool withAnimation);

    // The blocking "Doing Some Housekeeping..." overlay while the store is migrated, over the
    // window that shows the root (else the main window); setup takes it away. It is the app's
    // only housekeeping screen: start-up turns it into its failed form when the store fails.
    void displayDataBaseMigrationProgressScreen();
    ProgressView* DBMigrationProgressView() const { return dbMigrationProgressView_; }

    void handleLaunchFromNotification(const ReminderNotification& notification);
    // The "Reminder" alert; reminders due together are shown one after the other, and shown runs
    // when this one comes on screen.
    void handleInAppNotification(const ReminderNotification& notification, std::function<void()> shown = {});
    void navigateDirectlyToCameraViewForNotifications(const ReminderNotification& notification);
    // The in-app reminder alert shown last (its info holds the reminder under this key), or nullptr.
    static inline const QString REMINDER_ALERT_NOTIFICATION_KEY = QStringLiteral("notification");
    UIAlertViewWithDictionary* reminderAlertView() const { return reminderAlertView_; }

    // The playback, gallery and summary stop their work (the app goes inactive).
    void suspendOperations();
    // The camera, overlay guide, playback or voice-over recorder, when visible, wakes up again.
    void applicationDidBecomeActiveActions();

    void showVORecordingView();
    void handleProjectPresetCreatedNotification(const Notification& notification);
    void showCameraForPresetProject();
    void handleCurrentProjectChangeNotification(const Notification& notification);

    ViewController* projectsList() const { return screen(Screen::ProjectsList); }
    ViewController* summary() const { return screen(Screen::ProjSummary); }
    ViewController* picsView() const { return screen(Screen::PicsViewController); }
    ViewController* imagesGallery() const { return screen(Screen::ImagesGalleryView); }
    ViewController* avCamera() const { return screen(Screen::AVCameraView2); }
    ViewController* targetAdjView() const { return screen(Screen::AdjustTargetView); }
    ViewController* projectSettings() const { return screen(Screen::SettingsView); }
    ViewController* defaultProjectSettings() const { return screen(Screen::DefaultSettingsView); }
    ViewController* recordingView() const { return recordingView_; }

    // The class name of a screen as its class spells it, without namespaces.
    static QString screenClassName(const ViewController* screen);
    // The analytics name of a screen class ("Thumbs Gallery"), or empty when it sends none.
    static QString screenViewNameForClass(const QString& className);

    // NavigationControllerDelegate: bar styling before, screen views after each change.
    void willShowViewController(NavigationController* navigationController, ViewController* viewController,
                                bool animated) override;
    void didShowViewController(NavigationController* navigationController, ViewController* viewController,
                               bool animated) override;

  private:
    using Action = void (TopLevelView::*)(const Notification&);
    struct Route {
        Screen sender;
        QString name;
        Action action;
    };
    static const QList<Route>& routes();
    // Registers action for name from sender, run on the main thread.
    void observe(const QString& name, const void* sender, Action action);

    ViewController* screen(Screen which) const;
    // The long-lived screen, or nullptr (logged) when this root has no maker for it.
    ViewController* kept(Screen which) const;
    static void logNoMaker(Screen which);
    // The object a screen passes when it posts: itself, as its most derived class.
    static const void* senderObject(const ViewController* screen);
    // A new per-request screen, or nullptr (logged) when this root has no maker for it.
    ViewController* makeScreen(Screen which);
    bool pushNew(ViewController* screen);
    // The current project, or nullptr (logged with what was asked).
    Project* currentProjectFor(const QString& request) const;
    bool projectHasFrames(Project* project) const;
    void pushPlayback(int frame, bool autoplay);
    void noFramesFromSummary();
    // Whether a local network is there; *internet tells whether some internet route is.
    bool reachableLocalNetwork(bool* internet) const;
    // The projects list's new project becomes current and titles the summary; false (logged)
    // when the list made none.
    bool makeNewProjectCurrent(const QString& request);

    // Route actions.
    void showTargetAdjView(const Notification&);
    void showRemindersView(const Notification&);
    void showDefaultSettings(const Notification&);
    void showFPSView(const Notification&);
    void showVideoLoopsView(const Notification&);
    void showVideoExportQualityView(const Notification&);
    void showTimerIntervalPicker(const Notification&);
    void showTimerDelayPicker(const Notification&);
    void showTimerPhotoLimitPicker(const Notification&);
    void showBlackoutPeriodTable(const Notification&);
    void showWiFiTransferView(const Notification&);
    void showAudioRecordingView(const Notification&);
    void viewPics(const Notification&);
    void editSettings(const Notification&);
    void takePicWithAVCamera(const Notification&);
    void showImagesGallery(const Notification&);
    void showVideos(const Notification&);
    void showQuelpInfo(const Notification&);
    void showProfileDetails(const Notification&);
    void snapPhotosNow(const Notification&);
    void adjustSettingsNow(const Notification&);
    void showFullScreenImage(const Notification&);
    void recorderDone(const Notification&);

    std::array<ScreenFactory, SCREEN_COUNT> factories_;
    std::array<QPointer<ViewController>, SCREEN_COUNT> longLived_;
    Neighbours neighbours_;
    std::shared_ptr<const NetworkInterfaceSource> networkSource_;
    QPointer<ViewController> recordingView_;
    QPointer<UIAlertViewWithDictionary> reminderAlertView_;
    QPointer<ProgressView> dbMigrationProgressView_;
    QString lastScreenViewName_;
    bool setUp_ = false;
};
