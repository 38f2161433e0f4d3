#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class HttpServer;
class Snapshot;

// The Wi-Fi assistant screen: while it is on the navigation stack it owns the running server too,
// and deactivating Live Photo Capture leaves the server on (the composition root's
// `assistantScreenOpen` looks for it).
class WiFiTransferScreen {
  public:
    virtual ~WiFiTransferScreen() = default;
};

// Keeps Live Photo Capture: holds the Wi-Fi server after the assistant screen closed, announces
// new photos and the camera screen's presence to the companion (through notifications each open
// MyWebSocket turns into texts), counts the photos not yet confirmed, keeps the companion's wish
// that transferred photos be deleted from the device, and fires the remote shutter.
//
// Its state is changed on the main thread: handlers called elsewhere (the server's WebSocket
// threads) queue their work there. Reading it is safe from any thread.
class PersistentWifiCoordinator {
  public:
    static PersistentWifiCoordinator* sharedPersistentWifiCoordinator() {
        return SharedInstance<PersistentWifiCoordinator>::get();
    }
    ~PersistentWifiCoordinator();

    static inline const QString EVT_ACTIVATE_WIFI_COORDINATOR =
        QStringLiteral("kPWFC_EVT_ACTIVATE_WIFI_COORDINATOR");
    static inline const QString EVT_DEACTIVATE_WIFI_COORDINATOR =
        QStringLiteral("kPWFC_EVT_DEACTIVATE_WIFI_COORDINATOR");

    // What the coordinator asks of the screens (set by the composition root).
    struct Hooks {
        // Requests one photo from the camera screen the root navigation shows, with a
        // CaptureTriggerType (0: the shutter button, with its guards and rate limit); false when
        // no camera screen is shown.
        std::function<bool(int captureTriggerType)> snapPhoto;
        // Whether the assistant screen (a WiFiTransferScreen) is on the root navigation's stack.
        std::function<bool()> assistantScreenOpen;
    };
    static void setHooks(Hooks hooks);
    static Hooks hooks();

    // True while a server is held.
    bool isActive() const;
    // Starts Live Photo Capture with the assistant screen's running server; ignored while one is
    // held. `activator` is the companion's MyWebSocket that asked (the notification's object):
    // only its closing ends Live Photo Capture, and one that closed already is not taken.
    void activate(std::shared_ptr<HttpServer> server, const void* activator = nullptr);
    // Stops Live Photo Capture (on the main queue).
    void deactivate();
    // A companion's socket closed: when it is the activator, Live Photo Capture ends (main queue).
    void companionClosed(const void* socket);
    // The socket whose activation was taken, while active; else none. Main thread.
    const void* activator() const { return activator_; }
    // Announces a newly stored frame to the companion and counts it; ignored while inactive.
    // Called on the thread that stored the frame (the main thread).
    void pushOriginalPhotoPath(Snapshot* snapshot);
    // Tells the companion that the camera screen appeared (true) or went away (false).
    void setDeviceCameraViewIsActive(bool active);
    int photosYetToBeProcessed() const { return pendingPhotosToBeProcessed_.load(); }
    // While active: the companion's wish; while inactive false, and the stored wish is cleared.
    bool deletingLivePhotosFromDevice();
    void setDeletingLivePhotosFromDevice(bool deleting) { deletingLivePhotosFromDevice_ = deleting; }
    std::shared_ptr<HttpServer> httpServer() const;
    void setHttpServer(std::shared_ptr<HttpServer> server);

    // Handlers of the companion's messages.
    void recordPhotoProcessedEvent();
    void photoDeletionOn();
    void photoDeletionOff();
    void triggerPhotoCapture();

  private:
    friend class SharedInstance<PersistentWifiCoordinator>;
    PersistentWifiCoordinator();
    void setup();
    void deactivateOnMainThread();

    SingletonGuard singletonGuard_{QStringLiteral("PersistentWifiCoordinator")};
    std::atomic<int> pendingPhotosToBeProcessed_{0};
    std::atomic<bool> deletingLivePhotosFromDevice_{false};
    const void* activator_ = nullptr; // main thread
    mutable std::mutex serverMutex_;
    std::shared_ptr<HttpServer> httpServer_;
};
