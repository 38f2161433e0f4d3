/*
 * Keeps one entry per frame, in the order given, with its object ID and whether it is selected.
 * Entries are addressed by position, so a changed frame list needs a rebuild before indexes are
 * used again. Single changes go through setSelected, which keeps the count of selected frames
 * right; rebuild and selectAll set that count themselves.
 */
#include "projects/gallery/ThumbsSelectionTracker.h"

void ThumbsSelectionTracker::rebuild(const QList<ManagedObjectID>& orderedIDs,
                                     const QSet<ManagedObjectID>& keepSelected) {
    entries_.clear();
    entries_.reserve(orderedIDs.size());
    selectedCount_ = 0;
    for (const ManagedObjectID& id : orderedIDs) {
        // IDs in keepSelected that are no longer in the list drop out of the selection.
        const bool selected = keepSelected.contains(id);
        entries_.append({selected, id});
        selectedCount_ += selected ? 1 : 0;
    }
}

QList<ManagedObjectID> ThumbsSelectionTracker::trackedObjectIDs() const {
    QList<ManagedObjectID> ids;
    ids.reserve(entries_.size());
    for (const ThumbSelectionEntry& entry : entries_)
        ids.append(entry.trackedObjectID);
    return ids;
}

bool ThumbsSelectionTracker::isSelected(int index) const {
    return index >= 0 && index < count() && entries_[index].flagForFutureAction;
}

void ThumbsSelectionTracker::setSelected(int index, bool selected) {
    // Setting a state the frame already has must stop here, or the count would drift.
    if (index < 0 || index >= count() || entries_[index].flagForFutureAction == selected)
        return;
    entries_[index].flagForFutureAction = selected;
    selectedCount_ += selected ? 1 : -1;
}

bool ThumbsSelectionTracker::flip(int index) {
    setSelected(index, !isSelected(index));
    return isSelected(index);
}

ThumbsSelectionTracker::DoubleTap ThumbsSelectionTracker::doubleTap(int k) {
    if (k < 0 || k >= count())
        return DoubleTap::None;
    if (isSelected(k)) {
        // With 2 and 6 selected, a double tap on 6 selects 5, 4 and 3 and stops at 2. With nothing
        // selected before 6, it goes on down to 0.
        for (int j = k - 1; j >= 0 && !isSelected(j); --j)
            setSelected(j, true);
        return DoubleTap::SelectedContiguous;
    }
    // With 3, 4, 6 and 7 selected, a double tap on 5 clears all four; each loop stops at the first
    // unselected frame on its side.
    for (int j = k - 1; j >= 0 && isSelected(j); --j)
        setSelected(j, false);
    for (int j = k + 1; j < count() && isSelected(j); ++j)
        setSelected(j, false);
    return DoubleTap::DeselectedContiguous;
}

void ThumbsSelectionTracker::selectAll(bool selected) {
    for (ThumbSelectionEntry& entry : entries_)
        entry.flagForFutureAction = selected;
    selectedCount_ = selected ? count() : 0;
}

QList<int> ThumbsSelectionTracker::getIndexesOfSelected() const {
    QList<int> indexes;
    for (int i = 0; i < count(); ++i)
        if (entries_[i].flagForFutureAction)
            indexes.append(i);
    return indexes;
}

QList<ManagedObjectID> ThumbsSelectionTracker::getCurrentSelectionObjectIDs() const {
    QList<ManagedObjectID> ids;
    for (const ThumbSelectionEntry& entry : entries_)
        if (entry.flagForFutureAction)
            ids.append(entry.trackedObjectID);
    return ids;
}

// The form rebuild takes for the selection to keep; the order of the frames is lost.
QSet<ManagedObjectID> ThumbsSelectionTracker::selectedIDs() const {
    const QList<ManagedObjectID> ids = getCurrentSelectionObjectIDs();
    return QSet<ManagedObjectID>(ids.begin(), ids.end());
}
