// The "Photo Capture" rows of the settings screens on synthetic cameras: which rows there are, the
// cycles a tap steps through, the explanation before saved camera settings are turned on, and a
// capture format the camera cannot take.
#include "SettingsScreenFixture.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "core/widgets/CustomTableCell.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/TableViewCell.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

using namespace settingstest;

namespace {

// In the order of the screen. The tests compare whole lists, so a row in the wrong place fails
// just as a missing one does.
const QStringList kAllRows = {
    QStringLiteral("Device Camera"),
    QStringLiteral("Flash / Torch"),
    QStringLiteral("Resolution"),
    QStringLiteral("Overlay Guide"),
    QStringLiteral("Capture Format"),
    QStringLiteral("Photo Burst Enabled"),
    QStringLiteral("Photo Quality Priority"),
    QStringLiteral("Save Locked Camera Settings"),
};

// Works on its own copy of the rows, so the shared list stays complete, and keeps the order of
// those that remain. A title that is not in the list changes nothing.
QStringList without(QStringList rows, const QStringList& gone) {
    for (const QString& title : gone)
        rows.removeAll(title);
    return rows;
}

class PhotoCaptureRows : public SettingsScreenTest {
  protected:
    // Goes through the shared session on each call instead of keeping the pointer, so the answer
    // fits the app that is running now.
    CaptureDeviceCaptureResolutionHandler* handler() const {
        return CaptureSessionManager::sharedCaptureSession()->captureDevices()->resolutionHandler();
    }
    // Finds the row by title in the table being shown, since positions shift with the cameras.
    // Resolution is row 2 when all rows are there, but row 0 for a project on a single camera
    // without flash.
    IndexPath row(const QString& title) { return {1, rowTitled(1, title)}; }
};

TEST_F(PhotoCaptureRows, TheRowsFollowTheCamerasAndTheProject) {
    struct Case {
        const char* name;
        // A function and not a ready list, so that the cameras are made when their case is
        // launched and not all together when the table is built.
        std::function<std::vector<std::shared_ptr<CaptureDevice>>()> cameras;
        bool front;
        bool defaultSettings;
        QStringList rows;
    };
    // A project loses the Device Camera row when there is one camera, and the Flash / Torch row
    // when its camera has no flash. The defaults keep all eight rows in each of their cases, since
    // they are not tied to the camera in use.
    const QList<Case> cases = {
        {"one camera without flash, a project", [] { return Cameras::oneWithoutFlash(); }, false, false,
         without(kAllRows, {QStringLiteral("Device Camera"), QStringLiteral("Flash / Torch")})},
        {"one camera without flash, the defaults", [] { return Cameras::oneWithoutFlash(); }, false, true,
         kAllRows},
        {"two cameras, a project on the back camera with flash",
         [] { return Cameras::frontAndBackTorchAtTheBack(); }, false, false, kAllRows},
        {"two cameras, a project on a front camera without flash",
         [] { return SyntheticCamera::standardCameras(); }, true, false,
         without(kAllRows, {QStringLiteral("Flash / Torch")})},
        {"two cameras, the defaults on a front camera without flash",
         [] { return SyntheticCamera::standardCameras(); }, true, true, kAllRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch(c.cameras());
        project->setUsesFrontCamera(c.front);
        // The defaults get the same camera as the project, so a case needs no separate setup for
        // the screen that it opens. Both are set before the screen is built.
        Model::sharedModel()->getDefaultProjectSettingsForNewProjects()->setUsesFrontCamera(c.front);
        if (c.defaultSettings)
            openDefaultSettings();
        else
            openProjectSettings();
        EXPECT_EQ(titles(1), c.rows);
        // Every case runs its own app with its own cameras, so this one has to end before the next
        // launch.
        shutDown();
    }
}

TEST_F(PhotoCaptureRows, TheFlashCycleSkipsTorchWhereThereIsNone) {
    launch(Cameras::frontAndBackTorchAtTheBack());
    struct Case {
        bool front;
        int start;
        QString shown;
        int next;
    };
    // A tap on the back camera goes 0, 1, 2, 3 and back to 0. On the front camera it goes from 2
    // straight to 0, leaving out 3, which stands for the torch.
    const QList<Case> backWithTorch = {{false, 0, QStringLiteral("Off"), 1},
                                       {false, 1, QStringLiteral("Flash On"), 2},
                                       {false, 2, QStringLiteral("Flash Auto"), 3},
                                       {false, 3, QStringLiteral("Torch"), 0}};
    // A stored torch reads "Off" on a camera without one, and the next tap gives "Flash On".
    const QList<Case> frontWithoutTorch = {{true, 0, QStringLiteral("Off"), 1},
                                           {true, 1, QStringLiteral("Flash On"), 2},
                                           {true, 2, QStringLiteral("Flash Auto"), 0},
                                           {true, 3, QStringLiteral("Off"), 1}};
    for (const QList<Case>& cases : {backWithTorch, frontWithoutTorch}) {
        project->setUsesFrontCamera(cases.first().front);
        openProjectSettings();
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 camera, from %2")
                             .arg(c.front ? "front" : "back")
                             .arg(c.start)
                             .toStdString());
            // Each step sets its own start instead of relying on the tap before it, so one wrong
            // step does not upset the following ones. The value is set on the project directly,
            // hence the reload before the row is read.
            project->setFlashSetting(c.start);
            table()->reloadData();
            EXPECT_EQ(detail(row(QStringLiteral("Flash / Torch"))), c.shown);
            tap(row(QStringLiteral("Flash / Torch")));
            EXPECT_EQ(project->flashSetting(), c.next);
            // Checked in the store as well as on the project: the tap has to save the value, not
            // merely change it in memory.
            EXPECT_EQ(stored(QStringLiteral("flashSetting"), project), QString::number(c.next));
        }
        goBackTo(root->summary());
    }

