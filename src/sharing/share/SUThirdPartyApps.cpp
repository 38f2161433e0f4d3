/*
 * Turns a frame or a movie into a file other programs can read and offers that file through the
 * desktop's picker. start() chooses the frame path or the movie path, and both lead to
 * shareViaUIDocInteractionCont(), which opens the picker and waits for its two answers. A choice
 * sets optionsWasSelected_; the dismissal then reads it to tell a finished share from a cancelled
 * one, and cleanUp() reads it to decide whether the copy is deleted.
 */
#include "sharing/share/SUThirdPartyApps.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/HandoffFolder.h"
#include "platform/services/ShareTargetPicker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

SUThirdPartyApps::~SUThirdPartyApps() = default;

bool SUThirdPartyApps::start(SharingOperation operation, const ShareOptions& options) {
    if (SharingOperations::sharesFrame(operation))
        return shareImage(options);
    shareVideo(options);
    return true;
}

void SUThirdPartyApps::shareVideo(const ShareOptions& options) {
    if (options.isEmpty() || !options.contains(QStringLiteral("shareItem")))
        return;
    const QString movie = options.value(QStringLiteral("shareItem")).toString();
    QString offered = movie;
    // The fallback is empty here, unlike the one for frames: an empty name means that no copy is
    // made and the movie is offered from its own path.
    const QString name = HandoffFolder::usableFileName(
        GlobalFunctions::sanitizeFileNameString(options.value(QStringLiteral("fileName")).toString()), {});
    const double size = double(QFileInfo(movie).size());
    // The copy needs room to spare: a movie of 100 MB is copied when more than 150 MB are free. A
    // movie that does not exist has size 0 and can pass this test, but its copy then fails and
    // ends in the warning below.
    if (size * COPY_SPACE_FACTOR < GlobalFunctions::getFreeHardDriveSpaceInBytes() && !name.isEmpty()) {
        const QString folder = HandoffFolder::makeFolder();
        const QString copy = QDir(folder).filePath(name);
        if (!folder.isEmpty() && QFile::copy(movie, copy)) {
            offered = copy;
            // Set for a copy and not for the original, so cleanUp() is not handed the path of the
            // user's own movie.
            videoFilePath_ = copy;
        } else {
            fdWarn("sharing",
                   QStringLiteral("No copy of %1 for other apps; the movie itself is offered").arg(movie));
            // videoFilePath_ was not set for this folder, so cleanUp() could not find it later; it
            // has to go now.
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        }
    }
    shareViaUIDocInteractionCont(offered);
}

bool SUThirdPartyApps::shareImage(const ShareOptions& options) {
    const QByteArray data = options.value(QStringLiteral("preparedImageData")).toByteArray();
    // A frame whose file could not be read is no file for another program.
    if (data.isEmpty()) {
        reportError(Error(ErrorDomain::Cocoa, 512, QStringLiteral("There is no picture to save.")));
        return false;
    }
    const QString name =
        options.contains(QStringLiteral("fileName"))
            ? HandoffFolder::usableFileName(GlobalFunctions::sanitizeFileNameString(
                                                options.value(QStringLiteral("fileName")).toString()),
                                            DEFAULT_IMAGE_FILE_NAME)
            : DEFAULT_IMAGE_FILE_NAME;
    const QString folder = HandoffFolder::makeFolder();
    QSaveFile file(QDir(folder).filePath(name));
    // The tests run from left to right, so without a folder nothing is opened. QSaveFile gives the
    // file its final name in commit(), so a half-written picture does not appear under that name,
    // and a short write counts as a failure.
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
        !file.commit()) {
        const QString why = folder.isEmpty() ? QStringLiteral("no hand-off folder") : file.errorString();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        reportError(Error(ErrorDomain::Cocoa, 512,
                          QStringLiteral("The frame could not be prepared for other apps: %1").arg(why)));
        return false;
    }
    imageFileName_ = file.fileName();
    shareViaUIDocInteractionCont(imageFileName_);
    return true;
}

void SUThirdPartyApps::shareViaUIDocInteractionCont(const QString& filePath) {
    // Reset before the picker is looked up: without a picker, cleanUp() must find false here to
    // delete the copy.
    optionsWasSelected_ = false;
    const std::shared_ptr<ShareTargetPicker> picker = ShareTargetPicker::shared();
    if (!picker) {
        fdWarn("sharing", QStringLiteral("No picker of other apps"));
        reportError(
            Error(ErrorDomain::Cocoa, 4, QStringLiteral("No other apps can be offered on this desktop.")));
        cleanUp();
        return;
    }
    // Set before the menu is presented, so that a dismissal arriving during that call is still
    // accepted.
    offerOpen_ = true;
    // The handlers share ownership of the service and keep it alive for as long as they are held.
    auto self = std::static_pointer_cast<SUThirdPartyApps>(shared_from_this());
    ShareTargetPicker::Handlers handlers;
    handlers.willBeginSending = [self] { self->willBeginSendingToApplication(); };
    handlers.dismissed = [self] { self->doDismissForInteractionController(); };
    picker->presentOptionsMenu(filePath, std::move(handlers));
}

void SUThirdPartyApps::willBeginSendingToApplication() {
    optionsWasSelected_ = true;
}

void SUThirdPartyApps::doDismissForInteractionController() {
    // One offer gives one outcome: a second dismissal stops here.
    if (!offerOpen_)
        return;
    offerOpen_ = false;
    // Without a delegate no outcome goes out, but the clean-up still runs.
    if (delegate() != nullptr) {
        if (optionsWasSelected_)
            reportComplete();
        else
            NotificationCenter::defaultCenter().post(THIRD_PARTY_APPS_SHARE_CANCELLED,
                                                     static_cast<SUShareServiceBase*>(this));
    }
    cleanUp();
}

void SUThirdPartyApps::cleanUp() {
    // A chosen program may still be reading its file: that stays until the next start.
    if (!optionsWasSelected_) {
        // The slash keeps deletion below the root: with a root of /tmp/handoff, a file in
        // /tmp/handoff/a/ qualifies, while one directly in /tmp/handoff or in /tmp/handoff-old/
        // does not.
        const QString handoff = HandoffFolder::root() + QLatin1Char('/');
        for (const QString& path : {videoFilePath_, imageFileName_}) {
            const QString folder = QFileInfo(path).absolutePath();
            if (!path.isEmpty() && folder.startsWith(handoff))
                QDir(folder).removeRecursively();
        }
    }
    // Forgotten even when the files stay, so a later clean-up cannot delete what a chosen program
    // is still reading.
    videoFilePath_.clear();
    imageFileName_.clear();
}
