// The timer settings: the settings rows of the timer section, the shoot-duration text, the
// interval and frame-limit wheels, and the timer sheet opened from the camera, whose values are
// in the project row (read with the sqlite3 tool) before the first frame of the shoot.
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView2.h"
#include "capture/timer/BlackoutPeriodsTable.h"
#include "capture/timersettings/CameraTimerPicker.h"
#include "capture/timersettings/CameraTimerSettings.h"
#include "capture/timersettings/CameraTimerView.h"
#include "capture/timersettings/PhotoLimitView.h"
#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/navigation/TopLevelView.h"
#include "core/settings/SettingsDetailViewController.h"
#include "core/widgets/CustomTableCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WebPanel.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "settings/project/SettingsView.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include <QAbstractButton>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace cameratest;

namespace {

// Holds the selected row of the hour, minute and second wheels, with q for the quarter-second
// wheel. The defaulted comparison lets one EXPECT_EQ check all four wheels together.
struct Rows {
    int h, m, s, q;
    bool operator==(const Rows&) const = default;
};
// GoogleTest uses this operator to print a mismatch, so rows {1, 2, 5, 2} show up in a failure as
// 1/2/5/q2 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rows& r) {
    return os << r.h << "/" << r.m << "/" << r.s << "/q" << r.q;
}
// The second picker carries two components, whole seconds in 0 and quarters in 1, which is why it
// is read twice. Rows count from zero, so on the hour, minute and second wheels the row number
// equals the value shown.
Rows rowsOf(const CameraTimerView& view) {
    return {view.hourPicker()->selectedRowInComponent(0), view.minutePicker()->selectedRowInComponent(0),
            view.secondPicker()->selectedRowInComponent(0), view.secondPicker()->selectedRowInComponent(1)};
}

class TimerSettingsTest : public CameraTest {
  protected:
    // The alert log is shared by the whole process, so it is emptied here; otherwise last() could
    // return an alert left behind by an earlier test.
    void SetUp() override {
        CameraTest::SetUp();
        AlertLog::shared().clear();
    }
    // Runs in the reverse order of SetUp: open alerts and the window go first, and the base
    // fixture is torn down once nothing on screen is left.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        closeWindow();
        CameraTest::TearDown();
    }
    // Interval and delay are in seconds, and a limit of 0 means no limit. The values are saved
    // straight away, so the project row agrees with the object before a test starts changing
    // things.
    void setTimer(double interval, double delay, int limit) {
        project->setSnapshotIntervalForTimer(interval);
        project->setDelayIntervalForTimer(delay);
        project->setTimerPhotoLimit(limit);
        project->saveDataChanges();
    }
};

// ---- Rows and texts

