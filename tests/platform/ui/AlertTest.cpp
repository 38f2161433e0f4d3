// Alerts and action sheets: the main-queue hop, the queue, the log and answering them.
#include "UiTestScreens.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// Fixture for the tests here. The log and the alerts that are up or queued are reached through
// static calls, so they outlive a single test: each test starts with an empty log and has to end
// with no alert showing.
class AlertTest : public ::testing::Test {
  protected:
    // Several tests read the newest record or compare the whole list of titles, which only works
    // if no record of an earlier test is left.
    void SetUp() override { AlertLog::shared().clear(); }
    // It loops because taking one alert down can make room for a queued one, so a single dismissal
    // may not be enough.
    void TearDown() override {
        // Nothing may be left up for the next test.
        while (AlertController* alert = AlertController::topAlert())
            alert->dismissAlert();
        // Work still waiting on the main queue is run here, so a late post comes up now and fails
        // this test's assert and not the next test.
        QCoreApplication::processEvents();
        ASSERT_EQ(AlertController::topAlert(), nullptr);
    }
};

// A window with a navigation controller, made the key window so alerts go over it.
struct AppWindow {
    // Declared before the window, so it is built before the constructor hands it to the screen,
    // and destroyed only after the window is gone.
    QStringList log;
    Window window;
    // Plain pointers that this struct never deletes: root is handed to the navigation controller,
    // and that to the window.
    RecordingScreen* root;
    NavigationController* nav;
    // Builds from the inside out and only then shows the window. The events are run so that
    // showing and laying out are under way before a test presents or measures something.
    AppWindow() {
        root = new RecordingScreen(QStringLiteral("Projects"), log);
        nav = new NavigationController(root);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(AlertTest, AlertFromWorkerShowsOnMainThreadAndIsAnswered) {
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        AlertController::post(QStringLiteral("Frame Saved"), QStringLiteral("The frame is in your project."));
        workerDone = true;
    });
    // The main thread blocks here and runs no events, so the test would hang if post() waited for
    // the alert to be shown.
    worker.join();
    EXPECT_TRUE(workerDone);
    // Nothing is shown until the main queue runs.
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    // A record is made when an alert is shown, not when it is posted.
    EXPECT_EQ(AlertLog::shared().count(), 0);

    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    AlertController* alert = AlertController::topAlert();
    // A widget belongs to the thread that created it, so this fails if the alert was built on the
    // worker and only shown from the main thread.
    EXPECT_EQ(alert->thread(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Frame Saved"));

    // A copy taken before the answer. The answer is checked further down through a new call to
    // last(), because this copy would not change.
    const AlertRecord record = AlertLog::shared().last();
    EXPECT_EQ(record.title, QStringLiteral("Frame Saved"));
    EXPECT_EQ(record.message, QStringLiteral("The frame is in your project."));
    // post() takes no button titles; the alert gets a single OK.
    EXPECT_EQ(record.buttons, QStringList({"OK"}));
    EXPECT_FALSE(record.actionSheet);
    EXPECT_TRUE(record.shownAt.isValid());

    // A title that matches no button is refused and leaves the alert up, which the next line
    // depends on.
    EXPECT_FALSE(AlertController::answerTopAlert(QStringLiteral("Nope")));
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertLog::shared().last().answer, QStringLiteral("OK"));
}

// A post goes through the queue even when the caller is already on the main thread, so a caller
// can't expect topAlert() to be its alert as soon as post() returns.
TEST_F(AlertTest, PostingOnTheMainThreadIsAlsoDeferred) {
    AlertController::post(QStringLiteral("Later"), QString());
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
}

TEST_F(AlertTest, TwoAlertsFromWorkerShowInOrder) {
    // Both posts come from one thread, so their order is fixed and can be checked.
    std::thread worker([] {
        AlertController::post(QStringLiteral("First"), QStringLiteral("one"));
        AlertController::post(QStringLiteral("Second"), QStringLiteral("two"));
    });
    worker.join();
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("First"));
    // The count leaves out the alert that is up: two posted, one showing, so one queued.
    EXPECT_EQ(AlertController::queuedAlertCount(), 1);
    // The second waits while the first is up.
    QTest::qWait(20);
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("First"));
    // The waiting alert has no record yet, since it has not been shown.
    EXPECT_EQ(AlertLog::shared().titles(), QStringList({"First"}));

    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    // The next alert need not be up as soon as the first is answered, so the test waits for it.
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("Second"));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    EXPECT_EQ(AlertLog::shared().titles(), QStringList({"First", "Second"}));
}