    // The defaults may always choose the torch, whatever camera is in use.
    Project* hidden = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    hidden->setUsesFrontCamera(true);
    openDefaultSettings();
    // From 2 the defaults go on to 3 here, where a project on the same front camera went back to
    // 0. The value is set after the screen opened and without a reload, so the tap has to work
    // from the project and not from the text on the row.
    hidden->setFlashSetting(2);
    tap(row(QStringLiteral("Flash / Torch")));
    EXPECT_EQ(hidden->flashSetting(), 3);
    EXPECT_EQ(detail(row(QStringLiteral("Flash / Torch"))), QStringLiteral("Torch"));
}

TEST_F(PhotoCaptureRows, QualityCyclesUpToWhatTheCameraAllows) {
    struct Case {
        int maximum;
        int start;
        QString shown;
        QList<int> taps; // the stored value after each tap
    };
    // With a maximum of 2 a tap goes from 1 to 2 and back to 1; with 3 it goes 1, 2, 3, 1. A
    // stored 3 on a camera that allows 2 reads Quality instead of High Quality, and the next tap
    // starts over at 1.
    const QList<Case> cases = {
        {2, 1, QStringLiteral("Speed"), {2, 1}},
        {2, 3, QStringLiteral("Quality"), {1}},
        {3, 1, QStringLiteral("Speed"), {2, 3, 1}},
        {3, 3, QStringLiteral("High Quality"), {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("maximum %1, from %2").arg(c.maximum).arg(c.start).toStdString());
        // The maximum belongs to the camera, so trying another one takes a new launch. The
        // project's starting value is set after that and before the screen opens.
        launch(Cameras::oneWithoutFlash(c.maximum));
        project->setPhotoQualityPrioritization(c.start);
        openProjectSettings();
        const IndexPath quality = row(QStringLiteral("Photo Quality Priority"));
        EXPECT_EQ(detail(quality), c.shown);
        for (int expected : c.taps) {
            tap(quality);
            EXPECT_EQ(stored(QStringLiteral("photoQualityPrioritization"), project),
                      QString::number(expected));
        }
        shutDown();
    }
}

TEST_F(PhotoCaptureRows, SavedCameraSettingsAreExplainedOnEveryTurnOnUntilTheUserSaysNo) {
    // The flag lives in the user defaults and outlasts the run that set it. It is removed before
    // the launch so that the first step does get its explanation.
    UserDefaults::standard().removeObjectForKey(SettingsView::SAVE_CAMERA_SETTINGS_POPUP_FLAG);
    launch(Cameras::oneWithoutFlash());
    project->savedCameraSettings()->setSavedSettingsOn(false);
    openProjectSettings();
    const auto savedOn = [&] { return project->savedCameraSettings()->savedSettingsOn(); };
    // Collects every toggle so far, as the tracker is not emptied between steps. The expected list
    // grows by one entry per step in the same way, so an event sent twice or too early shows up at
    // once.
    const auto toggled = [&] {
        QStringList values;
        for (const RecordingTracker::Event& event :
             tracker->eventsWithAction(QStringLiteral("Toggle Saved Locked Camera Settings")))
            values << event.options.value(QStringLiteral("on_or_off")).toString();
        return values;
    };
    const IndexPath saved = row(QStringLiteral("Save Locked Camera Settings"));

    struct Step {
        const char* what;
        QString answer; // the button of the explanation, none when it must not come
        bool on;
    };
    // The explanation comes at the first, third and fifth step. The fifth is answered with the
    // wish not to see it again, so the seventh turns the setting on at once. Turning off goes
    // without an explanation throughout.
    const QList<Step> steps = {
        {"turned on: explained", QStringLiteral("OK"), true},
        {"turned off: never explained", {}, false},
        {"turned on again: explained again", QStringLiteral("OK"), true},
        {"off", {}, false},
        {"on, and not again", SettingsView::DO_NOT_SHOW_AGAIN, true},
        {"off", {}, false},
        {"on without a word", {}, true},
    };
    QStringList expectedEvents;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        AlertLog::shared().clear();
        tap(saved);
        if (!step.answer.isEmpty()) {
            AlertController* popup = waitForAlert(SettingsView::SAVE_CAMERA_SETTINGS_POPUP_TITLE);
            ASSERT_NE(popup, nullptr);
            EXPECT_EQ(
                popup->message(),
                QStringLiteral("Turning this setting on will save all locked camera settings and reapply "
                               "them each time the camera is used:\n\nZoom\nOrientation\nShutter\nISO\nEV "
                               "Compensation\nWhite Balance\nFocus"));
            EXPECT_FALSE(savedOn()) << "nothing changes before the answer";
            ASSERT_TRUE(AlertController::answerTopAlert(step.answer));
        } else {
            // Events are processed before the count, so that an explanation that comes up a little
            // late is still caught.
            QCoreApplication::processEvents();
            EXPECT_EQ(AlertLog::shared().count(), 0);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return savedOn() == step.on; }));
        EXPECT_EQ(checked(saved), step.on);
        expectedEvents << (step.on ? QStringLiteral("ON") : QStringLiteral("OFF"));
        EXPECT_EQ(toggled(), expectedEvents);
    }
    // Read from the file and not from memory, which shows that the user's wish was written out and
    // can hold for the next launch.
    EXPECT_EQ(userDefaultsFileValue(SettingsView::SAVE_CAMERA_SETTINGS_POPUP_FLAG), QStringLiteral("true"));
}

