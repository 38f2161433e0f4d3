#pragma once

#include "platform/foundation/Error.h"

class SUShareServiceBase;

// What a share service tells the object that started it. Each call names the service, so a
// request that was abandoned can be told apart from the current one. Any thread.
class SharingProgressDelegate {
  public:
    virtual ~SharingProgressDelegate() = default;
    // The service began visible work.
    virtual void handleRequestStarted(SUShareServiceBase* service) = 0;
    virtual void handleRequestComplete(SUShareServiceBase* service) = 0;
    // The user or the dispatcher cancelled.
    virtual void handleRequestCancelled(SUShareServiceBase* service) = 0;
    virtual void handleError(SUShareServiceBase* service, const Error& error) = 0;
};
