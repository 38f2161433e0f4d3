#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;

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

    // How symbols are drawn in code: on a GRID_UNITS square at pixelsPerUnit pixels a unit,
    // antialiased, on transparency. A filled symbol starts with no pen and a black brush; an
    // outlined one with the painter's defaults.
    static constexpr int GRID_UNITS = 24;
    enum class Paint { Filled, Outlined };
    static QImage drawTemplate(const std::function<void(QPainter&)>& draw, int pixelsPerUnit = 8,
                               Paint paint = Paint::Filled);
};
