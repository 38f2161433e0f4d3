#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

// Small monochrome symbols drawn in code (chevrons, plus, share, trash...), so bars and cells
// need no image files. Images can also be registered by name; they are drawn as templates,
// coloured with the tint they are shown in.
class Symbols {
  public:
    // The symbol at size x size points in colour, or a null icon when the name is unknown.
    static QIcon icon(const QString& name, const QColor& color, int size = 22);
    static QImage image(const QString& name, const QColor& color, int size = 22, qreal scale = 2.0);
    static bool exists(const QString& name);
    static QStringList names();

    // Adds (or replaces) a named template image; its alpha channel is what gets drawn.
    static void registerImage(const QString& name, const QImage& image);

    // An arbitrary image drawn as a template in color (its alpha channel, filled with color).
    static QImage tinted(const QImage& image, const QColor& color);
};
