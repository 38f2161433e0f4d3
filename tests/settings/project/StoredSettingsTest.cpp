// What the general rows of the project settings leave on disk: the orientation cycle and its
// resolution in the store file (sqlite3), the name after the rename's refusals, and the album
// switch in the user-defaults file.
#include "SettingsScreenFixture.h"

#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "core/widgets/AlertViews.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"

#include "support/TestSupport.h"

#include <QLineEdit>

using namespace settingstest;

namespace {

using Handler = CaptureDeviceCaptureResolutionHandler;

class StoredSettings : public SettingsScreenTest {
  protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        launch(Cameras::frontAndBackTorchAtTheBack());
    }
    // Both helpers read the store file and not the Project object, so a change that was made only
    // in memory would not pass.
    QString storedResolution() { return stored(QStringLiteral("capturesHighestResImages"), project); }
    QString storedOrientation() { return stored(QStringLiteral("projectOrientation"), project); }
};

TEST_F(StoredSettings, TheOrientationCycleStoresASquareResolutionAndTheOneBeforeIt) {
    // Orientation 0 is Auto, so the first tap leads to Landscape. Starting from a known resolution
    // that is not square lets the loop see whether it comes back after Square.
    project->setProjectOrientation(0);
    project->setCapturesHighestResImages(Handler::Preset1080p);
    project->saveDataChanges();
    openProjectSettings();

    struct Step {
        QString shown;
        int orientation;
        bool square;
    };
    // One full turn of the row, starting after Auto: 0 to 1, 2, 3 and back to 0. Only orientation
    // 3 goes with a square resolution.
    const QList<Step> steps = {{QStringLiteral("Landscape"), 1, false},
                               {QStringLiteral("Portrait"), 2, false},
                               {QStringLiteral("Square"), 3, true},
                               {QStringLiteral("Auto"), 0, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown.toStdString());
        tap({0, 1});
        EXPECT_EQ(detail({0, 1}), step.shown);
        EXPECT_EQ(storedOrientation(), QString::number(step.orientation));
        const int resolution = storedResolution().toInt();
        // At Square the stored resolution must be one of the 1x1 settings; at the other three it
        // must not be. The value is printed on failure because the check itself yields only true
        // or false.
        EXPECT_EQ(Handler::resolutionIntValueIsOneXOneSquareSetting(resolution), step.square) << resolution;
        if (!step.square) {
            EXPECT_EQ(resolution, int(Handler::Preset1080p)) << "within one visit, 1080p comes back";
        }
    }

    // Left at Square: the next visit no longer knows the 1080p, and Auto takes the default rule.
    for (int i = 0; i < 3; ++i)
        tap({0, 1});
    // The loop ended at Auto, so three taps go 1, 2, 3. This is an assert because what follows
    // makes sense only when the screen is left at Square.
    ASSERT_EQ(storedOrientation(), QStringLiteral("3"));
    goBackTo(root->summary());
    openProjectSettings();
    tap({0, 1});
    EXPECT_EQ(storedOrientation(), QStringLiteral("0"));
    const int resolution = storedResolution().toInt();
    // Either value passes: what counts is that the square resolution did not stay behind with
    // Auto.
    EXPECT_TRUE(resolution == Handler::Preset1080p || resolution == Handler::MaxPhotoPreset) << resolution;
}

TEST_F(StoredSettings, TheRenameStoresOnlyANameThatIsNeitherTooLongNorBlank) {
    openProjectSettings();
    // Opens the name alert from the first row, types over the name and confirms. Whether the name
    // was accepted is left to the caller, which looks at the store or at the next alert.
    const auto rename = [&](const QString& typed) {
        tap({0, 0});
        auto* alert = dynamic_cast<ProjectTitleTextFieldAlert*>(waitForAlert(QStringLiteral("Project Name")));
        EXPECT_NE(alert, nullptr);
        // The expectation above does not end the lambda, so it returns here before the null
        // pointer is used.
        if (!alert)
            return;
        // With everything selected, insert replaces the present name instead of adding to it.
        alert->textField()->selectAll();
        alert->textField()->insert(typed);
        AlertController::answerTopAlert(QStringLiteral("Confirm"));
    };
    // 61 is the first length that is refused, and the 60 characters further down are the longest
    // that is accepted, so the two calls mark both sides of the limit.
    rename(QString(61, QLatin1Char('x')));
    EXPECT_EQ(stored(QStringLiteral("name"), project), QStringLiteral("Meadow"))
        << "61 characters are refused";
    rename(QStringLiteral("    "));
    AlertController* sorry = waitForAlert(QStringLiteral("Sorry"));
    ASSERT_NE(sorry, nullptr);
    EXPECT_EQ(sorry->message(), QStringLiteral("Project names cannot be blank."));
    // The "Sorry" alert has to be answered first, or it would still be up when the next rename
    // opens its own.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    EXPECT_EQ(stored(QStringLiteral("name"), project), QStringLiteral("Meadow"));
    rename(QString(60, QLatin1Char('y')));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return stored(QStringLiteral("name"), project) == QString(60, QLatin1Char('y')); }));
}

TEST_F(StoredSettings, TheAlbumSwitchIsWrittenToTheUserDefaultsFile) {
    // Clears what an earlier run or test may have left, since the test begins with the key absent.
    UserDefaults::standard().removeObjectForKey(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
    openProjectSettings();
    // The row is looked up by its title, so its place in section 7 may change. A missing row gives
    // -1, which the next line catches before any tap.
    const IndexPath album{7, rowTitled(7, QStringLiteral("Make Project Albums in Pictures on Export"))};
    ASSERT_GE(album.row, 0);
    // Opening the screen writes nothing: the key is still absent although the row shows a check
    // mark.
    EXPECT_EQ(userDefaultsFileValue(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM), QString());
    EXPECT_TRUE(checked(album)) << "absent counts as on";
    // Absent counts as on, so the first tap writes "false" and the second "true". The switch
    // stores an explicit value each time and does not go back to removing the key.
    for (const QString& expected : {QStringLiteral("false"), QStringLiteral("true")}) {
        tap(album);
        EXPECT_EQ(userDefaultsFileValue(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM), expected);
        EXPECT_EQ(checked(album), expected == QStringLiteral("true"));
    }
}

} // namespace
