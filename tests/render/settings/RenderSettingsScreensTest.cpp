// The frame rate, quality and loops screens on a real store: wheels opened from the project,
// choices written at once, texts, and what lands in the SQLite file.
#include "../engine/EngineTestSupport.h"

#include "platform/media/MediaTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebPanel.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieExportLoops.h"
#include "render/settings/RenderSettingsTexts.h"

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using rendertest::EngineTest;

// Shows one settings screen at a time on a navigation stack, over the project and store of the
// engine fixture. Tests change the project or turn a wheel with keys, then compare three places:
// the screen's texts, the project in memory and the column in the store file.
class RenderSettingsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        window = std::make_unique<Window>();
        window->resize(Window::DefaultSize);
        // The empty controller at the bottom of the stack gives leave() something to return to
        // when it pops the screen under test.
        nav = new NavigationController(new ViewController());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window and its screens go first, while the base fixture's project and store are
        // still there.
        window.reset();
        EngineTest::TearDown();
    }
    // Queries the store file instead of the project object, so a change that has not been saved is
    // not seen. The value comes back as text.
    QString stored(const QString& column) {
        return testsupport::sqlite3(
                   storePath,
                   QStringLiteral("SELECT %1 FROM Project WHERE name = '%2';").arg(column, project->name()))
            .value(0);
    }
    // Pushes the screen and lets it appear.
    template <class T> T* show(T* screen) {
        // Waits for the screen to be both on top and visible, since the key presses that follow
        // need a widget that can take focus. The pointer comes back with its own type, so callers
        // need no cast.
        nav->pushViewController(screen, false);
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return nav->topViewController() == screen && screen->isVisible(); }));
        QCoreApplication::processEvents();
        return screen;
    }
    void leave() {
        nav->popViewController(false);
        QCoreApplication::processEvents();
    }
    // A user turn of a wheel: the focused wheel moved by the keys lands on `row`.
    static void turnTo(WheelPicker* picker, int component, int row) {
        QWidget* wheel = picker->componentView(component);
        wheel->setFocus();
        // Kept for the failure message alone. The keys start from row 0, wherever the wheel stood.
        const int from = picker->selectedRowInComponent(component);
        QTest::keyClick(wheel, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(wheel, Qt::Key_Down);
        EXPECT_TRUE(testsupport::waitUntil([&] { return picker->selectedRowInComponent(component) == row; }))
            << "from " << from << " to " << row;
        QCoreApplication::processEvents();
    }
    // An imported soundtrack of `seconds` seconds with a title.
    void addSoundtrack(int seconds) {
        const QString folder = project->importedAudioFolder();
        QDir().mkpath(folder);
        ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i",
                                          QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                                          "-c:a", "aac", QDir(folder).filePath("song.m4a")}));
        // The project is given the bare file name, so the tone is written into its imported audio
        // folder first.
        ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.m4a")));
        project->setAudioFileTitle(QStringLiteral("Morning Song"));
        project->saveDataChanges();
    }
    void addFrames(int n) {
        for (int i = 0; i < n; ++i)
            addFrame(rendertest::quadrants(64, 48));
    }

    std::unique_ptr<Window> window;
    NavigationController* nav = nullptr;
};

TEST_F(RenderSettingsTest, FPSWheelOpensOnTheProjectsRateAndWritesTheChosenRow) {
    struct Open {
        double speed;
        int row;
        const char* large;
    };
    // Rows 0 and 1 are the fractions 0.25 and 0.5. The whole rates checked here sit two rows above
    // their number: 24 is row 26 and 200 is row 202, the last of the 203 rows.
    for (const Open& c : {Open{0.5, 1, "0.5 FPS"}, Open{24, 26, "24 FPS"}, Open{0.25, 0, "0.25 FPS"},
                          Open{200, 202, "200 FPS"}}) {
        project->setPlaybackSpeed(c.speed);
        project->saveDataChanges();
        FPSView* fps = show(new FPSView());
        EXPECT_EQ(fps->fpsPicker()->numberOfRowsInComponent(0), 203);
        EXPECT_EQ(fps->fpsPicker()->selectedRowInComponent(0), c.row) << c.speed;
        EXPECT_TRUE(fps->settingsDisplay()->text().startsWith(QString::fromUtf8(c.large))) << c.speed;
        leave();
    }
    struct Choose {
        int row;
        double speed;
    };
    // The wheel opens on the rate left by the round before. The first choice, 200, is where the
    // project already stands, so there the wheel travels to row 0 and back down to 202.
    for (const Choose& c : {Choose{202, 200}, Choose{3, 1}, Choose{1, 0.5}, Choose{26, 24}}) {
        FPSView* fps = show(new FPSView());
        turnTo(fps->fpsPicker(), 0, c.row);
        // Checked while the screen is still open: turning the wheel is enough to change the
        // project. The store is read after leave().
        EXPECT_DOUBLE_EQ(project->playbackSpeed(), c.speed);
        leave();
        EXPECT_DOUBLE_EQ(stored("playbackSpeed").toDouble(), c.speed) << c.row;
    }
}

