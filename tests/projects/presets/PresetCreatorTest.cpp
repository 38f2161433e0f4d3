// The projects made from presets, read back from the store with the sqlite3 tool, and Daily
// Portrait's reminder read back from the schedule file.

#include "../../core/cloning/ProjectsFixture.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/DeviceProfile.h"
#include "core/global/GlobalFunctions.h"
#include "core/navigation/NavigationNames.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "projects/presets/ProjPresetCreator.h"
#include "settings/engine/RemindersManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using projectstest::ProjectsFixture;

namespace {

// Gives each test its own notification center writing to a schedule file in a temporary folder, so
// scheduled reminders can be read back from disk without touching the user's. The folder is
// declared before the center and is therefore destroyed after the fixture's hold on it.
class PresetCreatorTest : public ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        schedulePath = QDir(scheduleDir.path()).filePath(QStringLiteral("schedule.json"));
        center = std::make_shared<LocalNotificationCenter>(schedulePath);
        // The desktop answers the permission question at once; the delegate records it.
        center->setRegistrationHandler(
            [](unsigned) { RemindersManager::recordUserHasBeenShownNotificaitonsPermissionsPrompt(); });
        LocalNotificationCenter::setShared(center);
        // Tests look for alerts by title in this shared log, so entries from earlier tests have to
        // go.
        AlertLog::shared().clear();
    }
    // Open alerts are dismissed while the center and clock they were made under are still
    // installed. Resetting the clock does no harm in tests that never replaced it.
    void TearDown() override {
        dismissAllAlerts();
        LocalNotificationCenter::setShared(nullptr);
        Clock::setShared(nullptr);
        ProjectsFixture::TearDown();
    }

    // Creates the preset's project and answers the announced project.
    Project* create(unsigned type) {
        int announced = 0;
        ProjPresetCreator* creator = ProjPresetCreator::sharePresetCreator();
        // Registered before the project is made and removed right after, so the announcement has
        // to come during the call itself. One sent later from the queue would leave the count at
        // 0.
        NotificationCenter::defaultCenter().addObserver(
            NavigationNames::PRESET_NEW_PROJECT_EVENT, static_cast<const void*>(creator),
            [&](const Notification&) { ++announced; }, this);
        creator->createNewProjectPreset(type);
        // The handler refers to a local variable, so it must not outlive this function.
        NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_EQ(announced, 1);
        // These checks are EXPECTs because an ASSERT can only be used in a function returning
        // void. The callers assert that the project is not null.
        EXPECT_EQ(creator->lastProjectType(), int(type));
        return creator->lastCreatedProject();
    }

    // One row of the project named name, as the sqlite3 tool reads it.
    QString row(const QString& name, const QString& columns) {
        // Both placeholders are filled in one pass, so a percent sign in the columns is not taken
        // for the name's place. The name goes between plain quotes and must not contain an
        // apostrophe itself.
        const QStringList rows = testsupport::sqlite3(
            storePath, QStringLiteral("SELECT %1 FROM Project WHERE name = '%2';").arg(columns, name));
        // An empty text when no project has the name; with several rows, the first.
        return rows.value(0);
    }

    QTemporaryDir scheduleDir;
    QString schedulePath;
    std::shared_ptr<LocalNotificationCenter> center;
};

} // namespace

