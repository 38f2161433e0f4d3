// The review card's rule on simulated time with a fresh defaults file, its four choices (events,
// stored keys, the page opened, the mail handed over) and the card itself on screen.
#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include "app/AppWiring.h"
#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/MailComposer.h"
#include "platform/services/ReviewRequester.h"
#include "platform/ui/Window.h"
#include "settings/feedback/FeedbackManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// In seconds, the unit in which the simulated clock is read and advanced.
constexpr double kDay = 86400;
const QString kStorePrefix = QStringLiteral("https://store.example/app/id");
// The store prefix, the id 4242 that SetUp configures and the query for writing a review, joined
// as the manager is expected to join them.
const QUrl kWriteReview(QStringLiteral("https://store.example/app/id4242?action=write-review"));

// The manager is shared by the whole process, so the fixture surrounds it with its own clock,
// defaults file, analytics file, launcher, mail composer and review requester, and takes them out
// again afterwards. Tests set the stored count and date, ask for the card, move the clock and then
// read the files and recorders.
class FeedbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<SimulatedClock>();
        // The clock is replaced before the rest of the set-up, so the stored dates and the
        // one-second delay run on simulated time.
        Clock::setShared(clock);
        defaults = std::make_unique<UserDefaults>(defaultsPath());
        // The manager gets a bare pointer while the fixture keeps ownership, so TearDown has to
        // take it back before the object goes.
        manager()->setUserDefaults(defaults.get());
        // The values are the store id, the store prefix and the contact address; the id "0" would
        // mean that there is no store page.
        manager()->setSettings({QStringLiteral("4242"), kStorePrefix, QStringLiteral("hello@maker.example")});
        analytics = std::make_unique<AnalyticsService>(dir.filePath(QStringLiteral("events.jsonl")));
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        launcher = std::make_shared<RecordingAppLauncher>();
        AppLauncher::setShared(launcher);
        mail = std::make_shared<RecordingMailComposer>();
        MailComposer::setShared(mail);
        requester = std::make_shared<ReviewRequester>();
        ReviewRequester::setShared(requester);
        window = std::make_unique<Window>();
        // The card needs a shown window to appear on; with the window hidden the manager presents
        // none.
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        QCoreApplication::processEvents();
        // A test may end with its card still up. The manager outlives the test, so the card is
        // deleted here, before the window goes.
        if (manager()->presentedPrompt())
            delete manager()->presentedPrompt();
        window.reset();
        manager()->setUserDefaults(nullptr);
        // Puts back the build's own settings, since a later test in the same process meets the
        // same manager.
        manager()->setSettings(FeedbackManager::buildSettings());
        Tracker::setService(nullptr);
        AppLauncher::setShared(nullptr);
        MailComposer::setShared(nullptr);
        ReviewRequester::setShared(nullptr);
        Clock::setShared(nullptr);
    }

    static FeedbackManager* manager() { return FeedbackManager::shared(); }
    QString defaultsPath() const { return dir.filePath(QStringLiteral("defaults.ini")); }

    // The stored values as another reader of the file sees them.
    QVariant stored(const QString& key) const { return UserDefaults(defaultsPath()).objectForKey(key); }
    // Reads the date back from the file. A missing key gives an empty text and so an invalid date,
    // which callers can test with isValid().
    QDateTime storedFirstOpen() const {
        return QDateTime::fromString(stored(FeedbackManager::userDefaultsKeyFirstOpenDate()).toString(),
                                     Qt::ISODateWithMs);
    }
    // Writes through the same defaults object that the manager was given, so the manager's next
    // evaluation works with this count.
    void setCount(qint64 count) {
        defaults->setValue(FeedbackManager::userDefaultsKeyReviewWorthyActionCount(), count);
    }
    // Stores the date as UTC text with milliseconds, the form storedFirstOpen() parses. For 7 days
    // the clock's seconds are lowered by 7 * 86400 = 604800 and then multiplied by 1000 for
    // milliseconds.
    void setFirstOpenDaysAgo(double days) {
        defaults->setValue(
            FeedbackManager::userDefaultsKeyFirstOpenDate(),
            QDateTime::fromMSecsSinceEpoch(qint64((clock->now() - days * kDay) * 1000), Qt::UTC)
                .toString(Qt::ISODateWithMs));
    }
    // Asks for the card and lets a second of simulated time pass.
    bool promptComesAfterOneSecond() {
        manager()->tryPromptForAppStoreReview();
        // Just short of the second: a card that is already there has come too early and counts as
        // a failure.
        clock->advance(0.99);
        if (manager()->presentedPrompt())
            return false;
        // Together with the 0.99 this makes 1.01 seconds, just past the delay. A call that reaches
        // this line leaves the clock that much further on.
        clock->advance(0.02);
        return manager()->presentedPrompt() != nullptr;
    }
    // Nine actions are the fewest that suffice, as eight are refused elsewhere, and seven days are
    // past the six-day wait. A failed assertion here leaves only this helper, not the calling
    // test.
    void makeDueAndShow() {
        setCount(9);
        setFirstOpenDaysAgo(7);
        ASSERT_TRUE(promptComesAfterOneSecond());
    }
    // The index is the place among the buttons on the card, not a fixed choice: without a store
    // page the rating button is missing and 0 is "Maybe Later".
    void tap(int index) {
        ReviewRequestView* prompt = manager()->presentedPrompt();
        ASSERT_NE(prompt, nullptr);
        auto* button = qobject_cast<QAbstractButton*>(prompt->buttons().value(index));
        ASSERT_NE(button, nullptr);
        button->click();
        // The card takes a moment to go. Waiting for it lets the caller look at the events and
        // stored keys afterwards.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !manager()->presentedPrompt(); }));
    }
    // Reads the events back from the file in the order they were written and checks on the way
    // that none carries parameters.
    QStringList events() const {
        QStringList names;
        for (const LoggedAnalyticsEvent& e : AnalyticsService::readEvents(analytics->filePath())) {
            EXPECT_TRUE(e.parameters.isEmpty()) << e.name.toStdString();
            names.append(e.name);
        }
        return names;
    }
    // Builds the expected name with the wrapper's own cleaning, so the tests can state the plain
    // action text and still compare with what is logged.
    static QString event(const QString& action) {
        return FirebaseAnalyticsTrackingServiceWrapper::cleanCategory(
            Tracker::categoryName(Tracker::RatingsReviews), action);
    }

    // Declared first and therefore destroyed last, after the objects that work on files inside
    // this directory.
    QTemporaryDir dir;
    std::shared_ptr<SimulatedClock> clock;
    std::unique_ptr<UserDefaults> defaults;
    // The tracking wrapper is built on this object, so TearDown removes the wrapper from Tracker
    // while the service still exists.
    std::unique_ptr<AnalyticsService> analytics;
    std::shared_ptr<RecordingAppLauncher> launcher;
    std::shared_ptr<RecordingMailComposer> mail;
    std::shared_ptr<ReviewRequester> requester;
    std::unique_ptr<Window> window;
};

