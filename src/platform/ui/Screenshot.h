#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Pictures of screens, for tests and the documentation.
class Screenshot {
  public:
    // The widget as it looks now (laid out and polished first), presented screens included when
    // the widget is their window.
    static QImage image(QWidget* widget);
    // Writes it as PNG to path (folders are made as needed); false when it cannot be written.
    static bool grab(QWidget* widget, const QString& path);
};
