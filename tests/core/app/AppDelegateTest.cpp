// Start-up over a real store file in Documents: a fresh home, a store of an older model migrated
// behind the housekeeping screen with its one-time updates, stores that cannot be opened, and the
// saves when the app goes away.
#include "core/data/DataTestSupport.h"

#include "app/AppComposition.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/app/Const.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/StoreCatalogue.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressView.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreError.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a database from SQL text with the sqlite3 tool.
bool buildFromSql(const QString& path, const QByteArray& sql) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path});
    process.write(sql);
    // Ends the tool's input. Without it sqlite3 would go on waiting for more SQL, and the wait
    // below would run out after 20 seconds.
    process.closeWriteChannel();
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

QByteArray olderModelSql() {
    return fileBytes(testsupport::fixturePath(QStringLiteral("store/framedesk1-older-model.sql")));
}

// Runs the whole app inside the test process on simulated time. Documents and Library are emptied
// in SetUp() alone, so one test can start and stop the app several times over the same store, as
// with successive launches. The window and delegate pointers can be used just between start() and
// stop().
class AppStart : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        // Set before the app exists, so that its delays wait for clock->advance() and not for real
        // time.
        Clock::setShared(clock);
        for (const QString& folder : {AppPaths::documents(), AppPaths::library()})
            QDir(folder).removeRecursively();
        AlertLog::shared().clear();
        storePath = AppPaths::documents() + QStringLiteral("/FrameDesk1.sqlite");
    }
    void TearDown() override {
        stop();
        Clock::setShared(nullptr);
    }

    // Stops a running app first, so that two do not share the store. The delegate is set before
    // finishLaunching() because the launch goes through it. On return a fresh or current store is
    // ready for use, while a store that needs migrating still waits for the clock to move.
    void start(const QVariantMap& launchOptions = {}) {
        stop();
        app = std::make_unique<Application>();
        // The app's own set-up: window, delegate and the wiring of every area.
        composition = std::make_unique<AppComposition>();
        window = &composition->window();
        delegate = &composition->delegate();
        app->setDelegate(delegate);
        app->finishLaunching(launchOptions);
        QCoreApplication::processEvents();
    }
    // Quits (the delegate saves) and takes everything down, as at the end of the process.
    void stop() {
        if (!app)
            return;
        // Comes first because saving needs the delegate, the Model and its context alive. The
        // singletons are then destroyed so that the next start builds new ones and not a Model
        // tied to the old context. The two pointers are cleared before the composition they come
        // from goes, and the application, made first, goes last.
        app->terminate();
        QCoreApplication::processEvents();
        SharedInstance<Model>::destroyForTesting();
        SharedInstance<LegacyHandler>::destroyForTesting();
        delegate = nullptr;
        window = nullptr;
        composition.reset();
        app.reset();
    }
    // No progress overlay left in the window.
    bool screenGone() const { return window->findChildren<ProgressView*>().isEmpty(); }
    // Compares a store by content: the dump is the SQL that would rebuild it, and it stays equal
    // when the file's bytes differ in bookkeeping alone.
    QString dump() { return datatest::sqlite3(storePath, QStringLiteral(".dump")).join(QLatin1Char('\n')); }

    std::shared_ptr<SimulatedClock> clock;
    QString storePath;
    std::unique_ptr<Application> app;
    std::unique_ptr<AppComposition> composition;
    Window* window = nullptr;
    FrameDesk1AppDelegate* delegate = nullptr;
};

