#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The maker's pages (tutorials, Facebook, X, Instagram, TikTok): opening them and counting the
// visits. The addresses are chosen when the app is built (FRAMEDESK_*_PAGE cache variables of
// CMake, see CMakeLists.txt beside this file). Class operations only; main thread.
class SocialUtil {
  public:
    SocialUtil() = delete;

    // The action text the home screen passes with its visits.
    static inline const QString VISIT_FROM_HOME_SCREEN = QStringLiteral("Visit From Home Screen");

    // The maker's page in the Facebook app first; when that cannot be opened, its web page.
    static void gotoQuelpFacebookWithTracking(const QString& action);
    static void gotoQuelpTwitterWithTracking(const QString& action);
    static void gotoQuelpInstagramWithTracking(const QString& action);
    static void gotoQuelpTikTokWithTracking(const QString& action);
    // The tutorials web page, counted as "tutorials".
    static void gotoTutorials();

    // Which network a visit counts for, and the action text of its analytics event.
    struct Track {
        QString network;
        QString action;
    };
    // Asks the desktop to open the address; completion (optional) hears whether something opened
    // it; without one, an alert tells the user it did not. With a track, the visit is counted at
    // once, whatever the answer.
    static void openURL(const QString& address, const std::optional<Track>& track = std::nullopt,
                        const std::function<void(bool)>& completion = {});

    // The build's addresses. The Facebook app's address is empty without a page id.
    static QString tutorialsAddress();
    static QString facebookAppAddress();
    static QString facebookWebAddress();
    static QString twitterAddress();
    static QString instagramAddress();
    static QString tikTokAddress();

    // What opens an address and answers whether it could (tests); empty: the desktop's handler.
    static void setOpener(std::function<bool(const QUrl&)> opener);
};
