/*
 * Counts each selection signal twice: in its generator and in a process-wide atomic.
 */
#include "platform/ui/Haptics.h"

#include <atomic>

namespace {
std::atomic<int> total{0};
}

void SelectionFeedbackGenerator::selectionChanged() {
    ++selectionChangedCount_;
    ++total;
}

int SelectionFeedbackGenerator::totalSelectionChanges() {
    return total.load();
}
