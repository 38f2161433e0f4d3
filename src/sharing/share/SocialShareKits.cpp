#include "sharing/share/SocialShareKits.h"

#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/HandoffFolder.h"

#include <QDir>
#include <QSaveFile>

namespace {

template <typename T> struct Slot {
    std::mutex mutex;
    std::shared_ptr<T> value;
};

template <typename T, typename Desktop> std::shared_ptr<T> sharedOf(Slot<T>& slot) {
    std::lock_guard lock(slot.mutex);
    if (!slot.value)
        slot.value = std::make_shared<Desktop>();
    return slot.value;
}

template <typename T> void setSharedOf(Slot<T>& slot, std::shared_ptr<T> value) {
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(value);
}

Slot<ComposeSheet>& composeSlot() {
    static Slot<ComposeSheet> slot;
    return slot;
}

Slot<PhotoShareDialog>& dialogSlot() {
    static Slot<PhotoShareDialog> slot;
    return slot;
}

Slot<TikTokShareKit>& tikTokSlot() {
    static Slot<TikTokShareKit> slot;
    return slot;
}

// Writes the picture and opens the app's address: the error, or none when the app took it.
std::optional<Error> handOff(const QByteArray& jpegData, const QString& app, const QString& address) {
    QString path;
    if (std::optional<Error> error = SocialHandoff::writePicture(jpegData, &path))
        return error;
    if (!AppLauncher::shared()->openURL(QUrl(address))) {
        fdWarn("sharing", QStringLiteral("%1 did not take the picture").arg(app));
        return Error(ErrorDomain::Share, 400, SocialHandoff::openFailedDescription(app));
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<ComposeSheet> ComposeSheet::shared() {
    return sharedOf<ComposeSheet, DesktopComposeSheet>(composeSlot());
}

void ComposeSheet::setShared(std::shared_ptr<ComposeSheet> sheet) {
    setSharedOf(composeSlot(), std::move(sheet));
}

std::shared_ptr<PhotoShareDialog> PhotoShareDialog::shared() {
    return sharedOf<PhotoShareDialog, DesktopPhotoShareDialog>(dialogSlot());
}

void PhotoShareDialog::setShared(std::shared_ptr<PhotoShareDialog> dialog) {
    setSharedOf(dialogSlot(), std::move(dialog));
}

std::shared_ptr<TikTokShareKit> TikTokShareKit::shared() {
    return sharedOf<TikTokShareKit, DesktopTikTokShareKit>(tikTokSlot());
}

void TikTokShareKit::setShared(std::shared_ptr<TikTokShareKit> kit) {
    setSharedOf(tikTokSlot(), std::move(kit));
}

std::optional<Error> SocialHandoff::writePicture(const QByteArray& jpegData, QString* path) {
    const QString folder = HandoffFolder::makeFolder();
    QSaveFile file(QDir(folder).filePath(PICTURE_NAME));
    if (folder.isEmpty() || jpegData.isEmpty() || !file.open(QIODevice::WriteOnly) ||
        file.write(jpegData) != jpegData.size() || !file.commit()) {
        const QString why = folder.isEmpty()     ? QStringLiteral("no hand-off folder")
                            : jpegData.isEmpty() ? QStringLiteral("no picture")
                                                 : file.errorString();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        return Error(ErrorDomain::Cocoa, 512,
                     QStringLiteral("The picture could not be prepared: %1").arg(why));
    }
    *path = file.fileName();
    return std::nullopt;
}

QString SocialHandoff::openFailedDescription(const QString& app) {
    return QStringLiteral("There was a problem encountered trying to open %1").arg(app);
}

void DesktopComposeSheet::present(const QString&, const QByteArray& jpegData, Completion completion) {
    // The address carries no text: X's app is only opened, the picture waits beside it.
    if (std::optional<Error> error = handOff(jpegData, QStringLiteral("X"), APP_ADDRESS))
        completion(Result::Failed, error);
    else
        completion(Result::Done, std::nullopt);
}

void DesktopPhotoShareDialog::show(const QImage& photo, Completion completion) {
    Result<QByteArray> jpeg = ImageCodec::encodeJPEG(photo, 1.0);
    if (!jpeg.ok()) {
        completion(Outcome::Failed, jpeg.error());
        return;
    }
    if (std::optional<Error> error = handOff(*jpeg, QStringLiteral("Facebook"), APP_ADDRESS))
        completion(Outcome::Failed, error);
    else
        completion(Outcome::Completed, std::nullopt);
}

void DesktopTikTokShareKit::send(const Request&, Completion completion) {
    // The request's items are in Photos already; TikTok's app finds them there.
    if (AppLauncher::shared()->openURL(QUrl(APP_ADDRESS)))
        return;
    Response refused;
    refused.errorCode = ERROR_CODE_COMMON;
    refused.errorDescription = SocialHandoff::openFailedDescription(QStringLiteral("TikTok"));
    completion(refused);
}

bool DesktopTikTokShareKit::handleOpenURL(const QUrl&) {
    return false;
}
