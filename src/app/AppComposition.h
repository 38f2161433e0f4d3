#pragma once

#include <memory>

class FrameDesk1AppDelegate;
class Window;

// The app as main() starts it: the window, the app delegate and the wiring of every area (checked,
// with each missing wire logged loudly). Tests that start the real app make one of these too.
// Main thread; one at a time.
class AppComposition {
  public:
    AppComposition();
    ~AppComposition();

    Window& window() const { return *window_; }
    FrameDesk1AppDelegate& delegate() const { return *delegate_; }
    // Whether every hook, screen and service was wired at start.
    bool fullyWired() const { return fullyWired_; }

  private:
    std::unique_ptr<Window> window_;
    std::unique_ptr<FrameDesk1AppDelegate> delegate_;
    bool fullyWired_ = false;
};