TEST_F(RenderSettingsTest, QualityWheelStoresRowOver99AndShowsTheBitRate) {
    struct Case {
        int display;
        const char* mbps;
    };
    // The function takes the display value, 1 to 100, and not the wheel row. The ends of the scale
    // are 1 and 50 Mbps.
    for (const Case& c : {Case{70, "35.30 Mbps"}, Case{1, "1.00 Mbps"}, Case{100, "50.00 Mbps"}})
        EXPECT_EQ(RenderSettingsTexts::qualityMbpsText(c.display), QString::fromUtf8(c.mbps));

    ExportQualityView* quality = show(new ExportQualityView());
    EXPECT_EQ(quality->picker()->numberOfRowsInComponent(0), 100);
    // Row 69 is display 70 and is stored as 69/99, about 0.697. Dividing by 99 puts row 0 at 0 and
    // row 99 at exactly 1.
    turnTo(quality->picker(), 0, 69);
    EXPECT_TRUE(quality->settingsDisplay()->text().contains(QStringLiteral("35.30 Mbps")));
    EXPECT_TRUE(quality->settingsDisplay()->text().startsWith(QStringLiteral("70")));
    leave();
    // The column is read back as text, so it is compared within a tolerance rather than exactly.
    EXPECT_NEAR(stored("videoExportQuality").toDouble(), 69.0 / 99.0, 1e-6);
    EXPECT_EQ(Project::projectVideoExportQualityDisplayValue(stored("videoExportQuality").toDouble()), 70);
    // Opens again on the stored row.
    ExportQualityView* again = show(new ExportQualityView());
    EXPECT_EQ(again->picker()->selectedRowInComponent(0), 69);
}

TEST_F(RenderSettingsTest, FPSSmallTextCountsFramesAndLoops) {
    // The project has no frames yet, and the text is then a single space rather than an empty
    // string.
    EXPECT_EQ(RenderSettingsTexts::fpsSmallText(project, false), QStringLiteral(" "));
    addFrames(1);
    project->setPlaybackSpeed(1);
    struct Case {
        int loops;
        bool toAudio;
        const char* tail;
    };
    // No loops leaves that part out and one loop is singular. In the last case the flag is on but
    // there is no soundtrack, so the count is still shown.
    for (const Case& c : {Case{0, false, "(1 Frame)"}, Case{2, false, "(1 Frame, 2 Loops)"},
                          Case{1, false, "(1 Frame, 1 Loop)"}, Case{2, true, "(1 Frame, 2 Loops)"}}) {
        project->setMovieExportNumberOfLoops(c.loops);
        project->setMovieExportLoopToEndOfAudio(c.toAudio);
        EXPECT_EQ(RenderSettingsTexts::framesAndLoops(project), QString::fromUtf8(c.tail)) << c.loops;
    }
    project->setMovieExportNumberOfLoops(2);
    // One frame at 1 FPS, played once and then looped twice, lasts 3 seconds.
    EXPECT_EQ(RenderSettingsTexts::fpsSmallText(project, false),
              QStringLiteral("Video Duration: %1<br/>(1 Frame, 2 Loops)")
                  .arg(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(3)));
    // With true as the second argument the counts follow the duration after a space, on the same
    // line, instead of after a line break.
    EXPECT_TRUE(
        RenderSettingsTexts::fpsSmallText(project, true).contains(QStringLiteral(" (1 Frame, 2 Loops)")));
    addSoundtrack(2);
    // The loop count is still 2, but now that a soundtrack exists the flag takes its place in the
    // text.
    project->setMovieExportLoopToEndOfAudio(true);
    EXPECT_EQ(RenderSettingsTexts::framesAndLoops(project),
              QStringLiteral("(1 Frame, Loop to End of Audio)"));
}

TEST_F(RenderSettingsTest, LoopWheelsShowTheCountAndWriteItAtOnce) {
    project->setMovieExportNumberOfLoops(37);
    project->saveDataChanges();
    auto* loops = new MovieExportLoops();
    // setup() is called before the screen is pushed, as in the other loops tests here. The frame
    // rate and quality screens are pushed without it.
    loops->setup();
    show(loops);
    QList<int> digits;
    for (int i = 0; i < 4; ++i)
        digits.append(loops->loopLimitPicker()->selectedRowInComponent(i));
    // One wheel for each decimal digit, thousands first: 37 opens as 0, 0, 3, 7.
    EXPECT_EQ(digits, (QList<int>{0, 0, 3, 7}));
    EXPECT_EQ(loops->settingsDisplay()->text().trimmed(), QStringLiteral("Video Loops: 37"));
    EXPECT_FALSE(loops->table()->isVisible());

    // The count goes from 0037 to 1037, then 1007, then 1000. The hundreds wheel is already at 0
    // and is left alone.
    turnTo(loops->loopLimitPicker(), 0, 1);
    turnTo(loops->loopLimitPicker(), 2, 0);
    turnTo(loops->loopLimitPicker(), 3, 0);
    // The project has the new count before saveDataChanges() is called. The column is checked
    // after the save.
    EXPECT_EQ(project->movieExportNumberOfLoops(), 1000);
    project->saveDataChanges();
    EXPECT_EQ(stored("movieExportNumberOfLoops"), QStringLiteral("1000"));
    EXPECT_TRUE(loops->settingsDisplay()->text().startsWith(QStringLiteral("Video Loops: 1000")));
    testsupport::saveScreenshot(window.get(), QStringLiteral("loops-no-soundtrack"));
}

