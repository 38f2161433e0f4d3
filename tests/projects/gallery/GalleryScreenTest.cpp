// The gallery screen over a real store: the grid and its bars, editing mode and the selection
// taps, opening playback, the jumps, finding a frame, a frame list changed elsewhere, and the
// frames read as ids.
#include "GalleryTestScreens.h"

#include "core/analytics/Tracker.h"
#include "core/data/Snapshot.h"
#include "core/navigation/NavigationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace gallerytest;

namespace {

// The gallery's analytics actions (category 9), in order.
class GalleryTracker : public TrackingService {
  public:
    void trackScreenView(const QString&, const QVariantMap&) override {}
    void trackEventWithCategory(const QString& category, const QString& action,
                                const QVariantMap& options) override {
        // Actions of other categories are dropped here, so one counted by another screen cannot
        // shift the positions at which a test reads this list.
        if (category == Tracker::categoryName(Tracker::ThumbsGallery))
            events << qMakePair(action, options);
    }
    void requestImmediateDataDispatch() override {}
    // Each entry pairs the action name with its options. The order of arrival is kept, so a test
    // can check the sequence as well as the names.
    QList<QPair<QString, QVariantMap>> events;
};

// Checks the browsing state against numbers worked out by hand for twelve frames in the fixture's
// window. Five to a row gives rows of 5, 5 and 2.
TEST_F(GalleryScreenTest, TitleToolbarAndGridFollowTheFrames) {
    addTimeLapseFrames(project, 12, QSize(120, 90));
    open();
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("12 Frames"));
    EXPECT_FALSE(gallery->selectedLabel()->isVisible());
    EXPECT_EQ(toolbarNames(), (QStringList{"exportButton", "copyButton", "rotateButton", "importButton"}));
    EXPECT_EQ(rightBarNames(), QStringList{"selectButton"});
    // 390 points: five thumbnails of 75 with gaps of 2.5; three rows, the last one taller.
    EXPECT_EQ(gallery->thumbsPerRow(), 5);
    // Five thumbnails take 5 × 75 = 375 of the 390 points. The 15 left over are shared by six
    // gaps, since there is one at each edge as well as those between thumbnails.
    EXPECT_DOUBLE_EQ(gallery->thumbSpacing(), 2.5);
    EXPECT_EQ(gallery->numberOfRows(), 3);
    // An ordinary row is a thumbnail and the gap above it, 75 + 2.5. The last row also carries the
    // gap below it, which makes 80; without that the bottom thumbnails would touch the end of the
    // content.
    EXPECT_DOUBLE_EQ(gallery->heightForRow(0), 77.5);
    EXPECT_DOUBLE_EQ(gallery->heightForRow(2), 80.0);
    EXPECT_DOUBLE_EQ(gallery->thumbsGrid()->contentHeight(), 3 * 77.5 + 2.5);
    // The grid stands still: every thumbnail has its picture at once, numbered from 1.
    ASSERT_EQ(gallery->thumbsGrid()->visibleCells().size(), 12);
    // The number text is set on each thumbnail although the numbers themselves stay hidden until
    // they are switched on.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(thumbAt(i)->hasImage()) << i;
        EXPECT_EQ(thumbAt(i)->numberText(), QString::number(i + 1));
    }
    // Index 6 is the second thumbnail of the second row. Both coordinates are one gap plus a full
    // step, 2.5 + 77.5 = 80.
    EXPECT_EQ(thumbAt(6)->geometry(), QRect(80, 80, 75, 75));
    // Nothing to scroll to: both jumps are off.
    EXPECT_EQ(gallery->thumbsGrid()->contentOffset(), 0.0);
    // The content is only 235 points high and fits in the grid, so the furthest scroll position is
    // also the starting one.
    EXPECT_EQ(gallery->maxTableScroll(), 0.0);
    EXPECT_FALSE(gallery->secondaryButton(ImagesGalleryView::GoToBeginning)->isEnabled());
    EXPECT_FALSE(gallery->secondaryButton(ImagesGalleryView::GoToEnd)->isEnabled());
}

