// The preset chooser in a phone-sized window: the grid's metrics, selection at press, turning a
// card, and what Cancel, the app going inactive and BEGIN leave in the store.

#include "../../core/cloning/ProjectsFixture.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationNames.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebPanel.h"
#include "platform/ui/Window.h"
#include "projects/presets/PresetThumb.h"
#include "projects/presets/PresetsChoices.h"
#include "projects/presets/ProjPresetCreator.h"
#include "support/RecordingTracker.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <mutex>

using projectstest::ProjectsFixture;

namespace {

using RecordingTracker = testsupport::RecordingTracker;

class PresetChooserTest : public ProjectsFixture {
  protected:
    // The recording tracker and the main window are in place before any chooser is made. The
    // window starts at 375 x 667, the size the tests have unless they resize it.
    void SetUp() override {
        ProjectsFixture::SetUp();
        tracker = std::make_shared<RecordingTracker>();
        Tracker::setService(tracker);
        window = std::make_unique<Window>();
        GlobalFunctions::setMainApplicationWindow(window.get());
        home = new ViewController;
        home->setTitle(QStringLiteral("Home"));
        nav = new NavigationController(home);
        window->setRootViewController(nav);
        window->resize(375, 667);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        // One test registers an observer that refers to its own local variables. It is removed
        // before settle() runs further events, since those variables are gone by now.
        NotificationCenter::defaultCenter().removeObserver(this);
        settle();
        // Cleared before the window is destroyed, so the global pointer never refers to a dead
        // window.
        GlobalFunctions::setMainApplicationWindow(nullptr);
        window.reset();
        Tracker::setService(nullptr);
        ProjectsFixture::TearDown();
    }

    // Makes a new chooser on each call and presents it over home. A test that calls this twice
    // closes the first chooser in between, and home->presentedViewController() tells whether it
    // has closed.
    PresetsChoices* present() {
        auto* chooser = new PresetsChoices;
        home->presentViewController(chooser, true);
        settle();
        return chooser;
    }
    // Distinct values of the cards' x and y positions.
    static std::pair<int, int> columnsAndRows(PresetThumbs* grid) {
        // Six cards in two columns and three rows give two different x and three different y
        // values. Positions are compared exactly, so a card one pixel out of line would count as
        // another column or row.
        QSet<int> xs;
        QSet<int> ys;
        for (PresetThumb* card : grid->thumbs()) {
            xs.insert(card->x());
            ys.insert(card->y());
        }
        return {int(xs.size()), int(ys.size())};
    }
    // Reads the store file itself, so only saved projects count. IS NOT 1 leaves out the row of
    // default settings but keeps rows where the column is NULL, which <> 1 would drop. A query
    // without output counts as 0.
    int projectCount() {
        return testsupport::sqlite3(storePath, QStringLiteral("SELECT COUNT(*) FROM Project WHERE "
                                                              "isDefaultProjectSettings IS NOT 1;"))
            .value(0)
            .toInt();
    }

    std::shared_ptr<RecordingTracker> tracker;
    std::unique_ptr<Window> window;
    ViewController* home = nullptr;
    NavigationController* nav = nullptr;
};

} // namespace

