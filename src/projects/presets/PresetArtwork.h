#pragma once

#include <QColor>
#include <QImage>

// The preset icons, drawn in code as templates: black shapes on transparent, tinted by whoever
// shows them. One picture per preset type; unknown types get the Boomerang's, as the creator's
// descriptions do.
namespace PresetArtwork {

QImage icon(unsigned type, int side);
// The template with every opaque pixel in colour (alpha kept).
QImage tinted(const QImage& templateImage, const QColor& colour);

} // namespace PresetArtwork
