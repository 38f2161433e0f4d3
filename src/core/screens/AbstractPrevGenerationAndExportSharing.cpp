// Sharing the movie, the outcomes of shares, the missing-browser alert and the Photos errors of the
// frame screens' base.
#include "core/screens/AbstractPrevGenerationAndExport.h"

#include "core/analytics/BuildSettings.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ProgressEvent.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/share/Sharing.h"

#include <QFileInfo>
#include <QLocale>

namespace {

// Gives an empty name when no project is open, so callers need no null check.
QString currentProjectName() {
    Project* project = Model::sharedModel()->currentProject();
    return project != nullptr ? project->name() : QString();
}

} // namespace

// A preference that was never stored counts as yes; the stored value decides once there is one.
bool AbstractPrevGenerationAndExport::exportsGoIntoProjectAlbum() {
    const QVariant value = UserDefaults::standard().objectForKey(KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM);
    return !value.isValid() || UserDefaults::standard().boolForKey(KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM);
}

// The options common to the movie shares. The albumName key is left out altogether when the album
// preference is off.
QVariantMap AbstractPrevGenerationAndExport::movieShareOptions() const {
    QVariantMap options{{QStringLiteral("description"),
                         QStringLiteral("#%1 Check out this video!").arg(QStringLiteral("FrameDesk"))}};
    if (exportsGoIntoProjectAlbum())
        options.insert(QStringLiteral("albumName"), currentProjectName());
    return options;
}

// Starts from the common options plus the movie's path and adjusts them per operation: email adds
// its fields, the share to other apps replaces the whole map, and the remaining operations go out
// unchanged.
void AbstractPrevGenerationAndExport::shareVideo(SharingOperation operation) {
    const QString path = latestPathOfVideoToShare_;
    QVariantMap options = movieShareOptions();
    options.insert(QStringLiteral("shareItem"), path);
    // Names that become file names are cleaned first: a "/" in a project name is no folder.
    const QString fileBaseName = GlobalFunctions::sanitizeFileNameString(currentProjectName());
    switch (operation) {
    case SharingOperation::EmailVideo:
        options.insert(QStringLiteral("mimeType"), QStringLiteral("video/mov"));
        options.insert(QStringLiteral("fileName"), QStringLiteral("%1.mov").arg(fileBaseName));
        options.insert(QStringLiteral("subject"), options.value(QStringLiteral("description")));
        options.insert(QStringLiteral("body"),
                       QStringLiteral("Sent via <a href='%1'>%2</a>")
                           .arg(BuildSettings::webSiteURL(), QStringLiteral("FrameDesk")));
        break;
    case SharingOperation::OtherAppsVideo: {
        const QFileInfo movie(path);
        QDateTime created = movie.birthTime();
        // Not every file system records a creation time, so the last change stands in. If the file
        // is missing, neither time is valid and the name gets no suffix.
        if (!created.isValid())
            created = movie.lastModified();
        // The AP marker makes the hour run on twelve, so a movie made at 14:07 gets a suffix
        // ending in "_2:07PM". The C locale keeps the text the same whatever the user's language.
        const QString suffix =
            created.isValid()
                ? QStringLiteral("_%1").arg(QLocale::c().toString(created, QStringLiteral("MM-dd-yy_h:mmAP")))
                : QString();
        // Assigning a new map drops the description and album name set earlier; just the file name
        // and the path go along.
        options = {{QStringLiteral("fileName"), QStringLiteral("%1%2.mov").arg(fileBaseName, suffix)},
                   {QStringLiteral("shareItem"), path}};
        break;
    }
    default:
        break;
    }
    FrameScreenServices::sharing().share(operation, options);
}

