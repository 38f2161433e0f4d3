// The information page as rendered: each link clicked where it is drawn and what it does (the
// address opened, the mail handed to a stand-in xdg-email, the analytics line), the page's
// relative image and body class, and its reload on a palette change.
#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include "app/AppWiring.h"
#include "core/analytics/AnalyticsService.h"
#include "core/analytics/BuildSettings.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebPanel.h"
#include "platform/ui/Window.h"
#include "settings/feedback/FeedbackManager.h"
#include "settings/info/InfoView.h"

#include <QAccessible>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The address expected from the id and store prefix that SetUp gives the manager.
const QUrl kWriteReview(QStringLiteral("https://store.example/app/id4242?action=write-review"));

// The fixture shows a real InfoView in a phone-sized window, with a recording launcher and an
// analytics file behind it. Tests find a link in the laid-out document, click the spot where it is
// drawn and then read what reached the launcher, the mail composer, the alerts and the analytics
// file.
class InfoViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        analytics = std::make_unique<AnalyticsService>(dir.filePath(QStringLiteral("events.jsonl")));
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        launcher = std::make_shared<RecordingAppLauncher>();
        AppLauncher::setShared(launcher);
        // Set before the view is created, because the page is built from these settings and has a
        // rating link only when there is a store page.
        FeedbackManager::shared()->setSettings({QStringLiteral("4242"),
                                                QStringLiteral("https://store.example/app/id"),
                                                BuildSettings::contactEmail()});
        view = std::make_unique<InfoView>();
        // Upright and narrow; the last fixture test swaps the two numbers to cause a change of
        // size class.
        view->resize(390, 844);
        view->show();
        // Clicks go to drawn positions, so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        // The view goes first, while the services its links use are still in place.
        view.reset();
        FeedbackManager::shared()->setSettings(FeedbackManager::buildSettings());
        // SetUp installs no mail composer, but several tests do, so the reset is done here for
        // them.
        MailComposer::setShared(nullptr);
        AppLauncher::setShared(nullptr);
        Tracker::setService(nullptr);
    }

    // Where the panel draws the link, brought into view; none when the page has no such link.
    std::optional<QPoint> linkPoint(const QString& href) {
        WebPanel* panel = view->webView();
        QTextDocument* doc = panel->document();
        // The document is walked block by block and each block fragment by fragment, a fragment
        // being a stretch of text in one format. The first fragment with this address is used.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.charFormat().isAnchor() || fragment.charFormat().anchorHref() != href)
                    continue;
                QTextCursor cursor(doc);
                // Aims at the middle of the link, away from its edges: a fragment at position 100
                // with 8 characters gives 104.
                cursor.setPosition(fragment.position() + fragment.length() / 2);
                panel->setTextCursor(cursor);
                // Scrolls the link into view. It must come before the rectangle is taken, because
                // cursorRect() answers in viewport coordinates, which change with scrolling.
                panel->ensureCursorVisible();
                return panel->cursorRect(cursor).center();
            }
        }
        return std::nullopt;
    }
    // Clicks the link where the panel draws it; false when the page has no such link.
    bool clickLink(const QString& href) {
        const std::optional<QPoint> at = linkPoint(href);
        if (!at)
            return false;
        // The point is in viewport coordinates, so the click goes to the viewport and not to the
        // panel around it.
        QTest::mouseClick(view->webView()->viewport(), Qt::LeftButton, {}, *at);
        QCoreApplication::processEvents();
        return true;
    }
    QStringList websiteEvents() const {
        QStringList names;
        // Cleaning the category with no action gives the beginning shared by its event names.
        // Events of other categories are thereby left out of the result.
        const QString prefix = FirebaseAnalyticsTrackingServiceWrapper::cleanCategory(
            Tracker::categoryName(Tracker::Website), QString());
        for (const LoggedAnalyticsEvent& e : AnalyticsService::readEvents(analytics->filePath())) {
            EXPECT_TRUE(e.parameters.isEmpty());
            if (e.name.startsWith(prefix))
                names.append(e.name);
        }
        return names;
    }
    // Uses the wrapper's own cleaning, so an action such as "Rate/Review in App Store" is compared
    // in the form in which it is logged.
    static QString website(const QString& action) {
        return FirebaseAnalyticsTrackingServiceWrapper::cleanCategory(Tracker::categoryName(Tracker::Website),
                                                                      action);
    }

    // Declared before the analytics service, so the directory is removed only after the service
    // that writes into it is gone.
    QTemporaryDir dir;
    std::unique_ptr<AnalyticsService> analytics;
    std::shared_ptr<RecordingAppLauncher> launcher;
    std::unique_ptr<InfoView> view;
};

