// Alerts with a delegate, action sheets, the alert queue and the window.
#include "GlobalUITestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QTest>

#include <thread>

using testsupport::waitUntil;

namespace {

class AlertsTest : public GlobalUITest {};

// A screen offering choices, as the frame screens do: it hears the tapped index.
class ChoosingScreen : public ViewController, public ActionSheetDelegate {
  public:
    // The sheet passed in is a bare carrier: it has the delegate but no title or button titles. A
    // delegate must therefore decide by the index alone, and sheetWasEmpty records that this held
    // for the last tap.
    void actionSheet(ActionSheet* sheet, int index) override {
        indices.append(index);
        sheetWasEmpty = sheet && sheet->title.isEmpty() && sheet->buttonTitles.isEmpty() &&
                        sheet->delegate == static_cast<ActionSheetDelegate*>(this);
    }
    QList<int> indices;
    bool sheetWasEmpty = false;
};

class ListeningDelegate : public AlertViewDelegate {
  public:
    // Copies the title during the call, so a test can read it after the alert has gone. A null
    // alert leaves an empty title.
    void alertView(AlertController* alert, int index) override {
        indices.append(index);
        lastTitle = alert ? alert->alertTitle() : QString();
    }
    QList<int> indices;
    QString lastTitle;
};

// A shown window with a navigation controller, also registered as the main application window. The
// members are initialised in the order they are declared, so `screen` must stay above `nav`, which
// is built from it.
struct AppWindow {
    Window window;
    ChoosingScreen* screen = new ChoosingScreen;
    NavigationController* nav = new NavigationController(screen);
    AppWindow() {
        screen->setTitle(QStringLiteral("Garden Time-lapse"));
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        GlobalFunctions::setMainApplicationWindow(&window);
        QCoreApplication::processEvents();
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the window still exists.
    ~AppWindow() { GlobalFunctions::setMainApplicationWindow(nullptr); }
};

TEST_F(AlertsTest, ActionSheetNumbersButtonsAndCancelAndMarksDestructives) {
    AppWindow app;
    // The buttons take the indexes 0 to 2 in list order and Cancel takes the next one, 3. The
    // final list names the destructive buttons by index, so {2} marks "Delete Frame".
    AlertController* sheet = GlobalFunctions::addActionSheetPresentationPopupWithActions(
        {QStringLiteral("Save Frame"), QStringLiteral("Share Frame"), QStringLiteral("Delete Frame")},
        QStringLiteral("Frame Options"), QStringLiteral("Cancel"), app.screen, {2});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(AlertController::topAlert(), sheet);
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::ActionSheet);
    EXPECT_EQ(sheet->alertTitle(), QStringLiteral("Frame Options"));
    EXPECT_TRUE(sheet->message().isEmpty());
    const auto actions = sheet->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0].style, AlertAction::Style::Default);
    EXPECT_EQ(actions[1].style, AlertAction::Style::Default);
    EXPECT_EQ(actions[2].style, AlertAction::Style::Destructive);
    EXPECT_EQ(actions[3].style, AlertAction::Style::Cancel);
    EXPECT_EQ(actions[3].title, QStringLiteral("Cancel"));

    const QString shot = testsupport::screenshotPath(QStringLiteral("global_action_sheet"));
    ASSERT_TRUE(Screenshot::grab(&app.window, shot));

    // The delegate is called during the tap, so its index can be checked on the next line with no
    // wait.
    EXPECT_TRUE(sheet->tapButton(QStringLiteral("Delete Frame")));
    EXPECT_EQ(app.screen->indices, QList<int>{2});
    EXPECT_TRUE(app.screen->sheetWasEmpty);

    // The first sheet must be gone before the second is asked for. Both report to the same screen,
    // so tapping Cancel adds 3 to the earlier 2.
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() == nullptr; }));
    AlertController* again = GlobalFunctions::addActionSheetPresentationPopupWithActions(
        {QStringLiteral("Save Frame"), QStringLiteral("Share Frame"), QStringLiteral("Delete Frame")},
        QStringLiteral("Frame Options"), QStringLiteral("Cancel"), app.screen, {2});
    EXPECT_TRUE(again->tapButton(QStringLiteral("Cancel")));
    EXPECT_EQ(app.screen->indices, (QList<int>{2, 3}));
}