TEST_F(RenderSettingsTest, LoopsWithFramesShowTheDurationLine) {
    addFrames(2);
    project->setPlaybackSpeed(2);
    project->setMovieExportNumberOfLoops(3);
    project->saveDataChanges();
    const QString html = RenderSettingsTexts::loopsHTML(project, false);
    EXPECT_TRUE(html.contains(QStringLiteral("Video Loops: 3<br />")));
    // Two frames at 2 FPS last 1 second. Played once and looped 3 times, that makes 4 seconds.
    EXPECT_TRUE(html.contains(QStringLiteral("Video Duration: ") +
                              GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(4)));
    // The second argument selects the smaller type: 25px without it, 13px with it.
    EXPECT_TRUE(html.contains(QStringLiteral("font-size: 25px")));
    EXPECT_TRUE(RenderSettingsTexts::loopsHTML(project, true).contains(QStringLiteral("font-size: 13px")));
}

TEST_F(RenderSettingsTest, WithoutSoundtrackTheFlagIsIgnoredAndTheWheelsShown) {
    // The flag is saved as on with no soundtrack to loop to. The screen must then act as if it
    // were off: wheels and count shown, switch table and soundtrack display hidden.
    project->setMovieExportLoopToEndOfAudio(true);
    project->saveDataChanges();
    auto* loops = new MovieExportLoops();
    loops->setup();
    show(loops);
    EXPECT_FALSE(loops->table()->isVisible());
    EXPECT_TRUE(loops->loopLimitPicker()->isVisible());
    EXPECT_TRUE(loops->settingsDisplay()->isVisible());
    EXPECT_FALSE(loops->settingsDisplay2()->isVisible());
}

TEST_F(RenderSettingsTest, TheSwitchIsSavedAtOnceAndShowsTheSoundtrack) {
    addFrames(1);
    // The soundtrack lasts 3 seconds and there is a single frame, so the duration shown further
    // down can be told to come from the soundtrack.
    addSoundtrack(3);
    auto* loops = new MovieExportLoops();
    loops->setup();
    show(loops);
    ASSERT_TRUE(loops->table()->isVisible());
    EXPECT_TRUE(loops->loopLimitPicker()->isVisible());
    testsupport::saveScreenshot(window.get(), QStringLiteral("loops-switch-off"));

    loops->table()->audioLoopSwitch()->setFocus();
    // Space toggles the focused switch as a user would. The test makes no save of its own before
    // reading the column, so the toggle itself must have written it.
    QTest::keyClick(loops->table()->audioLoopSwitch(), Qt::Key_Space);
    EXPECT_EQ(stored("movieExportLoopToEndOfAudio"), QStringLiteral("1"));
    EXPECT_FALSE(loops->loopLimitPicker()->isVisible());
    EXPECT_TRUE(loops->settingsDisplay2()->isVisible());
    EXPECT_EQ(loops->settingsDisplay2MainLabel()->text(), QStringLiteral("Loop to End of Audio"));
    EXPECT_EQ(loops->audioTitle()->text(), QStringLiteral("Morning Song"));
    // With the loop following the audio, the movie is as long as the soundtrack, 3 seconds,
    // whatever the loop count.
    EXPECT_EQ(loops->audioTime()->text(), QStringLiteral("Video Duration: ") +
                                              GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(3));
    testsupport::saveScreenshot(window.get(), QStringLiteral("loops-switch-on"));

    // Toggling back must undo both effects: the column returns to 0 and the wheels reappear.
    QTest::keyClick(loops->table()->audioLoopSwitch(), Qt::Key_Space);
    EXPECT_EQ(stored("movieExportLoopToEndOfAudio"), QStringLiteral("0"));
    EXPECT_TRUE(loops->loopLimitPicker()->isVisible());
}

// The pictures are not compared with anything here. What can fail is show(), if a screen doesn't
// appear.
TEST_F(RenderSettingsTest, Screenshots) {
    addFrames(3);
    project->setPlaybackSpeed(12);
    project->setMovieExportNumberOfLoops(2);
    project->saveDataChanges();
    show(new FPSView());
    testsupport::saveScreenshot(window.get(), QStringLiteral("fps"));
    leave();
    show(new ExportQualityView());
    testsupport::saveScreenshot(window.get(), QStringLiteral("quality"));
}

} // namespace
