#pragma once

#include "platform/foundation/Singleton.h"
#include "sharing/share/SUShareServiceBase.h"
#include "sharing/share/SharingProgressDelegate.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The dispatcher between the sharing mediator and the share services: for one share request it
// checks that what the service opens is there, makes the matching service, starts it, and relays
// the service's callbacks as "SUEvent_*" notices with itself as object. One request at a time: a
// new one cancels and drops the one before, and only the service of the current request is heard.
class SharingUtility : public SharingProgressDelegate {
  public:
    // Results of a dispatch.
    enum DispatchResult : unsigned { NotStarted = 1, NotInstalled = 2, Started = 3 };

    static inline const QString EVT_STARTED = QStringLiteral("SUEvent_STARTED");
    static inline const QString EVT_COMPLETE = QStringLiteral("SUEvent_COMPLETE");
    static inline const QString EVT_CANCELLED = QStringLiteral("SUEvent_CANCELLED");
    static inline const QString EVT_CANCELLED_BEFORE_BEGINNING_PROCESS =
        QStringLiteral("SUEvent_CANCELLED_BEFORE_BEGINNING_PROCESS");
    static inline const QString EVT_ERROR = QStringLiteral("SUEvent_ERROR");
    static inline const QString ERROR_KEY = QStringLiteral("error");

    // One share service and the operations it serves; `make` gives a fresh one for a request.
    struct ServiceEntry {
        QList<SharingOperation> operations;
        std::function<std::shared_ptr<SUShareServiceBase>()> make;
    };
    // The entry of the service class S.
    template <class S> static ServiceEntry serve(QList<SharingOperation> operations) {
        return {std::move(operations), [] { return std::make_shared<S>(); }};
    }

    static SharingUtility* sharedSharingUtility() { return SharedInstance<SharingUtility>::get(); }

    // The app's table of share services; replaces the one before. Main thread.
    void setServices(const QList<ServiceEntry>& services);
    // The operations a screen offers that no service serves (the start-up wiring check).
    QList<SharingOperation> operationsWithoutService() const;

    // Main thread.
    unsigned shareItemType(SharingOperation operation, const ShareOptions& options);
    void cancelAllRequests();
    void resetForNewRequest();

    bool operationInProgress() const;
    std::shared_ptr<SUShareServiceBase> currentRequest() const;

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
    std::map<SharingOperation, std::function<std::shared_ptr<SUShareServiceBase>()>> services_;
};
