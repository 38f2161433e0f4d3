// CollectionView: grid geometry, cell reuse over many items, and the scroll delegate's story for
// the wheel, the scroll bar and animated scrolls made by the program (in simulated time).
#include "platform/ui/CollectionView.h"
#include "platform/foundation/Clock.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NumberCell : public CollectionViewCell {
  public:
    NumberCell() : CollectionViewCell(QStringLiteral("number")) {}
    int number = -1;
    int reuses = 0;
    void prepareForReuse() override { ++reuses; }
};

// Items numbered 0..count-1; records what the view told its delegate.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
  public:
    int count = 0;
    int cellsMade = 0;
    QStringList events;
    // Each batch of items announced together, and the items asked for, in order.
    QList<QList<int>> prefetched;
    QList<int> asked;

    int numberOfItems(CollectionView*) override { return count; }
    void prefetchItems(CollectionView*, const QList<int>& indexes) override { prefetched.append(indexes); }
    CollectionViewCell* cellForItemAtIndex(CollectionView* view, int index) override {
        asked.append(index);
        auto* cell = static_cast<NumberCell*>(view->dequeueReusableCell(QStringLiteral("number")));
        if (cell == nullptr) {
            cell = new NumberCell;
            ++cellsMade;
        }
        cell->number = index;
        return cell;
    }
    void scrollViewWillBeginDragging(CollectionView*) override { events << QStringLiteral("beginDrag"); }
    void scrollViewDidEndDragging(CollectionView*, bool decelerate) override {
        events << (decelerate ? QStringLiteral("endDrag+decelerate") : QStringLiteral("endDrag"));
    }
    void scrollViewDidEndDecelerating(CollectionView*) override {
        events << QStringLiteral("endDecelerating");
    }
    void scrollViewDidEndScrollingAnimation(CollectionView*) override {
        events << QStringLiteral("endAnimation");
    }
};

class CollectionViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        view = std::make_unique<CollectionView>();
        view->setDataSource(&grid);
        view->setDelegate(&grid);
        // The gallery's grid at 375 points: five 70-point items, gaps of 25/6.
        CollectionViewGridLayout layout;
        layout.columns = 5;
        layout.itemSize = QSizeF(70, 70);
        const double s = 25.0 / 6.0;
        layout.interitemSpacing = s;
        layout.lineSpacing = s;
        layout.sectionInset = QMarginsF(s, s, s, s);
        view->setGridLayout(layout);
        view->resize(375, 600);
        view->show();
    }
    void TearDown() override {
        view.reset();
        Clock::setShared(nullptr);
    }
    void wheel(int notches) {
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }

    std::shared_ptr<SimulatedClock> clock;
    Grid grid;
    std::unique_ptr<CollectionView> view;
};

TEST_F(CollectionViewTest, GridGeometryFollowsTheLayoutWithFractionalSpacing) {
    grid.count = 12;
    view->reloadData();
    const double s = 25.0 / 6.0;
    EXPECT_EQ(view->numberOfRows(), 3);
    // Three rows of s + t, and s more below the last.
    EXPECT_DOUBLE_EQ(view->contentHeight(), 3 * (70 + s) + s);
    EXPECT_EQ(view->rectForItemAtIndex(0), QRect(4, 4, 70, 70));
    // The fifth item ends s before the right edge: 5 x 70 + 5 x s = 370.83.
    EXPECT_EQ(view->rectForItemAtIndex(4).right() + 1, 371);
    EXPECT_EQ(view->rectForItemAtIndex(5).top(), 78);
    EXPECT_EQ(view->rectForItemAtIndex(12), QRect());
    EXPECT_EQ(view->indexesForVisibleItems().size(), 12);
    EXPECT_EQ(view->indexForItemAtPoint(QPoint(10, 82)), 5);
    EXPECT_EQ(view->indexForItemAtPoint(QPoint(1, 1)), -1);
}

TEST_F(CollectionViewTest, NoItemsMeanNoContent) {
    grid.count = 0;
    view->reloadData();
    EXPECT_EQ(view->numberOfRows(), 0);
    EXPECT_EQ(view->contentHeight(), 0.0);
    EXPECT_TRUE(view->visibleCells().isEmpty());
}