TEST_F(TimerSettingsTest, TimerRowsAndTheGlobalRows) {
    // One cell serves the whole test, the way a table recycles its cells. That makes the
    // resetCellForReuse calls between the checks part of what is tested.
    CustomTableCell cell(TableViewCell::Style::Value1);
    struct LimitCase {
        int limit;
        const char* detail;
    };
    // 0 is worded as no limit, 1 needs the singular and 2 is the first plural, so these three
    // cases cover each form of the text.
    for (const LimitCase& c :
         {LimitCase{0, "Unlimited"}, LimitCase{1, "1 Frame"}, LimitCase{2, "2 Frames"}}) {
        SettingsView::resetCellForReuse(&cell);
        SettingsView::decorateTimerPhotoLimitCell(&cell, c.limit);
        EXPECT_EQ(cell.textLabel()->text(), QStringLiteral("Limit Total Frames"));
        EXPECT_EQ(cell.detailTextLabel()->text(), QString::fromUtf8(c.detail));
    }
    SettingsView::decorateTimerDelayCell(&cell, 0);
    EXPECT_EQ(cell.detailTextLabel()->text(), QStringLiteral("No Delay"));
    // 90 seconds splits into 1 minute and 30 seconds, and the fraction is written with two digits,
    // giving 00:01:30.00. The cell is not reset after the zero case, so the new text must replace
    // "No Delay".
    SettingsView::decorateTimerDelayCell(&cell, 90);
    EXPECT_EQ(cell.detailTextLabel()->text(), QStringLiteral("00:01:30.00"));
    EXPECT_EQ(cell.accessoryType(), TableViewCell::Accessory::DisclosureIndicator);

    // The album row: checked while the key was never written, unchecked once it is NO.
    UserDefaults::standard().removeObjectForKey(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);
    SettingsView::resetCellForReuse(&cell);
    SettingsView::decorateSection_GlobalAllProjects_WithCell(&cell, 1, project);
    EXPECT_EQ(cell.textLabel()->text(), QStringLiteral("Make Project Albums in Pictures on Export"));
    EXPECT_TRUE(SettingsView::hasCheckMark(&cell));
    // A stored false has to be told apart from a key that is absent: the absent key counts as on,
    // the stored false as off. Code that treated both alike would fail one of the two checks.
    UserDefaults::standard().setValue(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM, false);
    SettingsView::resetCellForReuse(&cell);
    SettingsView::decorateSection_GlobalAllProjects_WithCell(&cell, 1, project);
    EXPECT_FALSE(SettingsView::hasCheckMark(&cell));
    // Puts the key back to its never-written state, since the standard defaults outlive this test.
    UserDefaults::standard().removeObjectForKey(SettingsView::NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM);

    // The voice-over row names when the project's recording was made.
    SettingsView::resetCellForReuse(&cell);
    SettingsView::decorateSection_PlaybackAndVideoRender_WithCell(&cell, 3, project);
    EXPECT_EQ(cell.textLabel()->text(), QStringLiteral("Voice Over"));
    EXPECT_EQ(cell.detailTextLabel()->text(), QStringLiteral("None"));
    const QString recording = VoiceOverFile::finalizedRecordingPathForProject(project);
    // Opening a file for writing does not create its folder, so the folder has to exist first. The
    // file stays empty; its presence at the finalized path is enough for the row to stop saying
    // "None".
    ASSERT_TRUE(QDir().mkpath(QFileInfo(recording).absolutePath()));
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SettingsView::resetCellForReuse(&cell);
    SettingsView::decorateSection_PlaybackAndVideoRender_WithCell(&cell, 3, project);
    EXPECT_EQ(cell.detailTextLabel()->text(), VoiceOverFile::getAudioFileDescriptionForProject(project));
    // The check before this compares the row with the function that describes the recording, and
    // would also pass if both gave "None". This one rules that out.
    EXPECT_NE(cell.detailTextLabel()->text(), QStringLiteral("None"));
    QFile::remove(recording);

    // A reused cell loses its check mark.
    SettingsView::decorateTimerDarkenScreenCell(&cell, true);
    EXPECT_TRUE(SettingsView::hasCheckMark(&cell));
    SettingsView::resetCellForReuse(&cell);
    EXPECT_EQ(cell.accessoryView(), nullptr);
    EXPECT_EQ(cell.textLabel()->text(), QString());
    SettingsView::decorateTimerIntervalCell(&cell, 5);
    EXPECT_FALSE(SettingsView::hasCheckMark(&cell));

    // The six timer rows of the project; a row outside the section changes nothing.
    setTimer(5, 0, 0);
    // Both lists are indexed by row number, so their order is the row order of the timer section
    // and must change together with it.
    const QStringList labels{
        QStringLiteral("Timer Interval"),     QStringLiteral("Delayed Start"),
        QStringLiteral("Limit Total Frames"), QStringLiteral("Dynamic Zoom"),
        QStringLiteral("Blackout Periods"),   QStringLiteral("Darken Screen to Save Battery")};
    // These follow from the 5 second interval, zero delay and zero limit set above. The last entry
    // is empty because the darken row shows its state with a check mark and not with text.
    const QStringList details{QStringLiteral("00:00:05.00"), QStringLiteral("No Delay"),
                              QStringLiteral("Unlimited"),   QStringLiteral("Off"),
                              QStringLiteral("None"),        QString()};
    ASSERT_EQ(SettingsView::numberOfRowsInTimerSettingsSection(), 6);
    for (int row = 0; row < 6; ++row) {
        SettingsView::resetCellForReuse(&cell);
        SettingsView::decorateSection_CameraTimer_WithCell(&cell, row, project);
        EXPECT_EQ(cell.textLabel()->text(), labels[row]);
        EXPECT_EQ(cell.detailTextLabel()->text(), details[row]);
    }
    // The cell is deliberately not reset here. It still carries the label of row 5, and finding
    // that label unchanged shows that row 6 wrote nothing.
    SettingsView::decorateSection_CameraTimer_WithCell(&cell, 6, project);
    EXPECT_EQ(cell.textLabel()->text(), labels[5]);
}

