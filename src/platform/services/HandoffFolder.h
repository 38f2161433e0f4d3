#pragma once

#include <QString>

// Where files handed to other programs (mail attachments, copies for other apps) live:
// tmp/handoff/<uuid>/<name>. A program that was handed a file may read it long after the hand-off,
// so these files are never removed while the app runs; start-up empties tmp/handoff/.
class HandoffFolder {
  public:
    HandoffFolder() = delete;

    // tmp/handoff
    static QString root();
    // A new, empty tmp/handoff/<uuid>; empty when it cannot be made.
    static QString makeFolder();
    // `name` when it can name a file inside a folder, else `fallback` ("", ".", "..", or a "/"
    // or NUL in it cannot).
    static QString usableFileName(const QString& name, const QString& fallback);
    // Removes everything under tmp/handoff/ (start-up). Answers whether it is empty afterwards.
    static bool emptyAtStartup();
};