// With an empty list there is nothing to export, copy, rotate or select, so the toolbar shrinks to
// import. The find button still answers a click, but with an explanation in place of the number
// prompt.
TEST_F(GalleryScreenTest, WithoutFramesThereIsOnlyImportAndNothingToFind) {
    open();
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("No Frames"));
    EXPECT_EQ(gallery->numberOfRows(), 0);
    EXPECT_EQ(toolbarNames(), QStringList{"importButton"});
    gallery->secondaryButton(ImagesGalleryView::FindFrame)->click();
    settle();
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("No Frames"));
    EXPECT_EQ(AlertController::topAlert()->message(), QStringLiteral("Ahem, there are no frames to find"));
}

// Follows one round of editing mode: entering it, selecting by tap, selecting everything and
// leaving. The selection and the clipboard are checked separately because they do not change
// together.
TEST_F(GalleryScreenTest, EditingModeSwapsTheBarsAndCountsTheSelection) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    gallery->editItem()->trigger();
    EXPECT_EQ(gallery->editingMode(), 1);
    EXPECT_EQ(rightBarNames(), (QStringList{"doneButton", "tipsButton"}));
    EXPECT_EQ(toolbarNames(),
              (QStringList{"exportButton", "copyButton", "rotateButton", "trashButton", "selectAllButton"}));
    EXPECT_EQ(toolbarItem("selectAllButton")->title(), QStringLiteral("Select All"));
    EXPECT_EQ(toolbarItem("selectAllButton")->width(), 80);
    EXPECT_TRUE(gallery->selectedLabel()->isVisible());
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("0 Selected"));
    // The clipboard is an optional: before the first tap it has no value at all, which is a
    // different state from holding an empty list.
    EXPECT_FALSE(gallery->clipboard().has_value());

    click(2);
    EXPECT_TRUE(thumbAt(2)->flagForFutureAction());
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("1 Selected"));
    // A tap puts the frame on the clipboard as well as in the selection, so both count one here.
    EXPECT_EQ(gallery->clipboard()->size(), 1);

    // Select All leaves the clipboard as it was.
    toolbarItem("selectAllButton")->trigger();
    // The selection now counts twelve while the clipboard still holds the single tapped frame.
    // Code that needs the selected frames must therefore ask the selection and not the clipboard.
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("12 Selected"));
    EXPECT_EQ(toolbarItem("selectAllButton")->title(), QStringLiteral("Deselect All"));
    EXPECT_EQ(gallery->clipboard()->size(), 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(thumbAt(i)->flagForFutureAction()) << i;

    // Done clears everything the mode built up: the selection, the flags on the thumbnails, and
    // the clipboard, which goes back to having no value.
    gallery->doneItem()->trigger();
    EXPECT_EQ(gallery->editingMode(), 0);
    EXPECT_EQ(rightBarNames(), QStringList{"selectButton"});
    EXPECT_EQ(gallery->thumbsSelectionTracker().selectedCount(), 0);
    EXPECT_FALSE(gallery->clipboard().has_value());
    EXPECT_FALSE(thumbAt(2)->flagForFutureAction());
    EXPECT_FALSE(gallery->selectedLabel()->isVisible());
}

// Escape ends the selection mode first (the selection with it), as Done does; only the next
// Escape leaves the gallery.
TEST_F(GalleryScreenTest, EscapeEndsTheSelectionModeBeforeItLeaves) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    // Several rounds show that the mode can be entered again after Escape, with nothing left over:
    // each round must count exactly two selected frames after its two taps.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        gallery->editItem()->trigger();
        click(2);
        click(5);
        ASSERT_EQ(gallery->thumbsSelectionTracker().selectedCount(), 2);
        // The key is sent to whichever widget has the focus, so a selected thumbnail is focused
        // first. This is where a keyboard user would be when pressing Escape.
        thumbAt(5)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return gallery->editingMode() == 0; }));
        EXPECT_EQ(nav->topViewController(), gallery) << "the gallery stays";
        EXPECT_EQ(gallery->thumbsSelectionTracker().selectedCount(), 0);
        EXPECT_EQ(rightBarNames(), QStringList{"selectButton"});
    }
    // Browsing again, so this Escape leaves. The window takes the key if no widget has the focus
    // after the last round, because sending it to a null widget would fail.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() != gallery; }));
}

