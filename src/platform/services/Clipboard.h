#pragma once

#include <QImage>
#include <QString>

// The desktop's clipboard. Main thread.
class Clipboard {
  public:
    Clipboard() = delete;

    // The file as file managers copy one (its address, for pasting it as a file) and, when a
    // picture is given, that picture as an image too.
    static void copyFile(const QString& filePath, const QImage& picture = {});
};
