#pragma once

#include <QList>
#include <QUrl>

#include <memory>
#include <mutex>

// The request for a store rating. The desktop has no in-app rating, so the request opens the
// store's write-review page when the app has one, and is only recorded otherwise. Any thread.
class ReviewRequester {
  public:
    virtual ~ReviewRequester() = default;
    // writeReviewAddress empty: the app has no store page. False when the page did not open (no
    // page, or no program took it).
    virtual bool requestReview(const QUrl& writeReviewAddress);
    // The requests so far, in order (their addresses, empty when there was none).
    QList<QUrl> requests() const;

    // The requester in use (this class unless one was set); nullptr puts it back.
    static std::shared_ptr<ReviewRequester> shared();
    static void setShared(std::shared_ptr<ReviewRequester> requester);

  private:
    mutable std::mutex mutex_;
    QList<QUrl> requests_;
};