TEST_F(AppStart, FreshHomeOpensAtOnceWithTheDefaultSettingsProject) {
    start();
    EXPECT_TRUE(delegate->isInitialized());
    EXPECT_EQ(delegate->housekeepingScreen(), nullptr);
    EXPECT_EQ(delegate->storeURL(), storePath);
    ASSERT_TRUE(QFileInfo::exists(storePath));
    const QStringList tables =
        datatest::sqlite3(storePath, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table';"));
    for (const QString& table :
         {QStringLiteral("Project"), QStringLiteral("Snapshot"), QStringLiteral("SavedCameraSettings"),
          QStringLiteral("ImageOverlayAttributes"), QStringLiteral("Z_METADATA")})
        EXPECT_TRUE(tables.contains(table)) << qPrintable(table);
    EXPECT_EQ(
        datatest::sqlite3(storePath, QStringLiteral("SELECT name, isDefaultProjectSettings FROM Project;")),
        QStringList{QStringLiteral("DEFAULT NEW PROJECT|1")});
    // Camera and resolution as the capture engine answers for the machine's (or the synthetic) camera.
    const std::optional<int> preset =
        CaptureSessionManager::sharedCaptureSession()
            ->captureDevices()
            ->resolutionHandler()
            ->getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera();
    // The expected row is built from the engine's own answer, because the value depends on the
    // camera found. Without an answer 1 is expected, giving 1|0, where the 0 says that the front
    // camera is not used.
    EXPECT_EQ(
        datatest::sqlite3(storePath,
                          QStringLiteral("SELECT capturesHighestResImages, usesFrontCamera FROM Project;")),
        QStringList{QStringLiteral("%1|0").arg(preset.value_or(1))});
    EXPECT_EQ(datatest::sqlite3(storePath, QStringLiteral("SELECT COUNT(*) FROM ImageOverlayAttributes;")),
              QStringList{"5"});
    // The store holds one Project row, yet the list is empty: the row with the default settings is
    // kept out of projects().
    EXPECT_TRUE(Model::sharedModel()->projects().isEmpty());
    EXPECT_EQ(Model::sharedModel()->context(), delegate->managedObjectContext());
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    EXPECT_EQ(window->rootViewController(), delegate->topLevelView());
}

TEST_F(AppStart, OlderStoreMigratesBehindTheHousekeepingScreenAndIsUpdatedOnce) {
    ASSERT_TRUE(QDir().mkpath(AppPaths::documents()));
    ASSERT_TRUE(buildFromSql(storePath, olderModelSql()));
    const QByteArray before = fileBytes(storePath);
    start();

    // The screen is up, the store untouched until the delay has passed.
    ProgressView* screen = delegate->housekeepingScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->infoTitle()->text(), QStringLiteral("Doing Some Housekeeping..."));
    EXPECT_EQ(screen->details()->text(),
              QStringLiteral("Please keep the app open while we tidy up a few things..."));
    EXPECT_FALSE(screen->spinner()->isHidden());
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(screen->cancel()->isHidden());
    testsupport::saveScreenshot(window, QStringLiteral("housekeeping"));
    // 1.9 seconds and then 0.1 straddle the 2 second delay: after the first step the store must
    // still be byte for byte the same, and after the second the migration may run.
    clock->advance(1.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->isInitialized());
    EXPECT_EQ(fileBytes(storePath), before);

    clock->advance(0.1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->isInitialized(); }));
    EXPECT_EQ(delegate->housekeepingScreen(), nullptr);
    // The delegate has let go of its screen by now, but the widget may stay in the window a little
    // longer, hence a second wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return screenGone(); }));
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());

    // The legacy flag became the orientation (absent counts as 0); a converted project kept its own.
    EXPECT_EQ(datatest::sqlite3(
                  storePath,
                  QStringLiteral("SELECT name, isLandscape, projectOrientation FROM Project ORDER BY Z_PK;")),
              (QStringList{QStringLiteral("DEFAULT NEW PROJECT|-1|2"), QStringLiteral("Beach Huts|-1|1"),
                           QStringLiteral("Portrait Days|-1|2"), QStringLiteral("No Flag|-1|2"),
                           QStringLiteral("Already Converted|-1|0")}));
    // COUNT(DISTINCT) skips nulls, so 5 for five projects means that each has settings of its own.
    // The row count of 5 below adds that no settings were left over without a project.
    EXPECT_EQ(datatest::sqlite3(storePath,
                                QStringLiteral("SELECT COUNT(DISTINCT savedCameraSettings) FROM Project;")),
              QStringList{"5"});
    EXPECT_EQ(datatest::sqlite3(storePath, QStringLiteral("SELECT COUNT(*) FROM SavedCameraSettings;")),
              QStringList{"5"});
    // What was there stays.
    EXPECT_EQ(
        datatest::sqlite3(storePath,
                          QStringLiteral("SELECT COUNT(*) FROM Project WHERE isDefaultProjectSettings = 1;")),
        QStringList{"1"});
    EXPECT_EQ(datatest::sqlite3(
                  storePath,
                  QStringLiteral("SELECT uniqueID, imageOrientation, project FROM Snapshot ORDER BY Z_PK;")),
              (QStringList{QStringLiteral("0D2C1B4A-0000-4000-8000-000000000001|3|2"),
                           QStringLiteral("0D2C1B4A-0000-4000-8000-000000000002|3|2")}));
    EXPECT_EQ(datatest::sqlite3(storePath, QStringLiteral("SELECT hex(imageData) FROM OriginalImage;")),
              QStringList{"FFD8FFD9"});
    EXPECT_EQ(datatest::sqlite3(storePath, QStringLiteral("SELECT tx, ty FROM TransformValues;")),
              QStringList{"12.5|-4.0"});
    QStringList names;
    // Four names from five rows, because the default settings project is left out.
    for (Project* project : Model::sharedModel()->projects())
        names << project->name();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Beach Huts"), QStringLiteral("Portrait Days"),
                                  QStringLiteral("No Flag"), QStringLiteral("Already Converted")}));

    // A second start opens at once and changes nothing.
    stop();
    // Dumped after stop(), since quitting saves as well. A dump taken earlier would blame the
    // second start for what the first run still had to write.
    const QString afterFirst = dump();
    start();
    EXPECT_TRUE(delegate->isInitialized());
    EXPECT_EQ(delegate->housekeepingScreen(), nullptr);
    stop();
    EXPECT_EQ(dump(), afterFirst);
}

