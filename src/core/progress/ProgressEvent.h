#pragma once

#include <QMetaType>
#include <QString>

// The progress protocol every long job speaks, and the payload of one step.
//
// A job posts, with itself as object and from any thread: BEGIN, then UPDATE with
// {KEY: ProgressEvent} per step, and END when it has finished or given up; a job that stopped on
// request posts CANCEL instead. It must post END (or CANCEL) on every way out, failures
// included: nothing else closes its overlay. ProgressEndGuard does that for a scope.
//
// The overlay bound to a job (ProgressView) posts CANCEL with itself as object to ask the job to
// stop; the two uses of CANCEL are told apart by the object. Anyone may post DETAILS (no object,
// {DETAILS_TEXT_KEY: text}) to replace the details line of every open overlay.
struct ProgressEvent {
    static inline const QString BEGIN = QStringLiteral("evtProgressBegin");
    static inline const QString UPDATE = QStringLiteral("evtProgressUpdate");
    static inline const QString END = QStringLiteral("evtProgressEnd");
    static inline const QString CANCEL = QStringLiteral("evtProgressCancelProcess");
    // userInfo key of UPDATE.
    static inline const QString KEY = QStringLiteral("peEventKeyForDictionary");
    static inline const QString DETAILS = QStringLiteral("kProgressView_UPDATE_DETAILS_SCRENS");
    // userInfo key of DETAILS.
    static inline const QString DETAILS_TEXT_KEY = QStringLiteral("detailsText");

    // The line the overlay shows, such as "12 / 40".
    QString progressValueString;

    static ProgressEvent createProgressEvent() { return {}; }

    // Convenience for jobs: the notifications above on the default centre.
    static void postBegin(const void* job);
    // progressValueString: value.
    static void postUpdate(const void* job, const QString& value);
    // "%i / %lu" of step and total, as the jobs show their steps.
    static void postStep(const void* job, long long step, long long total);
    static void postEnd(const void* job);
    static void postCancelled(const void* job);
    static void postDetails(const QString& text);
};

Q_DECLARE_METATYPE(ProgressEvent)
