#pragma once

#include <QUrl>

#include <functional>

class ViewController;

// The desktop's folder dialog, the folder chooser the composition root gives the folder export.
class FolderDialog {
  public:
    FolderDialog() = delete;

    // Shows the dialog over the screen's window (the app's window without a screen) and answers
    // once: the chosen folder, or an empty URL when the user chose none. Main thread.
    static void chooseFolder(ViewController* viewController, std::function<void(const QUrl&)> done);
};