// In a narrow window the title keeps to the room between the bar's buttons.
TEST_F(GalleryScreenTest, InANarrowWindowTheTitleIsNotDrawnOverSelect) {
    addFramesWithThumbnail(project, 3, plainThumbnail());
    open();
    QWidget* bar = nav->navigationBar();
    // The narrow size comes twice: once on its own and once after the wide one, so the title must
    // also shrink back after having had more room.
    for (const QSize size : {QSize(200, 300), QSize(390, 844), QSize(200, 300)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QWidget* select = nullptr;
        // The button is looked up afresh after each resize, by its accessible name and among
        // visible widgets only, so no pointer to a replaced or hidden bar button is used.
        for (QWidget* w : bar->findChildren<QWidget*>())
            if (w->isVisible() && w->accessibleName() == ImagesGalleryView::EDIT_TITLE)
                select = w;
        ASSERT_NE(select, nullptr);
        QWidget* title = gallery->navigationItem()->titleView();
        // The title and the button are measured in the bar's coordinates, since their own
        // geometries may be relative to different parents. The bar's width is part of the
        // condition so that the layout of the previous size cannot pass for the new one.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QRect t(title->mapTo(bar, QPoint()), title->size());
            const QRect b(select->mapTo(bar, QPoint()), select->size());
            return bar->width() == size.width() && !t.intersects(b);
        })) << "the title reaches into Select";
        QLabel* count = gallery->titleLabel();
        EXPECT_EQ(count->text(), QStringLiteral("3 Frames"));
        EXPECT_TRUE(title->rect().contains(count->geometry())) << "the count keeps to the title's room";
        // The room is enough to read the count whole, if smaller.
        EXPECT_LE(QFontMetrics(count->font()).horizontalAdvance(count->text()), count->width())
            << "the title is " << title->width() << " wide";
    }
}

// Single taps toggle one frame, while double taps work on a run of neighbours. The clipboard and
// the thumbnail flags have to follow both.
TEST_F(GalleryScreenTest, TapsAndDoubleTapsSelectAsTheTipsSay) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    gallery->editItem()->trigger();
    click(2);
    click(7);
    // With 2 and 7 selected, the double tap on 5 fills the run from 2 up to 5. Frame 6 stays
    // unselected, so the run does not reach forward to 7.
    doubleClick(5);
    EXPECT_EQ(gallery->getIndexesOfSelected(), (QList<int>{2, 3, 4, 5, 7}));
    EXPECT_EQ(gallery->clipboard()->size(), 5);
    // Frame 3 is inside the selected run 2 to 5, so a double tap on it clears the whole run. The
    // gap at 6 separates 7 from the run, and 7 stays selected.
    doubleClick(3);
    EXPECT_EQ(gallery->getIndexesOfSelected(), QList<int>{7});
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(thumbAt(i)->flagForFutureAction(), i == 7) << i;
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("1 Selected"));

    // Position 1 is the tips button, as the right bar holds Done first and tips second in editing
    // mode.
    gallery->navigationItem()->rightBarButtonItems().value(1)->trigger();
    settle();
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("Tips"));
    EXPECT_TRUE(AlertController::topAlert()->message().startsWith(
        "CLICK a frame (or press Space on it) to select or deselect it"));
}

// The gallery does not open playback itself: it posts a notification with the index of the frame,
// counted from 0, and whoever listens does the navigation. The test listens in place of the root.
TEST_F(GalleryScreenTest, ATapWhileBrowsingAsksForPlaybackPausedOnThatFrame) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    QList<Notification> asked;
    NotificationCenter::defaultCenter().addObserver(
        NavigationNames::SHOW_FULL_SCREEN_IMAGE, nullptr, [&](const Notification& n) { asked << n; }, this);
    click(7);
    // The observer captures the local list by reference, so it is removed before the first ASSERT,
    // which could return early and leave it registered with a dangling reference.
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(asked.size(), 1);
    // The cast to const void* gives the address of the complete object. With several base classes,
    // a plain base pointer could hold a different address and the comparison would fail for the
    // right sender.
    EXPECT_EQ(asked[0].object, dynamic_cast<const void*>(gallery));
    EXPECT_EQ(asked[0].userInfo.value(NavigationNames::IMAGE_NUMBER_KEY).toInt(), 7);
    EXPECT_EQ(gallery->editingMode(), 0);
    EXPECT_EQ(gallery->thumbsSelectionTracker().selectedCount(), 0);
}

