#pragma once

#include "sharing/share/SharingOperation.h"

#include <QString>

// What the screens ask of sharing (the app wires the sharing mediator): every share of a frame
// or a movie enters through share(), chosen by its operation, and ends in one of the outcome
// notices below, posted with noticeObject() as object. Main thread.
class Sharing {
  public:
    static inline const QString EVT_SHARING_SUCCESSFUL = QStringLiteral("kSM_Event_SharingSuccessful");
    static inline const QString EVT_SHARING_FAILED = QStringLiteral("kSM_Event_SharingFailed");
    static inline const QString EVT_SHARING_CANCELLED_BY_USER =
        QStringLiteral("kSM_Event_SharingCancelledByUser");
    // No web browser is there to open the service's page; user info CURRENT_OPERATION_KEY.
    static inline const QString EVT_THIRD_PARTY_APP_NOT_INSTALLED =
        QStringLiteral("kSM_Event_ThirdPartyAppNotInstalled");
    // The operation as a number.
    static inline const QString CURRENT_OPERATION_KEY = QStringLiteral("currentOperation");

    virtual ~Sharing() = default;

    // Options: "shareItem" (the frame's picture as an image, or the movie's path; other apps take
    // a frame as its file in "preparedImageData" instead) and those of the destination: "tweet"
    // (X), "description" (Instagram), "albumName" (Photos, Instagram and TikTok movies),
    // "subject", "body", "fileNameWithNotExtension", "mimeType", "fileName" (e-mail, other apps).
    virtual void share(SharingOperation operation, const ShareOptions& options) = 0;
    // The share started last.
    virtual SharingOperation currentSharingOperation() const = 0;
    // The object of the outcome notices.
    virtual const void* noticeObject() const = 0;
};