TEST_F(FeedbackTest, FirstEvaluationStartsTheWaitAndSixDaysLaterTheCardComesAfterOneSecond) {
    // Far more actions than needed, so only the waiting period can hold the card back.
    setCount(100);
    EXPECT_FALSE(stored(FeedbackManager::userDefaultsKeyFirstOpenDate()).isValid());
    EXPECT_FALSE(promptComesAfterOneSecond());
    clock->advance(5);
    EXPECT_EQ(manager()->presentedPrompt(), nullptr);
    const QDateTime firstOpen = storedFirstOpen();
    ASSERT_TRUE(firstOpen.isValid());
    // The evaluation stored the date, and then 1.01 and 5 seconds passed. The difference is about
    // 6010 milliseconds, within the ten seconds allowed.
    EXPECT_LE(qAbs(firstOpen.msecsTo(clock->currentDateTime())), 10000);

    // Five days and a few seconds after the stored date the wait is not over yet.
    clock->advance(5 * kDay);
    EXPECT_FALSE(promptComesAfterOneSecond());
    // Now 5 + 1 days and an hour have passed since the stored date, which is clearly beyond six
    // days.
    clock->advance(kDay + 3600);
    EXPECT_TRUE(promptComesAfterOneSecond());
    // A single event: the two refused requests before it reported nothing.
    EXPECT_EQ(events(), QStringList{event(QStringLiteral("Show Preliminary Review Prompt"))});
}