// A null cancel title adds no fourth button. Index 3, where Cancel would be, is then out of range:
// the tap returns false and the delegate hears nothing, which is why the final list holds just the
// 0.
TEST_F(AlertsTest, WithoutCancelTitleThereIsNoCancelButton) {
    AppWindow app;
    AlertController* sheet = GlobalFunctions::addActionSheetPresentationPopupWithActions(
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QStringLiteral("Pick"), QString(),
        app.screen, {});
    ASSERT_EQ(sheet->actions().size(), 3);
    for (const auto& action : sheet->actions())
        EXPECT_EQ(action.style, AlertAction::Style::Default);
    EXPECT_FALSE(sheet->tapButtonAt(3));
    EXPECT_TRUE(sheet->tapButtonAt(0));
    EXPECT_EQ(app.screen->indices, QList<int>{0});
}

// The alert style keeps the sheet's numbering: "Discard" is the second button, so its index is 1,
// and Cancel follows the given buttons.
TEST_F(AlertsTest, AlertStyleSheetsGoThroughTheSameSteps) {
    AppWindow app;
    AlertController* alert = GlobalFunctions::addAlertControllerWithActions(
        {QStringLiteral("Keep"), QStringLiteral("Discard")}, QStringLiteral("Unsaved Voice-over"),
        QStringLiteral("Cancel"), app.screen, {1}, AlertController::Style::Alert);
    EXPECT_EQ(alert->preferredStyle(), AlertController::Style::Alert);
    EXPECT_EQ(alert->buttonTitles(), (QStringList{"Keep", "Discard", "Cancel"}));
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("Discard")));
    EXPECT_EQ(app.screen->indices, QList<int>{1});
}

// Sending an alert from a worker must queue it and return. The main thread handles no events while
// it is in join(), so a call that waited for the alert to be shown would hang the test here.
TEST_F(AlertsTest, TwoAlertsFromAWorkerShowInOrderAfterItHasGoneOn) {
    AppWindow app;
    std::atomic<bool> workerWentOn{false};
    std::thread worker([&] {
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("First"), QStringLiteral("One"));
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Second"), QStringLiteral("Two"));
        workerWentOn = true;
    });
    worker.join();
    EXPECT_TRUE(workerWentOn);
    // Nothing is up until the main queue runs.
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    // The log is empty as well, so an alert is recorded when it is shown and not when it is sent.
    EXPECT_EQ(AlertLog::shared().count(), 0);

    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("First"));
    EXPECT_EQ(AlertController::topAlert()->message(), QStringLiteral("One"));
    EXPECT_EQ(AlertController::topAlert()->buttonTitles(), QStringList{QStringLiteral("OK")});
    // The count leaves out the alert on screen: "First" is up and "Second" is the one waiting.
    EXPECT_EQ(AlertController::queuedAlertCount(), 1);
    const QString shot = testsupport::screenshotPath(QStringLiteral("global_alert"));
    ASSERT_TRUE(Screenshot::grab(&app.window, shot));

    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    // There may be no alert for a moment between the two, so the pointer is checked before the
    // title is read.
    ASSERT_TRUE(waitUntil([] {
        return AlertController::topAlert() &&
               AlertController::topAlert()->alertTitle() == QStringLiteral("Second");
    }));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    // Answered alerts stay in the log, which therefore gives the order in which both were shown.
    EXPECT_EQ(AlertLog::shared().titles(), (QStringList{"First", "Second"}));
}

// Being on the main thread gives no short cut: the alert is still absent right after the call and
// appears once waitUntil() lets events run. Code that sends an alert this way can't count on it
// being up on the next line.
TEST_F(AlertsTest, AlertFromTheMainThreadAlsoWaitsForTheQueue) {
    GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Later"),
                                            QStringLiteral("Shown on the next turn"));
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("Later"));
}

// The overload with a delegate differs from the queued one: it returns the controller, which is
// already the top alert before any events are handled. Its single OK button reports index 0. The
// delegate is a local variable, so the alert has to be answered before the test ends.
TEST_F(AlertsTest, AlertWithDelegateShowsAtOnceAndReportsIndexZero) {
    AppWindow app;
    ListeningDelegate delegate;
    AlertController* alert = GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Reminder Set"), QStringLiteral("Daily at 9:00"), &delegate);
    EXPECT_EQ(AlertController::topAlert(), alert);
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(alert->tapButton(QStringLiteral("OK")));
    EXPECT_EQ(delegate.indices, QList<int>{0});
    EXPECT_EQ(delegate.lastTitle, QStringLiteral("Reminder Set"));
}

// The inner block ends the AppWindow's life, so the last check shows that its destructor has
// cleared the pointer. The first check needs the tests before it to have done the same.
TEST_F(AlertsTest, TheWindowIsKept) {
    EXPECT_EQ(GlobalFunctions::getMainApplicationWindow(), nullptr);
    {
        AppWindow app;
        EXPECT_EQ(GlobalFunctions::getMainApplicationWindow(), &app.window);
    }
    EXPECT_EQ(GlobalFunctions::getMainApplicationWindow(), nullptr);
}

} // namespace