TEST_F(GalleryScreenTest, ALongPressWithNothingOnTheClipboardSaysSo) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    // Browsing: a long press does nothing.
    QContextMenuEvent held(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    // A long press reaches a thumbnail as a context menu event, so the test sends one directly.
    // While browsing, the index of the last press keeps its initial -1.
    QApplication::sendEvent(thumbAt(4), &held);
    EXPECT_EQ(gallery->lastPicLongPressed(), -1);

    gallery->editItem()->trigger();
    // Select All is used on purpose: it selects frames without putting any on the clipboard, so
    // the long press that follows finds frames selected but nothing to paste.
    toolbarItem("selectAllButton")->trigger();
    QApplication::sendEvent(thumbAt(4), &held);
    EXPECT_EQ(gallery->lastPicLongPressed(), 4);
    EXPECT_EQ(toastText(), QStringLiteral("NO FRAMES ON CLIPBOARD"));
}

// Five hundred frames make a hundred rows, far more than fit on screen, so a jump passes many rows
// that should not cost any decoding.
TEST_F(GalleryScreenTest, JumpsGoToTheEndAndBackLoadingOnlyWhenThere) {
    addFramesWithThumbnail(project, 500, plainThumbnail());
    open();
    CollectionView* grid = gallery->thumbsGrid();
    QToolButton* toEnd = gallery->secondaryButton(ImagesGalleryView::GoToEnd);
    QToolButton* toTop = gallery->secondaryButton(ImagesGalleryView::GoToBeginning);
    EXPECT_FALSE(toTop->isEnabled());
    ASSERT_TRUE(toEnd->isEnabled());
    // This is a copy of the counters taken before the jump, so the later comparison shows only
    // what the scroll itself caused.
    const auto before = gallery->imageFetcher()->counters();

    toEnd->click();
    // The tag marks a scroll started by the program. It is set as the jump begins and is back to 0
    // when the animation ends, which is when the thumbnails at the destination get their pictures.
    EXPECT_EQ(grid->tag(), SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG);
    // The test clock stops the animation in the middle, the only moment at which the passing rows
    // can be observed.
    clock->advance(CollectionView::SCROLL_ANIMATION_SECONDS / 2);
    settle();
    // Half way: the rows passing by stay empty and nothing is decoded for them.
    EXPECT_GT(grid->contentOffset(), 0.0);
    EXPECT_EQ(gallery->imageFetcher()->counters().decodedOnMainThread, before.decodedOnMainThread);
    EXPECT_EQ(gallery->imageFetcher()->counters().pending, 0);

    finishAnimations();
    EXPECT_EQ(grid->tag(), 0);
    EXPECT_DOUBLE_EQ(grid->contentOffset(), gallery->maxTableScroll());
    EXPECT_NE(grid->cellForItemAtIndex(499), nullptr);
    // Nothing was loaded on the way, so these pictures can only have come from the loading done on
    // arrival.
    for (CollectionViewCell* cell : grid->visibleCells())
        EXPECT_TRUE(static_cast<ThumbView*>(cell)->hasImage()) << static_cast<ThumbView*>(cell)->tag();
    EXPECT_FALSE(toEnd->isEnabled());
    EXPECT_TRUE(toTop->isEnabled());

    toTop->click();
    finishAnimations();
    EXPECT_DOUBLE_EQ(grid->contentOffset(), 0.0);
    EXPECT_NE(grid->cellForItemAtIndex(0), nullptr);
    EXPECT_TRUE(thumbAt(0)->hasImage());
    EXPECT_FALSE(toTop->isEnabled());
    EXPECT_TRUE(toEnd->isEnabled());
}

TEST_F(GalleryScreenTest, FrameNumbersShowAndHide) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    QToolButton* numbers = gallery->secondaryButton(ImagesGalleryView::ToggleNumbers);
    // The button's picture stands for what the next click will do: the plain numeral while the
    // numbers are hidden, the slashed one while they are shown.
    EXPECT_EQ(numbers->property("imageName").toString(), QStringLiteral("NumeralOne"));
    numbers->click();
    EXPECT_TRUE(gallery->showThumbNumbers());
    EXPECT_TRUE(thumbAt(3)->isNumberShown());
    EXPECT_EQ(numbers->property("imageName").toString(), QStringLiteral("NumeralOneSlash"));
    numbers->click();
    EXPECT_FALSE(thumbAt(3)->isNumberShown());
}