TEST_F(PresetCreatorTest, EachPresetStoresItsSettingsAndCameraOptions) {
    // Defaults the presets leave alone where they set nothing.
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    // Easily recognised values, so that a setting taken over from the defaults can be told from
    // one the preset writes. A limit of 33 or a delay of 9.0 in a row below was left alone by the
    // preset.
    defaults->setProjectOrientation(Project::Square);
    defaults->setUsesFrontCamera(true);
    defaults->setSnapshotIntervalForTimer(7.0);
    defaults->setTimerPhotoLimit(33);
    defaults->setDelayIntervalForTimer(9.0);
    defaults->setPlaybackSpeed(24);
    defaults->setMovieExportNumberOfLoops(2);
    defaults->setCapturesHighestResImages(5);
    defaults->setPhotoQualityPrioritization(3);
    ASSERT_TRUE(defaults->saveDataChanges());

    // The overlay type sits in a table of its own, so a subquery fetches it through the project's
    // key and all the settings still fit in one row.
    const QString columns =
        QStringLiteral("projectOrientation, usesFrontCamera, "
                       "(SELECT currentOverlayType FROM ImageOverlayManager WHERE project = Project.Z_PK), "
                       "snapshotIntervalForTimer, timerPhotoLimit, delayIntervalForTimer, playbackSpeed, "
                       "movieExportNumberOfLoops, capturesHighestResImages, photoQualityPrioritization");
    struct Case {
        unsigned type;
        QString name;
        QString row; // the columns above, "|"-separated
        QVariantMap options;
    };
    // The exact photo count of 140 is the same number as the timer limit in Story's row below. At
    // its playback speed of 14 this makes ten seconds of film.
    const QVariantMap story{{"autoStart", true},
                            {"initialize", true},
                            {"title", "Story"},
                            {"postShootParams", QVariantMap{{"autoRender", true}, {"exactPhotoCount", 140}}}};
    const QVariantMap boomerang{
        {"autoStart", true},
        {"initialize", true},
        {"title", "Boomerang"},
        {"postShootParams",
         QVariantMap{{"copyAndReversePhotos", true}, {"autoRender", true}, {"exactPhotoCount", 10}}}};
    // Group Photo reads as orientation 1, no front camera, no overlay, a photo every 3.0 seconds,
    // 5 photos, a 20.0 second delay, and then 24.0, 2, 5 and 3 straight from the defaults. Type 6,
    // beyond the six presets the chooser offers, still makes a project: it has the defaults
    // unchanged, a placeholder name and no camera options.
    const QList<Case> cases = {
        {0, "Onion Skin 1", "3|1|4|7.0|33|9.0|24.0|2|5|3", {{"initialize", true}}},
        {1,
         "Group Photo 1",
         "1|0|0|3.0|5|20.0|24.0|2|5|3",
         {{"autoStart", true}, {"initialize", true}, {"title", "Group Photo"}}},
        {2,
         "Rapid Shot 1",
         "3|1|0|0.25|0|3.0|24.0|2|5|1",
         {{"autoStart", true}, {"initialize", true}, {"title", "Rapid Shot"}}},
        {3, "Daily Portrait 1", "0|1|1|7.0|33|9.0|24.0|2|5|3", {}},
        {4, "Story 1", "2|1|0|0.5|140|5.0|14.0|0|3|1", story},
        {5, "Boomerang 1", "0|1|0|0.25|10|3.0|16.0|3|3|1", boomerang},
        {6, "[Title to Come] 1", "3|1|0|7.0|33|9.0|24.0|2|5|3", {}},
    };
    // All the projects go into one store. Each name still ends in 1, because none of these titles
    // is contained in another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Project* project = create(c.type);
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->name(), c.name);
        EXPECT_EQ(row(c.name, columns), c.row);
        EXPECT_EQ(
            ProjPresetCreator::sharePresetCreator()->getOptionsDictionaryForInitializingCamera(int(c.type)),
            c.options);
    }
    // The onion-skin guide of the Onion Skin project: the latest frame, at 0.4.
    EXPECT_EQ(
        testsupport::sqlite3(
            storePath, QStringLiteral("SELECT a.zoomLevel, round(a.alpha, 4) FROM ImageOverlayAttributes a "
                                      "JOIN ImageOverlayManager m ON a.imageOverlayManager = m.Z_PK "
                                      "JOIN Project p ON m.project = p.Z_PK WHERE p.name = 'Onion Skin 1' "
                                      "AND a.type = 4;")),
        QStringList{QStringLiteral("1|0.4")});
    // Only Daily Portrait asked for a reminder.
    settle();
    // Seven projects were made, and settling lets any queued scheduling finish, so a reminder from
    // one of the other presets would show up in this count.
    EXPECT_EQ(center->scheduledLocalNotifications().size(), 1);
}

TEST_F(PresetCreatorTest, NamesCountEveryProjectWhoseNameHoldsTheTitle) {
    // Three names that tell the possible rules apart. "Story 1" and "My Story" hold the title and
    // "story time" differs in case, so two are counted and the new project gets number 3. Ignoring
    // case would give 4, and looking only at the start of names would give 2.
    newProject(QStringLiteral("Story 1"));
    newProject(QStringLiteral("My Story"));
    newProject(QStringLiteral("story time"));
    Project* project = create(PresetStory);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->name(), QStringLiteral("Story 3"));
    // GLOB heeds case and the pattern starts at the beginning of the name, so "My Story" and
    // "story time" stay out of the result. The order shows the new project placed after the older
    // one.
    EXPECT_EQ(
        testsupport::sqlite3(storePath, QStringLiteral("SELECT name FROM Project WHERE name GLOB 'Story *' "
                                                       "ORDER BY reorderedOrderIndex;")),
        (QStringList{QStringLiteral("Story 1"), QStringLiteral("Story 3")}));
}

