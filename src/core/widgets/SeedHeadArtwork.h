#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

class QPainter;

// The app's seed head, drawn in code: the mark of the projects list's artwork and the picture a
// screen shows for a project without frames.
class SeedHeadArtwork {
  public:
    SeedHeadArtwork() = delete;

    // The name the screens know the no-frames picture by.
    static inline const QString NO_FRAMES_PICTURE = QStringLiteral("dandelions_dark_gray.gif");

    // One head: a small core with `stalks` thin stalks ending in tufts, radius points across.
    static void drawSeedHead(QPainter& p, QPointF centre, qreal radius, const QColor& colour, int stalks);
    // Three heads on curved stems in dark grey on black, filling size (pixels).
    static QImage noFramesPicture(QSize size);
};