// Goes through the whole search: the prompt and its input filter, the scroll, the blink on
// arrival, and then the edge cases by calling the handler directly.
TEST_F(GalleryScreenTest, FindingAFrameScrollsToItsRowAndBlinksIt) {
    addFramesWithThumbnail(project, 200, plainThumbnail());
    open();
    gallery->secondaryButton(ImagesGalleryView::FindFrame)->click();
    settle();
    AlertController* alert = AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Find Frame"));
    EXPECT_EQ(alert->message(), QStringLiteral("Enter number between 1 and 200"));
    EXPECT_EQ(alert->buttonTitles(), (QStringList{"Cancel", "Go"}));
    ASSERT_EQ(alert->textFields().size(), 1);
    QLineEdit* field = alert->textFields().first();
    // Letters are refused, and so is an eighth digit.
    QTest::keyClicks(field, QStringLiteral("1a2"));
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    // Typing appends to the 12 already there. The field takes 34567 and refuses 8 and 9, which
    // leaves seven digits.
    QTest::keyClicks(field, QStringLiteral("3456789"));
    EXPECT_EQ(field->text(), QStringLiteral("1234567"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("100"));
    ASSERT_TRUE(alert->tapButton(QStringLiteral("Go")));
    settle();

    // Frame 100 (index 99) sits in row 19, whose top goes to the top of the grid.
    EXPECT_EQ(gallery->findThumbTracker().value("thumb").toInt(), 99);
    EXPECT_EQ(gallery->thumbsGrid()->tag(), SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG);
    finishAnimations();
    EXPECT_DOUBLE_EQ(gallery->thumbsGrid()->contentOffset(), 19 * 77.5);
    ThumbView* found = thumbAt(99);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->hasImage());
    // The blink runs: hidden and shown in turn, then shown.
    QList<bool> steps;
    // The state is read before each step of the clock, so the hidden phases are caught one by one.
    // Reading only at the end would not show that it blinked at all.
    for (int i = 0; i < 10; ++i) {
        steps << found->isFlashHidden();
        clock->advance(ThumbView::FLASH_STEP_SECONDS);
    }
    EXPECT_TRUE(steps.contains(true));
    EXPECT_FALSE(found->isFlashHidden());

    // The last frame: the end of the grid (the row cannot reach the top).
    gallery->findThumbEntered(QStringLiteral("200"));
    finishAnimations();
    EXPECT_DOUBLE_EQ(gallery->thumbsGrid()->contentOffset(), gallery->maxTableScroll());
    ASSERT_NE(thumbAt(199), nullptr);

    // Already there: it blinks at once.
    gallery->findThumbEntered(QStringLiteral("200"));
    EXPECT_TRUE(thumbAt(199)->isFlashHidden());
    // Lets this blink run on before the rejected inputs are tried.
    clock->advance(1.0);

    // 0 and 201 are the nearest values outside the range 1 to 200. Both are numbers, so they get
    // the range message; 12a is not a number and gets the other one. The prompt refuses letters,
    // so that case is reached only by a direct call.
    gallery->findThumbEntered(QStringLiteral("0"));
    EXPECT_EQ(toastText(), QStringLiteral("0 IS OUT OF RANGE"));
    gallery->findThumbEntered(QStringLiteral("201"));
    EXPECT_EQ(toastText(), QStringLiteral("201 IS OUT OF RANGE"));
    gallery->findThumbEntered(QStringLiteral("12a"));
    EXPECT_EQ(toastText(), QStringLiteral("INVALID INPUT"));
}

