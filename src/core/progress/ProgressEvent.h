#pragma once

#include <QMetaType>
#include <QString>

// The payload of one progress step: the line a progress overlay shows ("12 / 40").
// Long jobs post, with themselves as object, BEGIN, then UPDATE with {KEY: ProgressEvent} per step,
// and END when done; a job that stopped on request posts CANCEL instead. An overlay bound to a
// job posts CANCEL with itself as object to ask the job to stop.
struct ProgressEvent {
    static inline const QString BEGIN = QStringLiteral("evtProgressBegin");
    static inline const QString UPDATE = QStringLiteral("evtProgressUpdate");
    static inline const QString END = QStringLiteral("evtProgressEnd");
    static inline const QString CANCEL = QStringLiteral("evtProgressCancelProcess");
    // userInfo key of UPDATE.
    static inline const QString KEY = QStringLiteral("peEventKeyForDictionary");

    QString progressValueString;

    static ProgressEvent createProgressEvent() { return {}; }
};

Q_DECLARE_METATYPE(ProgressEvent)