TEST_F(PresetCreatorTest, DefaultsAreCorrectedForEveryPreset) {
    QTemporaryDir folder;
    struct Case {
        int defaultFormat;
        int expectedFormat;
    };
    // RAW, ProRAW and TIFF become JPG; HEIF stays.
    const QList<Case> cases = {{3, 0}, {4, 0}, {2, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultFormat);
        // The same defaults are used in every round, so each setting a preset has to correct is
        // written anew.
        Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
        ASSERT_NE(defaults, nullptr);
        defaults->setPhotoCaptureFormat(c.defaultFormat);
        defaults->setAutoExportPicsToCamerRoll(1);
        defaults->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder.path()));
        defaults->setAutoExportDeleteOriginals(true);
        // Removes the zoom steps of the previous round. Without this the defaults would collect
        // two more each time, and the count of 2 expected below would hold only in the first
        // round.
        defaults->removeDynamicCameraZoomObjects(defaults->cameraZoomsForTimer());
        // Two steps, zoom 1.0 at position 0 and 2.0 at position 1.
        for (int i = 0; i < 2; ++i) {
            auto* zoom = defaults->managedObjectContext()->insertNewObject<DynamicCameraZoom>(
                DynamicCameraZoom::ENTITY);
            zoom->setZoomValue(1.0 + i);
            zoom->setZoomPosition(i);
            defaults->addDynamicCameraZoomsObject(zoom);
        }
        ASSERT_TRUE(defaults->saveDataChanges());
        // Makes sure the folder really was stored. Otherwise the length of 0 found in the new
        // project would prove nothing.
        ASSERT_FALSE(defaults->autoExportPicsToDirectoryURL().isEmpty());

        Project* project = create(PresetRapidShot);
        ASSERT_NE(project, nullptr);
        // Every round adds another Rapid Shot project with a higher number, so the name is taken
        // from the project and not written out.
        const QString name = project->name();
        // The folder column may be NULL or empty, and ifnull with length turns both into 0. For a
        // default format of 3 the whole row reads "0|0|0|0", for 1 it reads "1|0|0|0".
        EXPECT_EQ(row(name, QStringLiteral("photoCaptureFormat, autoExportPicsToCamerRoll, "
                                           "ifnull(length(autoExportPicsToDirectoryURL), 0), "
                                           "autoExportDeleteOriginals")),
                  QStringLiteral("%1|0|0|0").arg(c.expectedFormat));
        // Compares the new project with the defaults in one query. The left join keeps a project
        // without zoom steps, and counting z.Z_PK skips the NULL it brings, so that project gives
        // 0. IS 1 turns a NULL flag into 0, which sorts the new project, "0|0", ahead of the
        // defaults, "1|2".
        EXPECT_EQ(testsupport::sqlite3(
                      storePath,
                      QStringLiteral("SELECT p.isDefaultProjectSettings IS 1, COUNT(z.Z_PK) FROM Project p "
                                     "LEFT JOIN DynamicCameraZoom z ON "
                                     "z.Z_Project_cameraZoomsForTimer = p.Z_PK WHERE p.name = '%1' "
                                     "OR p.isDefaultProjectSettings = 1 GROUP BY p.Z_PK "
                                     "ORDER BY 1;")
                          .arg(name)),
                  (QStringList{QStringLiteral("0|0"), QStringLiteral("1|2")}))
            << "the preset has no zoom steps; the defaults keep theirs";
    }
}

TEST_F(PresetCreatorTest, ABoomerangOnANarrowPhoneGetsTheShortTitle) {
    struct Case {
        double width;
        QString title;
    };
    // 320 and 321 sit on either side of the limit: the short title is used up to a width of 320
    // and the full one from there on. The height is the same throughout, so width alone decides.
    for (const Case& c : QList<Case>{{320, "Boomrng."}, {321, "Boomerang"}, {768, "Boomerang"}}) {
        DeviceProfile profile = DeviceProfile::current();
        profile.screenSize = QSizeF(c.width, 1024);
        DeviceProfile::setCurrent(profile);
        // Only the options are asked for; no project is made, so nothing is added to the store.
        EXPECT_EQ(ProjPresetCreator::sharePresetCreator()
                      ->getOptionsDictionaryForInitializingCamera(PresetBoomerang)
                      .value(QStringLiteral("title")),
                  c.title);
    }
}

