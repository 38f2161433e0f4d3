#pragma once

#include "platform/foundation/Published.h"

#include <QString>

#include <memory>
#include <optional>

class CaptureDevice;

// Which manual dial is open; compared and hashed by its raw value.
enum class SliderSettingsType { iso, focus, shutter, whiteBalance, ev, none };
QString rawValue(SliderSettingsType type);
// Exactly one of the six raw values ("whiteBalance", not "WhiteBalance"); else no case.
std::optional<SliderSettingsType> sliderSettingsTypeFromRawValue(const QString& raw);

// Which setting's dial is open, and an identity for that dial that changes with the setting, the
// lens and the shooting orientation, so the dial host builds a fresh dial whenever one changes.
// A change schedules one recomputation of the id on the main queue; it reads the state when it
// runs, so several changes in one turn all publish the id of the final state. Main thread only.
class DisplaySettingsSliderStateManager {
  public:
    DisplaySettingsSliderStateManager();
    ~DisplaySettingsSliderStateManager();
    DisplaySettingsSliderStateManager(const DisplaySettingsSliderStateManager&) = delete;
    DisplaySettingsSliderStateManager& operator=(const DisplaySettingsSliderStateManager&) = delete;

    // Publishes each new id; nil until the first change.
    Published<std::optional<QString>> currentSliderDisplayConfigID;

    SliderSettingsType activeViewTypeID() const { return activeViewTypeID_.get(); }
    void setActiveViewTypeID(SliderSettingsType type);
    Subscription subscribeActiveViewTypeID(std::function<void(const SliderSettingsType&)> handler,
                                           Delivery delivery = Delivery::NextTurn);
    // Reads and writes activeViewTypeID through this manager (a change schedules the new id).
    Binding<SliderSettingsType> activeViewTypeIDBinding();

    // Interface orientation: 1 portrait, 3 and 4 landscape.
    int currentShootingOrientation() const { return currentShootingOrientation_; }
    void setCurrentShootingOrientation(int orientation);

    const std::shared_ptr<CaptureDevice>& currentCamera() const { return currentCamera_; }
    // The same lens object again is no change.
    void setCurrentCamera(std::shared_ptr<CaptureDevice> camera);

    // Computes and publishes the id from the present state.
    void updateSliderDisplayConfigID();

  private:
    void scheduleUpdate();

    Published<SliderSettingsType> activeViewTypeID_{SliderSettingsType::none};
    int currentShootingOrientation_ = 1;
    std::shared_ptr<CaptureDevice> currentCamera_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
