#pragma once

#include "platform/foundation/Singleton.h"
#include "sharing/share/SUShareServiceBase.h"
#include "sharing/share/SharingProgressDelegate.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The dispatcher between the sharing mediator and the share services: for one share request it
// checks that the target app is there, makes the matching service, starts it, and relays the
// service's callbacks as "SUEvent_*" notices with itself as object. One request at a time: a new
// one cancels and drops the one before, and only the service of the current request is heard.
class SharingUtility : public SharingProgressDelegate {
  public:
    enum ItemKind { Frame = 1, Movie = 2 };
    enum ShareType { Photos = 0, X = 1, Facebook = 2, Email = 3, Instagram = 4, TikTok = 5, OtherApps = 6 };
    // Results of a dispatch.
    enum DispatchResult : unsigned { NotStarted = 1, NotInstalled = 2, Started = 3 };

    static inline const QString EVT_STARTED = QStringLiteral("SUEvent_STARTED");
    static inline const QString EVT_COMPLETE = QStringLiteral("SUEvent_COMPLETE");
    static inline const QString EVT_CANCELLED = QStringLiteral("SUEvent_CANCELLED");
    static inline const QString EVT_CANCELLED_BEFORE_BEGINNING_PROCESS =
        QStringLiteral("SUEvent_CANCELLED_BEFORE_BEGINNING_PROCESS");
    static inline const QString EVT_ERROR = QStringLiteral("SUEvent_ERROR");
    static inline const QString ERROR_KEY = QStringLiteral("error");

    // How the dispatcher serves one share type.
    struct Service {
        // A fresh service for a request.
        std::function<std::shared_ptr<SUShareServiceBase>()> make;
        // Starts it for an item kind: the dispatch result (Started or NotStarted).
        std::function<unsigned(SUShareServiceBase&, int itemKind, const ShareOptions&)> start;
        // What the service posts, with itself as object, when the user leaves before the share
        // began (empty: none).
        QString cancelledBeforeBeginningNotice;
        explicit operator bool() const { return bool(make) && bool(start); }
    };

    static SharingUtility* sharedSharingUtility() { return SharedInstance<SharingUtility>::get(); }

    // The services come from the areas that build them; a share type without one is not offered
    // (its dispatch answers NotStarted). Main thread.
    void setService(int shareType, Service service);
    bool offersShareType(int shareType) const;

    // Main thread.
    unsigned shareItemType(int itemKind, int shareType, const ShareOptions& options);
    void cancelAllRequests();
    void resetForNewRequest();

    bool operationInProgress() const;
    std::shared_ptr<SUShareServiceBase> currentRequest() const;
    // The address whose handler says the share type's app is installed (empty: no app needed).
    static QString appCheckAddress(int shareType);

    // SharingProgressDelegate: any thread; a service other than the current request's is ignored.
    void handleRequestStarted(SUShareServiceBase* service) override;
    void handleRequestComplete(SUShareServiceBase* service) override;
    void handleRequestCancelled(SUShareServiceBase* service) override;
    void handleError(SUShareServiceBase* service, const Error& error) override;

  private:
    friend class SharedInstance<SharingUtility>;
    SharingUtility() = default;
    // Under the lock: whether `service` is the current request; sets the in-progress flag.
    bool acceptCallback(SUShareServiceBase* service, bool inProgressAfter, const char* what);
    void cancelledBeforeBeginning(const void* service);

    SingletonGuard singletonGuard_{QStringLiteral("SharingUtility")};
    mutable std::mutex mutex_;
    bool operationInProgress_ = false;
    std::shared_ptr<SUShareServiceBase> currentRequest_;
    QHash<int, Service> services_;
};
