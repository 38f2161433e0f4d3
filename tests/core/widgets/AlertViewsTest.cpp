// The project-name alert's character limit, the alert with a dictionary, the light-bar
// navigation controller.
#include "core/widgets/AlertViews.h"
#include "core/data/Project.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The alert itself is not presented. Just its text field is shown and focused, which is enough for
// key clicks and pastes to take the route a user's input takes. The field comes from the alert, so
// TearDown deletes the alert alone.
class ProjectTitleAlertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        alert = new ProjectTitleTextFieldAlert(QStringLiteral("Project Name"),
                                               QStringLiteral("Enter a new name"));
        field = alert->textField();
        field->show();
        field->setFocus();
    }
    void TearDown() override { delete alert; }

    // Goes through the application's clipboard and replaces what was on it. The text lands at the
    // cursor or over the selection, so callers place those first.
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        field->paste();
    }

    ProjectTitleTextFieldAlert* alert = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(ProjectTitleAlertTest, OneCentredFieldWithAThousandCharacterDefault) {
    EXPECT_EQ(alert->textFields().size(), 1);
    EXPECT_EQ(alert->maximumCharacters(), 1000);
    EXPECT_TRUE(field->alignment() & Qt::AlignHCenter);
    paste(QString(999, QLatin1Char('a')));
    EXPECT_EQ(field->text().size(), 999);
    // 999 and 2 would make 1001. The paste is refused as a whole and not trimmed to the one
    // character that still fits.
    paste(QStringLiteral("bc"));
    EXPECT_EQ(field->text().size(), 999);
}

TEST_F(ProjectTitleAlertTest, PasteThatWouldPassTheNameLimitIsRefusedWhole) {
    alert->setMaximumCharacters(Project::MAX_NAME_CHARACTER_LENGTH);
    ASSERT_EQ(alert->maximumCharacters(), 60);
    field->setText(QString(55, QLatin1Char('n')));
    // Puts the cursor after the last character without selecting anything, so the next paste adds
    // text and replaces none.
    field->end(false);

    // 55 and 10 make 65, over 60, so nothing changes. The next paste makes exactly 60, which is
    // allowed: the limit is inclusive.
    paste(QStringLiteral("0123456789"));
    EXPECT_EQ(field->text(), QString(55, QLatin1Char('n')));

    paste(QStringLiteral("01234"));
    EXPECT_EQ(field->text(), QString(55, QLatin1Char('n')) + QStringLiteral("01234"));

    // At the limit typing stops too.
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_EQ(field->text().size(), 60);

    // Replacing a selection counts only what it adds.
    field->setSelection(0, 5);
    // 60 less the 5 selected plus 5 new stays at 60 and passes. Six letters over the same
    // selection would make 61, so the field keeps "ABCDE".
    paste(QStringLiteral("ABCDE"));
    EXPECT_EQ(field->text().left(5), QStringLiteral("ABCDE"));
    field->setSelection(0, 5);
    paste(QStringLiteral("ABCDEF"));
    EXPECT_EQ(field->text().left(5), QStringLiteral("ABCDE"));
    EXPECT_EQ(field->text().size(), 60);

    // Deleting is always allowed.
    field->end(false);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text().size(), 59);
}

// Each key is an edit of its own, so the first five letters go in and the sixth is refused.
// Pasting "Garden" in one go would be judged as a single edit of six.
TEST_F(ProjectTitleAlertTest, TypingStopsAtTheLimit) {
    alert->setMaximumCharacters(5);
    QTest::keyClicks(field, QStringLiteral("Garden"));
    EXPECT_EQ(field->text(), QStringLiteral("Garde"));
}

// Checks the rule without a field. The length after an edit is current less range plus
// replacement: {60, 5, 6} gives 61 and is refused, {60, 5, 5} gives 60 and passes. The last row
// gives 69, still over 60, yet passes because the edit only removes text. Without that exception
// an overlong name could not be shortened one character at a time.
TEST(MaximumCharactersRule, Table) {
    struct Case {
        int current, range, replacement, maximum;
        bool allowed;
    };
    const Case cases[] = {
        {55, 0, 10, 60, false},
        {55, 0, 5, 60, true},
        {60, 0, 1, 60, false},
        {60, 1, 0, 60, true},
        {60, 5, 5, 60, true},
        {60, 5, 6, 60, false},
        {0, 0, 60, 60, true},
        {0, 0, 61, 60, false},
        // A name longer than the limit (set elsewhere) can still be shortened.
        {70, 1, 0, 60, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            MaximumCharactersValidator::shouldChangeCharacters(c.current, c.range, c.replacement, c.maximum),
            c.allowed)
            << c.current << " " << c.range << " " << c.replacement;
}

TEST(AlertWithDictionary, CarriesItsInfoToWhoeverAnswers) {
    AlertLog::shared().clear();
    Window window;
    auto* root = new ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto* alert =
        new UIAlertViewWithDictionary(QStringLiteral("Reminder"), QStringLiteral("Garden - Morning"),
                                      {{"notification", QStringLiteral("garden-morning")}});
    QVariantMap heard;
    // The handler reads the dictionary from the alert at the moment of the answer. It holds
    // `heard` by reference, so that variable must live until the handler has run.
    alert->addAction({QStringLiteral("Take Photo"), AlertAction::Style::Default,
                      [alert, &heard] { heard = alert->info(); }});
    alert->show(root);
    QCoreApplication::processEvents();
    ASSERT_TRUE(alert->isShown());
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Take Photo")));
    // The handler need not have run when answerTopAlert() returns, so the test waits up to two
    // seconds for it.
    testsupport::waitUntil([&] { return !heard.isEmpty(); }, 2000);
    EXPECT_EQ(heard.value("notification").toString(), QStringLiteral("garden-morning"));
}

// Also checks that the screen given to the constructor becomes the single entry of the stack.
TEST(LightStatusBarNavigation, AsksForLightContent) {
    PresentingNavControllerLightStatusBar nav(new ViewController);
    EXPECT_EQ(nav.preferredStatusBarStyle(),
              PresentingNavControllerLightStatusBar::StatusBarStyle::LightContent);
    EXPECT_EQ(nav.viewControllers().size(), 1);
}

} // namespace
