#pragma once

#include <QSizeF>
#include <QString>

#include <algorithm>

// What the phone's screen and model gave the app: the screen in points, its scale, the model
// string and whether full-size (4K) movies may be rendered and played. One place, so previews,
// thumbnails, resolution presets and render sizes agree; tests install their own.
struct DeviceProfile {
    // Logical points of the screen the app was laid out for.
    QSizeF screenSize{390, 844};
    // Pixels per point.
    double scale = 3;
    // The device model identifier (the machine field of uname).
    QString model;
    bool supports4K = true;

    double shortSidePoints() const { return std::min(screenSize.width(), screenSize.height()); }
    double shortSidePixels() const { return shortSidePoints() * scale; }

    // The profile in use: this machine's unless a test installed another. Any thread.
    static DeviceProfile current();
    static void setCurrent(const DeviceProfile& profile);
    // Puts this machine's profile back.
    static void resetToSystem();
    // This machine: the phone-sized screen, uname's machine, and 4K when the machine has the
    // memory an H.264 render of that size needs.
    static DeviceProfile system();
};