TEST_F(TimerSettingsTest, LoopsRowAndTheAutoSaveFolderRow) {
    CustomTableCell cell(TableViewCell::Style::Value1);
    project->setMovieExportLoopToEndOfAudio(true);
    project->setMovieExportNumberOfLoops(3);
    // Looping to the end of the audio is switched on, but without a soundtrack there is no end to
    // loop to, so the row falls back to the stored count of 3.
    SettingsView::decorateSection_PlaybackAndVideoRender_WithCell(&cell, 5, project);
    EXPECT_EQ(cell.textLabel()->text(), QStringLiteral("Video Render Loops")) << "no soundtrack";
    EXPECT_EQ(cell.detailTextLabel()->text(), QStringLiteral("3"));
    // An imported soundtrack is kept by its file name.
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.m4a")));
    SettingsView::resetCellForReuse(&cell);
    // With a soundtrack present the same two settings now give the other result: the loop count
    // gives way to the longer "To End of Audio", and the label is shortened.
    SettingsView::decorateSection_PlaybackAndVideoRender_WithCell(&cell, 5, project);
    EXPECT_EQ(cell.textLabel()->text(), QStringLiteral("Vid. Render Loops"));
    EXPECT_EQ(cell.detailTextLabel()->text(), QStringLiteral("To End of Audio"));

    QTemporaryDir dir;
    // A folder that can no longer be reached: its name in red, struck through.
    const QString folder = dir.filePath(QStringLiteral("Frames Out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
    SettingsView::resetCellForReuse(&cell);
    SettingsView::decorateSection_ExportPlus_WithCell(&cell, 1, project);
    EXPECT_EQ(cell.textLabel()->text(), QStringLiteral("Auto Save to Directory:"));
    EXPECT_EQ(cell.detailTextLabel()->text(), QStringLiteral("/Frames Out"));
    // The project keeps its saved URL while the folder behind it disappears, which is how the
    // unreachable state comes about.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    SettingsView::resetCellForReuse(&cell);
    SettingsView::decorateSection_ExportPlus_WithCell(&cell, 1, project);
    EXPECT_EQ(cell.detailTextLabel()->textFormat(), Qt::RichText);
    EXPECT_EQ(
        cell.detailTextLabel()->text(),
        QStringLiteral("<span style='color:#ff0000; text-decoration:line-through;'>/Frames Out</span>"));
    // The reset must also restore plain text. Otherwise a recycled cell would go on reading its
    // next text as HTML.
    SettingsView::resetCellForReuse(&cell);
    EXPECT_EQ(cell.detailTextLabel()->textFormat(), Qt::PlainText);
}

TEST_F(TimerSettingsTest, ShootDurationTexts) {
    // 100 frames have 99 gaps between them: 99 x 5 s is 495 s or 8:15, and the 60 s delay brings
    // the total to 9:15. That is why the text spells out "100 - 1 Frames".
    setTimer(5, 60, 100);
    EXPECT_EQ(
        SettingsDetailViewController::getShootDurationDurationDetailsForProject(project),
        QStringLiteral("Shoot Duration: 9:15<br />(100 - 1 Frames @ 0:05; 1:00&nbsp;Delayed&nbsp;Start)"));
    // This total is not a whole number of seconds, and the text marks the shortened value with a
    // tilde.
    setTimer(1.2, 0, 2); // 2.4 s
    const QString approximate =
        SettingsDetailViewController::getShootDurationDurationDetailsForProject(project);
    EXPECT_TRUE(approximate.startsWith(QStringLiteral("Shoot Duration: ~0:02<br />")))
        << approximate.toStdString();
    // Without a frame limit the shoot has no computable end, so the text names neither a duration
    // nor the interval, although an interval of 5 s is set.
    setTimer(5, 0, 0);
    EXPECT_EQ(SettingsDetailViewController::getShootDurationDurationDetailsForProject(project),
              QStringLiteral("Shoot Duration: Until Stopped<br />(Unlimited Frames)"));
    // The text without blackout periods is kept as a baseline, so the later check proves that the
    // note is appended and the rest stays the same.
    setTimer(5, 0, 10);
    const QString withoutNote =
        SettingsDetailViewController::getShootDurationDurationDetailsForProject(project);
    EXPECT_FALSE(withoutNote.contains(QStringLiteral("Blackout")));
    // Begin and end are practically the same moment, so the period has next to no length. The note
    // appears all the same: it depends on a period being set, not on how long it lasts.
    project->setBlackoutPeriodsForTimedShoot(
        {QVariantMap{{QStringLiteral("type"), QStringLiteral("timeofday")},
                     {QStringLiteral("begin"), QDateTime::currentDateTime()},
                     {QStringLiteral("end"), QDateTime::currentDateTime()}}});
    EXPECT_EQ(SettingsDetailViewController::getShootDurationDurationDetailsForProject(project),
              withoutNote +
                  QStringLiteral("<br />(Blackout Periods Not Included in Shoot Duration Calculation)"));
}

// ---- Wheels

TEST_F(TimerSettingsTest, IntervalAndDelayWheels) {
    setTimer(5, 0, 0);
    CameraTimerView interval;
    interval.resize(390, 700);
    CameraTimerView delay;
    // Mode 1 turns the view into the delayed-start picker. Permission to show zero is a separate
    // switch, needed here because a delay of 0 is valid while an interval of 0 is not.
    delay.setPickingMode(1);
    delay.setAllowZeroValue(true);
    EXPECT_EQ(interval.title(), QStringLiteral("Timer Interval"));
    EXPECT_EQ(delay.title(), QStringLiteral("Delayed Start"));
    EXPECT_EQ(interval.hourPicker()->titleForRow(1, 0), QStringLiteral("1 hour"));
    EXPECT_EQ(interval.minutePicker()->titleForRow(2, 0), QStringLiteral("2 minutes"));
    EXPECT_EQ(interval.secondPicker()->titleForRow(3, 1), QStringLiteral(".75 seconds"));

    struct Case {
        CameraTimerView* view;
        double set;
        Rows rows;
        double result;
    };
    // Zero becomes .25 s on the interval view but stays 0 on the delay view. 3725.5 s is 1 h
    // (3600) + 2 min (120) + 5 s + two quarters, hence rows 1, 2, 5, 2. 50 hours lies beyond the
    // wheels, so each stops at its last row and the result is the maximum, not the 180000 s passed
    // in.
    const Case cases[] = {
        {&interval, 0, {0, 0, 0, 1}, 0.25},
        {&delay, 0, {0, 0, 0, 0}, 0},
        {&interval, 3725.5, {1, 2, 5, 2}, 3725.5},
        {&interval, 50 * 3600, {48, 59, 59, 3}, CameraTimerView::MAX_SECONDS},
    };
    for (const Case& c : cases) {
        // Adds the input seconds to any failure message, since the cases share the same check
        // lines.
        SCOPED_TRACE(c.set);
        c.view->setTime(c.set);
        EXPECT_EQ(rowsOf(*c.view), c.rows);
        EXPECT_DOUBLE_EQ(c.view->getResultInSeconds(), c.result);
    }
    delay.setTime(0);
    EXPECT_TRUE(delay.settingsDisplay()->text().startsWith(QStringLiteral("No Delay")))
        << delay.settingsDisplay()->text().toStdString();

    // The zero guards: the seconds wheel turned to 0 brings the quarter wheel to .25; the
    // quarter wheel turned to .00 brings the seconds wheel to 1.
    interval.show();
    // Starts from rows 0/0/1/q0, one step from zero on the seconds wheel. The first Up would leave
    // all wheels at 0, so the guard moves the quarter wheel to 1; the second Up takes that quarter
    // away again, and the guard answers with second 1.
    interval.setTime(1);
    QTest::keyClick(interval.secondPicker()->componentView(0), Qt::Key_Up);
    EXPECT_EQ(rowsOf(interval), (Rows{0, 0, 0, 1}));
    QTest::keyClick(interval.secondPicker()->componentView(1), Qt::Key_Up);
    EXPECT_EQ(rowsOf(interval), (Rows{0, 0, 1, 0}));
    // No code here passes the result on, so turning a wheel writes the interval to the project by
    // itself. The last turn ended on exactly 1 second.
    EXPECT_DOUBLE_EQ(project->snapshotIntervalForTimer(), 1.0);
}

TEST_F(TimerSettingsTest, ALongStoredTimeShowsAsTheLastRowAndStaysStored) {
    // Both values exceed what the wheels can show: 50 hours against a last row of 48 hours, and
    // 12000 frames against four digits, which end at 9999.
    setTimer(50 * 3600, 0, 12000);
    CameraTimerView interval;
    interval.setTime(project->snapshotIntervalForTimer());
    EXPECT_EQ(rowsOf(interval), (Rows{48, 59, 59, 3}));
    PhotoLimitView limit;
    limit.setValue(project->timerPhotoLimit());
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(limit.photoLimitPicker()->selectedRowInComponent(c), 9);
    // Saves after both views have shown their clamped rows. If merely displaying a value wrote it
    // back to the project, this save would put the clamped number in the row and the two reads
    // below would fail.
    project->saveDataChanges();
    EXPECT_EQ(storedProjectValue(QStringLiteral("snapshotIntervalForTimer")).toDouble(), 180000.0);
    EXPECT_EQ(storedProjectValue(QStringLiteral("timerPhotoLimit")).toInt(), 12000);
}

TEST_F(TimerSettingsTest, FrameLimitDigits) {
    PhotoLimitView limit;
    // The digits run from thousands to ones, matching components 0 to 3 of the picker, so 250 is
    // expected as 0, 2, 5, 0.
    struct Case {
        int value;
        QList<int> digits;
        const char* label;
    };
    for (const Case& c : {Case{250, {0, 2, 5, 0}, "250 Frames"}, Case{1, {0, 0, 0, 1}, "1 Frame"},
                          Case{0, {0, 0, 0, 0}, "Unlimited"}}) {
        limit.setValue(c.value);
        QList<int> digits;
        for (int i = 0; i < 4; ++i)
            digits.append(limit.photoLimitPicker()->selectedRowInComponent(i));
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(limit.getLimitValue(), c.value);
        EXPECT_EQ(limit.largeLabel(), QString::fromUtf8(c.label));
        EXPECT_TRUE(limit.settingsDisplay()->text().startsWith(QString::fromUtf8(c.label)));
    }
}

// ---- From the camera

class TimerSheetTest : public TimerSettingsTest {
  protected:
    // The fake machine and the project values are in place before the camera is pushed, so it
    // starts with a 5 s interval, no delay and no limit. The sheet tests count their wheel steps
    // from these values. A failed assertion here keeps the test body from running.
    void SetUp() override {
        TimerSettingsTest::SetUp();
        useFakeMachine();
        project->setCapturesHighestResImages(0);
        setTimer(5, 0, 0);
        camera = pushNewCamera<AVCameraView2>();
        ASSERT_TRUE(engine()->isRunning());
    }
    // A test may end with a shoot still running. Both timers are stopped and the preview jobs
    // awaited before the inherited teardown closes the window, so that none of them is still at
    // work while the screen goes away.
    void TearDown() override {
        if (camera) {
            camera->killSnapShotTimer();
            camera->killInterfaceTimer();
            camera->photoRoad().waitForPreviewJobs();
        }
        TimerSettingsTest::TearDown();
    }
    // Returns null when the presented screen is not the timer picker, so callers assert on the
    // result before using it.
    CameraTimerPicker* openPicker() {
        // The timer sheet, answered with " Adjust Current Timer Settings ".
        camera->startTimerToolBarButton()->click();
        settle(0);
        // An ASSERT cannot be used in a function that returns a value, so a missing button is
        // recorded here and the helper carries on.
        EXPECT_TRUE(
            AlertLog::shared().last().buttons.contains(QStringLiteral(" Adjust Current Timer Settings ")));
        testsupport::dismissAllAlerts();
        // The logged sheet is dismissed, then its answer is delivered by calling the camera's
        // handler directly with button index 1.
        camera->actionSheet(nullptr, 1);
        settle(0);
        return qobject_cast<CameraTimerPicker*>(camera->presentedViewController());
    }
    // Calls the table's selection handler directly instead of simulating a click, so it works
    // whether or not the row is scrolled into view.
    void selectRow(CameraTimerPicker* picker, int row) {
        CameraTimerSettings* table = picker->cameraTimerSettings();
        table->didSelectRowAtIndexPath(table->tableView(), IndexPath(0, row));
        settle(0);
    }
    // Finds an item by object name, which does not depend on its position in the toolbar. Null
    // means this screen has no such item.
    static BarButtonItem* toolbarItem(ViewController* screen, const QString& name) {
        for (BarButtonItem* item : screen->toolbarItems())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    // QPointer turns null when the camera object is deleted, which is what makes the check in
    // TearDown valid.
    QPointer<AVCameraView> camera;
};

TEST_F(TimerSheetTest, ValuesChangedInTheSheetAreStoredBeforeTheFirstFrame) {
    CameraTimerPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->navController()->topViewController(), picker->cameraTimerSettings());
    testsupport::saveScreenshot(window(), QStringLiteral("timer-sheet"));

    selectRow(picker, 0);
    ASSERT_EQ(picker->navController()->topViewController(), picker->snapShotIntervalView());
    WheelPicker* seconds = picker->snapShotIntervalView()->secondPicker();
    ASSERT_TRUE(seconds->isVisible());
    QTest::keyClick(seconds->componentView(0), Qt::Key_Down); // 5 s -> 6 s
    testsupport::saveScreenshot(window(), QStringLiteral("timer-interval-wheels"));
    // Swaps the portrait size for a landscape one. With so little height the text panel must move
    // up by COMPACT_PANEL_RISE and use the 24px font.
    window()->resize(844, 390);
    settle(0);
    EXPECT_EQ(picker->snapShotIntervalView()->settingsDisplay()->y(),
              SettingsDetailViewController::PANEL_TOP + 25 -
                  SettingsDetailViewController::COMPACT_PANEL_RISE);
    EXPECT_TRUE(picker->snapShotIntervalView()->settingsDisplay()->html().contains(
        QStringLiteral("font-size: 24px")));
    testsupport::saveScreenshot(window(), QStringLiteral("timer-interval-wheels-compact"));
    window()->resize(390, 844);
    settle(0);
    picker->navController()->popViewController(false);
    settle(0);
    // The table is not reloaded by the test, so the row must have picked up the new interval from
    // the pushed screen on its own.
    EXPECT_EQ(picker->cameraTimerSettings()
                  ->tableView()
                  ->cellForRowAtIndexPath(IndexPath(0, 0))
                  ->detailTextLabel()
                  ->text(),
              QStringLiteral("00:00:06.00"));

    selectRow(picker, 2);
    ASSERT_EQ(picker->navController()->topViewController(), picker->photoLimitView());
    // The limit starts at 0, so all four digits are 0. One step down on the ones and one on the
    // tens gives 0, 0, 1, 1.
    QTest::keyClick(picker->photoLimitView()->photoLimitPicker()->componentView(3), Qt::Key_Down);
    QTest::keyClick(picker->photoLimitView()->photoLimitPicker()->componentView(2), Qt::Key_Down); // 11
    // The start button is taken from the limit screen's own toolbar: a shoot can be started from a
    // pushed screen without going back to the table first.
    BarButtonItem* start = toolbarItem(picker->photoLimitView(), QStringLiteral("startTimer"));
    ASSERT_NE(start, nullptr);

    QStringList posted;
    // The lambda holds a reference to the local list, so the observer has to be removed before the
    // test returns. Registering it under this lets a single removeObserver call do that.
    NotificationCenter::defaultCenter().addObserver(
        CameraTimerPicker::EVT_PICKING_COMPLETE_START_TIMER, picker,
        [&](const Notification& n) { posted.append(n.name); }, this);
    start->trigger();
    settle(0);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posted, QStringList{CameraTimerPicker::EVT_PICKING_COMPLETE_START_TIMER});
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    // Read from the database without any save call in the test, so starting the timer must have
    // stored the values itself.
    EXPECT_EQ(storedProjectValue(QStringLiteral("snapshotIntervalForTimer")).toDouble(), 6.0);
    EXPECT_EQ(storedProjectValue(QStringLiteral("timerPhotoLimit")).toInt(), 11);
    // The camera was opened with 5 s. Finding 6 s here shows that it takes the interval over from
    // the sheet and does not keep the old one.
    EXPECT_DOUBLE_EQ(camera->timeLapseTimerInterval(), 6.0);
    EXPECT_TRUE(engine()->isRunning()) << "the camera ran on under the sheet";
}

TEST_F(TimerSheetTest, ReturnOnTheDarkenRowKeepsTheFocusOnItInTheSheet) {
    CameraTimerPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    CameraTimerSettings* table = picker->cameraTimerSettings();
    // Qt reports a focus widget for the active window, so without this line focusWidget() could be
    // null and the check would say nothing about the row.
    QApplication::setActiveWindow(window());
    TableViewCell* darken = table->tableView()->cellForRowAtIndexPath(IndexPath(0, 5));
    ASSERT_NE(darken, nullptr);
    darken->setFocus(Qt::TabFocusReason);
    // Looks the focused cell up by its index path instead of comparing it with the darken pointer,
    // so the check also holds if the table swaps the cell object after a toggle. Focus outside a
    // cell yields an empty path.
    const auto focusedRow = [&] {
        auto* focused = qobject_cast<TableViewCell*>(QApplication::focusWidget());
        return focused ? table->tableView()->indexPathForCell(focused) : IndexPath();
    };
    ASSERT_EQ(focusedRow(), IndexPath(0, 5));
    const bool before = project->darkenScreenForTimer();
    // The key goes to the window, not to the cell, so Qt delivers it to whatever has the focus.
    // Were the focus on the camera below, Return would land there.
    QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
    settle(0);
    EXPECT_NE(project->darkenScreenForTimer(), before);
    EXPECT_EQ(focusedRow(), IndexPath(0, 5)) << "not the camera under the sheet";
    // The second Return succeeds only if the focus really stayed on the row after the first, and
    // it brings the setting back to its starting value.
    QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
    settle(0);
    EXPECT_EQ(project->darkenScreenForTimer(), before);
    EXPECT_EQ(focusedRow(), IndexPath(0, 5));
}

TEST_F(TimerSheetTest, CloseSavesAndStartsNothingAndRowFiveTogglesTheDarkenedScreen) {
    CameraTimerPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    CameraTimerSettings* table = picker->cameraTimerSettings();
    // Fetches the cell anew on each call, so it reads the state after the latest toggle.
    const auto darkenChecked = [&] {
        return SettingsView::hasCheckMark(table->tableView()->cellForRowAtIndexPath(IndexPath(0, 5)));
    };
    EXPECT_FALSE(darkenChecked());
    selectRow(picker, 5);
    EXPECT_TRUE(darkenChecked());
    EXPECT_EQ(picker->navController()->topViewController(), table) << "row 5 pushes nothing";
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Battery Save for Project")), 1);
    selectRow(picker, 5);
    EXPECT_FALSE(darkenChecked());
    // The count stays at 1 after switching off: the event is tracked when the setting is turned
    // on, not on each toggle.
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Battery Save for Project")), 1);
    // Leaves the setting on, which is the value expected in the project row at the end.
    selectRow(picker, 5);

    selectRow(picker, 4);
    EXPECT_EQ(picker->navController()->topViewController(), picker->blackoutsPeriodsTable());
    picker->navController()->popViewController(false);
    // Row 3 pushes the Dynamic Zoom editor the app registered at the root.
    TopLevelView::registerScreen(TopLevelView::Screen::AVCameraDynamicZoomView, [] {
        // A bare controller is enough here. Its object name is how the check below recognises that
        // row 3 pushed the registered screen.
        auto* editor = new ViewController();
        editor->setObjectName(QStringLiteral("dynamicZoomEditor"));
        return editor;
    });
    selectRow(picker, 3);
    EXPECT_EQ(picker->navController()->topViewController()->objectName(),
              QStringLiteral("dynamicZoomEditor"));
    picker->navController()->popViewController(false);
    // Registers an empty factory so that this editor does not stay in the shared registry for
    // later tests.
    TopLevelView::registerScreen(TopLevelView::Screen::AVCameraDynamicZoomView, {});

    QStringList posted;
    // The empty name makes this observer receive every notification the picker posts. The
    // comparison with a one-element list below therefore also fails if a start notification slips
    // in.
    NotificationCenter::defaultCenter().addObserver(
        {}, picker, [&](const Notification& n) { posted.append(n.name); }, this);
    ASSERT_NE(toolbarItem(table, QStringLiteral("closeTimerSettings")), nullptr);
    // By keyboard: Escape leaves the limit screen, then closes the sheet as "xmark" does.
    selectRow(picker, 2);
    ASSERT_EQ(picker->navController()->topViewController(), picker->photoLimitView());
    // Escape acts on the innermost screen first: this one pops the limit screen, and the next,
    // with the table on top, closes the sheet.
    EXPECT_TRUE(ViewController::escapeInWindow(window()));
    settle(0);
    EXPECT_EQ(picker->navController()->topViewController(), table);
    EXPECT_TRUE(ViewController::escapeInWindow(window()));
    settle(0);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posted, QStringList{CameraTimerPicker::EVT_PICKING_COMPLETE_SAVE_FOR_LATER});
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    // Closing without starting still stores the changes, so the darken setting left on above reads
    // 1 in the row.
    EXPECT_EQ(storedProjectValue(QStringLiteral("darkenScreenForTimer")).toInt(), 1);
}

} // namespace