TEST_F(AppStart, ACorruptStoreStaysOnTheFailureScreenAndIsNeverTouched) {
    ASSERT_TRUE(QDir().mkpath(AppPaths::documents()));
    QByteArray garbage;
    // 512 pieces of text make about 8 KB that do not begin with the header of an SQLite file, so
    // opening fails on the content and not on a missing or empty file.
    for (int i = 0; i < 512; ++i)
        garbage += QByteArray("not a store, ") + QByteArray::number(i);
    {
        QFile file(storePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    start();
    ProgressView* screen = delegate->housekeepingScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->infoTitle()->text(), FrameDesk1AppDelegate::OPEN_FAILED_TITLE);
    EXPECT_TRUE(screen->details()->text().contains(QStringLiteral("Nothing has been changed or deleted")));
    EXPECT_TRUE(screen->spinner()->isHidden());
    EXPECT_TRUE(delegate->storeFailedToOpen());
    EXPECT_FALSE(delegate->isInitialized());
    EXPECT_EQ(delegate->managedObjectContext(), nullptr);
    // With no context in either place, the saves on going to the background and on quitting have
    // nothing to write.
    EXPECT_EQ(Model::sharedModel()->context(), nullptr);
    ASSERT_TRUE(
        testsupport::waitUntil([] { return AlertLog::shared().titles().contains(QStringLiteral("Error")); }));
    testsupport::saveScreenshot(window, QStringLiteral("store-open-failed"));

    // Goes well past the migration delay and through both saving paths, to show that none of them
    // replaces or repairs the file.
    clock->advance(10);
    app->enterBackground();
    stop();
    EXPECT_EQ(fileBytes(storePath), garbage);
    // Nor may a journal, a backup or a new store appear beside it.
    EXPECT_EQ(QDir(AppPaths::documents()).entryList(QDir::Files),
              QStringList{QStringLiteral("FrameDesk1.sqlite")});
}

// Unlike the corrupt file, this store opens and reaches the housekeeping screen; it fails in the
// migration itself. Tables and views share one set of names in SQLite, so the view stops the
// creation of a table called DynamicCameraZoom.
TEST_F(AppStart, AMigrationThatCannotRunStaysOnMigrationFailed) {
    ASSERT_TRUE(QDir().mkpath(AppPaths::documents()));
    // Something else already holds a name the current model needs for a table.
    ASSERT_TRUE(buildFromSql(storePath, olderModelSql() + "CREATE VIEW DynamicCameraZoom AS SELECT 1;\n"));
    const QByteArray before = fileBytes(storePath);
    start();
    ASSERT_NE(delegate->housekeepingScreen(), nullptr);
    clock->advance(FrameDesk1AppDelegate::MIGRATION_DELAY);
    QCoreApplication::processEvents();
    ProgressView* screen = delegate->housekeepingScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->infoTitle()->text(), QStringLiteral("Migration Failed"));
    EXPECT_TRUE(screen->spinner()->isHidden());
    EXPECT_FALSE(delegate->isInitialized());
    // The screen stays up, and the idle timer stays disabled with it, in contrast to a migration
    // that succeeds.
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    clock->advance(30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->isInitialized());

    // Out of disk space, the screen says so.
    {
        Window spare;
        FrameDesk1AppDelegate other(&spare);
        // Hands the error to the delegate directly, so no disk has to be filled. The separate
        // window is declared first and so outlives the delegate that was given its address.
        other.notifyOfMigrationFailureOnMainThread(
            StoreError::make(StoreError::FileWriteOutOfSpace, QStringLiteral("full")));
        ASSERT_NE(other.housekeepingScreen(), nullptr);
        EXPECT_EQ(other.housekeepingScreen()->details()->text(),
                  FrameDesk1AppDelegate::INSUFFICIENT_DISK_SPACE_DETAILS);
    }
    stop();
    // Compared after quitting, so the check covers the save on exit as well as the failed
    // migration.
    EXPECT_EQ(fileBytes(storePath), before);
}

