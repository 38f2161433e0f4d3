#pragma once

#include <QColor>
#include <QFont>

#include <algorithm>

// The colours and sizes the phone-style screens share. One place, so screens agree with bars.
namespace Palette {
inline QColor systemBlue() {
    return {0, 122, 255};
}
inline QColor systemRed() {
    return {255, 59, 48};
}
inline QColor systemGreen() {
    return {52, 199, 89};
}
inline QColor systemGray() {
    return {142, 142, 147};
}
inline QColor label() {
    return {0, 0, 0};
}
inline QColor secondaryLabel() {
    return {128, 128, 133};
}
inline QColor separator() {
    return {198, 198, 200};
}
inline QColor barBackground() {
    return {248, 248, 248};
}
inline QColor barHairline() {
    return {0, 0, 0, 77};
}
inline QColor groupedBackground() {
    return {242, 242, 247};
}
inline QColor cellBackground() {
    return {255, 255, 255};
}
inline QColor cellHighlight() {
    return {209, 209, 214};
}
inline QColor dimming() {
    return {0, 0, 0, 102};
}

// Text sizes in pixels (one logical point is one pixel here).
inline QFont font(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}
} // namespace Palette

// Heights of the standard bars and rows, in points.
namespace Metrics {
inline constexpr int NavigationBarHeight = 44;
inline constexpr int ToolbarHeight = 44;
inline constexpr int RowHeight = 44;
inline constexpr int SheetTopGap = 44;
// The width of a centred message, field or segmented control laid out `wanted` points wide, in a
// view `available` points wide: no wider than the view less `margin` on each side.
inline constexpr int fittedWidth(int wanted, int available, int margin = 10) {
    return std::max(0, std::min(wanted, available - 2 * margin));
}
} // namespace Metrics
