// The "Timestamp" screen on a real store: placement, format wheel, colour squares (pressed and
// dragged across), the preview in the stamp font, and the dictionary written into the SQLite
// file when the screen goes.
#include "../engine/EngineTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MovieReader.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "render/engine/ExportManager.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"
#include "render/settings/ColorChooser.h"
#include "render/settings/MovieDateTimeStampView.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using rendertest::EngineTest;

// Drives the timestamp settings screen inside a real window and navigation controller, then checks
// its controls, the database row and the rendered movie. The path is the same in each test: open()
// pushes a new screen, the test works its controls, and where storage matters leave() pops the
// screen, which is the moment the choice is written. Checks of the stored value, and rendering,
// therefore come after leave(). Placement 0 hides the wheel, colour squares and preview, so tests
// that need them visible either give the project a stamp before open() or tap another placement.
// The project and store come from the engine fixture.
class StampScreenTest : public EngineTest {
  protected:
    // The base runs first. The navigation controller starts with an empty root controller, so that
    // leave() has something to pop back to.
    void SetUp() override {
        EngineTest::SetUp();
        window = std::make_unique<Window>();
        window->resize(Window::DefaultSize);
        nav = new NavigationController(new ViewController());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    // The window is destroyed before the base tears down, while what the base set up still exists
    // for the screens inside.
    void TearDown() override {
        window.reset();
        EngineTest::TearDown();
    }
    MovieDateTimeStampView* open() {
        auto* screen = new MovieDateTimeStampView();
        nav->pushViewController(screen, false);
        // Waits for the push to finish and the screen to show; the events processed afterwards let
        // pending layout run before a test reads geometry. A timeout is reported but does not stop
        // the test, and the screen is returned all the same.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return nav->topViewController() == screen && screen->isVisible(); }));
        QCoreApplication::processEvents();
        return screen;
    }
    // Popping makes the screen write its choice. No test uses its old screen pointer after this; a
    // second visit goes through open() again.
    void leave() {
        nav->popViewController(false);
        QCoreApplication::processEvents();
    }
    // The stored attribute as JSON text ("" for null).
    QString storedStamp() {
        // The coalesce folds SQL NULL into empty text, and value(0) also gives an empty string
        // when no row comes back. A test that must prove NULL has to ask for the column's type
        // instead.
        return testsupport::sqlite3(storePath,
                                    QStringLiteral("SELECT coalesce(dateTimeStamp, '') FROM Project "
                                                   "WHERE name = '%1';")
                                        .arg(project->name()))
            .value(0);
    }
    // Turns the wheel with key presses. Home goes to the first row, so the number of Down presses
    // equals the row index whatever was selected before. A row of -1, which indexOf gives for an
    // unknown format, would leave the wheel on the first row.
    static void turnTo(WheelPicker* picker, int row) {
        QWidget* wheel = picker->componentView(0);
        wheel->setFocus();
        QTest::keyClick(wheel, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(wheel, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // In the chooser's own coordinates, as QTest expects. Rounding to whole pixels stays well
    // inside a square about 22 pixels wide.
    static QPoint centreOf(ColorChooser* chooser, int index) {
        return chooser->squareRect(index).center().toPoint();
    }

    std::unique_ptr<Window> window;
    // Handed to the window in SetUp and not deleted here.
    NavigationController* nav = nullptr;
};

// With no stamp the hidden controls still hold defaults: the first format checked here and black,
// which is square 0.
TEST_F(StampScreenTest, AProjectWithoutStampOpensOnNone) {
    MovieDateTimeStampView* screen = open();
    EXPECT_EQ(screen->title(), QStringLiteral("Timestamp"));
    EXPECT_EQ(screen->placementSegment()->selectedSegmentIndex(), 0);
    EXPECT_EQ(screen->currentLiveDateTimeStampFormat(), QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(screen->currentLiveDateTimeStampColor(), QColor(Qt::black));
    // Looked up in the helper's list rather than written as a number, which also requires the
    // wheel's rows to follow that list's order.
    EXPECT_EQ(screen->formatPicker()->selectedRowInComponent(0),
              VideoPlaybackTimeStampHelper::dateTimeStampFormats().indexOf(QStringLiteral("MM/dd/yyyy")));
    EXPECT_EQ(screen->colorChooser()->selectedIndex(), 0);
    EXPECT_FALSE(screen->formatPicker()->isVisible());
    EXPECT_FALSE(screen->colorChooser()->isVisible());
    EXPECT_FALSE(screen->dateTimeStampPreview()->isVisible());
    // Pins the number of formats; adding or removing one means changing this figure.
    EXPECT_EQ(screen->formatPicker()->numberOfRowsInComponent(0), 21);
    // The two trailing stars belong to the stored format; the wheel shows "(elapsed)" in their
    // place.
    EXPECT_EQ(screen->formatPicker()->titleForRow(
                  int(VideoPlaybackTimeStampHelper::dateTimeStampFormats().indexOf("HH:mm:ss**")), 0),
              QStringLiteral("HH:mm:ss (elapsed)"));
}

// Two visits: the first stores a full choice, the second must load it again and then clear it.
TEST_F(StampScreenTest, TheChoiceIsStoredWhenTheScreenGoesAndNoneRemovesIt) {
    MovieDateTimeStampView* screen = open();
    screen->placementSegment()->tapSegment(4);
    EXPECT_TRUE(screen->formatPicker()->isVisible());
    EXPECT_TRUE(screen->colorChooser()->isVisible());
    turnTo(screen->formatPicker(),
           int(VideoPlaybackTimeStampHelper::dateTimeStampFormats().indexOf(QStringLiteral("HH:mm:ss**"))));
    EXPECT_EQ(screen->currentLiveDateTimeStampFormat(), QStringLiteral("HH:mm:ss**"));
    QTest::mouseClick(screen->colorChooser(), Qt::LeftButton, {}, centreOf(screen->colorChooser(), 1));
    EXPECT_EQ(screen->colorChooser()->selectedIndex(), 1);
    // The elapsed preview stands for two days, and hours do not wrap at 24: 2 * 24 gives 48:00:00.
    EXPECT_EQ(screen->dateTimeStampPreview()->text(), QStringLiteral("48:00:00"));
    EXPECT_EQ(screen->dateTimeStampPreview()->palette().color(QPalette::WindowText), QColor(0xff, 0, 0));
    // Only the families are compared, so the size passed here does not matter to the result.
    EXPECT_EQ(screen->dateTimeStampPreview()->font().family(),
              VideoPlaybackTimeStampHelper::getTimestampDisplayFontofSize(28).family());
    EXPECT_EQ(storedStamp(), QString()) << "nothing stored before the screen goes";
    testsupport::saveScreenshot(window.get(), QStringLiteral("stamp-screen"));
    leave();
    const QVariantMap stored = QJsonDocument::fromJson(storedStamp().toUtf8()).toVariant().toMap();
    // Comparing whole maps also fails on an extra key. The position is the segment index, and the
    // colour is six hex digits without a leading #. The number need not come back from JSON as an
    // int, because QVariant compares numbers by value.
    EXPECT_EQ(stored, (QVariantMap{{"position", 4}, {"format", "HH:mm:ss**"}, {"color", "ff0000"}}));

    MovieDateTimeStampView* again = open();
    EXPECT_EQ(again->placementSegment()->selectedSegmentIndex(), 4);
    EXPECT_EQ(again->colorChooser()->selectedIndex(), 1);
    again->placementSegment()->tapSegment(0);
    EXPECT_FALSE(again->formatPicker()->isVisible());
    EXPECT_FALSE(again->colorChooser()->isVisible());
    EXPECT_FALSE(again->dateTimeStampPreview()->isVisible());
    leave();
    // typeof tells SQL NULL from an empty string, which storedStamp() cannot do.
    EXPECT_EQ(
        testsupport::sqlite3(storePath, QStringLiteral("SELECT typeof(dateTimeStamp) FROM Project WHERE "
                                                       "name = '%1';")
                                            .arg(project->name())),
        QStringList{QStringLiteral("null")});
}

// The reference date lives in a shared helper, so a preview that changed it would affect its other
// users. Both previews must come out as two days and leave it alone.
TEST_F(StampScreenTest, TheElapsedFormsPreviewTwoDaysWithoutMovingTheSharedReference) {
    VideoPlaybackTimeStampHelper* helper = VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
    const QDateTime reference = QDateTime::fromSecsSinceEpoch(1700000000);
    helper->setStoredDateForCalculatingDaysHoursMinutesSecondsElapsed(reference);
    MovieDateTimeStampView* screen = open();
    EXPECT_EQ(screen->previewText(QStringLiteral("x days**")), QStringLiteral("2 days"));
    EXPECT_EQ(screen->previewText(QStringLiteral("HH:mm:ss**")), QStringLiteral("48:00:00"));
    EXPECT_EQ(helper->storedDateForCalculatingDaysHoursMinutesSecondsElapsed(), reference);
}

// The 260 pixels hold 11 squares between margins of 8: (260 - 16) / 11 gives a side of 22.18, and
// 22.18 + 16 gives the height of 38.18. Square 10 starts at 8 + 10 * 22.18, about 229.8, and ends
// at 252, leaving the right margin of 8.
TEST_F(StampScreenTest, ChooserGeometryAndDraggingAcrossTheSquares) {
    project->setDateTimeStamp(VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        2, "MM/dd/yyyy", Qt::black));
    MovieDateTimeStampView* screen = open();
    ColorChooser* chooser = screen->colorChooser();
    EXPECT_EQ(chooser->width(), 260);
    EXPECT_NEAR(chooser->squareSide(), 22.18, 0.005);
    EXPECT_NEAR(chooser->chooserHeight(), 38.18, 0.005);
    EXPECT_NEAR(chooser->squareRect(10).left(), 8 + 10 * 244.0 / 11, 1e-9);

    QList<QColor> heard;
    // Listens to this chooser only. The address of the list serves as the key for removing the
    // observer, which has to happen before the list goes out of scope because the handler holds a
    // reference to it.
    NotificationCenter::defaultCenter().addObserver(
        ColorChooser::EVT_COLOR_SELECTION, chooser,
        [&](const Notification& n) {
            heard.append(n.userInfo.value(ColorChooser::KEY_COLOR).value<QColor>());
        },
        &heard);
    const QList<QColor> colors = ColorChooser::squareColors();
    QTest::mousePress(chooser, Qt::LeftButton, {}, centreOf(chooser, 0));
    for (int i = 1; i < 11; ++i) {
        // In a Qt move event no button is the cause, so the first argument is NoButton; the left
        // button goes in the held set, as in a real drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(centreOf(chooser, i)),
                         chooser->mapToGlobal(QPointF(centreOf(chooser, i))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(chooser, &move);
        EXPECT_EQ(chooser->selectedIndex(), i);
        EXPECT_EQ(screen->dateTimeStampPreview()->palette().color(QPalette::WindowText), colors[i]) << i;
    }
    QTest::mouseRelease(chooser, Qt::LeftButton, {}, centreOf(chooser, 10));
    // Removed before the key press below, so the list holds the drag alone: ten colours, for
    // squares 1 to 10, and nothing extra from the release.
    NotificationCenter::defaultCenter().removeObserver(&heard);
    // Black was already selected: the press changes nothing; each move over a new square is heard.
    EXPECT_EQ(heard, colors.mid(1));
    // The keyboard moves the selection too.
    chooser->setFocus();
    // The drag ended on square 10, so one step left gives 9.
    QTest::keyClick(chooser, Qt::Key_Left);
    EXPECT_EQ(chooser->selectedIndex(), 9);
    EXPECT_EQ(screen->currentLiveDateTimeStampColor(), colors[9]);
}

// The screen must keep the colour itself, not just a square index: with index -1 there is no
// square to take it from when the screen writes on leaving.
TEST_F(StampScreenTest, AStoredColourOutsideThePaletteSelectsNoSquareAndIsKept) {
    project->setDateTimeStamp(VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        3, "MM/dd/yyyy", QColor(0x12, 0x34, 0x56)));
    project->saveDataChanges();
    MovieDateTimeStampView* screen = open();
    EXPECT_EQ(screen->colorChooser()->selectedIndex(), -1);
    EXPECT_EQ(screen->dateTimeStampPreview()->palette().color(QPalette::WindowText),
              QColor(0x12, 0x34, 0x56));
    leave();
    const QVariantMap stored = QJsonDocument::fromJson(storedStamp().toUtf8()).toVariant().toMap();
    // The components 0x12, 0x34 and 0x56 written one after the other.
    EXPECT_EQ(stored.value("color").toString(), QStringLiteral("123456"));
    EXPECT_EQ(stored.value("position").toInt(), 3);
}

TEST_F(StampScreenTest, TheNextRenderShowsTheChosenStampInItsCorner) {
    project->setPlaybackSpeed(24);
    // Plain black pictures, so whatever is bright in the movie comes from the stamp.
    QImage black(320, 240, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QDateTime first(QDate(2024, 2, 1), QTime(9, 0), QTimeZone::utc());
    addFrame(black, 2, first);
    // 3723 seconds is 1 hour, 2 minutes and 3 seconds after the first picture.
    addFrame(black, 2, first.addSecs(3723));
    context->save();

    MovieDateTimeStampView* screen = open();
    screen->placementSegment()->tapSegment(4);
    turnTo(screen->formatPicker(),
           int(VideoPlaybackTimeStampHelper::dateTimeStampFormats().indexOf(QStringLiteral("HH:mm:ss**"))));
    QTest::mouseClick(screen->colorChooser(), Qt::LeftButton, {}, centreOf(screen->colorChooser(), 1));
    // Has to come before render(), since the choice reaches the project only when the screen goes.
    leave();

    ASSERT_EQ(render().successes, 1);
    std::unique_ptr<MovieFrameReader> reader =
        MovieFrameReader::open(ExportManager::sharedExportManager()->lastVideoSavedPath());
    ASSERT_TRUE(reader);
    const QImage picture = reader->frame(2);
    // The bounds of what stands out from the black picture. On a 320 by 240 frame the checks below
    // place it in the right half and the lowest 40 rows, clear of the right edge.
    const QRect ink = rendertest::inkBounds(picture, 100);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GT(ink.left(), 160);
    EXPECT_GT(ink.top(), 200);
    EXPECT_LE(ink.right(), 320 - 5);
    // The reddest pixel of the stamp is red (4:2:0 chroma dulls thin strokes).
    QColor brightest(Qt::black);
    // Takes the single reddest pixel, since an average would be pulled down by the black between
    // strokes. If nothing is red, the colour stays black and the first check below fails.
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            if (QColor c = picture.pixelColor(x, y); c.red() > brightest.red())
                brightest = c;
    EXPECT_GT(brightest.red(), 150);
    EXPECT_LT(brightest.green(), 80);
    EXPECT_LT(brightest.blue(), 80);
}

TEST_F(StampScreenTest, EveryFormatShowsWholeOnTheWheel) {
    project->setDateTimeStamp(VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        1, QStringLiteral("MM/dd/yyyy"), Qt::black));
    MovieDateTimeStampView* screen = open();
    WheelPicker* picker = screen->formatPicker();
    QWidget* wheel = picker->componentView(0);
    ASSERT_TRUE(wheel->isVisible());
    for (int row = 0; row < picker->numberOfRowsInComponent(0); ++row) {
        SCOPED_TRACE(picker->titleForRow(row, 0).toStdString());
        // Selected without animation, so the row is already at rest when the wheel is painted.
        picker->selectRow(row, 0, false);
        // On white: what the wheel leaves unpainted is no ink.
        QImage image(wheel->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        wheel->render(&image);
        // The ink of the selected row, in the band across the middle.
        const int top = (image.height() - WheelPicker::ROW_HEIGHT) / 2;
        // Starting values that any dark pixel replaces. If none is found, right stays -1 and the
        // assertion after the loops stops the test, so an empty row cannot pass as a whole one.
        int left = image.width(), right = -1;
        for (int y = top; y < top + WheelPicker::ROW_HEIGHT; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0);
        // A clipped row runs into the wheel's 4-pixel margins; a whole one stays clear of them.
        EXPECT_GT(left, 4);
        // The right margin is the last four columns, from width - 4 on; the column just before it
        // must be free of ink too, matching the check on the left.
        EXPECT_LT(right, image.width() - 5);
    }
    testsupport::saveScreenshot(window.get(), QStringLiteral("stamp_long_format"));
}

TEST_F(StampScreenTest, TheColourSliderSaysTheColoursName) {
    project->setDateTimeStamp(VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        1, QStringLiteral("MM/dd/yyyy"), Qt::black));
    MovieDateTimeStampView* screen = open();
    // Qt keeps this interface in its own cache, so the test does not delete it.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(screen->colorChooser());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Timestamp Color"));
    // The bus carries the value as a number only: the name is what a screen reader can say.
    EXPECT_EQ(slider->text(QAccessible::Description), QStringLiteral("Black"));
    // The value is the square's index. Setting it through the accessibility interface must reach
    // the screen's live colour just as a click does.
    slider->valueInterface()->setCurrentValue(1);
    EXPECT_EQ(screen->currentLiveDateTimeStampColor(), QColor(Qt::red));
    EXPECT_EQ(slider->text(QAccessible::Description), QStringLiteral("Red"));
    slider->valueInterface()->setCurrentValue(10);
    EXPECT_EQ(slider->text(QAccessible::Description), QStringLiteral("White"));
}

// Checks the order twice: by where each tab stop appears, then by naming the three controls, so
// that the expected sequence is placement, colour, format.
TEST_F(StampScreenTest, TabFollowsTheScreenTopToBottom) {
    project->setDateTimeStamp(VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        1, QStringLiteral("MM/dd/yyyy"), Qt::black));
    MovieDateTimeStampView* screen = open();
    const QList<QWidget*> stops = Keyboard::tabStops(screen);
    ASSERT_GE(stops.size(), 3);
    // Where each stop shows on screen: what covers a part of it does not count.
    QList<int> tops;
    QStringList names;
    for (QWidget* stop : stops) {
        // The visible region is in the stop's own coordinates; moving it into the screen's makes
        // the tops comparable between stops with different parents.
        const QRect seen = stop->visibleRegion().boundingRect().translated(stop->mapTo(screen, QPoint(0, 0)));
        tops.append(seen.top());
        names.append(stop->accessibleName().isEmpty() ? stop->objectName() : stop->accessibleName());
    }
    // Equal tops count as sorted, so stops side by side are accepted.
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end())) << names.join(QStringLiteral(", ")).toStdString();
    // The focus may sit on a child, such as the wheel inside its picker, so a stop matches if it
    // is the control or lies within it. Gives the first match, or -1 if there is none.
    const auto indexOf = [&](QWidget* w) {
        for (int i = 0; i < stops.size(); ++i)
            if (stops[i] == w || w->isAncestorOf(stops[i]))
                return i;
        return -1;
    };
    const int placement = indexOf(screen->placementSegment());
    const int colour = indexOf(screen->colorChooser());
    const int format = indexOf(screen->formatPicker());
    // This check also covers the other two: once placement is at least 0, a -1 for colour or
    // format fails the comparisons that follow.
    ASSERT_GE(placement, 0);
    EXPECT_LT(placement, colour);
    EXPECT_LT(colour, format) << names.join(QStringLiteral(", ")).toStdString();
}

} // namespace