TEST_F(AppStart, QuittingAndGoingToTheBackgroundSavePendingChanges) {
    start();
    Project* project = Model::sharedModel()->createNewProject(QStringLiteral("Before"));
    const QString byName = QStringLiteral("SELECT name FROM Project WHERE isDefaultProjectSettings = 0;");

    project->setName(QStringLiteral("Background"));
    app->enterBackground();
    // The sqlite3 tool reads the file apart from the running app, so it sees what was saved and
    // not what is just in memory.
    EXPECT_EQ(datatest::sqlite3(storePath, byName), QStringList{QStringLiteral("Background")});
    app->becomeActive();

    // Closing the window quits.
    project->setName(QStringLiteral("Window closed"));
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->isTerminating());
    // Read before stop(), which saves too and would hide a close that did not.
    EXPECT_EQ(datatest::sqlite3(storePath, byName), QStringList{QStringLiteral("Window closed")});
    stop();

    // SIGTERM quits too.
    start();
    // The earlier project pointer died with its Model, so the project is fetched anew from the
    // reopened store.
    ASSERT_EQ(Model::sharedModel()->projects().size(), 1);
    Model::sharedModel()->projects().first()->setName(QStringLiteral("Signalled"));
    ::raise(SIGTERM);
    ASSERT_TRUE(testsupport::waitUntil([&] { return app->isTerminating(); }));
    EXPECT_EQ(datatest::sqlite3(storePath, byName), QStringList{QStringLiteral("Signalled")});
}

TEST_F(AppStart, ALaunchFromAReminderMakesItsProjectCurrentAfterSetup) {
    start();
    // The id is what survives the restart; the project object does not. stop() saves the project,
    // so the second start finds it when it looks up the id from the reminder.
    const QString id = Model::sharedModel()->createNewProject(QStringLiteral("Reminded"))->uniqueID();
    stop();
    ReminderNotification reminder;
    reminder.identifier = QStringLiteral("r1");
    reminder.userInfo = {{QStringLiteral("projectIDKey"), id}};
    start({{FrameDesk1AppDelegate::LAUNCH_OPTIONS_LOCAL_NOTIFICATION_KEY, QVariant::fromValue(reminder)}});
    ASSERT_NE(Model::sharedModel()->currentProject(), nullptr);
    EXPECT_EQ(Model::sharedModel()->currentProject()->name(), QStringLiteral("Reminded"));
}

