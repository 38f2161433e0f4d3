#pragma once

#include <QString>

// One log line, prefixed with the component ("capture: ..."). Never pass secrets (passwords,
// tokens, keys) in message.
void fdLog(const char* component, const QString& message);
void fdWarn(const char* component, const QString& message);
