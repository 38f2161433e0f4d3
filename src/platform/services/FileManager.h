#pragma once

#include <QString>

// Shows files to the user in the desktop's file manager. Main thread.
class FileManager {
  public:
    FileManager() = delete;

    static inline const QString SERVICE = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString PATH = QStringLiteral("/org/freedesktop/FileManager1");

    // The file selected in its folder, through the file manager's ShowItems on the session bus;
    // where no file manager answers there, its folder opens through AppLauncher instead. Neither
    // is waited for.
    static void showItem(const QString& filePath);
};
