/*
 * Hands a picture or movie to X, Facebook or TikTok by way of the user's browser. Each desktop
 * class prepares a file and a page address and calls SocialHandoff::post, which puts the file on
 * the clipboard, shows it in its folder and opens the page. The browser's answer, or a cancel
 * before it, settles the outcome, which each class translates into its own result type. At most
 * one hand-over waits for the browser at a time; a new one cancels the one before.
 */
#include "sharing/share/SocialShareKits.h"

#include "core/analytics/BuildSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/Clipboard.h"
#include "platform/services/FileManager.h"
#include "platform/services/HandoffFolder.h"
#include "platform/services/PhotoLibrary.h"

#include <QDir>
#include <QSaveFile>

namespace {

template <typename T> struct Slot {
    std::mutex mutex;
    std::shared_ptr<T> value;
};

// Makes the desktop implementation on the first call, unless another was set before. The lock
// covers test and creation, so two threads cannot each make one.
template <typename T, typename Desktop> std::shared_ptr<T> sharedOf(Slot<T>& slot) {
    std::lock_guard lock(slot.mutex);
    if (!slot.value)
        slot.value = std::make_shared<Desktop>();
    return slot.value;
}

// Setting null empties the slot, and the next sharedOf() makes a desktop implementation again.
// Callers that already hold the former value keep it alive.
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

// Fills `path` only on success; on failure it stays as it was and the caller gets the reason.
std::optional<Error> SocialHandoff::writePicture(const QByteArray& jpegData, QString* path) {
    if (jpegData.isEmpty())
        return Error(ErrorDomain::Cocoa, 512, QStringLiteral("There is no picture to save."));
    const QString folder = HandoffFolder::makeFolder();
    QSaveFile file(QDir(folder).filePath(PICTURE_NAME));
    // The empty-folder test must come first: without a folder the file name is relative and would
    // be opened in the working directory. QSaveFile puts the file under its final name only in
    // commit(), so a short write leaves no partial picture there.
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(jpegData) != jpegData.size() ||
        !file.commit()) {
        const QString why = folder.isEmpty() ? QStringLiteral("no hand-off folder") : file.errorString();
        // QDir takes an empty path as the working directory, which must not be removed.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        return Error(ErrorDomain::Cocoa, 512,
                     QStringLiteral("The picture could not be prepared: %1").arg(why));
    }
    *path = file.fileName();
    return std::nullopt;
}

namespace {

QString itemWord(const SocialHandoff::Post& post) {
    return post.isPicture ? QStringLiteral("picture") : QStringLiteral("movie");
}

} // namespace

QString SocialHandoff::nextStepTitle(const Post& post) {
    return QStringLiteral("Finish Your Post on %1").arg(post.service);
}

QString SocialHandoff::nextStepMessage(const Post& post) {
    QString message =
        QStringLiteral("%1's page for a new post is open in your browser. Paste the %2 into your "
                       "post: it is on the clipboard, and shown in its folder.")
            .arg(post.service, itemWord(post));
    // Added after the other texts are filled in, so a "%1" typed in a caption stays as it is.
    if (!post.caption.isEmpty())
        message += QStringLiteral("\n\nCaption: %1").arg(post.caption);
    return message;
}

// The three texts go in with one arg() call because the encoded page may itself hold "%" and a
// digit. In a chain of calls, a comma encoded as "%2C" would be taken for the marker %2 and
// replaced.
QString SocialHandoff::notOpenedDescription(const Post& post) {
    return QStringLiteral("No web browser opened %1's page for a new post (%2). The %3 is on the clipboard "
                          "and shown in its folder, to post another way.")
        .arg(post.service, post.page.toString(QUrl::FullyEncoded), itemWord(post));
}

QString SocialHandoff::openFailedDescription(const QString& service) {
    return QStringLiteral("There was a problem encountered trying to open %1").arg(service);
}

QString SocialHandoff::openingMessage(const Post& post) {
    return QStringLiteral("Opening %1's page for a new post in your browser…").arg(post.service);
}

// The address of a static gives the opening notices one sender that stays the same for the whole
// run.
const void* SocialHandoff::noticeObject() {
    static const int tag = 0;
    return &tag;
}

namespace {

// Shared by the slot of the waiting hand-over and the browser callback. `opening` turns false
// once, by the answer or by a cancel, and whichever comes first decides the outcome.
struct Handover {
    SocialHandoff::Post post;
    SocialHandoff::Done done;
    bool opening = true;
};

// The hand-over whose page the browser has not answered yet. Main thread.
std::shared_ptr<Handover>& openingHandover() {
    static std::shared_ptr<Handover> handover;
    return handover;
}

void endOpening(const std::shared_ptr<Handover>& handover) {
    handover->opening = false;
    if (openingHandover() == handover)
        openingHandover().reset();
    NotificationCenter::defaultCenter().post(SocialHandoff::EVT_OPENING_ENDED, SocialHandoff::noticeObject());
}

} // namespace

