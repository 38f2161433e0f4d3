// The project settings screen shown by the app's own root navigation: the rows that change a value
// in place, and the rename.
#include "app/AppComposition.h"

#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/navigation/TopLevelView.h"
#include "core/widgets/AlertViews.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableViewCell.h"
#include "settings/project/SettingsView.h"

#include "support/RecordingTracker.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every test gets a freshly launched app with a project named Meadow, and the settings screen lies
// over its summary as the user would reach it. The helpers scroll a row into view and click its
// cell, so a test goes through the table's own handling and then compares the model with what the
// cell shows. Index paths are section first, then row: {7, 1} is row 1 of section 7.
class ProjectSettings : public ::testing::Test {
  protected:
    // Runs before each test. The delegate is in place before finishLaunching(), and the root view
    // is only asked for after the launch. Meadow becomes the current project before the first
    // push, so both screens appear with it already chosen.
    void SetUp() override {
        AlertLog::shared().clear();
        app = std::make_unique<Application>();
        composition = std::make_unique<AppComposition>();
        app->setDelegate(&composition->delegate());
        app->finishLaunching({});
        QCoreApplication::processEvents();
        root = composition->delegate().topLevelView();
        ASSERT_NE(root, nullptr);
        project = Model::sharedModel()->createNewProject(QStringLiteral("Meadow"));
        ASSERT_NE(project, nullptr);
        Model::sharedModel()->setCurrentProject(project);
        root->pushViewController(root->summary(), false);
        root->pushViewController(root->projectSettings(), false);
        settings = dynamic_cast<SettingsView*>(root->projectSettings());
        ASSERT_NE(settings, nullptr);
        // Even an unanimated push is not taken as finished on return; the test body starts only
        // once the settings screen is really on top.
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    }
    // Googletest calls this after a failed assertion too, so an alert may still be open.
    // Dismissing one can bring up another, hence the loop; the limit of five keeps an alert that
    // will not go from hanging the run.
    void TearDown() override {
        for (int i = 0; i < 5 && AlertController::topAlert(); ++i) {
            AlertController::topAlert()->dismissAlert();
            QCoreApplication::processEvents();
        }
        // The app terminates while the model and the screens still exist. The shared objects go
        // next, so that the following test builds new ones, and the composition goes before the
        // application it was attached to.
        app->terminate();
        QCoreApplication::processEvents();
        SharedInstance<Model>::destroyForTesting();
        SharedInstance<LegacyHandler>::destroyForTesting();
        composition.reset();
        app.reset();
    }

    // The assertion in here ends only this helper, not the calling test, which goes on with its
    // own checks after a failure.
    void tap(const IndexPath& indexPath) {
        TableView* table = settings->tableView();
        // What a push queued (the scroll back to the top) runs first, as before a real tap.
        QCoreApplication::processEvents();
        // The cell is fetched after the scroll and another turn of the event loop, because a row
        // out of view may have no cell to click.
        table->scrollToRow(indexPath, TableView::ScrollPosition::Middle, false);
        QCoreApplication::processEvents();
        TableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier,
                          QPoint(cell->width() / 2, cell->height() / 2));
        QCoreApplication::processEvents();
    }
    bool checked(const IndexPath& indexPath) {
        QCoreApplication::processEvents();
        settings->tableView()->scrollToRow(indexPath, TableView::ScrollPosition::Middle, false);
        QCoreApplication::processEvents();
        return SettingsView::hasCheckMark(settings->tableView()->cellForRowAtIndexPath(indexPath));
    }
    // Returns null on a timeout or when another alert is on top. The result of the wait is dropped
    // and the title compared again instead, so callers only need to check the pointer.
    AlertController* waitForAlert(const QString& title) {
        testsupport::waitUntil([&] {
            return AlertController::topAlert() && AlertController::topAlert()->alertTitle() == title;
        });
        AlertController* alert = AlertController::topAlert();
        return alert && alert->alertTitle() == title ? alert : nullptr;
    }

    // Declared before the composition, so that plain member destruction, which runs in reverse,
    // would also free the composition first.
    std::unique_ptr<Application> app;
    std::unique_ptr<AppComposition> composition;
    // These three are borrowed: the root and the settings screen are reached through the
    // composition, the project through the shared model. None may be used after TearDown().
    TopLevelView* root = nullptr;
    Project* project = nullptr;
    SettingsView* settings = nullptr;
};

