// Sharing the movie, the outcomes of shares, the missing-app alerts and the Photos errors of the
// frame screens' base.
#include "core/screens/AbstractPrevGenerationAndExport.h"

#include "core/analytics/BuildSettings.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ProgressEvent.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#ifndef FRAMEDESK_INSTALL_LINK_INSTAGRAM
#define FRAMEDESK_INSTALL_LINK_INSTAGRAM ""
#endif
#ifndef FRAMEDESK_INSTALL_LINK_FACEBOOK
#define FRAMEDESK_INSTALL_LINK_FACEBOOK ""
#endif
#ifndef FRAMEDESK_INSTALL_LINK_X
#define FRAMEDESK_INSTALL_LINK_X ""
#endif
#ifndef FRAMEDESK_INSTALL_LINK_TIKTOK
#define FRAMEDESK_INSTALL_LINK_TIKTOK ""
#endif

namespace {

// SharingOperation numbers.
enum SharingOperation {
    PhotosVideo = 0,
    XImage = 1,
    FacebookVideo = 2,
    FacebookImage = 3,
    EmailVideo = 4,
    EmailImage = 5,
    InstagramImage = 6,
    InstagramVideo = 7,
    TikTokVideo = 8,
    OtherAppsImage = 9,
    OtherAppsVideo = 10,
};

bool isImageShare(int operation) {
    return operation == XImage || operation == FacebookImage || operation == EmailImage ||
           operation == InstagramImage || operation == OtherAppsImage;
}

bool isMovieShare(int operation) {
    return operation == PhotosVideo || operation == FacebookVideo || operation == EmailVideo ||
           operation == InstagramVideo || operation == TikTokVideo || operation == OtherAppsVideo;
}

// The app a missing-app notice is about, and where "Install Now" leads (build settings).
struct MissingApp {
    QString name;
    QString link;
};

const QList<MissingApp>& missingApps() {
    // In the order "Install Now" looks them up in the alert's title.
    static const QList<MissingApp> apps = {
        {QStringLiteral("Instagram"), QStringLiteral(FRAMEDESK_INSTALL_LINK_INSTAGRAM)},
        {QStringLiteral("Facebook"), QStringLiteral(FRAMEDESK_INSTALL_LINK_FACEBOOK)},
        {QStringLiteral("X"), QStringLiteral(FRAMEDESK_INSTALL_LINK_X)},
        {QStringLiteral("TikTok"), QStringLiteral(FRAMEDESK_INSTALL_LINK_TIKTOK)},
    };
    return apps;
}

QString installLink(const QString& appName) {
    for (const MissingApp& app : missingApps()) {
        if (app.name == appName)
            return app.link;
    }
    return {};
}

QString appNameForOperation(int operation) {
    switch (operation) {
    case XImage:
        return QStringLiteral("X");
    case FacebookVideo:
    case FacebookImage:
        return QStringLiteral("Facebook");
    case InstagramImage:
    case InstagramVideo:
        return QStringLiteral("Instagram");
    case TikTokVideo:
        return QStringLiteral("TikTok");
    default:
        return {};
    }
}

QString currentProjectName() {
    Project* project = Model::sharedModel()->currentProject();
    return project != nullptr ? project->name() : QString();
}

} // namespace

bool AbstractPrevGenerationAndExport::exportsGoIntoProjectAlbum() {
    const QVariant value = UserDefaults::standard().objectForKey(KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM);
    return !value.isValid() || UserDefaults::standard().boolForKey(KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM);
}

QVariantMap AbstractPrevGenerationAndExport::movieShareOptions() const {
    QVariantMap options{{QStringLiteral("description"),
                         QStringLiteral("#%1 Check out this video!").arg(QStringLiteral("Quelp"))}};
    if (exportsGoIntoProjectAlbum())
        options.insert(QStringLiteral("albumName"), currentProjectName());
    return options;
}

void AbstractPrevGenerationAndExport::shareVideoToDestination(const QString& buttonTitle) {
    const FrameScreenServices::Sharing sharing = FrameScreenServices::sharing();
    const QString path = latestPathOfVideoToShare_;
    QVariantMap options = movieShareOptions();
    // Names that become file names are cleaned first: a "/" in a project name is no folder.
    const QString fileBaseName = GlobalFunctions::sanitizeFileNameString(currentProjectName());

    if (buttonTitle == QLatin1String("Instagram")) {
        sharing.shareVideoToInstagram(path, options);
    } else if (buttonTitle == QLatin1String("TikTok")) {
        sharing.shareVideoToTikTok(path, options);
    } else if (buttonTitle == QLatin1String("Email")) {
        options.insert(QStringLiteral("mimeType"), QStringLiteral("video/mov"));
        options.insert(QStringLiteral("fileName"), QStringLiteral("%1.mov").arg(fileBaseName));
        options.insert(QStringLiteral("subject"), options.value(QStringLiteral("description")));
        options.insert(QStringLiteral("body"),
                       QStringLiteral("Sent via <a href='%1'>%2</a> for iOS")
                           .arg(BuildSettings::webSiteURL(), QStringLiteral("Quelp")));
        sharing.emailVideo(path, options);
    } else if (buttonTitle == QLatin1String("iOS Photos")) {
        sharing.saveVideoToiOSLibrary(path, exportsGoIntoProjectAlbum() ? currentProjectName() : QString());
    } else if (buttonTitle == QLatin1String("More...")) {
        const QFileInfo movie(path);
        QDateTime created = movie.birthTime();
        if (!created.isValid())
            created = movie.lastModified();
        const QString suffix =
            created.isValid()
                ? QStringLiteral("_%1").arg(QLocale::c().toString(created, QStringLiteral("MM-dd-yy_h:mmAP")))
                : QString();
        sharing.shareVideoToThirdPartyApps(
            {{QStringLiteral("fileName"), QStringLiteral("%1%2.mov").arg(fileBaseName, suffix)},
             {QStringLiteral("shareItem"), path}});
    }
}

