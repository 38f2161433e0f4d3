#pragma once

#include "core/widgets/SeedHeadArtwork.h"

#include <QImage>
#include <QSize>
#include <QString>

// The pictures of the playback screen, drawn in code: the toolbar symbols (registered with
// Symbols under the names the screen uses, drawn in the tint of their button). The picture shown
// for a project without frames is SeedHeadArtwork's.
class PlaybackArtwork {
  public:
    static inline const QString INFINITY_IMAGE = QStringLiteral("infinity_new.png");
    static inline const QString FRAME_BACKWARD = QStringLiteral("framebackward.png");
    static inline const QString FRAME_FORWARD = QStringLiteral("frameforward.png");
    static inline const QString PLAY = QStringLiteral("UIButtonBarPlay.png");
    static inline const QString PAUSE = QStringLiteral("UIButtonBarPause.png");
    static inline const QString REWIND = QStringLiteral("rewind.png");
    static inline const QString FAST_FORWARD = QStringLiteral("fastforward.png");
    static inline const QString NO_FRAMES_PICTURE = SeedHeadArtwork::NO_FRAMES_PICTURE;

    // Registers the toolbar symbols once; later calls do nothing.
    static void registerSymbols();
};