// What the window shows is what the screen draws: no piece of the summary it was pushed over, of
// the closed explanation or of the screen pushed over it stays on the rows.
TEST_F(PhotoCaptureRows, TheWindowShowsNoStalePiecesAfterAPopupOrAPushBack) {
    UserDefaults::standard().removeObjectForKey(SettingsView::SAVE_CAMERA_SETTINGS_POPUP_FLAG);
    launch(Cameras::oneWithoutFlash());
    project->savedCameraSettings()->setSavedSettingsOn(false);
    // A set size gives the screens the same area to draw in on each run. The window must be
    // exposed before the first comparison, because nothing is sure to be painted until then.
    root->window()->resize(390, 844);
    root->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root->window()));
    // The summary is checked by itself first. A failure further on can then be put down to the
    // step just taken and not to the starting picture.
    EXPECT_EQ(stalePixels(QStringLiteral("stale-summary")), 0);
    openProjectSettings();
    EXPECT_EQ(stalePixels(QStringLiteral("stale-settings-pushed")), 0);

    tap(row(QStringLiteral("Save Locked Camera Settings")));
    ASSERT_NE(waitForAlert(SettingsView::SAVE_CAMERA_SETTINGS_POPUP_TITLE), nullptr);
    EXPECT_EQ(stalePixels(QStringLiteral("stale-settings-popup")), 0);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    // The setting turns on once the answer has been handled, so waiting for it marks the point at
    // which the explanation is done with and the rows may be compared again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return project->savedCameraSettings()->savedSettingsOn(); }));
    EXPECT_EQ(stalePixels(QStringLiteral("stale-settings-after-popup")), 0);

    openDefaultSettings();
    EXPECT_EQ(stalePixels(QStringLiteral("stale-default-settings")), 0);
    goBackTo(settings);
    EXPECT_EQ(stalePixels(QStringLiteral("stale-settings-after-push-back")), 0);
    goBackTo(root->summary());
    EXPECT_EQ(stalePixels(QStringLiteral("stale-summary-after-push-back")), 0);
}