// A question of code without screens, asked from a worker, shows here with its buttons and hears
// the tapped one on the main thread.
TEST_F(AlertTest, AQuestionOfUserAlertsShowsItsButtonsAndHearsTheTappedOne) {
    // A list and not a single number, so that a handler called twice would show up as {1, 1}.
    QList<int> answers;
    bool onMain = false;
    std::thread worker([&] {
        // The handler runs after ask() has returned and the worker has ended. Its captures by
        // reference hold because answers and onMain belong to the test body, which stays until the
        // wait below is over.
        UserAlerts::ask(QStringLiteral("/Shoot Folder Unreachable"), QStringLiteral("Choose again?"),
                        {QStringLiteral("RESELECT DIRECTORY"), QStringLiteral("TURN OFF AUTO SAVE")},
                        [&](int index) {
                            onMain = Dispatch::isMainThread();
                            answers.append(index);
                        });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("/Shoot Folder Unreachable"));
    EXPECT_EQ(AlertLog::shared().last().buttons,
              (QStringList{QStringLiteral("RESELECT DIRECTORY"), QStringLiteral("TURN OFF AUTO SAVE")}));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("TURN OFF AUTO SAVE")));
    // The handler may be called some time after the answer, so the test waits for it before
    // reading the results.
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }));
    // The index is the place in the list of titles given to ask(): TURN OFF AUTO SAVE is the
    // second, so 1.
    EXPECT_EQ(answers, QList<int>{1});
    EXPECT_TRUE(onMain);
}

TEST_F(AlertTest, ActionSheetReportsTheTappedIndex) {
    AppWindow app;
    // One sheet and the tap made on it. With n titles, their indexes are 0 to n-1 and the cancel
    // button is n: three titles and Cancel make 4 actions, and tapping Cancel reports 3. An empty
    // cancel title adds no action, so the same three titles then make 3.
    struct Case {
        QStringList titles;
        QString cancel;
        // Indexes into titles, so {2} marks Delete.
        QList<int> destructive;
        QString tap;
        int expectedIndex;
        int expectedActions;
    };
    const QList<Case> cases = {
        {{"Export", "Copy", "Delete"}, "Cancel", {2}, "Copy", 1, 4},
        {{"Export", "Copy", "Delete"}, "Cancel", {2}, "Delete", 2, 4},
        {{"Export", "Copy", "Delete"}, "Cancel", {2}, "Cancel", 3, 4},
        {{"Export", "Copy", "Delete"}, "", {2}, "Export", 0, 3},
        {{"Only"}, "Close", {}, "Close", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap.toStdString());
        // No button has the index -1, so a handler that is never called can't pass for a tap on
        // the first button.
        int tapped = -1;
        auto* sheet = AlertController::withButtons(QStringLiteral("Frame"), QString(),
                                                   AlertController::Style::ActionSheet, c.titles, c.cancel,
                                                   c.destructive, [&](int i) { tapped = i; });
        // An assert, not an expectation, because the loop below reads actions() at each title's
        // index and would run past the end of a shorter list.
        ASSERT_EQ(sheet->actions().size(), c.expectedActions);
        for (int i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(sheet->actions()[i].style, c.destructive.contains(i) ? AlertAction::Style::Destructive
                                                                           : AlertAction::Style::Default);
        }
        if (!c.cancel.isEmpty()) {
            // The cancel action has to come last, or its index would not equal the number of
            // titles.
            EXPECT_EQ(sheet->actions().last().style, AlertAction::Style::Cancel);
        }
        app.root->presentViewController(sheet, true);
        // Presenting an alert shows it at once when no other alert is up.
        ASSERT_EQ(AlertController::topAlert(), sheet);
        // The sheet was presented from the root screen, but it is the navigation controller around
        // that screen that reports it as presented.
        EXPECT_EQ(app.nav->presentedViewController(), sheet);
        ASSERT_TRUE(AlertController::answerTopAlert(c.tap));
        // The test runs no events between the tap and this check, so the handler must have been
        // called by the time answerTopAlert() returns.
        EXPECT_EQ(tapped, c.expectedIndex);
        EXPECT_EQ(app.nav->presentedViewController(), nullptr);
        // Finishes what is still pending for this sheet before the next case presents another on
        // the same window.
        QCoreApplication::processEvents();
    }
    // Without a cancel title there is no index n.
    auto* noCancel =
        AlertController::withButtons(QStringLiteral("Frame"), QString(), AlertController::Style::ActionSheet,
                                     {"A", "B"}, QString(), {}, [](int) {});
    EXPECT_EQ(noCancel->buttonTitles(), QStringList({"A", "B"}));
    // This sheet was never shown or presented, so the test still has to delete it. The alerts that
    // are shown here are not deleted by the tests.
    delete noCancel;
}

