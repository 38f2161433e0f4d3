#pragma once

#include <QString>

// Whether a write of some size leaves room on the disk that holds the app's Documents folder, and
// the alert when it does not. Code without screens asks here; GlobalFunctions' disk guards are
// these same checks. Any thread.
class DiskSpaceCheck {
  public:
    DiskSpaceCheck() = delete;

    // Free bytes there; 0 (logged) when the file system cannot be asked.
    static double freeBytes();
    // True when bytes is at most usingRatio of the free room. Nothing to write always fits;
    // an unknown size or a full (or unreadable) disk never does.
    static bool bytesCanBeStored(double bytes, double usingRatio);
    static bool bytesCanBeStored(double bytes, double usingRatio, double freeBytes);

    static inline const QString INSUFFICIENT_SPACE_TITLE = QStringLiteral("Insufficient Disk Space");
    static inline const QString INSUFFICIENT_SPACE_MESSAGE =
        QStringLiteral("The disk space on your device is not sufficient to complete the request "
                       "operation. Please free up disk space and try again.");
    // The "Insufficient Disk Space" alert.
    static void notifyNotEnoughSpace();
};