TEST_F(FeedbackTest, EightActionsAreNotEnoughOneMoreActivationIs) {
    // Installs the hooks used further down; without the wiring the delegate and the frame screens
    // would not reach the manager.
    AppWiring::wireFeedback();
    setCount(8);
    // Thirty days are well past the wait, so only the count can refuse the card.
    setFirstOpenDaysAgo(30);
    EXPECT_FALSE(promptComesAfterOneSecond());
    clock->advance(5);
    EXPECT_EQ(manager()->presentedPrompt(), nullptr);
    // The wired hooks: the delegate's count and the frame screens' request.
    FrameDesk1AppDelegate::hooks().iterateReviewWorthyActionCount();
    // The hook adds one to the stored count, 8 + 1 = 9, and the value is already in the file when
    // it returns.
    EXPECT_EQ(stored(FeedbackManager::userDefaultsKeyReviewWorthyActionCount()).toLongLong(), 9);
    // The first call gives the hook's function and the second pair of brackets runs it.
    FrameScreenServices::tryPromptForAppStoreReview()();
    clock->advance(1.01);
    EXPECT_NE(manager()->presentedPrompt(), nullptr);
}

TEST_F(FeedbackTest, MaybeLaterWaitsSixDaysMoreWithoutNewActions) {
    makeDueAndShow();
    tap(1);
    // Before the tap the date lay seven days back; "Maybe Later" has replaced it with the present
    // simulated time.
    EXPECT_LE(qAbs(storedFirstOpen().msecsTo(clock->currentDateTime())), 10000);
    EXPECT_FALSE(promptComesAfterOneSecond());
    clock->advance(5 * kDay);
    EXPECT_FALSE(promptComesAfterOneSecond());
    clock->advance(kDay + 3600);
    EXPECT_TRUE(promptComesAfterOneSecond());
    // The choice restarts only the wait. The count is still the 9 set at the start, which is why
    // the card can return without new actions.
    EXPECT_EQ(stored(FeedbackManager::userDefaultsKeyReviewWorthyActionCount()).toLongLong(), 9);
}

