/*
 * Keeps one LockSettings per lock group and tells a reporter about each assignment. Reads, writes,
 * subscriptions and bindings by group all find their field through published(), so the mapping
 * from group to field is written once. Writes end in set(), which stores first and reports second.
 */
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"

LockSettingIndex lockSettingIndex(LockGroup group) {
    switch (group) {
    case LockGroup::focus:
        return LockSettingIndex::focus;
    case LockGroup::whiteBalance:
        return LockSettingIndex::whiteBalance;
    case LockGroup::exposure:
        return LockSettingIndex::exposure;
    case LockGroup::ev:
        return LockSettingIndex::ev;
    }
    return LockSettingIndex::exposure;
}

// ISO and shutter both give the exposure group, so their dials read and change the same
// LockSettings: locking one locks the other. Callers must handle the empty result for none.
std::optional<LockGroup> lockGroupFor(SliderSettingsType type) {
    switch (type) {
    case SliderSettingsType::iso:
    case SliderSettingsType::shutter:
        return LockGroup::exposure;
    case SliderSettingsType::focus:
        return LockGroup::focus;
    case SliderSettingsType::whiteBalance:
        return LockGroup::whiteBalance;
    case SliderSettingsType::ev:
        return LockGroup::ev;
    case SliderSettingsType::none:
        break;
    }
    return std::nullopt;
}

ManualCameraLockedStatesViewModel::ManualCameraLockedStatesViewModel(LockedStateReporter showLockedStateToast)
    : reporter_(std::move(showLockedStateToast)) {}

Published<LockSettings>& ManualCameraLockedStatesViewModel::published(LockGroup group) {
    switch (group) {
    case LockGroup::focus:
        return focus_;
    case LockGroup::whiteBalance:
        return whiteBalance_;
    case LockGroup::exposure:
        return exposure_;
    case LockGroup::ev:
        return ev_;
    }
    // Only a value outside the four groups gets here; a reference has to be returned, so it falls
    // back to exposure, as lockSettingIndex() does.
    return exposure_;
}

const LockSettings& ManualCameraLockedStatesViewModel::get(LockGroup group) const {
    // The cast lets the const getter share the non-const lookup; nothing is modified, and the
    // result goes out as a const reference.
    return const_cast<ManualCameraLockedStatesViewModel*>(this)->published(group).get();
}

void ManualCameraLockedStatesViewModel::set(LockGroup group, LockSettings settings) {
    published(group).set(settings);
    // Reported after storing, so the overlay reads the new state if it looks.
    if (reporter_)
        reporter_(lockSettingIndex(group), settings.isLocked);
}

Subscription ManualCameraLockedStatesViewModel::subscribe(LockGroup group,
                                                          std::function<void(const LockSettings&)> handler,
                                                          Delivery delivery) {
    return published(group).subscribe(std::move(handler), delivery);
}

Binding<LockSettings> ManualCameraLockedStatesViewModel::binding(LockGroup group) {
    // Writing through set() means a change made by a bound view is reported like any other. The
    // lambdas hold this, so the binding must not be used after the model is gone.
    return Binding<LockSettings>{[this, group] { return get(group); },
                                 [this, group](const LockSettings& s) { set(group, s); },
                                 [this, group](std::function<void(const LockSettings&)> h, Delivery d) {
                                     return subscribe(group, std::move(h), d);
                                 }};
}