TEST_F(CollectionViewTest, TenThousandItemsCostAScreenfulOfCells) {
    grid.count = 10'000;
    view->reloadData();
    const int firstScreen = int(view->visibleCells().size());
    EXPECT_GT(firstScreen, 30);
    EXPECT_LT(firstScreen, 50);
    for (double y = 0; y < view->maxContentOffset(); y += 97)
        view->setContentOffset(y, false);
    view->setContentOffset(view->maxContentOffset(), false);
    EXPECT_LE(view->liveCellCount(), firstScreen + 10);
    EXPECT_LT(grid.cellsMade, firstScreen + 10);
    // The last item is on screen and shows its own number.
    auto* last = static_cast<NumberCell*>(view->cellForItemAtIndex(9'999));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->number, 9'999);
    EXPECT_GT(last->reuses, 0);
    EXPECT_EQ(view->indexForCell(last), 9'999);
    EXPECT_EQ(last->geometry(),
              view->rectForItemAtIndex(9'999).translated(0, -int(std::lround(view->contentOffset()))));
}

TEST_F(CollectionViewTest, ItemsComingOnScreenAreAnnouncedTogetherBeforeTheirCells) {
    grid.count = 100;
    view->reloadData();
    ASSERT_EQ(grid.prefetched.size(), 1);
    // Every item of the first screen, in order, announced before the first cell was asked for.
    EXPECT_EQ(grid.prefetched.front(), grid.asked);
    EXPECT_EQ(grid.prefetched.front(), view->indexesForVisibleItems());

    // One row further: only the row that comes on screen.
    grid.prefetched.clear();
    grid.asked.clear();
    view->setContentOffset(view->rectForItemAtIndex(5).top(), false);
    ASSERT_EQ(grid.prefetched.size(), 1);
    EXPECT_EQ(grid.prefetched.front(), grid.asked);
    EXPECT_EQ(grid.prefetched.front().size(), 5);
    EXPECT_EQ(grid.prefetched.front().back(), view->indexesForVisibleItems().back());

    // Nothing new on screen: nothing announced.
    grid.prefetched.clear();
    view->setContentOffset(view->contentOffset() + 1, false);
    EXPECT_TRUE(grid.prefetched.isEmpty());
}

TEST_F(CollectionViewTest, ShrinkingContentPullsTheOffsetBack) {
    grid.count = 1'000;
    view->reloadData();
    view->setContentOffset(view->maxContentOffset(), false);
    grid.count = 20;
    view->reloadData();
    EXPECT_DOUBLE_EQ(view->contentOffset(), view->maxContentOffset());
    EXPECT_DOUBLE_EQ(view->contentOffset(), 0.0);
}

TEST_F(CollectionViewTest, WheelIsADragThatGlidesToAStop) {
    grid.count = 1'000;
    view->reloadData();
    wheel(2);
    EXPECT_TRUE(view->isDragging());
    EXPECT_EQ(grid.events, QStringList{QStringLiteral("beginDrag")});
    clock->advance(0.05);
    wheel(1);
    // The glide still runs when the wheel has been quiet long enough: the drag decelerates.
    clock->advance(CollectionView::WHEEL_QUIET_SECONDS + 0.001);
    EXPECT_FALSE(view->isDragging());
    EXPECT_TRUE(view->isDecelerating());
    clock->advance(1.0);
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_EQ(grid.events, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("endDrag+decelerate"),
                                        QStringLiteral("endDecelerating")}));
    const double step = 3.0 * QApplication::wheelScrollLines() * 20;
    EXPECT_DOUBLE_EQ(view->contentOffset(), step);
}

TEST_F(CollectionViewTest, ScrollBarHeldIsADragWithoutDeceleration) {
    grid.count = 1'000;
    view->reloadData();
    QScrollBar* bar = view->scrollBar();
    EXPECT_TRUE(bar->isVisible());
    // Over the content: the grid keeps its whole width.
    EXPECT_EQ(view->viewport()->width(), 375);
    bar->setSliderDown(true);
    EXPECT_TRUE(view->isDragging());
    bar->setValue(500);
    EXPECT_DOUBLE_EQ(view->contentOffset(), 500.0);
    clock->advance(1.0);
    EXPECT_TRUE(view->isDragging());
    bar->setSliderDown(false);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(grid.events, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("endDrag")}));
}

TEST_F(CollectionViewTest, AnimatedScrollsEndOnceWhateverHappens) {
    grid.count = 1'000;
    view->reloadData();
    const double end = view->maxContentOffset();

    view->setContentOffset(end, true);
    EXPECT_TRUE(view->isScrollAnimating());
    clock->advance(CollectionView::SCROLL_ANIMATION_SECONDS / 2);
    EXPECT_GT(view->contentOffset(), 0.0);
    EXPECT_LT(view->contentOffset(), end);
    clock->advance(CollectionView::SCROLL_ANIMATION_SECONDS);
    EXPECT_DOUBLE_EQ(view->contentOffset(), end);
    EXPECT_EQ(grid.events, QStringList{QStringLiteral("endAnimation")});

    // No distance to go: over at once.
    grid.events.clear();
    view->setContentOffset(end, true);
    EXPECT_EQ(grid.events, QStringList{QStringLiteral("endAnimation")});

    // The user takes over half way: the animation still reports its end, then the drag begins.
    grid.events.clear();
    view->setContentOffset(0, true);
    clock->advance(0.1);
    wheel(1);
    EXPECT_FALSE(view->isScrollAnimating());
    EXPECT_EQ(grid.events, (QStringList{QStringLiteral("endAnimation"), QStringLiteral("beginDrag")}));
}

TEST_F(CollectionViewTest, TheProgramScrollingEndsTheUsersDrag) {
    grid.count = 1'000;
    view->reloadData();
    wheel(1);
    view->setContentOffset(0, false);
    EXPECT_FALSE(view->isDragging());
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_EQ(grid.events, (QStringList{QStringLiteral("beginDrag"), QStringLiteral("endDrag")}));
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(view->contentOffset(), 0.0);
}

} // namespace
