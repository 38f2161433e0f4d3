#pragma once

#include "platform/media/capture/CaptureTypes.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

// The picture the synthetic camera "sees": a clock with the given time, a colour chart, a tiled
// floor, shapes that move with time and a label naming the lens. The camera's settings change how
// it comes out: zoom crops, exposure and the torch brighten, white balance casts a colour, focus
// away from the subject blurs.
struct SyntheticSceneParameters {
    QSize size; // output pixels
    CaptureDevicePosition position = CaptureDevicePosition::Back;
    QString label;            // drawn over the picture, e.g. "Back Wide"
    double magnification = 1; // the lens's view relative to the wide lens (ultra-wide 0.5, tele 2)
    double zoom = 1;
    double exposureGain = 1;             // linear light multiplier; 1 = correctly exposed
    double red = 1, green = 1, blue = 1; // white-balance cast, linear multipliers
    double defocus = 0;                  // 0 sharp .. 1 the farthest out of focus
    double torch = 0;                    // 0 off, 1 torch on (a flash adds more)
    QDateTime time;                      // shown on the clock, and moves the shapes
};

QImage renderSyntheticScene(const SyntheticSceneParameters& parameters);