// Two rules act at different moments: the length limit while text goes into the field, the blank
// check only on Confirm.
TEST_F(ProjectSettings, TheRenameRefusesTooLongAndBlankNames) {
    tap({0, 0});
    auto* rename = dynamic_cast<ProjectTitleTextFieldAlert*>(waitForAlert(QStringLiteral("Project Name")));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->textField()->text(), QStringLiteral("Meadow"));
    // A paste that would make 61 characters is refused whole.
    rename->textField()->selectAll();
    // insert() replaces the selection, so the six letters of Meadow do not count: the result would
    // be 61 characters, not 67. The old text staying put shows that nothing was cut to fit.
    rename->textField()->insert(QString(61, QLatin1Char('x')));
    EXPECT_EQ(rename->textField()->text(), QStringLiteral("Meadow"));

    // Three spaces are accepted by the field itself; the refusal comes as a second alert after
    // Confirm, and the project keeps its name.
    rename->textField()->setText(QStringLiteral("   "));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Confirm")));
    AlertController* sorry = waitForAlert(QStringLiteral("Sorry"));
    ASSERT_NE(sorry, nullptr);
    EXPECT_EQ(sorry->message(), QStringLiteral("Project names cannot be blank."));
    EXPECT_EQ(project->name(), QStringLiteral("Meadow"));
    // The Sorry alert has to be closed before the row is tapped again, since waitForAlert() looks
    // only at the topmost alert.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));

    tap({0, 0});
    rename = dynamic_cast<ProjectTitleTextFieldAlert*>(waitForAlert(QStringLiteral("Project Name")));
    ASSERT_NE(rename, nullptr);
    // The leading space is deliberate: only a wholly blank name is refused, and any other is
    // stored untrimmed, in the project as well as in the row.
    rename->textField()->setText(QStringLiteral(" Upper Meadow"));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Confirm")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return project->name() == QStringLiteral(" Upper Meadow"); }));
    settings->tableView()->scrollToRow({0, 0}, TableView::ScrollPosition::Middle, false);
    EXPECT_EQ(settings->tableView()->cellForRowAtIndexPath({0, 0})->detailTextLabel()->text(),
              QStringLiteral(" Upper Meadow"));
}

TEST_F(ProjectSettings, AutoSaveShowsDeleteOriginalsOnlyWhileFramesAreSavedSomewhere) {
    // Set on the model behind the screen's back, so the table has to be reloaded before its rows
    // are counted.
    project->setAutoExportPicsToCamerRoll(0);
    settings->tableView()->reloadData();
    EXPECT_EQ(settings->tableView()->numberOfRowsInSection(5), 2);
    // The tap turns 0 into 1 and section 5 grows from two rows to three; the second tap takes both
    // back.
    tap({5, 0});
    EXPECT_EQ(project->autoExportPicsToCamerRoll(), 1);
    EXPECT_EQ(settings->tableView()->numberOfRowsInSection(5), 3);
    tap({5, 0});
    EXPECT_EQ(project->autoExportPicsToCamerRoll(), 0);
    EXPECT_EQ(settings->tableView()->numberOfRowsInSection(5), 2);
}

