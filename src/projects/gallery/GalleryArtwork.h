#pragma once

#include "platform/ui/Symbols.h"

#include <QImage>
#include <QPen>
#include <QString>

#include <functional>

class QPainter;

// The frames gallery's pictures, drawn in code under the names the screen knows them by: the
// symbols of its toolbars (registered with Symbols, drawn in the tint of their button) and the
// selection mark of a thumbnail.
class GalleryArtwork {
  public:
    GalleryArtwork() = delete;

    static inline const QString KARAT_UP = QStringLiteral("KaratUp");
    static inline const QString KARAT_DOWN = QStringLiteral("KaratDown");
    static inline const QString NUMERAL_ONE = QStringLiteral("NumeralOne");
    static inline const QString NUMERAL_ONE_SLASH = QStringLiteral("NumeralOneSlash");
    static inline const QString MAGNIFYING_GLASS = QStringLiteral("MagnifyingGlass");
    static inline const QString COPY = QStringLiteral("photo.on.rectangle.blank2");
    static inline const QString ROTATE = QStringLiteral("rectangle.landscape.rotate4");
    static inline const QString IMPORT = QStringLiteral("square.and.arrow.down");
    static inline const QString EXPORT = QStringLiteral("square.and.arrow.up");
    static inline const QString CHECK_MARK = QStringLiteral("BlueCheckSelected.png");

    // Symbols are drawn on a 24-unit square at four pixels a unit; only their alpha counts.
    static constexpr int SYMBOL_UNITS = Symbols::GRID_UNITS;
    static constexpr int SYMBOL_PIXELS_PER_UNIT = 4;
    // A symbol made by `draw` on that square (for Symbols::registerImage); the project screens'
    // other artwork draws its symbols with it too.
    static QImage drawSymbol(const std::function<void(QPainter&)>& draw);
    // The symbols' black line with round ends and joins.
    static QPen stroke(qreal width = 2.0);

    // Registers the symbols once; a name some other part registered first is left as it is.
    static void registerSymbols();
    // The selection mark: a white tick on a blue disc with a white rim, side x side points.
    static QImage checkMark(int side, qreal devicePixelRatio);
};