TEST_F(GalleryScreenTest, AFrameFoundLateDoesNotBlink) {
    addFramesWithThumbnail(project, 200, plainThumbnail());
    open();
    // The search starts its time window here. The single clock step that follows is longer than
    // the window, so the scroll and the window are both over when the screen next gets to run.
    gallery->goToThumb(150);
    // The scroll ends long after the search (the app was busy): no blink.
    clock->advance(ImagesGalleryView::FIND_FLASH_WINDOW_SECONDS + 1);
    settle();
    ASSERT_NE(thumbAt(150), nullptr);
    // Asking for the blink directly must do nothing either, which shows that the age of the search
    // is what holds it back.
    gallery->flashFoundThumb();
    EXPECT_FALSE(thumbAt(150)->isFlashHidden());
}

// On return the gallery compares the frame list with the one it left. An unchanged list keeps the
// selection; a changed one resets the selection, clipboard, numbers, editing mode and scroll
// position, since they were made for frames that may be gone.
TEST_F(GalleryScreenTest, AListChangedElsewhereResetsTheGalleryOnReturn) {
    QList<Snapshot*> frames = addFramesWithThumbnail(project, 60, plainThumbnail());
    open();
    gallery->editItem()->trigger();
    click(1);
    gallery->secondaryButton(ImagesGalleryView::ToggleNumbers)->click();

    // Unchanged: the selection and editing mode survive a visit elsewhere.
    leaveAndComeBack();
    EXPECT_EQ(gallery->editingMode(), 1);
    EXPECT_EQ(gallery->getIndexesOfSelected(), QList<int>{1});
    EXPECT_TRUE(gallery->showThumbNumbers());

    // Scrolls away from the top first, so that the offset of 0 checked after the reset proves
    // something.
    gallery->thumbsGrid()->setContentOffset(400, false);
    // A frame is deleted meanwhile (by playback, say).
    leaveAndComeBack([&] {
        project->deleteSnapshot(frames[10]);
        // The deletion is saved before the gallery comes back, so the return finds the shorter
        // list in the store.
        ASSERT_TRUE(project->managedObjectContext()->save());
    });
    EXPECT_EQ(gallery->editingMode(), 0);
    EXPECT_EQ(gallery->thumbsSelectionTracker().selectedCount(), 0);
    EXPECT_FALSE(gallery->showThumbNumbers());
    EXPECT_FALSE(gallery->clipboard().has_value());
    EXPECT_DOUBLE_EQ(gallery->thumbsGrid()->contentOffset(), 0.0);
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("59 Frames"));

    // Browsing with nothing selected, an unchanged list still leaves editing mode on return.
    gallery->editItem()->trigger();
    // The difference from the first visit is the empty selection: with nothing selected there is
    // nothing worth keeping, so editing mode ends even though the list is the same.
    leaveAndComeBack();
    EXPECT_EQ(gallery->editingMode(), 0);
}

// Frames deleted by another part of the app while the gallery is shown (a frame deleted once the
// companion has it): the grid, title and selection follow at once; no thumbnail stays for a
// frame that is gone.
TEST_F(GalleryScreenTest, FramesDeletedElsewhereWhileShownLeaveTheGridAtOnce) {
    QList<Snapshot*> frames = addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    gallery->editItem()->trigger();
    click(1);
    click(11);
    // The id is what the selection is compared by later, so the surviving frame is recognised even
    // though positions shift when others go.
    const ManagedObjectID kept = frames[1]->objectID();

    // One deleted frame was selected and the other was not. The count of frames must fall by two,
    // from 12 to 10, but the selection only by one, from 2 to 1.
    project->deleteSnapshot(frames[11]);
    project->deleteSnapshot(frames[5]);
    project->saveDataChanges();
    // The grid follows the save through the event loop, so the condition settles the screen on
    // each try instead of checking once.
    EXPECT_TRUE(testsupport::waitUntil([this] {
        settle();
        return gallery->currentSnapshotIDs().size() == 10;
    }));
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("10 Frames"));
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("1 Selected"));
    EXPECT_EQ(gallery->thumbsGrid()->visibleCells().size(), 10);
    EXPECT_EQ(gallery->getCurrentSelectionObjectIDs(), QList<ManagedObjectID>{kept});
    EXPECT_EQ(gallery->editingMode(), 1);

    // Out of editing mode too, down to no frames at all.
    gallery->editItem()->trigger();
    settle();
    // The list is read again from the model, because the earlier one still holds the two frames
    // already deleted.
    for (Snapshot* frame : Model::sharedModel()->getCurrentSnapshotsOrdered())
        project->deleteSnapshot(frame);
    project->saveDataChanges();
    EXPECT_TRUE(testsupport::waitUntil([this] {
        settle();
        return gallery->titleLabel()->text() == QStringLiteral("No Frames");
    })) << gallery->titleLabel()->text().toStdString();
    EXPECT_EQ(gallery->numberOfRows(), 0);
}

