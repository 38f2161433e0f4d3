#pragma once

#include <QString>

// The app's sandbox-style folders. Root: $FRAMEDESK_HOME when set, else
// $XDG_DATA_HOME/FrameDesk (~/.local/share/FrameDesk). The environment is read on every call so
// tests can move the root; folders are created on demand.
class AppPaths {
  public:
    static QString home();
    static QString library();
    static QString documents();
    static QString tmp();
    // Library/Preferences, where UserDefaults keeps its file.
    static QString preferences();
    // Creates path (and parents) if missing; true when it exists as a folder afterwards.
    static bool ensureDir(const QString& path);
};
