/*
 * Opens the maker's pages and counts the visits. The goto methods choose an address and an
 * analytics event, and openURL checks the address, hands it to the opener and reports the outcome.
 * The opener is a replaceable function in static storage behind a mutex; while it is empty, the
 * desktop's handler does the work.
 */
#include "projects/list/SocialUtil.h"

#include "core/analytics/Tracker.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/Log.h"

#include <QDesktopServices>

#include <mutex>

namespace {

std::mutex& openerMutex() {
    static std::mutex m;
    return m;
}

// Callers hold openerMutex while they read or write the returned reference.
std::function<bool(const QUrl&)>& storedOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

bool openWithDesktop(const QUrl& url) {
    // The function is copied under the lock and called after the lock is released. An opener that
    // itself calls setOpener would otherwise lock the same non-recursive mutex twice and hang.
    std::function<bool(const QUrl&)> opener;
    {
        std::lock_guard lock(openerMutex());
        opener = storedOpener();
    }
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void trackVisit(const QString& action, const QVariantMap& options) {
    Tracker::trackEventWithCategory(Tracker::Social, action, options);
}

} // namespace

QString SocialUtil::tutorialsAddress() {
    return QStringLiteral(FRAMEDESK_TUTORIALS_PAGE);
}

QString SocialUtil::facebookAppAddress() {
    const QString pageId = QStringLiteral(FRAMEDESK_FACEBOOK_PAGE_ID);
    // Without an id the result is empty instead of a bare prefix, so openURL refuses it and the
    // caller falls back to the web page.
    return pageId.isEmpty() ? QString() : QStringLiteral("fb://profile/%1").arg(pageId);
}

QString SocialUtil::facebookWebAddress() {
    return QStringLiteral(FRAMEDESK_FACEBOOK_PAGE);
}

QString SocialUtil::twitterAddress() {
    return QStringLiteral(FRAMEDESK_X_PAGE);
}

QString SocialUtil::instagramAddress() {
    return QStringLiteral(FRAMEDESK_INSTAGRAM_PAGE);
}

QString SocialUtil::tikTokAddress() {
    return QStringLiteral(FRAMEDESK_TIKTOK_PAGE);
}

void SocialUtil::setOpener(std::function<bool(const QUrl&)> opener) {
    std::lock_guard lock(openerMutex());
    storedOpener() = std::move(opener);
}

void SocialUtil::openURL(const QString& address, const std::optional<Track>& track,
                         const std::function<void(bool)>& completion) {
    if (track)
        trackVisit(track->action, {{QStringLiteral("network"), track->network}});
    // The scheme is tested separately because a text such as "page/one" parses as a valid relative
    // address, yet names nothing to open.
    const QUrl url(address, QUrl::StrictMode);
    // An unset or malformed address opens nothing.
    const bool opened =
        !address.isEmpty() && url.isValid() && !url.scheme().isEmpty() && openWithDesktop(url);
    if (!opened)
        fdLog("projects", QStringLiteral("nothing opened %1").arg(address));
    // The caller with a completion has another way (the web page after the app's own address).
    if (completion)
        completion(opened);
    else if (!opened)
        FrameScreenServices::sayPageNotOpened(url);
}

void SocialUtil::gotoQuelpFacebookWithTracking(const QString& action) {
    // The visit is counted in the completion because the destination is not known earlier. The web
    // page is opened without a completion, so a failure there reaches the user as an alert.
    openURL(facebookAppAddress(), std::nullopt, [action](bool openedInApp) {
        const QString destination = openedInApp ? QStringLiteral("app") : QStringLiteral("website");
        if (!openedInApp)
            openURL(facebookWebAddress());
        trackVisit(action, {{QStringLiteral("network"), QStringLiteral("Facebook")},
                            {QStringLiteral("destination"), destination}});
    });
}

void SocialUtil::gotoQuelpTwitterWithTracking(const QString& action) {
    openURL(twitterAddress(), Track{QStringLiteral("X"), action});
}

void SocialUtil::gotoQuelpInstagramWithTracking(const QString& action) {
    openURL(instagramAddress(), Track{QStringLiteral("Instagram"), action});
}

void SocialUtil::gotoQuelpTikTokWithTracking(const QString& action) {
    openURL(tikTokAddress(), Track{QStringLiteral("TikTok"), action});
}

void SocialUtil::gotoTutorials() {
    openURL(tutorialsAddress());
    Tracker::trackEventWithCategory(Tracker::Social, QStringLiteral("tutorials"));
}