void AbstractPrevGenerationAndExport::handleSharingNotifications(const Notification& notification) {
    // Reacts if this screen is on top of its stack or was itself presented; otherwise the outcome
    // is left to other listeners.
    if (!isTopOfNavigationStack() && presentingViewController() == nullptr)
        return;
    // With something already presented over this screen, no second sheet or alert is opened. One
    // that is on its way out does not count.
    if (ViewController* presented = presentedViewController();
        presented != nullptr && !presented->isBeingDismissed())
        return;
    if (notification.name == Sharing::EVT_THIRD_PARTY_APP_NOT_INSTALLED) {
        // The operation comes from the notification itself here, while the outcomes below ask the
        // sharing service for its current one.
        showMissingBrowserAlert(
            SharingOperation(notification.userInfo.value(Sharing::CURRENT_OPERATION_KEY).toUInt()));
        return;
    }
    const SharingOperation operation = FrameScreenServices::sharing().currentSharingOperation();
    // Frame shares end here: a success gets a short toast, and failures and cancels pass without a
    // message. Movie shares go on to reopen the share sheet with a title for the outcome.
    if (SharingOperations::sharesFrame(operation)) {
        if (notification.name == Sharing::EVT_SHARING_SUCCESSFUL)
            showToast(QStringLiteral("Share Successful"), 1.0);
        return;
    }
    // A user's cancel in the share to other apps brings no sheet back, but a cancel from the
    // progress overlay does so for that operation too.
    if (notification.name == Sharing::EVT_SHARING_SUCCESSFUL)
        createShareVideoActionSheetWithTitle(ActionSheetContents::SHARE_SUCCESSFUL_TITLE);
    else if (notification.name == Sharing::EVT_SHARING_FAILED)
        createShareVideoActionSheetWithTitle(ActionSheetContents::SHARE_PROBLEM_TITLE);
    else if (notification.name == ProgressEvent::CANCEL ||
             (notification.name == Sharing::EVT_SHARING_CANCELLED_BY_USER &&
              operation != SharingOperation::OtherAppsVideo))
        createShareVideoActionSheetWithTitle(ActionSheetContents::SHARE_CANCELLED_TITLE);
}

void AbstractPrevGenerationAndExport::showMissingBrowserAlert(SharingOperation operation) {
    // Other operations open no web page, so the missing browser is not reported for them.
    if (!SharingOperations::isSocial(operation))
        return;
    const QString service = SharingOperations::network(operation);
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("No Web Browser"),
        QStringLiteral("Sharing to %1 opens %1's page for a new post in a web browser, and no web browser is "
                       "set up on this computer to open web pages.")
            .arg(service));
}

void AbstractPrevGenerationAndExport::handleALAAssetsHandlerNotification(const Notification& notification) {
    if (!isVisibleScreen() && !isTopOfNavigationStack())
        return;
    presentPhotosErrorAlert(notification.userInfo.value(QStringLiteral("error")).toMap());
}

void AbstractPrevGenerationAndExport::presentPhotosErrorAlert(const QVariantMap& error) {
    // The status hook may be unset, so it is tested before the call; no hook and a status of 0
    // both count as undetermined.
    const auto status = GlobalFunctions::hooks().photosAuthorizationStatus;
    const bool determined = status && status() != 0;
    const QString description = error.value(QStringLiteral("description")).toString();
    // Either the code or the wording marks a denial. The text match is case-sensitive: "Access
    // denied" matches, "Denied" alone does not.
    if (error.value(QStringLiteral("code")).toInt() == -3311 ||
        description.contains(QStringLiteral("denied"))) {
        if (determined)
            GlobalFunctions::testAndNotifyForCamerRollPermissions();
        else
            GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Pictures Folder Access Denied"),
                                                    GlobalFunctions::photoPermissionsDeniedMessage());
        return;
    }
    // Other errors are dropped without an alert while the permission is still undetermined.
    if (!determined)
        return;
    // The library's errors give their own text as the reason too: each is said once.
    const QString reason = error.value(QStringLiteral("failureReason")).toString();
    // An empty reason, or one equal to the description, leaves just the description. With both,
    // the two-value arg fills them in one pass, so a "%2" inside the description stays as it is.
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Cannot Access Albums"),
        reason.isEmpty() || reason == description
            ? QStringLiteral("Pictures Error: %1").arg(description)
            : QStringLiteral("Pictures Error: %1 - %2").arg(description, reason),
        nullptr);
}