TEST_F(ProjectSettings, TheAlbumSwitchGoesFromAbsentToNoToYes) {
    // The setting has three states: absent, no and yes. Absent is shown as on, so the first tap
    // has to write an explicit no rather than a yes.
    UserDefaults::standard().removeObjectForKey(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
    settings->tableView()->reloadData();
    EXPECT_TRUE(checked({7, 1})) << "absent counts as on";
    tap({7, 1});
    const QVariant no =
        UserDefaults::standard().objectForKey(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
    // An absent key would also give false from toBool(), so validity is checked first to prove
    // that a no was really stored.
    ASSERT_TRUE(no.isValid());
    EXPECT_FALSE(no.toBool());
    EXPECT_FALSE(checked({7, 1}));
    tap({7, 1});
    EXPECT_TRUE(
        UserDefaults::standard().boolForKey(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM));
    EXPECT_TRUE(checked({7, 1}));
}

TEST_F(ProjectSettings, CameraErrorsAreSuppressedOnlyAfterDoIt) {
    // The row's value lives in the project that holds the defaults for new projects, not in
    // Meadow, so that is the object to watch.
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    defaults->setSuppressCameraErrors(false);
    settings->tableView()->reloadData();

    tap({7, 0});
    AlertController* warning = waitForAlert(QStringLiteral("Warning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->message(), SettingsView::SUPPRESS_ERRORS_WARNING);
    // Cancelling must leave the value false; the events are run first so that a late change would
    // be caught.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("CANCEL")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(defaults->suppressCameraErrors());

    tap({7, 0});
    ASSERT_NE(waitForAlert(QStringLiteral("Warning")), nullptr);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("DO IT")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return defaults->suppressCameraErrors(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return checked({7, 0}); }));

    // Off again at once, without a question.
    AlertLog::shared().clear();
    tap({7, 0});
    EXPECT_FALSE(defaults->suppressCameraErrors());
    EXPECT_FALSE(checked({7, 0}));
    EXPECT_EQ(AlertLog::shared().count(), 0);
}

TEST_F(ProjectSettings, TogglesFlipTheirValueAndCheckMark) {
    struct Case {
        IndexPath row;
        // Read through a function, because the value is needed both before and after the tap.
        std::function<bool()> value;
    };
    for (const Case& c : {Case{{2, 5}, [&] { return project->darkenScreenForTimer(); }},
                          Case{{3, 0}, [&] { return bool(project->loopPlayback()); }}}) {
        SCOPED_TRACE(QStringLiteral("row %1.%2").arg(c.row.section).arg(c.row.row).toStdString());
        // The starting value is read rather than assumed, so the test holds whichever way the
        // project's defaults are set.
        const bool before = c.value();
        EXPECT_EQ(checked(c.row), before);
        tap(c.row);
        EXPECT_EQ(c.value(), !before);
        EXPECT_EQ(checked(c.row), !before);
    }
}

TEST_F(ProjectSettings, TheOrientationCycleKeepsTheResolutionSquareOrNot) {
    using Handler = CaptureDeviceCaptureResolutionHandler;
    // Starting from Auto at 1080p, four taps go 0, 1, 2, 3 and back to 0. Square needs a square
    // resolution; the other three must show 1080p again.
    project->setProjectOrientation(0);
    project->setCapturesHighestResImages(Handler::Preset1080p);
    settings->tableView()->reloadData();

    struct Step {
        int orientation;
        QString shown;
        // Whether the resolution after this step must be a square one.
        bool square;
    };
    const QList<Step> steps = {{1, QStringLiteral("Landscape"), false},
                               {2, QStringLiteral("Portrait"), false},
                               {3, QStringLiteral("Square"), true},
                               {0, QStringLiteral("Auto"), false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown.toStdString());
        tap({0, 1});
        EXPECT_EQ(project->projectOrientation(), step.orientation);
        EXPECT_EQ(Handler::resolutionIntValueIsOneXOneSquareSetting(project->capturesHighestResImages()),
                  step.square);
        // The last step matters most here: going from Square to Auto within one visit brings back
        // the 1080p that Square had replaced.
        if (!step.square) {
            EXPECT_EQ(project->capturesHighestResImages(), int(Handler::Preset1080p));
        }
    }

    // Leaving the screen between Square and Auto forgets the 1080p: Auto takes the default rule's preset.
    for (int i = 0; i < 3; ++i)
        tap({0, 1});
    ASSERT_EQ(project->projectOrientation(), 3);
    ASSERT_TRUE(Handler::resolutionIntValueIsOneXOneSquareSetting(project->capturesHighestResImages()));
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }));
    root->pushViewController(settings, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    tap({0, 1});
    EXPECT_EQ(project->projectOrientation(), 0);
    const int resolution = project->capturesHighestResImages();
    // Either preset passes, and the number found is printed on failure.
    EXPECT_TRUE(resolution == Handler::Preset1080p || resolution == Handler::MaxPhotoPreset) << resolution;
}

