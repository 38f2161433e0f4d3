/*
 * Runs Live Photo Capture around one piece of state: it is active exactly while a server is held.
 * Notifications from the companions' sockets and the system reach the handlers, which move their
 * work to the main thread, while new photos and camera status go out as notifications that the
 * sockets send on. Activation stores the server and the socket that asked; deactivation drops both
 * and stops the server unless the assistant screen still needs it. The hooks must be set before a
 * deactivation or a remote shutter runs, as both call them untested.
 */
#include "sharing/wifi/PersistentWifiCoordinator.h"

#include "core/analytics/Tracker.h"
#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HttpServer.h"
#include "sharing/wifi/MyWebSocket.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include <QVariant>

namespace {

std::mutex& hooksMutex() {
    static std::mutex mutex;
    return mutex;
}

PersistentWifiCoordinator::Hooks& storedHooks() {
    static PersistentWifiCoordinator::Hooks hooks;
    return hooks;
}

PersistentWifiCoordinator::Hooks currentHooks() {
    // Hands out a copy, so the hooks run without the lock held; a hook that itself called setHooks
    // would otherwise deadlock.
    std::lock_guard lock(hooksMutex());
    return storedHooks();
}

// Runs fn now on the main thread, else queues it there.
void onMainThread(std::function<void()> fn) {
    // On the main thread the effect is there when the call returns; from another thread the caller
    // goes on before fn has run.
    if (Dispatch::isMainThread())
        fn();
    else
        Dispatch::main(std::move(fn));
}

void track(const QString& action) {
    Tracker::trackEventWithCategory(Tracker::WiFiAssistant, action);
}

} // namespace

PersistentWifiCoordinator::PersistentWifiCoordinator() {
    setup();
}

PersistentWifiCoordinator::~PersistentWifiCoordinator() {
    // The observers capture a bare this, so they must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PersistentWifiCoordinator::setHooks(Hooks hooks) {
    std::lock_guard lock(hooksMutex());
    storedHooks() = std::move(hooks);
}

PersistentWifiCoordinator::Hooks PersistentWifiCoordinator::hooks() {
    return currentHooks();
}

void PersistentWifiCoordinator::setup() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto observe = [&](const QString& name, void (PersistentWifiCoordinator::*handler)()) {
        // EVT_ACTIVATE_WIFI_COORDINATOR is not observed here: activation needs a server, which
        // only a call of activate brings.
        center.addObserver(
            name, nullptr, [this, handler](const Notification&) { (this->*handler)(); }, this);
    };
    observe(EVT_DEACTIVATE_WIFI_COORDINATOR, &PersistentWifiCoordinator::deactivate);
    observe(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE, &PersistentWifiCoordinator::deactivate);
    observe(MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP,
            &PersistentWifiCoordinator::recordPhotoProcessedEvent);
    observe(MyWebSocket::EVT_DELETE_PHOTOS_ON, &PersistentWifiCoordinator::photoDeletionOn);
    observe(MyWebSocket::EVT_DELETE_PHOTOS_OFF, &PersistentWifiCoordinator::photoDeletionOff);
    // A deletion asked for through the connection switches the wish on just as the companion's
    // text does.
    observe(PhotoVideoTransferConnection::EVT_REMOTE_PHOTO_DELETION,
            &PersistentWifiCoordinator::photoDeletionOn);
    observe(MyWebSocket::EVT_TRIGGER_PHOTO_CAPTURE, &PersistentWifiCoordinator::triggerPhotoCapture);
}

bool PersistentWifiCoordinator::isActive() const {
    std::lock_guard lock(serverMutex_);
    return httpServer_ != nullptr;
}

std::shared_ptr<HttpServer> PersistentWifiCoordinator::httpServer() const {
    std::lock_guard lock(serverMutex_);
    return httpServer_;
}

void PersistentWifiCoordinator::setHttpServer(std::shared_ptr<HttpServer> server) {
    std::lock_guard lock(serverMutex_);
    httpServer_ = std::move(server);
}

void PersistentWifiCoordinator::activate(std::shared_ptr<HttpServer> server, const void* activator) {
    onMainThread([this, server = std::move(server), activator] {
        // Checked when the work runs, not when it was queued: of two waiting activations the first
        // wins, and a socket closed in the meantime is refused. A null activator skips the socket
        // check.
        if (isActive() || server == nullptr || (activator != nullptr && !MyWebSocket::isOpen(activator)))
            return;
        setHttpServer(server);
        activator_ = activator;
        // Deactivation leaves the count as it is, so photos never confirmed in an earlier session
        // are forgotten here.
        pendingPhotosToBeProcessed_ = 0;
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("Live Photo Capture Activated!"),
            QStringLiteral(
                "Live Photo Capture is now active. Live Photo Capture will continue to run in the "
                "background until you deactivate it, exit Quelp!, or leave the Live Photo Capture tab in "
                "the WiFi Assistant. You may now leave this screen."));
        track(QStringLiteral("Live Photo Capture Activated"));
    });
}

