/*
 * Writes each message to Qt's info or warning output, unquoted, after its component prefix.
 */
#include "platform/foundation/Log.h"

#include <QDebug>

void fdLog(const char* component, const QString& message) {
    qInfo().noquote().nospace() << component << ": " << message;
}

void fdWarn(const char* component, const QString& message) {
    qWarning().noquote().nospace() << component << ": " << message;
}