TEST_F(PhotoCaptureRows, ResolutionAndFormatTapsAreStoredAndReportedOnceOnLeaving) {
    launch(Cameras::frontAndBackTorchAtTheBack());
    // Which formats the cameras can take is learnt once per launch.
    handler()->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return handler()->specialCaptureFormatsDictionarIsComplete(); }, 60000));
    project->setPhotoCaptureFormat(CaptureFormatJPG);
    openProjectSettings();
    // The starting values must be on record before the first tap, since the changes reported on
    // leaving are measured against them. Clearing the tracker afterwards makes the count of events
    // at the end exact.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settings->trackingDictionaryRecords().has_value(); }));
    tracker->clear();

    const QString before = stored(QStringLiteral("capturesHighestResImages"), project);
    tap(row(QStringLiteral("Resolution")));
    // The handler is asked after the tap, so this is the new resolution. Comparing with the
    // earlier value as well is needed: a tap that did nothing could still match the handler.
    const int resolution = handler()->currentPresetAssociatedIntValue();
    EXPECT_EQ(stored(QStringLiteral("capturesHighestResImages"), project), QString::number(resolution));
    EXPECT_NE(stored(QStringLiteral("capturesHighestResImages"), project), before);
    EXPECT_EQ(
        detail(row(QStringLiteral("Resolution"))),
        CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionDescriptionStringForProject(
            project));

    // The expected format is asked from the handler before the tap and not written down, because
    // it depends on what the cameras take. The assertion makes sure that there is another format
    // to go to, or the tap would prove nothing.
    const int format = handler()->iterateCaptureFormatStartingFromFormat(CaptureFormatJPG);
    ASSERT_NE(format, int(CaptureFormatJPG));
    tap(row(QStringLiteral("Capture Format")));
    EXPECT_EQ(stored(QStringLiteral("photoCaptureFormat"), project), QString::number(format));
    const QString label = Snapshot::captureFormatLabelForCaptureFormat(format);
    EXPECT_EQ(detail(row(QStringLiteral("Capture Format"))), label);

    goBackTo(root->summary());
    const QList<RecordingTracker::Event> events = tracker->events();
    // This is the whole log since it was cleared, not filtered by action, so a repeated or
    // unrelated event would fail here. The resolution comes before the format.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].action, QStringLiteral("Choose Resolution"));
    EXPECT_EQ(events[0].options,
              (QVariantMap{{QStringLiteral("shooting_resolution"),
                            SettingsView::getShootingResolutionTrackingStringForProject(project)},
                           {QStringLiteral("settings_type"), QStringLiteral("Normal Project Settings")}}));
    EXPECT_EQ(events[1].action, QStringLiteral("Choose Capture Format"));
    EXPECT_EQ(events[1].options,
              (QVariantMap{{QStringLiteral("value"), label},
                           {QStringLiteral("settings_type"), QStringLiteral("Normal Project Settings")}}));
}

