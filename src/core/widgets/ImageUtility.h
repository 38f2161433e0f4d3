#pragma once

#include <QFont>
#include <QImage>
#include <QString>

// Symbol images by name (see Symbols) at a point size and weight, drawn black as templates for
// the caller to tint. Unknown names give a null image.
class ImageUtility {
  public:
    ImageUtility() = delete;
    static QImage systemImageNamed(const QString& name, qreal pointSize,
                                   QFont::Weight weight = QFont::Normal);
};