TEST_F(GalleryScreenTest, FramesAreReadAsIdsAndOnlyThoseOnScreenAreLoaded) {
    // Made through another connection, as an import would.
    {
        // A separate context keeps the 2000 new records out of the model's own context. Made
        // through the project directly, they would be registered there already and the count below
        // would say nothing about the gallery.
        std::unique_ptr<ManagedObjectContext> other = freshContext();
        auto* there = dynamic_cast<Project*>(other->existingObjectWithID(project->objectID()));
        ASSERT_NE(there, nullptr);
        addFramesWithThumbnail(there, 2000, plainThumbnail());
    }
    open();
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("2000 Frames"));
    int records = 0;
    // A fault is an object known by its id whose data has not been read. Only snapshots with their
    // data loaded count as records here.
    for (ManagedObject* object : Model::sharedModel()->context()->registeredObjects())
        if (object->entity()->name() == Snapshot::ENTITY && !object->isFault())
            ++records;
    const int onScreen = int(gallery->thumbsGrid()->visibleCells().size());
    // The lower bound keeps the next check from passing with an empty or nearly empty grid.
    // Together they allow at most one loaded record for each visible thumbnail, out of 2000.
    EXPECT_GT(onScreen, 40);
    EXPECT_LE(records, onScreen);
}

// A screen reader reads every frame of the grid by the same name, on screen or scrolled away.
TEST_F(GalleryScreenTest, FramesOutOfViewAreNamedAsThoseOnScreen) {
    addFramesWithThumbnail(project, 60, plainThumbnail());
    open();
    CollectionView* grid = gallery->thumbsGrid();
    // The accessible list belongs to the viewport, the child widget that holds the cells, and it
    // reports all 60 frames although only some have a cell.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid->viewport());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 60);
    ASSERT_NE(grid->cellForItemAtIndex(0), nullptr);
    ASSERT_EQ(grid->cellForItemAtIndex(59), nullptr) << "the last frame starts out of view";
    // Index 0 has a cell to take its name from and 59 has none, so the second name has to be made
    // from the index alone: 59 gives "Frame 59 + 1", that is Frame 60.
    for (int index : {0, 59}) {
        SCOPED_TRACE(index);
        QAccessibleInterface* item = list->child(index);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Frame %1").arg(index + 1));
    }
}

TEST_F(GalleryScreenTest, FramesWithoutThumbnailsGetThemBeforeTheGridShows) {
    // Added as the camera adds them: originals only, previews still to be made.
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(project->addImage(jpegOf(timeLapsePicture(i, 6, QSize(200, 150))), {},
                                    project->managedObjectContext()),
                  nullptr);
    // Pushed directly, without waiting, so that the grid can be caught while it is still hidden
    // and the previews are being made.
    nav->pushViewController(gallery, false);
    // Visibility is asked relative to the gallery, so the answer depends on whether the grid was
    // hidden there and not on the state of the window.
    EXPECT_FALSE(gallery->thumbsGrid()->isVisibleTo(gallery));
    ASSERT_TRUE(testsupport::waitUntil([&] { return gallery->thumbsGrid()->isVisibleTo(gallery); }, 30000));
    settle();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(thumbAt(i)->hasImage()) << i;
    // The list of frames lacking previews is worked out again first; reading it without this could
    // return the result of an earlier calculation.
    project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    EXPECT_TRUE(project->currentSnapshotsThatNeedPreviewGeneration().isEmpty());
}

