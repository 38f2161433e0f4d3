#include "sharing/share/SharingUtility.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/AppLauncher.h"

#include <QUrl>

void SharingUtility::setService(int shareType, Service service) {
    std::lock_guard lock(mutex_);
    if (service)
        services_.insert(shareType, std::move(service));
    else
        services_.remove(shareType);
}

bool SharingUtility::offersShareType(int shareType) const {
    std::lock_guard lock(mutex_);
    return services_.contains(shareType);
}

QString SharingUtility::appCheckAddress(int shareType) {
    switch (shareType) {
    case X:
        return QStringLiteral("twitter://app");
    case Facebook:
        return QStringLiteral("fbauth2://app");
    case Instagram:
        return QStringLiteral("instagram://app");
    case TikTok:
        return QStringLiteral("tiktok://");
    default:
        return {};
    }
}

unsigned SharingUtility::shareItemType(int itemKind, int shareType, const ShareOptions& options) {
    resetForNewRequest();
    const QString check = appCheckAddress(shareType);
    if (!check.isEmpty() && !AppLauncher::shared()->canOpenURL(QUrl(check)))
        return NotInstalled;
    Service service;
    {
        std::lock_guard lock(mutex_);
        service = services_.value(shareType);
    }
    if (!service) {
        fdWarn("sharing", QStringLiteral("No service shares to type %1").arg(shareType));
        return NotStarted;
    }
    std::shared_ptr<SUShareServiceBase> request = service.make();
    if (!request)
        return NotStarted;
    {
        std::lock_guard lock(mutex_);
        currentRequest_ = request;
    }
    request->setDelegate(this);
    if (!service.cancelledBeforeBeginningNotice.isEmpty()) {
        NotificationCenter::defaultCenter().addObserver(
            service.cancelledBeforeBeginningNotice, request.get(),
            [this](const Notification& notification) { cancelledBeforeBeginning(notification.object); },
            this);
    }
    const unsigned result = service.start(*request, itemKind, options);
    if (result == Started) {
        std::lock_guard lock(mutex_);
        if (currentRequest_ == request)
            operationInProgress_ = true;
    }
    return result;
}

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