TEST_F(PhotoCaptureRows, AFormatTheCameraCannotTakeIsStruckThroughAndKeepsTheUserOnTheSettings) {
    launch(Cameras::frontAndBackTorchAtTheBack());
    project->setPhotoCaptureFormat(CaptureFormatRAW);
    project->setUsesFrontCamera(true);
    openProjectSettings();
    // The rest of the test rests on this: if the front camera took RAW, there would be nothing to
    // strike through and no reason to hold the user back.
    ASSERT_FALSE(handler()->captureFormatSupportedOnCurrentCamera(CaptureFormatRAW));

    TableViewCell* format = cell(row(QStringLiteral("Capture Format")));
    ASSERT_NE(format, nullptr);
    const QChar joiner(0x200D);
    EXPECT_EQ(format->detailTextLabel()->textFormat(), Qt::RichText);
    // Both places in the pattern have the number 1, so one call to arg fills them both with the
    // zero width joiner. The description for screen readers has neither joiner nor markup and says
    // in words what the line through the text shows.
    EXPECT_EQ(format->detailTextLabel()->text(), QStringLiteral("<s>%1 RAW %1</s>").arg(joiner));
    EXPECT_EQ(format->accessibleDescription(), QStringLiteral("RAW, not available on this camera"));
    screenshot(QStringLiteral("settings-raw-on-front-camera"));
    // Drawn at the size of the other values: the markup is not what is measured.
    QLabel* struck = cell(row(QStringLiteral("Capture Format")))->detailTextLabel();
    EXPECT_EQ(struck->font().pixelSize(), CustomTableCell::TEXT_SIZE);

    AlertLog::shared().clear();
    // The pop is meant to be turned back: the alert comes up and the settings end on top again.
    // That second part is waited for, as it need not be finished when the alert appears.
    root->popViewController(false);
    AlertController* why = waitForAlert(QStringLiteral("RAW Not Supported at This Resolution"));
    ASSERT_NE(why, nullptr);
    // Spaces and line breaks at the end are cut off first, so the closing sentence is compared
    // whatever white space follows it. The title speaks of the resolution, and it is the message
    // that names the front camera as the cause.
    EXPECT_TRUE(why->message().trimmed().endsWith(SettingsView::UNSUPPORTED_FORMAT_FINAL_MESSAGE))
        << why->message().toStdString();
    EXPECT_TRUE(why->message().contains(QStringLiteral("with the Front Camera")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));

    // With a format the camera takes, back means back.
    project->setPhotoCaptureFormat(CaptureFormatJPG);
    // The format was changed on the project directly, so the row has to be drawn anew before its
    // description is read.
    table()->reloadData();
    EXPECT_EQ(cell(row(QStringLiteral("Capture Format")))->accessibleDescription(), QStringLiteral("JPG"));
    AlertLog::shared().clear();
    goBackTo(root->summary());
    // Reaching the summary is not enough, as the earlier attempt was turned back with an alert.
    // Pending events are run first so that a late alert or a return to the settings would show in
    // the two checks that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->topViewController(), root->summary());
    EXPECT_EQ(AlertLog::shared().count(), 0);
}

TEST_F(PhotoCaptureRows, TheDeviceCameraRowSwitchesTheCameraAndTheRowsWithIt) {
    launch(SyntheticCamera::standardCameras());
    project->setUsesFrontCamera(false);
    openProjectSettings();
    EXPECT_EQ(titles(1), kAllRows);
    EXPECT_EQ(detail(row(QStringLiteral("Device Camera"))), QStringLiteral("Back"));
    tap(row(QStringLiteral("Device Camera")));
    EXPECT_EQ(stored(QStringLiteral("usesFrontCamera"), project), QStringLiteral("1"));
    // The stored choice changes with the tap, while the camera itself follows in its own time. The
    // rows depend on the camera in use, so they are checked after it has changed.
    ASSERT_TRUE(waitForCamera(true));
    // The front camera of this machine has no flash: its row goes at the next redraw.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return titles(1) == without(kAllRows, {QStringLiteral("Flash / Torch")}); }));
    EXPECT_EQ(detail(row(QStringLiteral("Device Camera"))), QStringLiteral("Front"));
}

TEST_F(PhotoCaptureRows, OnASingleCameraTheDefaultsShowTheCameraRowButATapChangesNothing) {
    launch(Cameras::oneWithoutFlash());
    Project* hidden = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    hidden->setUsesFrontCamera(false);
    openDefaultSettings();
    // On a project with two cameras the same tap stores 1. With one camera there is nothing to
    // switch to, so the store must still say 0 and the row must still read Back.
    tap(row(QStringLiteral("Device Camera")));
    EXPECT_EQ(stored(QStringLiteral("usesFrontCamera"), hidden), QStringLiteral("0"));
    EXPECT_EQ(detail(row(QStringLiteral("Device Camera"))), QStringLiteral("Back"));
}

} // namespace