TEST_F(PresetCreatorTest, DailyPortraitSchedulesADailyReminderForTomorrow) {
    // The alert's text contains a time written the American way, "9:05 PM", so the locale must not
    // come from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The odd 30 seconds matter: the alert shows the time without them, but the reminder's fire
    // date must keep them, exactly 86400 seconds after this start.
    const QDateTime start(QDate(2030, 3, 14), QTime(21, 5, 30));
    auto clock = std::make_shared<SimulatedClock>(double(start.toSecsSinceEpoch()));
    // Installed before the project is made, because the reminder's date is reckoned from this
    // clock.
    Clock::setShared(clock);

    Project* project = create(PresetDailyPortrait);
    ASSERT_NE(project, nullptr);
    const QString uniqueID = project->uniqueID();
    // The alert comes up from queued work after create() has returned, so the test waits for its
    // title before reading the message.
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return AlertLog::shared().titles().contains(ProjPresetCreator::REMINDER_SET_TITLE); }, 30000));
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral(
                  "A daily reminder has been set starting tomorrow at 9:05 PM. Snap your first photo now!"));
    EXPECT_EQ(AlertLog::shared().last().buttons, QStringList{QStringLiteral("OK")});

    // The schedule on disk, read by a second center over the same file.
    const LocalNotificationCenter reread(schedulePath);
    const QList<LocalNotification> scheduled = reread.scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1);
    const LocalNotification& reminder = scheduled.first();
    EXPECT_EQ(reminder.fireDate, start.addSecs(86400));
    EXPECT_EQ(reminder.repeatInterval, 16u);
    EXPECT_EQ(reminder.alertBody, QStringLiteral("Daily Portrait 1 - Daily Reminder"));
    // The reminder carries the project's unique ID, which ties it to the project independently of
    // the name.
    EXPECT_EQ(reminder.userInfo.value(RemindersManager::PROJECT_ID_KEY()).toString(), uniqueID);

    // A refused permission: the project is still made, without the alert or a reminder.
    dismissAllAlerts();
    // Emptied so that the wait below, which takes any alert at all, cannot be satisfied by the
    // first project's.
    AlertLog::shared().clear();
    center->setRefusesPermission(true);
    Project* second = create(PresetDailyPortrait);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), QStringLiteral("Daily Portrait 2"));
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }, 30000));
    // Gives a second alert the chance to appear, so that finding "Error" alone also means the
    // confirmation was not shown.
    settle();
    EXPECT_EQ(AlertLog::shared().titles(), QStringList{QStringLiteral("Error")});
    // The one left is the first project's reminder, read from the file by a newly made center.
    EXPECT_EQ(LocalNotificationCenter(schedulePath).scheduledLocalNotifications().size(), 1);
}

TEST_F(PresetCreatorTest, TheReminderAlertWaitsForTheRootToOpenTheProject) {
    // An alert up while the root pushes the new project's camera would keep the camera from
    // starting: the alert waits for the root to leave the projects list, at most a second.
    auto clock = std::make_shared<SimulatedClock>(1'900'000'000.0);
    Clock::setShared(clock);
    // Kept so they can be put back at the end, while root still exists: the replaced hook refers
    // to this local variable.
    const GlobalFunctions::Hooks saved = GlobalFunctions::hooks();
    auto* list = new ViewController;
    NavigationController root(list);
    GlobalFunctions::Hooks hooks = saved;
    // Puts the test's own controller in the place of the app's root, so the test decides when the
    // projects list stops being the top screen.
    hooks.topLevelView = [&root] { return &root; };
    GlobalFunctions::setHooks(hooks);
    const auto alertShown = [] {
        return AlertLog::shared().titles().contains(ProjPresetCreator::REMINDER_SET_TITLE);
    };

    struct Case {
        bool rootMovesOn;
        double secondsUntilShown;
    };
    // With the root moving on, the alert is due by 0.2 seconds; with the list staying on top, the
    // full second has to be enough.
    for (const Case& c : {Case{true, 0.2}, Case{false, 1.0}}) {
        SCOPED_TRACE(c.rootMovesOn);
        // alertShown() searches the whole log, so the title from the first case would otherwise
        // count as shown in the second.
        AlertLog::shared().clear();
        ASSERT_NE(create(PresetDailyPortrait), nullptr);
        // The reminder is scheduled on the next turns of the main queue.
        ASSERT_TRUE(testsupport::waitUntil(
            [this] { return !center->scheduledLocalNotifications().isEmpty(); }, 30000));
        settle();
        // No simulated time has passed yet, so queued work alone must not bring up the alert.
        EXPECT_FALSE(alertShown());
        clock->advance(0.1);
        settle();
        EXPECT_FALSE(alertShown());
        // The push comes 0.1 seconds after the start, when the alert has been seen to be still
        // waiting.
        if (c.rootMovesOn)
            root.pushViewController(new ViewController, false);
        // The first 0.1 seconds are already used up, so this moves on by another 0.1 or 0.9 and
        // reaches 0.2 or 1.0 in total.
        clock->advance(c.secondsUntilShown - 0.1);
        settle();
        EXPECT_TRUE(alertShown());
        dismissAllAlerts();
        // Brings the list back to the top, so the next case starts from the same place as the
        // first.
        root.popToRootViewController(false);
        settle();
    }
    GlobalFunctions::setHooks(saved);
}