void SocialHandoff::post(const Post& post, Done done) {
    // The earlier hand-over ends first, so its ended notice goes out before the opening notice of
    // this one.
    cancelOpening();
    QImage picture;
    // A picture that cannot be loaded does not stop the share. For a movie the image simply stays
    // null.
    if (post.isPicture && !picture.load(post.filePath))
        fdWarn("sharing",
               QStringLiteral("The picture %1 goes to the clipboard as a file only").arg(post.filePath));
    Clipboard::copyFile(post.filePath, picture);
    FileManager::showItem(post.filePath);
    auto handover = std::make_shared<Handover>(Handover{post, std::move(done)});
    openingHandover() = handover;
    NotificationCenter::defaultCenter().post(
        EVT_OPENING, noticeObject(), {{SERVICE_KEY, post.service}, {MESSAGE_KEY, openingMessage(post)}});
    // Only the browser's own answer counts, however late: a launcher still running may yet fail.
    AppLauncher::shared()->openWebPage(post.page, [handover](bool opened) {
        // A cancel has already reported its outcome, so a later answer must not call `done` again.
        if (!handover->opening)
            return;
        endOpening(handover);
        if (!opened) {
            handover->done(Outcome::Failed,
                           Error(ErrorDomain::Share, OPEN_ERROR_CODE, notOpenedDescription(handover->post)));
            return;
        }
        // The share ends when the user has read what to do next; the next share starts after it.
        UserAlerts::post(nextStepTitle(handover->post), nextStepMessage(handover->post),
                         [handover] { handover->done(Outcome::Posted, std::nullopt); });
    });
}

bool SocialHandoff::cancelOpening() {
    // A copy, not a reference to the slot: endOpening() empties the slot, and `done` is still
    // needed afterwards.
    const std::shared_ptr<Handover> handover = openingHandover();
    if (!handover)
        return false;
    // Ended before `done` runs, so a share started from within `done` finds no waiting hand-over
    // to cancel a second time.
    endOpening(handover);
    handover->done(Outcome::Cancelled, std::nullopt);
    return true;
}

// The text "A&B" gives "?text=A%26B". The address is built from bytes already encoded, so
// fromEncoded() is used to keep those escapes.
QUrl DesktopComposeSheet::pageFor(const QString& text) {
    if (text.isEmpty())
        return QUrl(POST_PAGE);
    // Every character but the unreserved ones is escaped, so "&", "#" or "+" stay in the text.
    return QUrl::fromEncoded(POST_PAGE.toLatin1() + "?text=" + QUrl::toPercentEncoding(text));
}

void DesktopComposeSheet::present(const QString& text, const QByteArray& jpegData, Completion completion) {
    QString path;
    // Without a picture file nothing is opened: the completion runs at once, before any opening
    // notice.
    if (std::optional<Error> error = SocialHandoff::writePicture(jpegData, &path)) {
        completion(Result::Failed, error);
        return;
    }
    SocialHandoff::post(
        {QStringLiteral("X"), path, true, pageFor(text), {}},
        [completion = std::move(completion)](SocialHandoff::Outcome outcome, std::optional<Error> error) {
            completion(outcome == SocialHandoff::Outcome::Posted      ? Result::Done
                       : outcome == SocialHandoff::Outcome::Cancelled ? Result::Cancelled
                                                                      : Result::Failed,
                       error);
        });
}

QUrl DesktopPhotoShareDialog::page() {
    // The sharer page gets only the web site's address; the photo itself travels by the clipboard.
    return QUrl::fromEncoded(SHARER_PAGE.toLatin1() +
                             "?u=" + QUrl::toPercentEncoding(BuildSettings::webSiteURL()));
}

void DesktopPhotoShareDialog::show(const QImage& photo, Completion completion) {
    Result<QByteArray> jpeg = ImageCodec::encodeJPEG(photo, 1.0);
    if (!jpeg.ok()) {
        completion(Outcome::Failed, jpeg.error());
        return;
    }
    QString path;
    if (std::optional<Error> error = SocialHandoff::writePicture(*jpeg, &path)) {
        completion(Outcome::Failed, error);
        return;
    }
    SocialHandoff::post(
        {QStringLiteral("Facebook"), path, true, page(), {}},
        [completion = std::move(completion)](SocialHandoff::Outcome outcome, std::optional<Error> error) {
            completion(outcome == SocialHandoff::Outcome::Posted      ? Outcome::Completed
                       : outcome == SocialHandoff::Outcome::Cancelled ? Outcome::Cancelled
                                                                      : Outcome::Failed,
                       error);
        });
}

void DesktopTikTokShareKit::send(const Request& request, Completion completion) {
    const auto failed = [completion](const QString& description) {
        Response refused;
        refused.errorCode = ERROR_CODE_COMMON;
        refused.errorDescription = description;
        completion(refused);
    };
    // Only the first identifier is looked up; an empty list ends in the same failure as a movie
    // that is not found.
    const std::optional<PhotoLibrary::Asset> movie =
        request.localIdentifiers.isEmpty()
            ? std::nullopt
            : PhotoLibrary::shared()->fetchAssetWithLocalIdentifier(request.localIdentifiers.first());
    if (!movie) {
        failed(QStringLiteral("The movie saved to Photos could not be found."));
        return;
    }
    SocialHandoff::post({QStringLiteral("TikTok"), movie->path, false, QUrl(UPLOAD_PAGE), {}},
                        [completion, failed](SocialHandoff::Outcome outcome, std::optional<Error> error) {
                            // A posted movie is answered with the untouched default response; a
                            // cancel changes only the share state, and a failure builds its own
                            // response.
                            Response answer;
                            switch (outcome) {
                            case SocialHandoff::Outcome::Posted:
                                completion(answer);
                                break;
                            case SocialHandoff::Outcome::Cancelled:
                                answer.shareState = SHARE_STATE_CANCELLED;
                                completion(answer);
                                break;
                            case SocialHandoff::Outcome::Failed:
                                failed(error ? error->description : QString());
                                break;
                            }
                        });
}

// No address is ever taken here, since the outcome arrives through the hand-over's callback.
bool DesktopTikTokShareKit::handleOpenURL(const QUrl&) {
    return false;
}
