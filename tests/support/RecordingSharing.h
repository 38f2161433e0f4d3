#pragma once

// A stand-in for the sharing mediator that the screens' tests wire in its place: it records every
// share it is asked for and answers the current operation the test sets. Its outcome notices are
// those posted with it as object. Header-only. Main thread.

#include "sharing/share/Sharing.h"

#include <QList>

#include <functional>

namespace testsupport {

class RecordingSharing : public Sharing {
  public:
    struct Call {
        SharingOperation operation;
        ShareOptions options;
    };

    void share(SharingOperation operation, const ShareOptions& options) override {
        calls.append({operation, options});
        current = operation;
        if (onShare)
            onShare(operation, options);
    }
    SharingOperation currentSharingOperation() const override { return current; }
    const void* noticeObject() const override { return this; }

    QList<Call> calls;
    SharingOperation current = SharingOperation::OtherAppsVideo;
    // Runs after each share is recorded.
    std::function<void(SharingOperation, const ShareOptions&)> onShare;
};

} // namespace testsupport
