/*
 * Whichever of end, cancelled or release comes first sets one atomic flag; later calls, the
 * destructor's included, then post nothing.
 */
#include "core/progress/ProgressEndGuard.h"

#include "core/progress/ProgressEvent.h"

ProgressEndGuard::ProgressEndGuard(const void* job) : job_(job) {}

ProgressEndGuard::~ProgressEndGuard() {
    end();
}

void ProgressEndGuard::end() {
    if (!finished_.exchange(true))
        ProgressEvent::postEnd(job_);
}

void ProgressEndGuard::cancelled() {
    if (!finished_.exchange(true))
        ProgressEvent::postCancelled(job_);
}

void ProgressEndGuard::release() {
    finished_ = true;
}
