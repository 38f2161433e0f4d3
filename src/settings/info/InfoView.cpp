/*
 * Shows the bundled information page in a web panel and decides what its links do. For each load
 * the page is read from disk, its placeholder is filled in and its rating section is taken out
 * when there is no store page; a change of palette or size class loads it again. A followed link
 * reaches handleLink, which goes by the last part of the address: some names stand for the store
 * page, the mailing list or a mail, and other links are opened through FrameScreenServices.
 */
#include "settings/info/InfoView.h"

#include "core/analytics/BuildSettings.h"
#include "core/analytics/Tracker.h"
#include "core/global/GlobalFunctions.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/services/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebPanel.h"
#include "settings/feedback/FeedbackManager.h"
#include "sharing/wifi/WiFiTransferResources.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

void trackWebsite(const QString& action) {
    Tracker::trackEventWithCategory(Tracker::Website, action, {});
}

} // namespace

InfoView::InfoView(QWidget* parent) : ViewController(parent) {
    setup();
}

void InfoView::setup() {
    setTitle(QStringLiteral("Resources & Info"));
    setBackgroundColor(Qt::white);
    webView_ = new WebPanel(this);
    webView_->setObjectName(QStringLiteral("webView"));
    webView_->setStyleSheet(QStringLiteral("background: white;"));
    webView_->setAccessibleDescription(QStringLiteral("About the app, its help pages and how to reach us"));
    webView_->setLinkHandler([this](const QUrl& url) { handleLink(url); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(webView_);
    updateHTML();
}

// Empty when either the folder or the page is missing; pageHTML and updateHTML both take an empty
// path as "no page".
QString InfoView::pagePath() {
    const std::filesystem::path folder = WiFiTransferResources::resourceFolder("Info");
    if (folder.empty())
        return {};
    const QString path = QString::fromStdString((folder / "info.html").string());
    return QFileInfo::exists(path) ? path : QString();
}

QString InfoView::pageHTML() {
    QFile file(pagePath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
        fdWarn("info", QStringLiteral("The information page is missing"));
        return {};
    }
    QString html = QString::fromUtf8(file.readAll());
    // The replacements match literally. If the page's body tag is written differently, for
    // instance with single quotes, nothing is replaced and no error is reported.
    html.replace(QStringLiteral("<body id=\"info-screen\">"),
                 QStringLiteral("<body id='info-screen' class='quelp-2'>"));
    html.replace(QStringLiteral("{{WEB_SITE}}"), BuildSettings::webSiteURL());
    // Without a store page to rate the app on, the page offers no rating.
    if (!FeedbackManager::shared()->hasStorePage()) {
        // The match is greedy and crosses line ends, so it runs from the first opening marker to
        // the last closing one. With two such sections in the page, the text between them would go
        // too.
        static const QRegularExpression storeOnly(
            QStringLiteral("<!-- store page -->.*<!-- end of store page -->"),
            QRegularExpression::DotMatchesEverythingOption);
        html.remove(storeOnly);
    }
    return html;
}

void InfoView::updateHTML() {
    ++loadCount_;
    const QString path = pagePath();
    // The page's own file address serves as the base for relative references in it. A missing page
    // loads as empty text with an empty base.
    webView_->loadHTMLString(pageHTML(), path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
}

void InfoView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The projects list hides the bars while it has no projects; this screen needs its back button.
    if (NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
}

void InfoView::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    updateHTML();
}

// The webView_ test covers a palette change that arrives before setup has made the panel.
void InfoView::changeEvent(QEvent* event) {
    ViewController::changeEvent(event);
    // Light or dark: the page is drawn again with the new palette.
    if (event->type() == QEvent::PaletteChange && webView_)
        updateHTML();
}

void InfoView::handleLink(const QUrl& url) {
    // fileName() is the part after the last slash, without the query: "help/faq?x=1" gives "faq".
    const QString component = url.fileName();
    if (component == QLatin1String("review-me")) {
        FeedbackManager::shared()->openAppStoreReviewOnAppStore();
        trackWebsite(QStringLiteral("Rate/Review in App Store"));
        return;
    }
    if (component == QLatin1String("subscribe-mailing-list")) {
        FrameScreenServices::openURL(QUrl(BuildSettings::mailingListURL()));
        return;
    }
    // This test is looser than the two above it: a name that merely contains "email" ends here,
    // and doInAppEmail ignores those it does not know.
    if (component.contains(QLatin1String("email"))) {
        doInAppEmail(component);
        return;
    }
    const QUrl absolute = url.isRelative() ? webView_->document()->baseUrl().resolved(url) : url;
    FrameScreenServices::openURL(absolute);
    const QString makerDomain = QUrl(BuildSettings::webSiteURL()).host();
    // An empty string is contained in every string, so without the first test a build with no web
    // site address would count visits to foreign pages. The domain is searched for in the whole
    // address, not just in its host.
    if (makerDomain.isEmpty() || !absolute.toString().contains(makerDomain))
        return;
    // The first match wins, so a name containing both "tutorials" and "faq" counts as tutorials.
    if (component.contains(QLatin1String("tutorials")))
        trackWebsite(QStringLiteral("View Tutorials"));
    else if (component.contains(QLatin1String("bugs")))
        trackWebsite(QStringLiteral("View Current Bugs"));
    else if (component.contains(QLatin1String("faq")))
        trackWebsite(QStringLiteral("View FAQ"));
}

// The name must match exactly to get a recipient and a subject. An unknown one returns before the
// mail check, so it raises no alert.
void InfoView::doInAppEmail(const QString& component) {
    MailComposer::Message message;
    if (component == QLatin1String("email-feature")) {
        message = {
            {BuildSettings::featureRequestEmail()}, QStringLiteral("FrameDesk Feature Request"), {}, {}};
    } else if (component == QLatin1String("email-bug")) {
        message = {{BuildSettings::bugReportEmail()}, QStringLiteral("FrameDesk Bug"), {}, {}};
    } else if (component == QLatin1String("email-general")) {
        message = {{BuildSettings::contactEmail()}, QStringLiteral("Hi!"), {}, {}};
    } else {
        return;
    }
    const std::shared_ptr<MailComposer> composer = MailComposer::shared();
    // Checked here so that the user is told; FeedbackManager::presentFeedbackEmail only logs the
    // same case. handMailToMailProgram does not check it and reports only a failed hand-over.
    if (!composer->canSendMail()) {
        GlobalFunctions::handleProgramError(Error(
            ErrorDomain::Cocoa, 1,
            QStringLiteral(
                "Email is not properly enabled on your device. Please check your email settings and try "
                "again.")));
        return;
    }
    FeedbackManager::handMailToMailProgram(message);
}