// The screen picks the camera as it appears, so each round leaves it, changes the project's choice
// and comes back. Front is tried first and back second, which makes the second round a real
// switch.
TEST_F(ProjectSettings, TheScreenSwitchesToTheProjectsCameraWhenItAppears) {
    CaptureSessionManager* session = CaptureSessionManager::sharedCaptureSession();
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "back");
        root->popViewController(false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }));
        project->setUsesFrontCamera(front);
        root->pushViewController(settings, false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
        const CaptureDevicePosition wanted =
            front ? CaptureDevicePosition::Front : CaptureDevicePosition::Back;
        // Polled, since the session may have no device or still the former one just after the
        // push.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            const std::shared_ptr<CaptureDevice> device = session->currentVideoDevice();
            return device && device->position() == wanted;
        }));
    }
}

using RecordingTracker = testsupport::RecordingTracker;

// The screen compares the settings on leaving with a record made when it appeared. The test
// therefore needs a whole visit of its own with the recording tracker in place; the earlier
// service is kept to be put back at the end.
TEST_F(ProjectSettings, LeavingSendsOneEventPerChangedSetting) {
    const std::shared_ptr<TrackingService> previous = Tracker::service();
    auto tracker = std::make_shared<RecordingTracker>();
    Tracker::setService(tracker);
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }));
    root->pushViewController(settings, false);
    // The visit's starting values must be recorded before anything is changed, or the changes
    // would become part of the baseline.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settings->trackingDictionaryRecords().has_value(); }));

    // Changed while on the screen: the resolution (through the orientation) and the capture format.
    project->setProjectOrientation(2);
    // Orientation 2 is set by hand so that one tap leads to 3, Square, and with it to another
    // resolution.
    tap({0, 1});
    // Flips between 0 and 1, so the format differs from the recorded one whatever it was.
    project->setPhotoCaptureFormat(project->photoCaptureFormat() == 0 ? 1 : 0);
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return tracker->events().size() >= 2; }));
    const QList<RecordingTracker::Event> events = tracker->events();
    // The wait accepts two or more and this demands exactly two, so an extra event, say for the
    // orientation itself, fails the test.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].action, QStringLiteral("Choose Resolution"));
    EXPECT_EQ(events[0].category, Tracker::categoryName(Tracker::ProjectSettings));
    EXPECT_EQ(events[0].options,
              (QVariantMap{{QStringLiteral("shooting_resolution"),
                            SettingsView::getShootingResolutionTrackingStringForProject(project)},
                           {QStringLiteral("settings_type"), QStringLiteral("Normal Project Settings")}}));
    EXPECT_EQ(events[1].action, QStringLiteral("Choose Capture Format"));
    EXPECT_EQ(events[1].options,
              (QVariantMap{{QStringLiteral("value"),
                            Snapshot::captureFormatLabelForCaptureFormat(project->photoCaptureFormat())},
                           {QStringLiteral("settings_type"), QStringLiteral("Normal Project Settings")}}));
    Tracker::setService(previous);
}

TEST_F(ProjectSettings, ANewVisitStartsAtTheTop) {
    // The window is kept low so that the table is longer than its view and can scroll at all.
    root->resize(390, 600);
    root->show();
    settings->tableView()->scrollToRow({7, 2}, TableView::ScrollPosition::Bottom, false);
    ASSERT_GT(settings->tableView()->contentOffset(), 0);
    // Opens another screen from a row. The tap scrolls as well, so the offset afterwards need only
    // be above 0, not equal to the one before.
    tap({4, 0});
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() != settings; }));
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    EXPECT_GT(settings->tableView()->contentOffset(), 0) << "back from a screen it opened: where it was";

    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }));
    root->pushViewController(settings, false);
    // The scroll to the top is queued by the push, so it is waited for. Unlike the return above,
    // this visit comes from the summary.
    EXPECT_TRUE(testsupport::waitUntil([&] { return settings->tableView()->contentOffset() == 0; }));
}

} // namespace
