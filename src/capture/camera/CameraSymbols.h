#pragma once

#include <QStringList>

// The symbols and images of the camera controls, drawn in code and registered with the ui layer's
// Symbols under the names the controls ask for: the flash states ("bolt.slash.fill", "bolt.fill",
// "bolt.badge.a.fill", "flashlight.on.fill"), the camera swap ("arrow.2.circlepath"), the lock
// buttons ("ae_padlock.png", "wb_padlock.png", "focus_padlock.png"), the orientation lock
// ("CameraOrientation", "CameraOrientationLocked"), the countdown's "timer.png" and the toolbar's
// "soundwave.png", "clock", "scope" and "stop.circle".
class CameraSymbols {
  public:
    CameraSymbols() = delete;
    // Registers them once; later calls do nothing.
    static void registerAll();
    static QStringList names();
};