TEST_F(InfoViewTest, EachLinkDoesWhatItsNameSays) {
    const QString site = BuildSettings::webSiteURL();
    struct Case {
        QString href;
        QList<QUrl> opened;
        QString event; // empty: no analytics line
    };
    // The first two links are names that the view translates into addresses, while the others
    // carry the address themselves. The mailing list and the outside page open without a Website
    // event.
    const QList<Case> cases = {
        {QStringLiteral("review-me"), {kWriteReview}, website(QStringLiteral("Rate/Review in App Store"))},
        {QStringLiteral("subscribe-mailing-list"), {QUrl(BuildSettings::mailingListURL())}, {}},
        {site + QStringLiteral("/tutorials"),
         {QUrl(site + QStringLiteral("/tutorials"))},
         website(QStringLiteral("View Tutorials"))},
        {site + QStringLiteral("/bugs"),
         {QUrl(site + QStringLiteral("/bugs"))},
         website(QStringLiteral("View Current Bugs"))},
        {site + QStringLiteral("/faq"),
         {QUrl(site + QStringLiteral("/faq"))},
         website(QStringLiteral("View FAQ"))},
        {QStringLiteral("https://www.qt.io/"), {QUrl(QStringLiteral("https://www.qt.io/"))}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href.toStdString());
        // A new recorder and a removed events file for each link, so the checks see the effect of
        // this click alone.
        launcher = std::make_shared<RecordingAppLauncher>();
        AppLauncher::setShared(launcher);
        QFile::remove(analytics->filePath());
        // Kept to show that the click opens the address outside and does not load it into the
        // panel.
        const QString before = view->webView()->html();
        ASSERT_TRUE(clickLink(c.href));
        EXPECT_EQ(launcher->opened(), c.opened);
        EXPECT_EQ(websiteEvents(), c.event.isEmpty() ? QStringList() : QStringList{c.event});
        // The page stays as it is.
        EXPECT_EQ(view->webView()->html(), before);
    }
}

// A click follows the link under the pointer, also while the keyboard is on another link.
TEST_F(InfoViewTest, AClickFollowsItsLinkWhileTheKeyboardIsOnAnother) {
    const QString faq = BuildSettings::webSiteURL() + QStringLiteral("/faq");
    // Found before the keyboard focus is set, because linkPoint() itself moves the panel's text
    // cursor, which also marks the focused link.
    const std::optional<QPoint> at = linkPoint(faq);
    ASSERT_TRUE(at.has_value());
    WebPanel* panel = view->webView();
    // Puts the keyboard on the first link, so following the focus instead of the pointer would
    // open the wrong address.
    panel->focusLink(0);
    ASSERT_EQ(panel->focusedLink(), 0);
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, *at);
    QCoreApplication::processEvents();
    EXPECT_EQ(launcher->opened(), QList<QUrl>{QUrl(faq)});
}