// Runs the two updates by hand on one project for each case. isLandscape 1 gives orientation 1,
// and so does 5; 0 and an absent value give 2. Afterwards isLandscape is -1, which marks a project
// as converted: the fourth case starts with -1 and keeps its orientation 3.
TEST_F(AppStart, LegacyOrientationTableAndSingleton) {
    start();
    Model* model = Model::sharedModel();
    struct Case {
        QVariant isLandscape;
        int orientationBefore;
        int orientationAfter;
        QVariant isLandscapeAfter;
    };
    const Case cases[] = {
        {1, 0, 1, -1}, {0, 0, 2, -1}, {QVariant(), 0, 2, -1}, {-1, 3, 3, -1}, {5, 0, 1, -1}};
    QList<Project*> projects;
    for (const Case& c : cases) {
        Project* project = model->createNewProject(QStringLiteral("P"));
        project->setValue(QStringLiteral("isLandscape"), c.isLandscape);
        project->setProjectOrientation(c.orientationBefore);
        projects << project;
    }
    // Takes the settings away, so that the first update has something to add; the check after the
    // loop looks for it.
    model->getDefaultProjectSettingsForNewProjects()->setSavedCameraSettings(nullptr);
    model->saveAllData();
    LegacyHandler::sharedLH()->addSavedCameraSettingsEntityToAllLegacyProjects052318();
    LegacyHandler::sharedLH()->updateOrientationValuesForAllProjects090720();
    for (int i = 0; i < projects.size(); ++i) {
        EXPECT_EQ(projects[i]->projectOrientation(), cases[i].orientationAfter) << i;
        EXPECT_EQ(projects[i]->primitiveIsLandscape(), cases[i].isLandscapeAfter) << i;
    }
    EXPECT_NE(model->getDefaultProjectSettingsForNewProjects()->savedCameraSettings(), nullptr);
    // A second run changes nothing.
    projects[0]->setProjectOrientation(2);
    // Project 0 now holds the mark -1 and an orientation of 2 set by hand. A second run that
    // ignored the mark and took -1 for a set flag would put back 1.
    model->saveAllData();
    LegacyHandler::sharedLH()->updateOrientationValuesForAllProjects090720();
    EXPECT_EQ(projects[0]->projectOrientation(), 2);

    QString message;
    // The name is already taken, since sharedLH() made the LegacyHandler above. The handler
    // captures the local message by reference and must therefore be replaced by the previous one
    // before the test returns.
    auto previous = Singleton::setAssertionHandler([&](const QString& text) { message = text; });
    { SingletonGuard second(QStringLiteral("Legacy Handler")); }
    Singleton::setAssertionHandler(previous);
    EXPECT_EQ(message,
              QStringLiteral("Attempted to allocate a second instance of a singleton: Legacy Handler."));
    EXPECT_EQ(Const::applicationNameForReviewPrompt(), QStringLiteral("FrameDesk"));
}

// The real program in a fresh home: it starts, makes its store, and a SIGTERM ends it cleanly.
TEST(AppProgram, StartsInAFreshHomeAndQuitsOnSigterm) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-app-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the program apart from the user's own data and display: the home and config folders
    // lie in the temporary directory, and the offscreen platform needs no screen.
    env.insert(QStringLiteral("FRAMEDESK_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FRAMEDESK_APP_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString store = home.path() + QStringLiteral("/Documents/FrameDesk1.sqlite");
    // The file can exist before its first row does, so readiness means that the default project
    // can be read. The existence test comes first so that no query runs on a missing file.
    const bool ready = testsupport::waitUntil(
        [&] {
            return QFileInfo::exists(store) &&
                   datatest::sqlite3(store, QStringLiteral("SELECT name FROM Project;")) ==
                       QStringList{"DEFAULT NEW PROJECT"};
        },
        30000);
    // Expected and not asserted, so that a program that is not ready still gets its SIGTERM below.
    EXPECT_TRUE(ready) << program.readAllStandardError().constData();
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(30000));
    // Qt reports CrashExit for a program killed by a signal, so NormalExit with code 0 shows that
    // SIGTERM was handled as a request to quit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    EXPECT_TRUE(datatest::sqlite3(store, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table';"))
                    .contains(QStringLiteral("Snapshot")));
}

} // namespace
