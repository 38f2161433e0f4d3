#pragma once

#include "sharing/share/SUShareServiceBase.h"

// A frame posted through Facebook's share dialog (PhotoShareDialog). Each outcome of the dialog
// reaches the dispatcher OUTCOME_DELAY seconds later, on the shared clock. Main thread.
class SUFacebookShare : public SUShareServiceBase {
  public:
    static constexpr double OUTCOME_DELAY = 1.0;

    // A frame; not started without a picture.
    bool start(SharingOperation operation, const ShareOptions& options) override;
    QUrl appCheckAddress() const override;

    // The description is not used.
    void postImage(const QImage& image, const QString& withDescription);

    // The dialog's outcomes.
    void sharerDidComplete();
    void sharerDidFail(const Error& error);
    void sharerDidCancel();
};