TEST_F(AlertTest, AlertsOverAWindowLookRight) {
    AppWindow app;
    auto* alert = new AlertController(QStringLiteral("Delete Project?"),
                                      QStringLiteral("This removes the project and all of its 240 frames."));
    alert->addAction({QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    alert->addAction({QStringLiteral("Delete"), AlertAction::Style::Destructive, {}});
    alert->show();
    ASSERT_EQ(AlertController::topAlert(), alert);
    EXPECT_EQ(app.window.topViewController(), alert);
    // The alert itself covers the whole window; what a person sees as the alert is the smaller
    // card inside it.
    EXPECT_EQ(alert->geometry(), app.window.rect());
    auto* card = alert->findChild<QWidget*>(QStringLiteral("alertCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 270);
    // The tolerance takes up whole-pixel rounding. QRect's bottom is top + height - 1, so a card
    // 100 high at 0 ends at 99 and its center is 49, not 50.
    EXPECT_NEAR(card->geometry().center().y(), app.window.height() / 2, 2);
    ASSERT_TRUE(Screenshot::grab(&app.window, testsupport::screenshotPath(QStringLiteral("ui_alert"))));
    // The buttons are real buttons a person (or a screen reader) can press.
    auto* deleteButton = alert->findChild<QAbstractButton*>(QStringLiteral("alertAction1"));
    // The number in the object name is the action's place in the order added: Cancel is 0, Delete
    // is 1.
    ASSERT_NE(deleteButton, nullptr);
    EXPECT_EQ(deleteButton->accessibleName(), QStringLiteral("Delete"));
    // The click goes through the button's own mouse handling, which answerTopAlert() does not show
    // to work. Delete has an empty handler, and the tap must still close the alert and be logged.
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertLog::shared().last().answer, QStringLiteral("Delete"));

    auto* sheet = AlertController::withButtons(
        QStringLiteral("Export Frame"), QString(), AlertController::Style::ActionSheet,
        {"Save to Photos", "Save to Files", "Delete Frame"}, "Cancel", {2}, [](int) {});
    sheet->show();
    auto* sheetCard = sheet->findChild<QWidget*>(QStringLiteral("alertCard"));
    auto* cancelCard = sheet->findChild<QWidget*>(QStringLiteral("alertCancelCard"));
    ASSERT_NE(sheetCard, nullptr);
    ASSERT_NE(cancelCard, nullptr);
    // A sheet keeps its cancel button on a card of its own, below the others and close to the
    // window's bottom edge.
    EXPECT_LT(sheetCard->geometry().bottom(), cancelCard->geometry().top());
    EXPECT_GT(cancelCard->geometry().bottom(), app.window.height() - 20);
    ASSERT_TRUE(
        Screenshot::grab(&app.window, testsupport::screenshotPath(QStringLiteral("ui_action_sheet"))));
    // Escape cancels.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    // Escape is logged under the cancel action's title, just as a tap on that button would be.
    EXPECT_EQ(AlertLog::shared().last().answer, QStringLiteral("Cancel"));
}

TEST_F(AlertTest, HandlerMayAskForTheNextAlert) {
    QStringList order;
    auto* first = new AlertController(QStringLiteral("Reminder"), QStringLiteral("Time for today's photo"));
    first->addAction({QStringLiteral("Ignore"), AlertAction::Style::Cancel, [&] { order << "ignored"; }});
    first->addAction({QStringLiteral("Take Photo"), AlertAction::Style::Default, [&] {
                          order << "take";
                          // This runs while the first alert is still being answered. Since post()
                          // only queues, the new alert doesn't get in the way of closing the old
                          // one.
                          AlertController::post(QStringLiteral("No Project Found"), QString());
                      }});
    first->show();
    ASSERT_EQ(AlertController::topAlert(), first);
    // No window: the alert stands alone.
    EXPECT_TRUE(first->isWindow());
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Take Photo")));
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("No Project Found"));
    // Only the tapped action's handler ran; "ignored" would be in the list too if closing the
    // alert also called the cancel handler.
    EXPECT_EQ(order, QStringList({"take"}));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
}

TEST_F(AlertTest, QueuedAlertCanBeTakenAwayBeforeItShows) {
    auto* first = new AlertController(QStringLiteral("A"), QString());
    first->addAction({QStringLiteral("OK"), AlertAction::Style::Cancel, {}});
    auto* second = new AlertController(QStringLiteral("B"), QString());
    second->addAction({QStringLiteral("OK"), AlertAction::Style::Cancel, {}});
    first->show();
    second->show();
    EXPECT_EQ(AlertController::queuedAlertCount(), 1);
    // The same call that closes a visible alert takes a waiting one out of the queue.
    second->dismissAlert();
    EXPECT_EQ(AlertController::queuedAlertCount(), 0);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    // Gives the second alert time to come up. Without the wait, the check for null could pass
    // merely because it was made too early.
    QTest::qWait(20);
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertLog::shared().titles(), QStringList({"A"}));
}

TEST_F(AlertTest, TextFieldAlert) {
    AppWindow app;
    auto* alert = new AlertController(QStringLiteral("Project Name"), QString());
    QString entered;
    QLineEdit* field =
        alert->addTextField([](QLineEdit* f) { f->setPlaceholderText(QStringLiteral("Name")); });
    alert->addAction({QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    // The handler reads the field when Save is tapped, so it gets the text set after the alert was
    // shown. This needs the alert to keep its field until the handler has run.
    alert->addAction({QStringLiteral("Save"), AlertAction::Style::Default, [&] { entered = field->text(); }});
    alert->show();
    field->setText(QStringLiteral("Garden"));
    ASSERT_TRUE(
        Screenshot::grab(&app.window, testsupport::screenshotPath(QStringLiteral("ui_alert_text_field"))));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Save")));
    EXPECT_EQ(entered, QStringLiteral("Garden"));
}

TEST_F(AlertTest, LongButtonTitlesShrinkToFitTheirButton) {
    AppWindow app;
    const QString longTitle = QStringLiteral("Save All Frames to Another Destination");
    auto* sheet =
        AlertController::withButtons(QString(), QString(), AlertController::Style::ActionSheet,
                                     {QStringLiteral("Create Video"), longTitle}, "Cancel", {}, [](int) {});
    sheet->show();
    QCoreApplication::processEvents();
    auto* shortButton = sheet->findChild<QAbstractButton*>(QStringLiteral("alertAction0"));
    auto* longButton = sheet->findChild<QAbstractButton*>(QStringLiteral("alertAction1"));
    ASSERT_NE(shortButton, nullptr);
    ASSERT_NE(longButton, nullptr);
    // At the sheet's full size the long title would run past both edges of its button.
    const QFont full = shortButton->font();
    // Makes sure the case is a real one. With a font in which the long title fits at full size,
    // the checks below would say nothing about shrinking.
    ASSERT_GT(QFontMetrics(full).horizontalAdvance(longTitle), longButton->width());
    // A short title keeps the full size; the long one is made smaller until all of it fits.
    EXPECT_EQ(shortButton->font().pixelSize(), 20);
    EXPECT_LT(longButton->font().pixelSize(), 20);
    // Leaves 12 pixels free at each end: in a button 300 wide the title may take at most 276.
    EXPECT_LE(longButton->fontMetrics().horizontalAdvance(longTitle), longButton->width() - 2 * 12);
    // The title is fitted by its font size alone, with nothing cut off or replaced by dots.
    EXPECT_EQ(longButton->text(), longTitle);
    ASSERT_TRUE(
        Screenshot::grab(&app.window, testsupport::screenshotPath(QStringLiteral("ui_sheet_long_title"))));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Cancel")));
}

// A title too long to share the alert's width with its neighbour, even made smaller, gets a
// button of its own; at the window's smallest size too, every title shows whole with air at
// both ends.
TEST_F(AlertTest, TwoButtonsWhoseTitlesDoNotFitSideBySideAreStacked) {
    const QString longTitle = QStringLiteral("DO NOT SHOW THIS AGAIN");
    // The second size is narrower than the 270 pixels that AlertsOverAWindowLookRight expects of a
    // card, so the usual width can't be kept there.
    for (const QSize& size : {QSize(390, 844), QSize(200, 300)}) {
        SCOPED_TRACE(size.width());
        // A new window for each size, so the second layout takes nothing over from the first.
        AppWindow app;
        app.window.resize(size);
        auto* alert = AlertController::withButtons(
            QStringLiteral("Save Locked Camera Settings"), QStringLiteral("The camera keeps what you lock."),
            AlertController::Style::Alert, {longTitle}, QStringLiteral("OK"), {}, [](int) {});
        alert->show();
        // The resize was asked for on a window already shown and may take effect later. Measuring
        // before it has would test the wrong size.
        ASSERT_TRUE(waitUntil([&] { return app.window.size() == size && alert->isVisible(); }));
        QCoreApplication::processEvents();
        // withButtons() puts the cancel button after the titles, so OK is action 1 and the long
        // title is action 0.
        auto* ok = alert->findChild<QAbstractButton*>(QStringLiteral("alertAction1"));
        auto* dontShow = alert->findChild<QAbstractButton*>(QStringLiteral("alertAction0"));
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(dontShow, nullptr);
        EXPECT_LE(dontShow->fontMetrics().horizontalAdvance(longTitle), dontShow->width() - 2 * 12);
        EXPECT_LE(ok->fontMetrics().horizontalAdvance(QStringLiteral("OK")), ok->width() - 2 * 12);
        // The card grew for the second row: the title's and message's lines all show.
        for (const QLabel* label : alert->findChildren<QLabel*>())
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
        // One above the other, OK (the cancel button) last, both as wide as the card.
        EXPECT_GT(ok->y(), dontShow->y());
        // Equal widths alone would also be true of two halves side by side; together with the
        // check on y they show two stacked rows.
        EXPECT_EQ(ok->width(), dontShow->width());
        ASSERT_TRUE(Screenshot::grab(
            &app.window,
            testsupport::screenshotPath(QStringLiteral("ui_alert_stacked_%1").arg(size.width()))));
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
        // Pending events are run while this pass's window still exists; it is destroyed at the
        // closing brace.
        QCoreApplication::processEvents();
    }
}

TEST_F(AlertTest, AnAmpersandInAButtonTitleIsShownAsItIs) {
    AppWindow app;
    const QString title = QStringLiteral("Get Tips & Learn More");
    auto* alert = new AlertController(QStringLiteral("Disclaimer"), QStringLiteral("Read this."));
    bool tapped = false;
    alert->addAction({title, AlertAction::Style::Default, [&tapped] { tapped = true; }});
    alert->addAction({QStringLiteral("Got It"), AlertAction::Style::Cancel, {}});
    alert->show();
    QCoreApplication::processEvents();
    auto* button = alert->findChild<QAbstractButton*>(QStringLiteral("alertAction0"));
    ASSERT_NE(button, nullptr);
    // No letter of the title becomes a shortcut (drawn underlined); the title reads as given.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
    // Qt takes a single & in a button's text as the mark of a shortcut, and && as a plain
    // ampersand. The button's text may therefore differ from the title, so the title is compared
    // with the accessible name.
    EXPECT_EQ(button->accessibleName(), title);
    ASSERT_TRUE(
        Screenshot::grab(&app.window, testsupport::screenshotPath(QStringLiteral("ui_alert_ampersand"))));
    // The answer is given with the title as passed to addAction(), not with the text the button
    // holds for drawing.
    ASSERT_TRUE(AlertController::answerTopAlert(title));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tapped);
}

// A message holding a web address (no spaces to break at) is shown whole: every line within the
// card, all of its lines within the label, read as written.
TEST_F(AlertTest, AMessageWithALongAddressIsShownWhole) {
    AppWindow app;
    const QString message = QStringLiteral(
        "No web browser opened X's page for a new post "
        "(https://x.com/intent/post?text=%23FrameDesk%20Check%20out%20this%20pic%21). The picture is on "
        "the clipboard and shown in its folder, to post another way.");
    auto* alert = new AlertController(QStringLiteral("Error"), message);
    alert->addAction({QStringLiteral("OK"), AlertAction::Style::Cancel, {}});
    alert->show();
    QCoreApplication::processEvents();
    auto* label = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_NE(label, nullptr);
    // A wrapping label can't become narrower than its longest unbreakable piece. If that minimum
    // were wider than the space inside the label, the address would be cut off at the side.
    EXPECT_LE(label->minimumSizeHint().width(), label->contentsRect().width());
    // The height needed for the wrapped text at the label's actual width must not be more than the
    // height it was given, or the last lines would be missing.
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    // The log holds the message as the caller wrote it, whatever the label does to its text to
    // wrap the address.
    EXPECT_EQ(AlertLog::shared().last().message, message);
    // Qt keeps and frees this interface itself, so the test must not delete it.
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(said, nullptr);
    // A screen reader has to get the plain message: any break marks put into the label's text for
    // wrapping must not turn up in its accessible name.
    EXPECT_EQ(said->text(QAccessible::Name), message);
    ASSERT_TRUE(
        Screenshot::grab(&app.window, testsupport::screenshotPath(QStringLiteral("ui_alert_long_address"))));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
}
