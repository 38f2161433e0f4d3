/*
 * Holds the open dial type, the lens and the shooting orientation, and joins them into one string
 * id. The three setters, and the binding that writes through one of them, queue a recomputation on
 * the main queue when their value really changes. The queued block calls
 * updateSliderDisplayConfigID(), which reads the state at that moment and publishes the result.
 */
#include "camera_controls/models/DisplaySettingsSliderStateManager.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/capture/CaptureDevice.h"

namespace {

// Parsing searches this list, so a type missing here would still have a raw value but would never
// be found from it.
constexpr SliderSettingsType allTypes[] = {SliderSettingsType::iso,     SliderSettingsType::focus,
                                           SliderSettingsType::shutter, SliderSettingsType::whiteBalance,
                                           SliderSettingsType::ev,      SliderSettingsType::none};

} // namespace

QString rawValue(SliderSettingsType type) {
    switch (type) {
    case SliderSettingsType::iso:
        return QStringLiteral("iso");
    case SliderSettingsType::focus:
        return QStringLiteral("focus");
    case SliderSettingsType::shutter:
        return QStringLiteral("shutter");
    case SliderSettingsType::whiteBalance:
        return QStringLiteral("whiteBalance");
    case SliderSettingsType::ev:
        return QStringLiteral("ev");
    case SliderSettingsType::none:
        return QStringLiteral("none");
    }
    // Reached only by a value outside the six enumerators; the switch has no default, so a
    // compiler can warn when a new type lacks a case.
    return {};
}

std::optional<SliderSettingsType> sliderSettingsTypeFromRawValue(const QString& raw) {
    for (SliderSettingsType t : allTypes) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

DisplaySettingsSliderStateManager::DisplaySettingsSliderStateManager() = default;
DisplaySettingsSliderStateManager::~DisplaySettingsSliderStateManager() = default;

void DisplaySettingsSliderStateManager::setActiveViewTypeID(SliderSettingsType type) {
    // Compared before the store, because afterwards the two would always be equal. An equal value
    // is still stored but queues no new id.
    const bool changed = type != activeViewTypeID_.get();
    activeViewTypeID_.set(type);
    if (changed)
        scheduleUpdate();
}

Subscription DisplaySettingsSliderStateManager::subscribeActiveViewTypeID(
    std::function<void(const SliderSettingsType&)> handler, Delivery delivery) {
    return activeViewTypeID_.subscribe(std::move(handler), delivery);
}

Binding<SliderSettingsType> DisplaySettingsSliderStateManager::activeViewTypeIDBinding() {
    return Binding<SliderSettingsType>{[this] { return activeViewTypeID(); },
                                       [this](const SliderSettingsType& t) { setActiveViewTypeID(t); },
                                       [this](std::function<void(const SliderSettingsType&)> h, Delivery d) {
                                           return subscribeActiveViewTypeID(std::move(h), d);
                                       }};
}

void DisplaySettingsSliderStateManager::setCurrentShootingOrientation(int orientation) {
    if (orientation == currentShootingOrientation_)
        return;
    currentShootingOrientation_ = orientation;
    scheduleUpdate();
}

void DisplaySettingsSliderStateManager::setCurrentCamera(std::shared_ptr<CaptureDevice> camera) {
    // Compares object identity, so a second object with the same uniqueID counts as a change yet
    // leads to the same id.
    if (camera == currentCamera_)
        return;
    currentCamera_ = std::move(camera);
    scheduleUpdate();
}

void DisplaySettingsSliderStateManager::updateSliderDisplayConfigID() {
    const QString cameraPart = currentCamera_ ? currentCamera_->uniqueID() : QStringLiteral("no_cam");
    // With the ISO dial open, a lens whose uniqueID is "back" and orientation 1, the id is
    // "isoback1"; without a lens it is "isono_cam1".
    currentSliderDisplayConfigID = std::optional<QString>(rawValue(activeViewTypeID()) + cameraPart +
                                                          QString::number(currentShootingOrientation_));
}

void DisplaySettingsSliderStateManager::scheduleUpdate() {
    // The block holds only a weak reference to the token, which dies with the manager, so a block
    // still queued by then does nothing instead of using a destroyed object.
    std::weak_ptr<int> alive = alive_;
    Dispatch::main([this, alive] {
        if (alive.lock())
            updateSliderDisplayConfigID();
    });
}
