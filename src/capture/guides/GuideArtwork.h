#pragma once

#include <QString>

// The guide chooser's and the adjustment toolbar's pictures, drawn in code and registered with
// Symbols under the names the screens use (drawn in the tint of their button).
class GuideArtwork {
  public:
    static inline const QString NO_OVERLAY = QStringLiteral("no_overlay.png");
    static inline const QString EYES_ICON = QStringLiteral("eyes_icon.png");
    static inline const QString BRACKETS = QStringLiteral("brackets.png");
    static inline const QString GRID = QStringLiteral("grid.png");
    static inline const QString ONION = QStringLiteral("onion.png");
    static inline const QString LEVEL = QStringLiteral("level");
    static inline const QString EYE_LARGE = QStringLiteral("eye_large.png");
    static inline const QString EYE_SMALL = QStringLiteral("eye_small.png");
    static inline const QString EYE_NARROW = QStringLiteral("eye_narrow.png");
    static inline const QString EYE_WIDE = QStringLiteral("eye_wide.png");
    static inline const QString EYE_ROTATED_IN = QStringLiteral("eye_rotated_in.png");
    static inline const QString EYE_ROTATED_OUT = QStringLiteral("eye_rotated_out.png");
    static inline const QString ALPHA_DOWN = QStringLiteral("alpha_down.png");
    static inline const QString ALPHA_UP = QStringLiteral("alpha_up.png");
    static inline const QString GRID_LESS = QStringLiteral("grid_less2.png");
    static inline const QString GRID_MORE = QStringLiteral("grid_more2.png");
    static inline const QString USE_FIRST = QStringLiteral("use_first.png");
    static inline const QString USE_MOST_RECENT = QStringLiteral("use_most_recent.png");
    static inline const QString PITCH_SHOW = QStringLiteral("level_pitch_show");
    static inline const QString PITCH_HIDE = QStringLiteral("level_pitch_hide");
    static inline const QString RESET = QStringLiteral("Rotate Icon Flipped");
    // The first eyes button is as wide as its picture.
    static constexpr double EYE_LARGE_WIDTH = 44;

    // Registers every picture once; later calls do nothing.
    static void registerImages();
    // The name of the picture turned by `degrees` (registered on first use); the name itself for 0.
    static QString turnedImage(const QString& name, double degrees);
};
