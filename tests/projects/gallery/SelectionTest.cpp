// The selection rules of the gallery's editing mode, as a table: the frames selected before, the
// taps, the frames selected after.
#include "projects/gallery/ThumbsSelectionTracker.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// IDs are numbered from 100, so frame 3 has 103 and an ID cannot pass for an index.
QList<ManagedObjectID> ids(int count) {
    QList<ManagedObjectID> list;
    for (int i = 0; i < count; ++i)
        list.append(ManagedObjectID::permanent(QStringLiteral("Snapshot"), QStringLiteral("STORE"), 100 + i));
    return list;
}

// "s3" a single tap on frame 3; "d5" a double tap on frame 5 (its single tap first, as the
// gesture delivers it); "all" Select All / Deselect All.
struct SelectionCase {
    const char* name;
    int frames;
    QList<int> before;
    QStringList taps;
    QList<int> after;
};

// GoogleTest finds this through the type's namespace and prints the case's name in place of its
// raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectionRules : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionRules, Apply) {
    const SelectionCase& c = GetParam();
    ThumbsSelectionTracker tracker;
    // The tracker needs its list of frames before indexes can be selected in it.
    tracker.rebuild(ids(c.frames));
    for (int i : c.before)
        tracker.setSelected(i, true);
    for (const QString& tap : c.taps) {
        if (tap == QLatin1String("all")) {
            // Selects everything unless everything is selected already: {1} of five frames becomes
            // all five, while {0, 1, 2} of three becomes none.
            tracker.selectAll(!tracker.allSelected());
            continue;
        }
        const int k = tap.mid(1).toInt();
        // The single tap comes first even for a double tap, so doubleTap() sees the frame already
        // flipped. With {2, 7} and "d5" the flip gives {2, 5, 7}, and the double tap then fills in
        // 3 and 4. With {2, 3, 4, 5, 7} and "d3" the flip removes 3, and the double tap clears 2,
        // 4 and 5, leaving {7}.
        tracker.flip(k);
        if (tap.startsWith(QLatin1Char('d')))
            tracker.doubleTap(k);
    }
    // The list comparison also fixes the order, which is ascending by index.
    EXPECT_EQ(tracker.getIndexesOfSelected(), c.after);
    EXPECT_EQ(tracker.selectedCount(), c.after.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectionRules,
    ::testing::Values(
        SelectionCase{"tap selects", 10, {}, {"s3"}, {3}},
        SelectionCase{"tap again deselects", 10, {3}, {"s3"}, {}},
        SelectionCase{"double tap fills back to the previous selection", 10, {2, 7}, {"d5"}, {2, 3, 4, 5, 7}},
        SelectionCase{"double tap inside a run clears the run", 10, {2, 3, 4, 5, 7}, {"d3"}, {7}},
        SelectionCase{"double tap with nothing before fills from the first", 10, {}, {"d4"}, {0, 1, 2, 3, 4}},
        SelectionCase{"double tap on the first frame selects it alone", 10, {}, {"d0"}, {0}},
        SelectionCase{"double tap at a run's end clears back to its start", 10, {0, 1, 2, 3}, {"d3"}, {}},
        SelectionCase{"double tap on the last frame of a full run", 6, {0, 1, 2, 3, 4, 5}, {"d5"}, {}},
        SelectionCase{"double tap just before a run fills from the first",
                      10,
                      {5, 6, 7},
                      {"d4"},
                      {0, 1, 2, 3, 4, 5, 6, 7}},
        SelectionCase{"double tap on a frame between two runs clears both", 10, {1, 2, 3, 4, 5}, {"d3"}, {}},
        SelectionCase{"double tap next to a selected frame adds nothing more", 10, {4}, {"d5"}, {4, 5}},
        SelectionCase{"select all", 5, {1}, {"all"}, {0, 1, 2, 3, 4}},
        SelectionCase{"deselect all when every frame is selected", 3, {0, 1, 2}, {"all"}, {}},
        SelectionCase{"two double taps", 12, {}, {"d3", "d9"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique. Spaces become underscores and apostrophes go, so "a run's end" turns into
        // "a_runs_end"; other punctuation in a case name would need handling here.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('\''));
        return name.toStdString();
    });

TEST(ThumbsSelectionTracker, ANewListKeepsTheSelectedFramesWhereverTheyMoved) {
    QList<ManagedObjectID> list = ids(6);
    ThumbsSelectionTracker tracker;
    tracker.rebuild(list);
    tracker.setSelected(1, true);
    tracker.setSelected(4, true);
    // Reversed, and frame 2 gone.
    QList<ManagedObjectID> next(list.rbegin(), list.rend());
    // The list is now 5, 4, 3, 1, 0, so selected frames 4 and 1 sit at indexes 1 and 3. Their IDs
    // are expected in the new list's order, 4 before 1.
    next.removeAll(list[2]);
    tracker.rebuild(next, tracker.selectedIDs());
    EXPECT_EQ(tracker.count(), 5);
    EXPECT_EQ(tracker.getIndexesOfSelected(), (QList<int>{1, 3}));
    EXPECT_EQ(tracker.getCurrentSelectionObjectIDs(), (QList<ManagedObjectID>{list[4], list[1]}));
    // Without a set of IDs to keep, a rebuild drops the selection even though the list is the
    // same.
    tracker.rebuild(next);
    EXPECT_EQ(tracker.selectedCount(), 0);
}

TEST(ThumbsSelectionTracker, AllSelectedNeedsFrames) {
    ThumbsSelectionTracker tracker;
    // An empty tracker must answer false, although no frame in it is unselected.
    EXPECT_FALSE(tracker.allSelected());
    tracker.rebuild(ids(2));
    tracker.selectAll(true);
    EXPECT_TRUE(tracker.allSelected());
    // With two frames, index 2 is one past the end. Indexes outside the list are expected to be
    // refused through the return value.
    EXPECT_EQ(tracker.doubleTap(2), ThumbsSelectionTracker::DoubleTap::None);
    EXPECT_FALSE(tracker.flip(-1));
}

} // namespace