// The build's addresses may answer nothing here: a link that did not open says so, with its address.
TEST_F(InfoViewTest, ALinkNoBrowserOpensIsSaidWithItsAddress) {
    // The address is recorded and the answer is false, which is how the view learns that no
    // browser took it.
    class RefusingLauncher : public RecordingAppLauncher {
      public:
        bool openURL(const QUrl& url) override {
            RecordingAppLauncher::openURL(url);
            return false;
        }
    };
    const QString site = BuildSettings::webSiteURL();
    struct Case {
        QString href;
        // The address that must be tried and then named in the alert; for the links that are only
        // names it differs from the href.
        QUrl address;
    };
    const QList<Case> cases = {
        {QStringLiteral("review-me"), kWriteReview},
        {QStringLiteral("subscribe-mailing-list"), QUrl(BuildSettings::mailingListURL())},
        {site + QStringLiteral("/faq"), QUrl(site + QStringLiteral("/faq"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href.toStdString());
        auto refusing = std::make_shared<RefusingLauncher>();
        AppLauncher::setShared(refusing);
        // Made anew for each link, so the count starts at zero and an earlier link's alert cannot
        // satisfy the wait.
        testsupport::UserAlertRecorder alerts;
        ASSERT_TRUE(clickLink(c.href));
        ASSERT_TRUE(testsupport::waitUntil([&] { return alerts.count() > 0; }));
        EXPECT_EQ(refusing->opened(), QList<QUrl>{c.address});
        EXPECT_EQ(alerts.last().title, FrameScreenServices::PAGE_NOT_OPENED_TITLE);
        // The message shows the address in its fully percent-encoded form, so the expected text is
        // built the same way.
        EXPECT_EQ(alerts.last().message,
                  QStringLiteral("No web browser opened %1.").arg(c.address.toString(QUrl::FullyEncoded)));
    }
}

TEST_F(InfoViewTest, TheMailLinksHandTheirMailToTheMailProgram) {
    testsupport::ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInXdgEmail());
    // Registers an application for mailto addresses on the temporary desktop. Its command, true,
    // does nothing and succeeds.
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-test-mail"), QStringLiteral("Mail"),
                                       QStringLiteral("true %u"),
                                       {QStringLiteral("x-scheme-handler/mailto")}));
    // The real composer is used here, so the test covers the command line that is handed to
    // xdg-email.
    MailComposer::setShared(std::make_shared<XdgMailComposer>());
    testsupport::UserAlertRecorder alerts;
    const QList<std::tuple<QString, QString, QString>> cases = {
        {QStringLiteral("email-feature"), BuildSettings::featureRequestEmail(),
         QStringLiteral("FrameDesk Feature Request")},
        {QStringLiteral("email-bug"), BuildSettings::bugReportEmail(), QStringLiteral("FrameDesk Bug")},
        {QStringLiteral("email-general"), BuildSettings::contactEmail(), QStringLiteral("Hi!")},
    };
    const QString args = QDir(desktop.recordDir()).filePath(QStringLiteral("args"));
    for (const auto& [href, recipient, subject] : cases) {
        SCOPED_TRACE(href.toStdString());
        // Without this the arguments recorded for the previous link would end the wait below at
        // once and be checked against the wrong recipient.
        QFile::remove(args);
        ASSERT_TRUE(clickLink(href));
        // The mail goes through a separate process, hence the long limit of 30 seconds.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !desktop.recordedArguments().isEmpty(); }, 30000));
        const QStringList given = desktop.recordedArguments();
        EXPECT_TRUE(given.contains(recipient)) << given.join(' ').toStdString();
        const qsizetype at = given.indexOf(QStringLiteral("--subject"));
        // Fatal when the option is missing: the index would be -1, and the next line would compare
        // the subject with argument 0.
        ASSERT_GE(at, 0);
        EXPECT_EQ(given.value(at + 1), subject);
    }
    // Another "email" name hands nothing to the mail program.
    auto recording = std::make_shared<RecordingMailComposer>();
    MailComposer::setShared(recording);
    // The page has no such link to click, so the name is given to the handler directly.
    view->handleLink(QUrl(QStringLiteral("email-someone-else")));
    EXPECT_TRUE(recording->composed().isEmpty());
    // This launcher has been in place for the whole test, so the check also covers the three mail
    // links above: none of them went to the browser.
    EXPECT_TRUE(launcher->opened().isEmpty());
    EXPECT_TRUE(alerts.titles().isEmpty());
    EXPECT_TRUE(websiteEvents().isEmpty());
}

TEST_F(InfoViewTest, AMailProgramThatFailsIsSaidWithTheAddressToWriteTo) {
    testsupport::ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInXdgEmail());
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-test-mail"), QStringLiteral("Mail"),
                                       QStringLiteral("true %u"),
                                       {QStringLiteral("x-scheme-handler/mailto")}));
    // The exit-code file in the record directory makes the test's xdg-email fail with status 3. It
    // is closed before the click, so the number is on disk when the program runs.
    QFile code(QDir(desktop.recordDir()).filePath(QStringLiteral("exit-code")));
    ASSERT_TRUE(code.open(QIODevice::WriteOnly));
    code.write("3");
    code.close();
    MailComposer::setShared(std::make_shared<XdgMailComposer>());
    testsupport::UserAlertRecorder alerts;
    ASSERT_TRUE(clickLink(QStringLiteral("email-bug")));
    // The failure is known only once the separate process has ended, so the alert is waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts.titles().isEmpty(); }, 30000));
    EXPECT_EQ(alerts.titles(), QStringList{QStringLiteral("Mail Not Opened")});
    // The alert names the bug report address, so the user can still write without the mail
    // program.
    EXPECT_EQ(alerts.last().message,
              QStringLiteral("The mail program could not be opened. You can write to %1.")
                  .arg(BuildSettings::bugReportEmail()));
}