TEST_F(PresetChooserTest, CardsFollowTheWindowsShapeAndWidth) {
    PresetsChoices* chooser = present();
    PresetThumbs* grid = chooser->thumbsView();
    ASSERT_EQ(grid->thumbs().size(), 6);
    QStringList titles;
    for (PresetThumb* card : grid->thumbs())
        titles.append(card->title());
    // The order matters beyond this test: the others pick cards by position, 0 for Onion Skin, 1
    // for Boomerang, 2 for Story and 4 for Rapid Shot.
    EXPECT_EQ(titles, (QStringList{"Onion Skin", "Boomerang", "Story", "Daily Portrait", "Rapid Shot",
                                   "Group Photo"}));
    EXPECT_EQ(chooser->thumbsView()->title(), QStringLiteral("Choose Preset Project"));
    // Every card and its info button are reached by Tab, named for assistive technology.
    const QList<QWidget*> stops = Keyboard::tabStops(window.get());
    for (PresetThumb* card : grid->thumbs()) {
        EXPECT_TRUE(stops.contains(card->frontSideView())) << card->title().toStdString();
        EXPECT_TRUE(stops.contains(card->info())) << card->title().toStdString();
        EXPECT_EQ(card->info()->accessibleName(), QStringLiteral("About ") + card->title());
    }

    struct Case {
        QSize window;
        double side;
        int columns;
        int rows;
    };
    // Portrait windows get two columns and landscape ones three, with gaps of 10 between the cards
    // and at both edges. A width of 375 leaves (375 - 30) / 2 = 172.5 for a card. At 768 the same
    // sum gives 369 and at 1024 with three columns 328, but a card grows no larger than 280.
    const QList<Case> cases = {
        {{375, 667}, 172.5, 2, 3},
        {{667, 375}, (667 - 40) / 3.0, 3, 2},
        {{768, 1024}, 280, 2, 3},
        {{1024, 768}, 280, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        // The same chooser is resized throughout, so the grid has to lay itself out again for each
        // shape.
        window->resize(c.window);
        settle();
        // Everything below is worked out from the window's width, so it only makes sense when the
        // grid fills that width.
        ASSERT_EQ(grid->width(), c.window.width());
        EXPECT_DOUBLE_EQ(grid->thumbSize(), c.side);
        EXPECT_EQ(grid->thumbsPerRow(), c.columns);
        EXPECT_EQ(columnsAndRows(grid), std::make_pair(c.columns, c.rows));
        PresetThumb* first = grid->thumbs().first();
        // Widgets have whole-pixel sizes, while the computed side can be a fraction such as 172.5.
        EXPECT_NEAR(first->width(), c.side, 0.5);
        // The block is centred across, and down when it fits.
        const double blockWidth = c.side * c.columns + 10 * (c.columns - 1);
        // With two cards of 280 the block is 570 wide, so in a 768 window the first card starts at
        // (768 - 570) / 2 = 99.
        EXPECT_NEAR(first->x(), (c.window.width() - blockWidth) / 2, 1);
        EXPECT_GE(first->y(), 10);
        // The content ends 10 below the last row. For three rows of 172.5 that is the anchor plus
        // 2 * 182.5 + 172.5 + 10, or 547.5 below the anchor.
        EXPECT_NEAR(grid->scrollContent()->height(),
                    grid->calculateYAnchor() + (c.rows - 1) * (c.side + 10) + c.side + 10, 1);
    }
    window->resize(375, 667);
    settle();
    testsupport::saveScreenshot(window.get(), QStringLiteral("presets_chooser_375.png"));
}

TEST_F(PresetChooserTest, APressSelectsOneCardAndBeginFollows) {
    PresetsChoices* chooser = present();
    PresetThumbs* grid = chooser->thumbsView();
    EXPECT_EQ(chooser->beginButton(), nullptr);
    // Zero is also the type an Onion Skin project is made from, so this value alone does not say
    // that nothing is chosen. The missing BEGIN button does.
    EXPECT_EQ(grid->getChoseProjectType(), 0u);

    // Selection happens at the press, before any release.
    PresetThumb* story = grid->thumbs().at(2);
    QTest::mousePress(story->frontSideView(), Qt::LeftButton, {}, QPoint(20, 90));
    EXPECT_TRUE(story->isSelected());
    EXPECT_EQ(grid->getChoseProjectType(), unsigned(PresetStory));
    ASSERT_NE(chooser->beginButton(), nullptr);
    EXPECT_EQ(chooser->beginButton()->text(), QStringLiteral("BEGIN"));
    EXPECT_EQ(chooser->beginButton()->size(), QSize(70, 30));
    QTest::mouseRelease(story->frontSideView(), Qt::LeftButton, {}, QPoint(20, 90));

    // The keyboard and assistive technology press a card the same way.
    PresetThumb* rapid = grid->thumbs().at(4);
    ASSERT_TRUE(Accessibility::press(rapid->frontSideView()));
    // Counting over all the cards shows that choosing Rapid Shot took the selection away from
    // Story and left no other card selected.
    int selected = 0;
    for (PresetThumb* card : grid->thumbs())
        selected += card->isSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(rapid->isSelected());
    EXPECT_FALSE(story->isSelected());
    EXPECT_EQ(grid->getChoseProjectType(), unsigned(PresetRapidShot));
    testsupport::saveScreenshot(window.get(), QStringLiteral("presets_chooser_selected.png"));

    // A turn to the back and round again; only the turn to the back is counted.
    PresetThumb* onion = grid->thumbs().at(0);
    QTest::mouseClick(onion->info(), Qt::LeftButton);
    EXPECT_TRUE(onion->isFlipping());
    // The turn is animated, so the sides are checked once it has ended. The limit is an upper
    // bound; the wait is over as soon as the card stops flipping.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !onion->isFlipping(); }, 30000));
    EXPECT_FALSE(onion->isShowingFront());
    EXPECT_TRUE(onion->backSideView()->isVisible());
    EXPECT_FALSE(onion->frontSideView()->isVisible());
    EXPECT_TRUE(onion->infoText()->text().contains(QStringLiteral("Onion Skin Alpha: 0.4")));
    testsupport::saveScreenshot(window.get(), QStringLiteral("presets_chooser_back.png"));
    // The text is a scrolling widget, and Qt delivers its mouse events to the viewport, so the
    // click has to be sent there to turn the card back.
    QTest::mouseClick(onion->infoText()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !onion->isFlipping(); }, 30000));
    EXPECT_TRUE(onion->isShowingFront());
    EXPECT_FALSE(onion->isSelected()) << "turning a card does not select it";
    // Comparing the whole list also shows that the two selections and the turn back to the front
    // recorded nothing. It is an ASSERT because the next check takes the first event, which an
    // empty list does not have.
    ASSERT_EQ(tracker->lines(), QStringList{QStringLiteral("Project Creation: View Project Preset Details")});
    EXPECT_EQ(tracker->events().first().options.value(QStringLiteral("type")).toString(),
              QStringLiteral("Onion Skin"));
}

