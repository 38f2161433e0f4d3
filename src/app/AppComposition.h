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

    Window& window() const { return *m_window; }
    FrameDesk1AppDelegate& delegate() const { return *m_delegate; }
    // Whether every hook, screen and service was wired at start.
    bool fullyWired() const { return m_fullyWired; }

  private:
    std::unique_ptr<Window> m_window;
    std::unique_ptr<FrameDesk1AppDelegate> m_delegate;
    bool m_fullyWired = false;
};