// Each button: its event, its stored keys and what it hands over.
TEST_F(FeedbackTest, EachButtonReportsAndStoresItsChoice) {
    // What one button must cause: "never" stands for the stored refusal, "waitRestarts" for a new
    // first-open date, "opened" for the addresses given to the launcher and "mails" for the number
    // of mails composed.
    struct Case {
        int index;
        QString action;
        bool never;
        bool waitRestarts;
        QList<QUrl> opened;
        int mails;
    };
    const QList<Case> cases = {
        {0, QStringLiteral("Review Prompt Rate Five Stars"), true, false, {kWriteReview}, 0},
        {1, QStringLiteral("Review Prompt Maybe Later"), false, true, {}, 0},
        {2, QStringLiteral("Review Prompt Have Problem"), false, true, {}, 1},
        {3, QStringLiteral("Review Prompt Stop Bothering"), true, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Each round needs a fixture of its own. The test framework has already run SetUp once, so
        // the round takes that down, removes both files and sets up again; the framework's own
        // TearDown then ends the last round.
        TearDown();
        QFile::remove(defaultsPath());
        QFile::remove(analytics->filePath());
        SetUp();
        makeDueAndShow();
        // Taken after the card is shown, so it is the date seven days back; any rewriting by the
        // tap makes it differ.
        const QDateTime before = storedFirstOpen();
        tap(c.index);
        EXPECT_EQ(events(),
                  (QStringList{event(QStringLiteral("Show Preliminary Review Prompt")), event(c.action)}));
        // Checks that the key exists at all, so a choice that does not refuse further cards must
        // leave it unwritten and not store false.
        EXPECT_EQ(stored(FeedbackManager::userDefaultsKeyNeverPromptAgain()).isValid(), c.never);
        EXPECT_EQ(UserDefaults(defaultsPath()).boolForKey(FeedbackManager::userDefaultsKeyNeverPromptAgain()),
                  c.never);
        EXPECT_EQ(storedFirstOpen() != before, c.waitRestarts);
        EXPECT_EQ(launcher->opened(), c.opened);
        // Rating is the one choice that also asks the review requester, besides opening the store
        // page.
        EXPECT_EQ(requester->requests().size(), c.index == 0 ? 1 : 0);
        const QList<MailComposer::Message> mails = mail->composed();
        // Fatal on a mismatch, because the lines below read the first mail by its index.
        ASSERT_EQ(mails.size(), c.mails);
        if (c.mails) {
            EXPECT_EQ(mails[0].recipients, QStringList{QStringLiteral("hello@maker.example")});
            EXPECT_EQ(mails[0].subject, QStringLiteral("Issue with FrameDesk"));
        }
        if (c.never) {
            // Never again, however long and however many actions.
            setCount(1000);
            // With 1000 actions and sixty more days both other conditions are met, so only the
            // stored refusal can keep the card away.
            clock->advance(60 * kDay);
            EXPECT_FALSE(promptComesAfterOneSecond());
        }
    }
}

// The store page is a build setting that may answer nothing here: five stars that open no page
// say so, with its address.
TEST_F(FeedbackTest, AStorePageThatDoesNotOpenIsSaid) {
    // Still records the address through the base class, then answers false as a desktop without a
    // browser would.
    class RefusingLauncher : public RecordingAppLauncher {
      public:
        bool openURL(const QUrl& url) override {
            RecordingAppLauncher::openURL(url);
            return false;
        }
    };
    auto refusing = std::make_shared<RefusingLauncher>();
    AppLauncher::setShared(refusing);
    // Has to exist before the tap so that the alert is caught.
    testsupport::UserAlertRecorder alerts;
    makeDueAndShow();
    tap(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts.count() > 0; }));
    EXPECT_EQ(refusing->opened(), QList<QUrl>{kWriteReview});
    EXPECT_EQ(alerts.last().title, FrameScreenServices::PAGE_NOT_OPENED_TITLE);
    EXPECT_EQ(alerts.last().message,
              QStringLiteral("No web browser opened %1.").arg(kWriteReview.toString(QUrl::FullyEncoded)));
}

