/*
 * Keeps the process-wide picker behind a mutex, and implements a picker that shows nothing: it
 * holds the handlers of an offer until choose() or close() ends it.
 */
#include "platform/services/ShareTargetPicker.h"

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ShareTargetPicker>& sharedSlot() {
    static std::shared_ptr<ShareTargetPicker> picker;
    return picker;
}

} // namespace

std::shared_ptr<ShareTargetPicker> ShareTargetPicker::shared() {
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

void ShareTargetPicker::setShared(std::shared_ptr<ShareTargetPicker> picker) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(picker);
}

void RecordingShareTargetPicker::presentOptionsMenu(const QString& filePath, Handlers handlers) {
    offered_.append(filePath);
    handlers_ = std::move(handlers);
    open_ = true;
}

bool RecordingShareTargetPicker::choose() {
    if (!open_)
        return false;
    open_ = false;
    // The offer is closed and its handlers are moved out before they run, so a handler may present
    // a new offer without this call wiping it.
    const Handlers handlers = std::exchange(handlers_, {});
    if (handlers.willBeginSending)
        handlers.willBeginSending();
    if (handlers.dismissed)
        handlers.dismissed();
    return true;
}

bool RecordingShareTargetPicker::close() {
    if (!open_)
        return false;
    open_ = false;
    // Ends the offer as choose() does, but only dismissed runs.
    const Handlers handlers = std::exchange(handlers_, {});
    if (handlers.dismissed)
        handlers.dismissed();
    return true;
}