// Every link of the page in the order it is read: its address and its text (a link drawn in
// several formats is several fragments side by side).
QList<std::pair<QString, QString>> pageLinks(WebPanel* panel) {
    QList<std::pair<QString, QString>> links;
    // The position just after the last link fragment; -1 matches no fragment, as positions start
    // at 0.
    int end = -1;
    for (QTextBlock block = panel->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString href = fragment.charFormat().anchorHref();
            // Plain text is passed over without touching "end", so a link that follows it no
            // longer starts at that position and becomes an entry of its own.
            if (href.isEmpty())
                continue;
            // Joins a fragment to the previous link only if the address is the same and nothing
            // lies between. Fragments at 10 with 4 characters and at 14 with 6 become one link,
            // while the same address at 40 is a second one.
            if (!links.isEmpty() && links.last().first == href && fragment.position() == end)
                links.last().second += fragment.text();
            else
                links.append({href, fragment.text()});
            end = fragment.position() + fragment.length();
        }
    }
    return links;
}

TEST_F(InfoViewTest, EveryLinkIsATabStopPressedWithReturnAndExposedAsALink) {
    // This test needs the page inside a navigation controller, so the fixture's own view is
    // dropped and must not be used below.
    view.reset();
    Window window;
    // A screen beneath the page, so that the navigation has a Back button from which Tab can
    // start.
    auto* first = new ViewController();
    auto* navigation = new NavigationController(first);
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();
    // QApplication::focusWidget() reports a widget only for the active window, and the whole test
    // depends on it.
    QApplication::setActiveWindow(&window);
    auto* info = new InfoView();
    navigation->pushViewController(info, false);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return navigation->topViewController() == info && info->isVisible(); }));
    WebPanel* panel = info->webView();
    // Taken from the document, this list is what both the Tab order and the accessible links are
    // compared with.
    const QList<std::pair<QString, QString>> links = pageLinks(panel);
    // Guards the loop below, which would check nothing if the list were empty.
    ASSERT_GE(links.size(), 5);

    // From the back button, Tab goes through every link in order, then back round.
    QWidget* back = QApplication::focusWidget();
    // The focus need not start on Back. If it does not, Tab is pressed up to 20 times to reach it,
    // and the limit stops the search when there is no such button.
    if (!back || back->accessibleName() != QStringLiteral("Back")) {
        for (int i = 0; i < 20 && (!QApplication::focusWidget() ||
                                   QApplication::focusWidget()->accessibleName() != QStringLiteral("Back"));
             ++i)
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        back = QApplication::focusWidget();
    }
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->accessibleName(), QStringLiteral("Back"));
    for (const auto& [href, text] : links) {
        // The key goes to the window and not to a chosen widget, so it takes the normal route to
        // whatever has the focus.
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), panel) << href.toStdString();
        // The panel keeps the widget focus from link to link and marks the present one by
        // selecting its text. The selection must cover the whole link, including one drawn in
        // several formats.
        EXPECT_EQ(panel->textCursor().selectedText(), text);
        EXPECT_EQ(panel->textCursor().charFormat().anchorHref(), href);
    }
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), back) << "after the last link Tab leaves the page";
    // Coming back from outside has to enter at the last link, not at the first.
    QTest::keyClick(window.windowHandle(), Qt::Key_Backtab);
    EXPECT_EQ(panel->textCursor().charFormat().anchorHref(), links.last().first) << "Shift+Tab comes back";

    // Return follows the link that has the focus.
    const QUrl outside(QStringLiteral("https://www.qt.io/"));
    // Steps backwards from the last link to the wanted one. The loop also ends when the focus
    // leaves the panel, so a missing link fails the assertion below instead of looping for ever.
    while (panel->textCursor().charFormat().anchorHref() != outside.toString() &&
           QApplication::focusWidget() == panel)
        QTest::keyClick(window.windowHandle(), Qt::Key_Backtab);
    ASSERT_EQ(panel->textCursor().charFormat().anchorHref(), outside.toString());
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !launcher->opened().isEmpty(); }));
    EXPECT_EQ(launcher->opened(), QList<QUrl>{outside});

    // A screen reader finds each link as a link with its text, and presses it.
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(page, nullptr);
    QStringList exposed;
    QAccessibleInterface* outsideLink = nullptr;
    for (int i = 0; i < page->childCount(); ++i) {
        QAccessibleInterface* child = page->child(i);
        // The page may expose children that are not links, or none at an index; only links are
        // compared.
        if (!child || child->role() != QAccessible::Link)
            continue;
        exposed << child->text(QAccessible::Name);
        // A link's name is its text and its value is its address, so the link to press is found by
        // the value.
        if (child->text(QAccessible::Value) == outside.toString())
            outsideLink = child;
    }
    QStringList texts;
    for (const auto& link : links)
        texts << link.second;
    // Number, order and joined text must agree with the document, so a link in several formats has
    // to be exposed once.
    EXPECT_EQ(exposed, texts);
    ASSERT_NE(outsideLink, nullptr);
    ASSERT_NE(outsideLink->actionInterface(), nullptr);
    ASSERT_TRUE(
        outsideLink->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    outsideLink->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The launcher still holds the address opened by Return, so the press makes it two.
    ASSERT_TRUE(testsupport::waitUntil([&] { return launcher->opened().size() == 2; }));
}

