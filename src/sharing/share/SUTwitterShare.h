#pragma once

#include "sharing/share/SUShareServiceBase.h"

#include <QByteArray>

// A frame posted through X's compose sheet (ComposeSheet), re-encoded at the retina preview size.
// Main thread.
class SUTwitterShare : public SUShareServiceBase {
  public:
    static constexpr double ATTACHMENT_QUALITY = 0.9;

    // A frame with "shareMessage" as its text; not started without a picture.
    bool start(SharingOperation operation, const ShareOptions& options) override;
    QUrl appCheckAddress() const override;

    void shareImage(const QImage& image, const QString& withMessage);
    // The picture as the sheet gets it: JPEG at ATTACHMENT_QUALITY, at the retina preview size of
    // the image's size.
    static QByteArray attachmentData(const QImage& image);
};
