#pragma once

#include <QString>

// The app's universal-link base (a build setting); the TikTok share redirects there.
class AppGlobals {
  public:
    AppGlobals() = delete;
    static QString universalLinkBaseURL();
};

// The overlay that draws touches on screen for demonstrations. The desktop has none; the app
// only switches it off at launch, and the state is kept so that is visible.
class TouchDisplayWrapper {
  public:
    enum class Activation { Debug, Always, Never };

    TouchDisplayWrapper() = delete;
    static void deactivateTouchDisplay();
    static Activation activation();
};