TEST_F(PresetChooserTest, CancelAndGoingInactiveMakeNothing) {
    const int before = projectCount();
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        PresetsChoices* chooser = present();
        ASSERT_EQ(home->presentedViewController(), chooser);
        // A card is selected in both rounds, so there is a preset that could have been made into a
        // project when the chooser closes.
        Accessibility::press(chooser->thumbsView()->thumbs().at(1)->frontSideView());
        // Round 0 cancels, round 1 posts the suspend notification with no sender. Both must end
        // with the chooser gone and the project count unchanged.
        if (way == 0)
            chooser->cancel();
        else
            NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES,
                                                     nullptr);
        settle();
        EXPECT_EQ(home->presentedViewController(), nullptr);
    }
    EXPECT_EQ(projectCount(), before);
}

TEST_F(PresetChooserTest, BeginMakesTheProjectOnceTheChooserHasClosed) {
    PresetsChoices* chooser = present();
    Accessibility::press(chooser->thumbsView()->thumbs().at(2)->frontSideView());
    ASSERT_NE(chooser->beginButton(), nullptr);

    // Filled in by the observer at the moment of the announcement. Checking after settle() would
    // not do, because the chooser would be gone by then whatever the order had been.
    bool chooserGoneWhenAnnounced = false;
    int announced = 0;
    NotificationCenter::defaultCenter().addObserver(
        NavigationNames::PRESET_NEW_PROJECT_EVENT,
        static_cast<const void*>(ProjPresetCreator::sharePresetCreator()),
        [&](const Notification&) {
            ++announced;
            // Both parts are needed: home must present nothing any more, and must have finished
            // appearing, so the closing transition is over too.
            chooserGoneWhenAnnounced = home->presentedViewController() == nullptr &&
                                       home->appearanceState() == ViewController::AppearanceState::Appeared;
        },
        this);
    const int before = projectCount();
    QTest::mouseClick(chooser->beginButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(chooserGoneWhenAnnounced);
    EXPECT_EQ(projectCount(), before + 1);
    // The sqlite3 tool separates columns with a bar: the first Story project is named "Story 1"
    // and stops after 140 photos. A second project made by the same click would add another row.
    EXPECT_EQ(
        testsupport::sqlite3(storePath, QStringLiteral("SELECT name, timerPhotoLimit FROM Project WHERE "
                                                       "name LIKE 'Story%';")),
        QStringList{QStringLiteral("Story 1|140")});
}