void AbstractPrevGenerationAndExport::handleSharingNotifications(const Notification& notification) {
    if (!isTopOfNavigationStack() && presentingViewController() == nullptr)
        return;
    if (ViewController* presented = presentedViewController();
        presented != nullptr && !presented->isBeingDismissed())
        return;
    if (notification.name == FrameScreenServices::EVT_THIRD_PARTY_APP_NOT_INSTALLED) {
        showMissingAppAlert(notification.userInfo.value(FrameScreenServices::CURRENT_OPERATION_KEY).toInt());
        return;
    }
    const FrameScreenServices::Sharing sharing = FrameScreenServices::sharing();
    const int operation = sharing.currentSharingOperation ? sharing.currentSharingOperation() : -1;
    if (isImageShare(operation)) {
        if (notification.name == FrameScreenServices::EVT_SHARING_SUCCESSFUL)
            showToast(QStringLiteral("Share Successful"), 1.0);
        return;
    }
    if (!isMovieShare(operation))
        return;
    if (notification.name == FrameScreenServices::EVT_SHARING_SUCCESSFUL)
        createShareVideoActionSheetWithTitle(ActionSheetContents::SHARE_SUCCESSFUL_TITLE);
    else if (notification.name == FrameScreenServices::EVT_SHARING_FAILED)
        createShareVideoActionSheetWithTitle(ActionSheetContents::SHARE_PROBLEM_TITLE);
    else if (notification.name == ProgressEvent::CANCEL ||
             (notification.name == FrameScreenServices::EVT_SHARING_CANCELLED_BY_USER &&
              operation != OtherAppsVideo))
        createShareVideoActionSheetWithTitle(ActionSheetContents::SHARE_CANCELLED_TITLE);
}

void AbstractPrevGenerationAndExport::showMissingAppAlert(int operation) {
    const QString app = appNameForOperation(operation);
    if (app.isEmpty())
        return;
    auto* alert = new AlertController(
        QStringLiteral("%1 not Installed").arg(app),
        QStringLiteral("%1 needs to be installed on this device in order to share content.").arg(app));
    QPointer<AbstractPrevGenerationAndExport> self(this);
    QPointer<AlertController> alertRef(alert);
    alert->addAction({QStringLiteral("Cancel"), AlertAction::Style::Cancel, [self, alertRef] {
                          if (self)
                              self->alertView(alertRef.data(), 0);
                      }});
    // A store page left empty at build time: nothing to install from here.
    if (!installLink(app).isEmpty())
        alert->addAction({QStringLiteral("Install Now"), AlertAction::Style::Default, [self, alertRef] {
                              if (self)
                                  self->alertView(alertRef.data(), 1);
                          }});
    alertViewMode_ = 1;
    alert->show(this);
}

void AbstractPrevGenerationAndExport::alertView(AlertController* alertView, int index) {
    if (index != 1 || alertViewMode_ != 1 || alertView == nullptr)
        return;
    const QString title = alertView->alertTitle();
    for (const MissingApp& app : missingApps()) {
        if (!title.contains(app.name))
            continue;
        FrameScreenServices::openURL(QUrl(app.link));
        return;
    }
}

void AbstractPrevGenerationAndExport::handleALAAssetsHandlerNotification(const Notification& notification) {
    if (!isVisibleScreen() && !isTopOfNavigationStack())
        return;
    presentPhotosErrorAlert(notification.userInfo.value(QStringLiteral("error")).toMap());
}

void AbstractPrevGenerationAndExport::presentPhotosErrorAlert(const QVariantMap& error) {
    const auto status = GlobalFunctions::hooks().photosAuthorizationStatus;
    const bool determined = status && status() != 0;
    const QString description = error.value(QStringLiteral("description")).toString();
    if (error.value(QStringLiteral("code")).toInt() == -3311 ||
        description.contains(QStringLiteral("denied"))) {
        if (determined)
            GlobalFunctions::testAndNotifyForCamerRollPermissions();
        else
            GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("iOS Photos Access Denied"),
                                                    GlobalFunctions::photoPermissionsDeniedMessage());
        return;
    }
    if (!determined)
        return;
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Cannot Access Albums"),
        QStringLiteral("Photos Error: %1 - %2")
            .arg(description, error.value(QStringLiteral("failureReason")).toString()),
        nullptr);
}