TEST_F(GalleryScreenTest, TheGridFollowsTheWindowAndALowScreenHasALowBar) {
    addFramesWithThumbnail(project, 40, plainThumbnail());
    open();
    // The window of 375 points: thumbnails of 70 with gaps of 25/6.
    window->resize(375, 667);
    settle();
    EXPECT_EQ(gallery->thumbSide(), 70);
    EXPECT_EQ(gallery->thumbsPerRow(), 5);
    // Five thumbnails of 70 take 350 of 375 points, and the remaining 25 are shared by six gaps.
    // The second thumbnail then starts at 2 × 25/6 + 70 = 78.33, placed on whole pixels at 78, and
    // its top at 4.17 becomes 4.
    EXPECT_NEAR(gallery->thumbSpacing(), 25.0 / 6.0, 1e-9);
    EXPECT_EQ(thumbAt(1)->geometry(), QRect(78, 4, 70, 70));
    EXPECT_EQ(gallery->secondaryToolbar()->height(), ImagesGalleryView::SECONDARY_BAR_HEIGHT);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1 to compare it with the gallery's height.
    EXPECT_EQ(gallery->secondaryToolbar()->geometry().bottom() + 1, gallery->height());
    EXPECT_EQ(gallery->thumbsGrid()->height(), gallery->height() - ImagesGalleryView::SECONDARY_BAR_HEIGHT);

    // A phone on its side: 667 points wide, eight to a row, the bar 30 high.
    Screen::mainScreen()->setInterfaceOrientation(Screen::LandscapeRight);
    window->resize(667, 375);
    settle();
    EXPECT_EQ(gallery->thumbsPerRow(), 8);
    EXPECT_EQ(gallery->secondaryToolbar()->height(), ImagesGalleryView::SECONDARY_BAR_HEIGHT_COMPACT);
    EXPECT_EQ(gallery->secondaryButton(ImagesGalleryView::FindFrame)->size(), QSize(36, 18));
    gallery->editItem()->trigger();
    // The count of selected frames sits directly below the title, with no gap, also in the low
    // bar.
    EXPECT_EQ(gallery->selectedLabel()->y(), gallery->titleLabel()->height());
    // The main screen is shared by the whole test program, so the orientation is put back for the
    // tests that run after this one.
    Screen::mainScreen()->setInterfaceOrientation(Screen::Portrait);
}

TEST_F(GalleryScreenTest, EachActionIsCountedInTheGallerysCategory) {
    auto tracker = std::make_shared<GalleryTracker>();
    Tracker::setService(tracker);
    addFramesWithThumbnail(project, 200, plainThumbnail());
    open();
    // Two clicks give one event in the expected list: showing the numbers is counted and hiding
    // them is not.
    gallery->secondaryButton(ImagesGalleryView::ToggleNumbers)->click();
    gallery->secondaryButton(ImagesGalleryView::ToggleNumbers)->click();
    gallery->goToEnd();
    finishAnimations();
    gallery->goToBeginning();
    finishAnimations();
    // Frame 42 is index 41, in row 8, which scrolls to the top. Index 45 starts row 9 just below,
    // so it has a cell that can be clicked.
    gallery->findThumbEntered(QStringLiteral("42"));
    finishAnimations();
    gallery->editItem()->trigger();
    gallery->navigationItem()->rightBarButtonItems().value(1)->trigger();
    // Frame 42's rows are on screen now.
    click(45);
    // The single tap before this selected 45 and is not counted. The first double tap therefore
    // finds it selected and deselects the run, and the second one selects again, which gives the
    // order of the two contiguous events.
    doubleClick(45);
    doubleClick(45);
    toolbarItem("selectAllButton")->trigger();
    toolbarItem("selectAllButton")->trigger();
    // The service is taken out before the checks so that later tests do not report to it. The
    // local shared pointer keeps the recorded events alive.
    Tracker::setService(nullptr);
    QStringList actions;
    for (const auto& event : tracker->events)
        actions << event.first;
    EXPECT_EQ(actions, (QStringList{"Show Thumbs Numbers", "Seek End Thumbs", "Seek Beginning Thumbs",
                                    "Seek Specific Thumb", "Display Instructions", "Deselect Contiguous",
                                    "Select Contiguous", "Select All", "Deselect All"}));
    // Positions 7 and 8 are Select All and Deselect All. Both carry the number of frames in the
    // gallery, 200, as their value.
    EXPECT_EQ(tracker->events.value(7).second, (QVariantMap{{"value", 200}}));
    EXPECT_EQ(tracker->events.value(8).second, (QVariantMap{{"value", 200}}));
}

} // namespace
