#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QSet>

// One frame of the gallery's grid: whether it is selected and which frame it is.
struct ThumbSelectionEntry {
    bool flagForFutureAction = false;
    ManagedObjectID trackedObjectID;
};

// The gallery's model of its grid: one entry per frame in frame order. The selection is held by
// frame id, so a new frame list keeps the frames that were selected wherever they moved.
class ThumbsSelectionTracker {
  public:
    enum class DoubleTap { None, SelectedContiguous, DeselectedContiguous };

    // A new list in frame order; the frames among keepSelected stay selected.
    void rebuild(const QList<ManagedObjectID>& orderedIDs, const QSet<ManagedObjectID>& keepSelected = {});

    int count() const { return int(entries_.size()); }
    const QList<ThumbSelectionEntry>& entries() const { return entries_; }
    QList<ManagedObjectID> trackedObjectIDs() const;

    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    // A single tap in editing mode; returns the new state.
    bool flip(int index);
    // A double tap on frame k, after the single tap of the same gesture has flipped it. Selected
    // now: every frame from the nearest selected one before k (or from the first frame) up to
    // k - 1 becomes selected. Unselected now: the selected run on either side of k is deselected,
    // each side up to its first unselected frame.
    DoubleTap doubleTap(int k);

    int selectedCount() const { return selectedCount_; }
    // True only with frames, all of them selected.
    bool allSelected() const { return !entries_.isEmpty() && selectedCount_ == count(); }
    void selectAll(bool selected);

    // Ascending.
    QList<int> getIndexesOfSelected() const;
    // In frame order.
    QList<ManagedObjectID> getCurrentSelectionObjectIDs() const;
    QSet<ManagedObjectID> selectedIDs() const;

  private:
    QList<ThumbSelectionEntry> entries_;
    int selectedCount_ = 0;
};
