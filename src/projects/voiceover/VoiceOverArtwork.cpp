#include "projects/voiceover/VoiceOverArtwork.h"

#include "platform/ui/Symbols.h"
#include "projects/playback/PlaybackArtwork.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <mutex>

namespace {

void drawRecord(QPainter& p) {
    p.drawEllipse(QRectF(5, 5, 14, 14));
}

// Recording: the dot inside a ring (lit).
void drawRecordOn(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.6));
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(8, 8, 8, 8), 1.2, 1.2);
}

// Paused: an open ring with a small dot, the way back to recording.
void drawRecordOff(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.6));
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
}

// Back to the start: a bar and a triangle pointing left.
void drawChapterBack(QPainter& p) {
    p.drawRoundedRect(QRectF(5, 6, 2.6, 12), 0.8, 0.8);
    QPainterPath path;
    path.moveTo(19, 6);
    path.lineTo(9, 12);
    path.lineTo(19, 18);
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace

void VoiceOverArtwork::registerSymbols() {
    static std::once_flag once;
    std::call_once(once, [] {
        PlaybackArtwork::registerSymbols();
        if (!Symbols::exists(RECORD))
            Symbols::registerImage(RECORD, Symbols::drawTemplate(drawRecord));
        Symbols::registerImage(RECORD_ON, Symbols::drawTemplate(drawRecordOn));
        Symbols::registerImage(RECORD_OFF, Symbols::drawTemplate(drawRecordOff));
        Symbols::registerImage(CHAPTER_BACK, Symbols::drawTemplate(drawChapterBack));
    });
}
