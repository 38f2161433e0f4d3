#pragma once

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"

#include "platform/foundation/Published.h"

#include <functional>
#include <optional>

// Whether the lens can hold one manual lock, and whether it holds it now.
struct LockSettings {
    bool lockSupported = true;
    bool isLocked = false;
    friend bool operator==(const LockSettings&, const LockSettings&) = default;
};

// The lock-setting indexes the control overlays name their lock toasts and analytics by.
enum class LockSettingIndex : int { orientation = 0, whiteBalance = 1, exposure = 2, focus = 3, ev = 4 };

// The four manual locks; ISO and shutter share the exposure lock.
enum class LockGroup { focus, whiteBalance, exposure, ev };
LockSettingIndex lockSettingIndex(LockGroup group);
// The lock a dial type answers to; none has none.
std::optional<LockGroup> lockGroupFor(SliderSettingsType type);

// The lock states of the current lens that the dial panel, the chips and the slider manager read
// and write; the overlay reloads them from the lens. All four start supported and unlocked.
// Every assignment (an equal one too) and every in-place change is announced to subscribers (next
// turn by default) and then reported to the overlay, which decides on a toast. Main thread only.
class ManualCameraLockedStatesViewModel {
  public:
    // Called after each assignment with the group's lock-setting index and the new isLocked.
    using LockedStateReporter = std::function<void(LockSettingIndex index, bool isLocked)>;

    explicit ManualCameraLockedStatesViewModel(LockedStateReporter showLockedStateToast = {});
    ManualCameraLockedStatesViewModel(const ManualCameraLockedStatesViewModel&) = delete;
    ManualCameraLockedStatesViewModel& operator=(const ManualCameraLockedStatesViewModel&) = delete;

    void setLockedStateReporter(LockedStateReporter reporter) { reporter_ = std::move(reporter); }

    const LockSettings& focus() const { return focus_.get(); }
    const LockSettings& whiteBalance() const { return whiteBalance_.get(); }
    const LockSettings& exposure() const { return exposure_.get(); }
    const LockSettings& ev() const { return ev_.get(); }

    const LockSettings& get(LockGroup group) const;
    void set(LockGroup group, LockSettings settings);
    template <typename F> void modify(LockGroup group, F&& change) {
        LockSettings v = get(group);
        change(v);
        set(group, v);
    }
    // Keeps lockSupported.
    void setLocked(LockGroup group, bool locked) {
        modify(group, [locked](LockSettings& s) { s.isLocked = locked; });
    }

    [[nodiscard]] Subscription subscribe(LockGroup group, std::function<void(const LockSettings&)> handler,
                                         Delivery delivery = Delivery::NextTurn);
    Binding<LockSettings> binding(LockGroup group);

  private:
    Published<LockSettings>& published(LockGroup group);

    Published<LockSettings> focus_;
    Published<LockSettings> whiteBalance_;
    Published<LockSettings> exposure_;
    Published<LockSettings> ev_;
    LockedStateReporter reporter_;
};
