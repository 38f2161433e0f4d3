#pragma once

#include "platform/foundation/Error.h"

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

// Draws an audio file as a waveform picture: the file is decoded to mono, cut into one run of
// samples per pixel column, and each column's lowest and highest sample are joined by a vertical
// line around the midline. Silent columns stay transparent. Any thread.
class WaveformRenderer {
  public:
    // An image of `size` points at `scale` pixels a point (its device pixel ratio); a null image
    // with error set when the file cannot be read or the size is empty.
    static QImage render(const QString& path, const QColor& color, QSizeF size, qreal scale,
                         Error* error = nullptr);
};
