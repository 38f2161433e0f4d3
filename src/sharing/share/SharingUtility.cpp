/*
 * Finds the factory for an operation, makes a fresh service, starts it as the current request and
 * turns what it reports into notices. The service table, the current request and the in-progress
 * flag share one mutex, because callbacks may come on another thread. Services are called and
 * notices posted with the lock released, since the mutex is not recursive and either may call
 * straight back in. Callbacks are matched against the current pointer, so one from a dropped
 * service changes nothing.
 */
#include "sharing/share/SharingUtility.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/AppLauncher.h"

#include <QUrl>

void SharingUtility::setServices(const QList<ServiceEntry>& services) {
    std::lock_guard lock(mutex_);
    services_.clear();
    // An operation listed by two entries ends up with the factory of the later one.
    for (const ServiceEntry& service : services)
        for (SharingOperation operation : service.operations)
            services_[operation] = service.make;
}

QList<SharingOperation> SharingUtility::operationsWithoutService() const {
    std::lock_guard lock(mutex_);
    QList<SharingOperation> missing;
    // A movie to Facebook is passed over, so an empty table gives ten of the eleven operations.
    for (SharingOperation operation : SharingOperations::ALL)
        if (SharingOperations::isOffered(operation) && !services_.contains(operation))
            missing.append(operation);
    return missing;
}

unsigned SharingUtility::shareItemType(SharingOperation operation, const ShareOptions& options) {
    resetForNewRequest();
    std::function<std::shared_ptr<SUShareServiceBase>()> make;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = services_.find(operation); found != services_.end())
            make = found->second;
    }
    // The wiring check at start makes sure every offered operation has its service.
    if (!make) {
        fdWarn("sharing",
               QStringLiteral("PROGRAMMING ERROR: no service shares operation %1").arg(unsigned(operation)));
        return NotStarted;
    }
    std::shared_ptr<SUShareServiceBase> request = make();
    // What the service opens must be there before it starts.
    const QUrl check = request->appCheckAddress();
    // Checked before the request becomes current, so a missing app leaves no current request
    // behind. An empty address skips the check.
    if (!check.isEmpty() && !AppLauncher::shared()->canOpenURL(check))
        return NotInstalled;
    {
        // The request must be current before start() is called, or a callback made from inside
        // start() would be ignored as outdated.
        std::lock_guard lock(mutex_);
        currentRequest_ = request;
    }
    request->setDelegate(this);
    if (const QString notice = request->cancelledBeforeBeginningNotice(); !notice.isEmpty()) {
        NotificationCenter::defaultCenter().addObserver(
            notice, request.get(),
            [this](const Notification& notification) { cancelledBeforeBeginning(notification.object); },
            this);
    }
    if (!request->start(operation, options))
        return NotStarted;
    std::lock_guard lock(mutex_);
    // start() ran unlocked, so another request may have become current meanwhile; the flag then
    // belongs to that one.
    if (currentRequest_ == request)
        operationInProgress_ = true;
    return Started;
}

// Only a request marked in progress is told to cancel. The local pointer keeps the service alive
// through cancelRequest(), even if the current request is replaced during the call.
void SharingUtility::cancelAllRequests() {
    std::shared_ptr<SUShareServiceBase> request;
    {
        std::lock_guard lock(mutex_);
        if (operationInProgress_)
            request = currentRequest_;
    }
    if (request)
        request->cancelRequest();
    std::lock_guard lock(mutex_);
    operationInProgress_ = false;
}

// The observer goes first, so a cancelled-before-beginning notice of the old service is no longer
// relayed. Its delegate stays set during the cancel, so a cancellation it reports there still goes
// out as EVT_CANCELLED.
void SharingUtility::resetForNewRequest() {
    NotificationCenter::defaultCenter().removeObserver(this);
    cancelAllRequests();
    std::shared_ptr<SUShareServiceBase> abandoned;
    {
        std::lock_guard lock(mutex_);
        abandoned = std::exchange(currentRequest_, nullptr);
    }
    // An abandoned service that finishes later has no one to tell.
    if (abandoned)
        abandoned->setDelegate(nullptr);
}

bool SharingUtility::operationInProgress() const {
    std::lock_guard lock(mutex_);
    return operationInProgress_;
}

std::shared_ptr<SUShareServiceBase> SharingUtility::currentRequest() const {
    std::lock_guard lock(mutex_);
    return currentRequest_;
}

bool SharingUtility::acceptCallback(SUShareServiceBase* service, bool inProgressAfter, const char* what) {
    std::lock_guard lock(mutex_);
    // With no current request the stored pointer is null, and a null service would match it
    // without the first test.
    if (service == nullptr || service != currentRequest_.get()) {
        fdWarn("sharing",
               QStringLiteral("Ignored %1 of a share that is no longer current").arg(QLatin1String(what)));
        return false;
    }
    operationInProgress_ = inProgressAfter;
    return true;
}

void SharingUtility::handleRequestStarted(SUShareServiceBase* service) {
    if (acceptCallback(service, true, "the start"))
        NotificationCenter::defaultCenter().post(EVT_STARTED, this);
}

void SharingUtility::handleRequestComplete(SUShareServiceBase* service) {
    if (acceptCallback(service, false, "the completion"))
        NotificationCenter::defaultCenter().post(EVT_COMPLETE, this);
}

void SharingUtility::handleRequestCancelled(SUShareServiceBase* service) {
    if (acceptCallback(service, false, "the cancellation"))
        NotificationCenter::defaultCenter().post(EVT_CANCELLED, this);
}

void SharingUtility::handleError(SUShareServiceBase* service, const Error& error) {
    if (!acceptCallback(service, false, "the error"))
        return;
    NotificationCenter::defaultCenter().post(
        EVT_ERROR, this,
        {{ERROR_KEY, QVariantMap{{QStringLiteral("domain"), error.domain},
                                 {QStringLiteral("code"), error.code},
                                 {QStringLiteral("description"), error.description}}}});
}

void SharingUtility::cancelledBeforeBeginning(const void* service) {
    {
        std::lock_guard lock(mutex_);
        if (service != currentRequest_.get())
            return;
        operationInProgress_ = false;
    }
    NotificationCenter::defaultCenter().post(EVT_CANCELLED_BEFORE_BEGINNING_PROCESS, this);
}
