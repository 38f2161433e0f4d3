/*
 * Records each request, then tries to open its address through AppLauncher and reports whether
 * that worked. A mutex-guarded slot holds the requester shared by the process.
 */
#include "platform/services/ReviewRequester.h"

#include "platform/foundation/Log.h"
#include "platform/services/AppLauncher.h"

namespace {
std::mutex sharedMutex;
std::shared_ptr<ReviewRequester>& sharedSlot() {
    static std::shared_ptr<ReviewRequester> requester;
    return requester;
}
} // namespace

bool ReviewRequester::requestReview(const QUrl& writeReviewAddress) {
    {
        // Covers only the list and is released before the launcher runs, so requests() need not
        // wait for it.
        std::lock_guard lock(mutex_);
        requests_.append(writeReviewAddress);
    }
    if (writeReviewAddress.isEmpty() || !writeReviewAddress.isValid()) {
        fdLog("review", QStringLiteral("A review was asked for; the app has no store page to open"));
        return false;
    }
    if (AppLauncher::shared()->openURL(writeReviewAddress))
        return true;
    fdWarn("review", QStringLiteral("No program opened %1").arg(writeReviewAddress.toString()));
    return false;
}

QList<QUrl> ReviewRequester::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::shared_ptr<ReviewRequester> ReviewRequester::shared() {
    std::lock_guard lock(sharedMutex);
    // Creating it under the lock gives simultaneous first callers the same object. After
    // setShared(nullptr) a new one starts with no recorded requests.
    if (!sharedSlot())
        sharedSlot() = std::make_shared<ReviewRequester>();
    return sharedSlot();
}

void ReviewRequester::setShared(std::shared_ptr<ReviewRequester> requester) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(requester);
}