TEST_F(InfoViewTest, WithoutAStorePageThePageOffersNoRating) {
    FeedbackManager::shared()->setSettings(
        {QStringLiteral("0"), QStringLiteral("https://store.example/app/id"), BuildSettings::contactEmail()});
    // The view was built in SetUp with the id 4242. Changing the manager's settings does not alter
    // the loaded page, so it is built again here.
    view->updateHTML();
    QStringList hrefs;
    for (const auto& link : pageLinks(view->webView()))
        hrefs << link.first;
    EXPECT_FALSE(hrefs.contains(QStringLiteral("review-me")));
    // The sentence around the link has to go as well, not only the link.
    EXPECT_FALSE(view->webView()->text().contains(QStringLiteral("Rate and review it")));
    EXPECT_TRUE(hrefs.contains(QStringLiteral("email-feature"))) << "the mails stay";
}

TEST_F(InfoViewTest, WithoutAMailProgramTheMailLinksSayError) {
    auto composer = std::make_shared<RecordingMailComposer>();
    // The composer reports that it cannot send, so the view has to show an alert and hand over no
    // mail.
    composer->setCanSendMail(false);
    MailComposer::setShared(composer);
    testsupport::UserAlertRecorder alerts;
    ASSERT_TRUE(clickLink(QStringLiteral("email-bug")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts.titles().isEmpty(); }));
    EXPECT_EQ(alerts.titles(), QStringList{QStringLiteral("Error")});
    EXPECT_TRUE(composer->composed().isEmpty());
}

TEST_F(InfoViewTest, ThePageLoadsWithItsImageAndBodyClassAndReloadsOnPaletteAndSizeClassChanges) {
    EXPECT_EQ(view->title(), QStringLiteral("Resources & Info"));
    const QString html = view->webView()->html();
    EXPECT_TRUE(html.contains(QStringLiteral("<body id='info-screen' class='quelp-2'>")));
    // The placeholder must have been replaced by the site's address while the page was built.
    EXPECT_FALSE(html.contains(QStringLiteral("{{WEB_SITE}}")));
    testsupport::saveScreenshot(view.get(), QStringLiteral("info-page"));
    // Asks the document for the picture by its relative address, as drawing does. The result must
    // be a decoded image, since an address that cannot be resolved would leave a gap in the page.
    const QVariant image = view->webView()->document()->resource(QTextDocument::ImageResource,
                                                                 QUrl(QStringLiteral("images/app-icon.png")));
    EXPECT_TRUE(image.isValid() && !image.value<QImage>().isNull());
    EXPECT_TRUE(view->webView()->text().contains(QStringLiteral("Resources & Info")));

    // The checks below count from here, so it does not matter how often showing the view has
    // already loaded the page.
    const int loads = view->loadCount();
    QPalette dark = view->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    // Both colours are set on the copy first, so the view gets one palette change and loads once.
    view->setPalette(dark);
    // Checked without waiting: the reload has to happen within setPalette().
    EXPECT_EQ(view->loadCount(), loads + 1);
    EXPECT_TRUE(view->webView()->html().contains(QStringLiteral("class='quelp-2'")));

    // A window turned on its side (compact height) loads it again, and back again.
    view->resize(844, 390);
    // A resize may take effect later, so this is waited for. The count must be exactly one higher,
    // and one more after turning back, which gives loads + 3 in the end.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->loadCount() == loads + 2; }));
    view->resize(390, 844);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->loadCount() == loads + 3; }));
}

// Needs no fixture, since it checks only what the wiring registers and never shows the screen.
TEST(InfoViewWiring, TheInfoButtonsScreenIsTheInformationPage) {
    AppWiring::wireScreens();
    const auto factory = TopLevelView::defaultScreenFactory(TopLevelView::Screen::InfoView);
    // An unregistered screen would give an empty function, and calling that would throw.
    ASSERT_TRUE(bool(factory));
    // The factory returns a bare pointer; the test takes ownership so that the screen is deleted
    // at the end.
    std::unique_ptr<ViewController> screen(factory());
    EXPECT_NE(dynamic_cast<InfoView*>(screen.get()), nullptr);
}

} // namespace
