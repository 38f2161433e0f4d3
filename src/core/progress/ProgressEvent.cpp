/*
 * Turns each call into one post on the default notification centre, with the job's address as the
 * object that observers filter on.
 */
#include "core/progress/ProgressEvent.h"

#include "platform/foundation/NotificationCenter.h"

void ProgressEvent::postBegin(const void* job) {
    NotificationCenter::defaultCenter().post(BEGIN, job);
}

void ProgressEvent::postUpdate(const void* job, const QString& value) {
    ProgressEvent event = createProgressEvent();
    event.progressValueString = value;
    NotificationCenter::defaultCenter().post(UPDATE, job, {{KEY, QVariant::fromValue(event)}});
}

// Step 12 of 40 is sent as the text "12 / 40"; the numbers themselves do not travel.
void ProgressEvent::postStep(const void* job, long long step, long long total) {
    postUpdate(job, QStringLiteral("%1 / %2").arg(step).arg(total));
}

void ProgressEvent::postEnd(const void* job) {
    NotificationCenter::defaultCenter().post(END, job);
}

void ProgressEvent::postCancelled(const void* job) {
    NotificationCenter::defaultCenter().post(CANCEL, job);
}

// The null object ties the text to no particular job.
void ProgressEvent::postDetails(const QString& text) {
    NotificationCenter::defaultCenter().post(DETAILS, nullptr, {{DETAILS_TEXT_KEY, text}});
}