void PersistentWifiCoordinator::deactivate() {
    // Queued even from the main thread, so the caller finishes before the server is stopped.
    Dispatch::main([this] { deactivateOnMainThread(); });
}

void PersistentWifiCoordinator::companionClosed(const void* socket) {
    Dispatch::main([this, socket] {
        // The socket may be destroyed by now, so its address is only compared. The null test keeps
        // a null argument from matching a capture started without an activator.
        if (isActive() && socket != nullptr && socket == activator_)
            deactivateOnMainThread();
    });
}

void PersistentWifiCoordinator::deactivateOnMainThread() {
    const bool wifiScreenOnStack = currentHooks().assistantScreenOpen();
    // Dropped before the server stops: stopping closes the companion's socket, whose own
    // deactivation then finds Live Photo Capture already over.
    std::shared_ptr<HttpServer> server = httpServer();
    setHttpServer(nullptr);
    activator_ = nullptr;
    deletingLivePhotosFromDevice_ = false;
    // Deactivation also arrives when nothing is running, for instance as the system goes inactive;
    // the user is told only if a server was held.
    if (server != nullptr)
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("Live Photo Capture Deactivated"),
            QStringLiteral("Live Photo Capture has now been deactivated"));
    // With the assistant screen open, the server goes on serving it. Otherwise the local pointer
    // has kept the server alive until this stop, and the connection's cleanup runs even if no
    // server was held.
    if (!wifiScreenOnStack) {
        if (server != nullptr)
            server->stop();
        PhotoVideoTransferConnection::cleanUpAndShutdown();
    }
}

void PersistentWifiCoordinator::pushOriginalPhotoPath(Snapshot* snapshot) {
    if (!isActive() || snapshot == nullptr)
        return;
    NotificationCenter::defaultCenter().post(MyWebSocket::EVT_INCOMING_PHOTO_CAPTURE, nullptr,
                                             {{MyWebSocket::KEY_SNAPSHOT, QVariant::fromValue(snapshot)}});
    // Counting after the post is sound on the main thread: a confirmation comes in on a server
    // thread and queues behind this call, so it cannot be handled before its photo is counted.
    ++pendingPhotosToBeProcessed_;
}

void PersistentWifiCoordinator::setDeviceCameraViewIsActive(bool active) {
    NotificationCenter::defaultCenter().post(
        MyWebSocket::EVT_CAMERA_ACTIVE_STATUS_CHANGED, nullptr,
        {{MyWebSocket::KEY_STATUS, active ? QStringLiteral("active") : QStringLiteral("inactive")}});
}

bool PersistentWifiCoordinator::deletingLivePhotosFromDevice() {
    if (isActive())
        return deletingLivePhotosFromDevice_;
    // A wish switched on while inactive is thus wiped by the next read, and does not carry over
    // into a later activation.
    deletingLivePhotosFromDevice_ = false;
    return false;
}

void PersistentWifiCoordinator::recordPhotoProcessedEvent() {
    onMainThread([this] {
        // Keeps extra confirmations from taking the count below zero: with one photo pending, two
        // confirmations give 0 and 0, not -1.
        if (isActive() && pendingPhotosToBeProcessed_ > 0)
            --pendingPhotosToBeProcessed_;
    });
}

void PersistentWifiCoordinator::photoDeletionOn() {
    onMainThread([this] {
        // Only the change from off to on is tracked, so three requests in a row make one event,
        // whereas switching off is tracked each time.
        if (!deletingLivePhotosFromDevice_)
            track(QStringLiteral("Photo Deletion From Device On"));
        deletingLivePhotosFromDevice_ = true;
    });
}

void PersistentWifiCoordinator::photoDeletionOff() {
    onMainThread([this] {
        deletingLivePhotosFromDevice_ = false;
        track(QStringLiteral("Photo Deletion From Device Off"));
    });
}

void PersistentWifiCoordinator::triggerPhotoCapture() {
    Dispatch::main([] {
        // Tracked only when a camera screen was there to take the request.
        if (currentHooks().snapPhoto(0))
            track(QStringLiteral("Capture Photo"));
    });
}
