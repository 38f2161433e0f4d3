// The settings screens by keyboard and for screen readers: Return on a row keeps the focus on
// that row, user text shows as typed (never as markup), check marks and an unreachable folder are
// said in words.
#include "SettingsScreenFixture.h"

#include "core/data/Model.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace settingstest;

namespace {

// Tags, an ampersand and quotes in one name. QLabel::text() returns the raw string whatever the
// format, so finding the name there does not prove how it is drawn; the tests check textFormat()
// as well.
const QString kMarkupName = QStringLiteral("<i>Garden</i> & \"Co\" $(id)");

class KeyboardAndText : public SettingsScreenTest {
  protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        launch(Cameras::oneWithoutFlash());
        window = root->window();
        // Qt reports a focus widget only for an active window. Without showing and activating this
        // one, focusedRow() would find nothing even after a cell was given the focus.
        window->show();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }

    // A key as the window gets it from the keyboard.
    void press(Qt::Key key) {
        // The key goes to the native window and not to a chosen widget, so Qt itself passes it to
        // whatever has the focus. The window must have been shown before, or it has no handle.
        // Events are processed three times because handling one may queue others.
        QTest::keyClick(window->windowHandle(), key);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The row of the table that has the keyboard focus (invalid when none has).
    IndexPath focusedRow() const {
        // The cast gives null both when nothing has the focus and when something other than a
        // table cell has it. Either way the result is an invalid position, which equals no real
        // row.
        auto* focused = qobject_cast<TableViewCell*>(QApplication::focusWidget());
        return focused && table() ? table()->indexPathForCell(focused) : IndexPath();
    }

    QWidget* window = nullptr;
};

TEST_F(KeyboardAndText, ReturnOnARowChangesItAndKeepsTheFocusThere) {
    struct Case {
        const char* screen;
        IndexPath orientation;
    };
    // Orientation is row 1 in the project settings, where row 0 holds the name, and row 0 in the
    // defaults.
    for (const Case& c : {Case{"project settings", {0, 1}}, Case{"default settings", {0, 0}}}) {
        SCOPED_TRACE(c.screen);
        if (QByteArray(c.screen) == "project settings")
            openProjectSettings();
        else
            openDefaultSettings();
        ViewController* screen = root->topViewController();
        Project* edited = shown()->getRelevantProject();
        const QString first = edited->getOrientationDescription();
        cell(c.orientation)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focusedRow(), c.orientation);

        press(Qt::Key_Return);
        const QString second = edited->getOrientationDescription();
        EXPECT_NE(second, first);
        // Compares positions, not cell objects: a table that rebuilds the row passes as long as
        // the focus is on the cell now in that place.
        EXPECT_EQ(focusedRow(), c.orientation) << "the focus stays on the row that changed";
        press(Qt::Key_Return);
        EXPECT_NE(edited->getOrientationDescription(), second) << "a second Return changes it again";
        ASSERT_EQ(root->topViewController(), screen) << "and does not leave the screen";
        EXPECT_EQ(focusedRow(), c.orientation);
    }
}

TEST_F(KeyboardAndText, ANameWithMarkupShowsAsTypedOnTheRowTheTitleAndTheImportAlert) {
    project->setName(kMarkupName);
    project->saveDataChanges();
    // The new name was saved while the summary was already up. It is taken off and pushed again so
    // that the title is made from the new name.
    root->popViewController(false);
    root->pushViewController(root->summary(), false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }));
    QLabel* title = nullptr;
    // There may be several title labels in the window, so the visible one is picked. None at all
    // stops the test at the assertion below.
    for (auto* label : window->findChildren<QLabel*>(QStringLiteral("navigationTitle")))
        if (label->isVisible())
            title = label;
    ASSERT_NE(title, nullptr) << "the summary's title";
    // The bar may shorten a long title, never read it as markup.
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("<i>Garden"))) << title->text().toStdString();
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    openProjectSettings();
    QLabel* name = cell({0, 0})->detailTextLabel();
    EXPECT_EQ(name->text(), kMarkupName);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    openDefaultSettings();
    auto* defaultsScreen = dynamic_cast<DefaultSettingsView*>(shown());
    ASSERT_NE(defaultsScreen, nullptr);
    // Asks the import question directly, without the toolbar button. The question is left
    // unanswered, since its text is all that is tested.
    defaultsScreen->importFromCurrentAlert();
    AlertController* alert = waitForAlert(DefaultSettingsView::IMPORT_ALERT_TITLE);
    ASSERT_NE(alert, nullptr);
    auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(kMarkupName));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

TEST_F(KeyboardAndText, AnUnreachableFolderIsSaidInWords) {
    // The folder exists when its URL is saved and is removed before the settings open, which makes
    // it unreachable. Its name holds a tag and an escaped ampersand; reading it as markup would
    // drop the one and shorten the other.
    QTemporaryDir folders;
    const QString chosen = folders.filePath(QStringLiteral("Frames <b>old &amp; new"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(chosen));
    project->saveDataChanges();
    ASSERT_TRUE(QDir(chosen).removeRecursively());

    openProjectSettings();
    TableViewCell* folder = cell({5, 1});
    ASSERT_NE(folder, nullptr);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(folder);
    ASSERT_NE(row, nullptr);
    const QString said = row->text(QAccessible::Description);
    // The description has the last folder of the path after a slash, not the whole path, and gives
    // the state as a word.
    EXPECT_EQ(said, QStringLiteral("/Frames <b>old &amp; new, unreachable"));
    EXPECT_FALSE(said.contains(QStringLiteral("<span")));
}

TEST_F(KeyboardAndText, CheckMarkedRowsSayTheirState) {
    project->setLoopPlayback(true);
    project->saveDataChanges();
    openProjectSettings();
    // Loop Playback carries a check mark; Rendered Videos Archive is no choice.
    QAccessibleInterface* loop = QAccessible::queryAccessibleInterface(cell({3, 0}));
    EXPECT_TRUE(loop->state().checkable);
    EXPECT_TRUE(loop->state().checked);
    tap({3, 0});
    // The interface is asked for again after the tap, because the table may have put a new cell in
    // the row.
    loop = QAccessible::queryAccessibleInterface(cell({3, 0}));
    EXPECT_TRUE(loop->state().checkable);
    EXPECT_FALSE(loop->state().checked);
    // Not checkable is more than unchecked: a screen reader should not announce this row as a
    // choice that is off.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(cell({3, 7}))->state().checkable);
}

} // namespace
