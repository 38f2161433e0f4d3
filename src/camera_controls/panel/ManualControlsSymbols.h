#pragma once

#include <QStringList>

// The symbols of the manual controls, drawn in code and registered with the ui layer's Symbols:
// "lock.fill" (the dial panel's lock button) and "sun.max.fill" (the EV button). The close
// button's "xmark" is one of Symbols' own.
class ManualControlsSymbols {
  public:
    ManualControlsSymbols() = delete;
    // Registers them once; later calls do nothing.
    static void registerAll();
    static QStringList names();
};

#include <QColor>

// The colours the manual controls share.
namespace ManualControlsColors {
inline QColor yellow() {
    return {255, 204, 0};
}
inline QColor grey() {
    return {142, 142, 147};
}
} // namespace ManualControlsColors
