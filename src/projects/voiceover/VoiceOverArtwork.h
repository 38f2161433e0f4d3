#pragma once

#include <QString>

// The recorder's toolbar symbols, drawn in code and registered with Symbols under the names the
// screen uses.
class VoiceOverArtwork {
  public:
    static inline const QString RECORD = QStringLiteral("record.png");
    static inline const QString RECORD_ON = QStringLiteral("PLCameraButtonRecordOn.png");
    static inline const QString RECORD_OFF = QStringLiteral("PLCameraButtonRecordOff.png");
    static inline const QString CHAPTER_BACK = QStringLiteral("chapter-back.png");
    static inline const QString PLAY = QStringLiteral("UIButtonBarPlay.png");
    static inline const QString PAUSE = QStringLiteral("UIButtonBarPause.png");

    // Registers the symbols once (the record symbol only where no other screen drew it).
    static void registerSymbols();
};