TEST_F(FeedbackTest, WithoutAStorePageTheCardOffersNoRatingAndNothingOpens) {
    manager()->setSettings({QStringLiteral("0"), kStorePrefix, QStringLiteral("hello@maker.example")});
    EXPECT_TRUE(manager()->writeReviewURL().isEmpty());
    // With an empty address this call must do nothing; the checks further down find neither an
    // opened page nor its event.
    manager()->openAppStoreReviewOnAppStore();
    makeDueAndShow();
    QStringList texts;
    for (QWidget* w : manager()->presentedPrompt()->buttons())
        texts.append(qobject_cast<QAbstractButton*>(w)->text());
    EXPECT_EQ(texts, (QStringList{"MAYBE LATER", "I HAVE A PROBLEM", "DON'T BOTHER ME AGAIN"}));
    // The first button is "Maybe Later" now: the rule waits again rather than never asking.
    tap(0);
    EXPECT_EQ(events().last(), event(QStringLiteral("Review Prompt Maybe Later")));
    EXPECT_FALSE(manager()->neverPromptAgain());
    EXPECT_TRUE(launcher->opened().isEmpty());
    EXPECT_TRUE(requester->requests().isEmpty());
    EXPECT_FALSE(events().contains(event(QStringLiteral("Open App Store For Review"))));

    // With an id set again, the same call opens the page and reports it, so the silence above came
    // from the missing store page.
    manager()->setSettings({QStringLiteral("4242"), kStorePrefix, QStringLiteral("hello@maker.example")});
    manager()->openAppStoreReviewOnAppStore();
    EXPECT_EQ(launcher->opened(), QList<QUrl>{kWriteReview});
    EXPECT_EQ(events().last(), event(QStringLiteral("Open App Store For Review")));
}

TEST_F(FeedbackTest, WithNoWindowShownNoCardButTheEventIsSent) {
    // The rule is met below, but there is no visible window to put the card on. makeDueAndShow()
    // cannot be used here, as it insists on a card.
    window->hide();
    setCount(9);
    setFirstOpenDaysAgo(7);
    manager()->tryPromptForAppStoreReview();
    clock->advance(1.01);
    EXPECT_EQ(manager()->presentedPrompt(), nullptr);
    EXPECT_EQ(events(), QStringList{event(QStringLiteral("Show Preliminary Review Prompt"))});
}

TEST_F(FeedbackTest, TheCardShowsTheIconTheTitleAndFourUpperCaseButtons) {
    // Set before the card is built, since the card shows the application's icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(FEEDBACK_TEST_APP_ICON)));
    // The size is fixed before the card comes, because the prompt is expected to cover the window
    // exactly.
    window->resize(Window::DefaultSize);
    makeDueAndShow();
    ReviewRequestView* prompt = manager()->presentedPrompt();
    EXPECT_EQ(prompt->geometry(), window->rect());
    EXPECT_EQ(prompt->card()->width(), ReviewRequestView::CARD_WIDTH);
    // The prompt can exist before its card is visible; the focus and the screenshot need the card
    // on screen.
    ASSERT_TRUE(testsupport::waitUntil([&] { return prompt->card()->isVisible(); }));
    auto* title = prompt->findChild<QLabel*>(QStringLiteral("ReviewRequestTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Enjoying FrameDesk?"));
    QStringList texts, names;
    for (QWidget* w : prompt->buttons()) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        texts.append(button->text());
        names.append(button->accessibleName());
        EXPECT_EQ(button->height(), ReviewRequestView::BUTTON_HEIGHT);
    }
    EXPECT_EQ(texts,
              (QStringList{"RATE 5 STARS", "MAYBE LATER", "I HAVE A PROBLEM", "DON'T BOTHER ME AGAIN"}));
    // Assistive tools get the labels as buttonLabels() gives them, while the text drawn on the
    // buttons is in upper case.
    EXPECT_EQ(names, FeedbackManager::buttonLabels());
    EXPECT_TRUE(prompt->buttons().first()->hasFocus());
    testsupport::saveScreenshot(window.get(), QStringLiteral("review-card"));

    // Tab goes round the four buttons; Escape is "Maybe Later".
    for (int i = 1; i <= 4; ++i) {
        // Focus starts on button 0. Steps 1 to 3 reach buttons 1 to 3, and at step 4 the remainder
        // 4 % 4 = 0 expects the first button again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), prompt->buttons().value(i % 4)) << i;
    }
    // The focus is back on the rating button, yet Escape must count as "Maybe Later" and not press
    // the focused button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !manager()->presentedPrompt(); }));
    EXPECT_EQ(events().last(), event(QStringLiteral("Review Prompt Maybe Later")));
}

} // namespace
