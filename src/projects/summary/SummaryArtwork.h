#pragma once

#include <QString>

// The project summary's symbols, drawn in code under the names the screen knows them by and
// registered with Symbols (drawn in the tint of their button or row).
class SummaryArtwork {
  public:
    SummaryArtwork() = delete;

    // Drawn by the gallery's artwork.
    static inline const QString IMPORT = QStringLiteral("square.and.arrow.down");
    static inline const QString EXPORT = QStringLiteral("square.and.arrow.up");
    static inline const QString FILMSTRIP = QStringLiteral("filmstrip2.png");
    static inline const QString MUSIC_NOTES = QStringLiteral("music_notes.png");
    static inline const QString RECORD = QStringLiteral("record.png");
    static inline const QString THUMBS = QStringLiteral("thumbs_icon.png");
    static inline const QString SETTINGS = QStringLiteral("settings_icon.png");
    static inline const QString PLAY_ROW = QStringLiteral("template_play_proj_summary_new");
    static inline const QString SHOOT_ROW = QStringLiteral("template_cam_proj_summary_new");
    static inline const QString INFO = QStringLiteral("info.circle");

    // Registers the symbols once (the gallery's import symbol too); names registered before by
    // another part are left as they are.
    static void registerSymbols();
};
