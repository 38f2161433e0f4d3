/*
 * Starts the whole application inside a test and leads it through its screens. The fixture builds
 * and destroys the application around each test; after a launch, two projects are made and the
 * walk goes from the project list through sheets, menu, summary and settings back to the list. At
 * each stop it hands the open screen to a callback, which has to close it, and then waits until
 * the expected screen is back. Queued events are processed between steps, because much of the
 * interface changes only when the event loop runs.
 */
#include "RunningApp.h"

#include "capture/timer/BlackoutPeriodsTable.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/ProjectPicker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "projects/list/ProjectsList.h"
#include "projects/summary/ProjSummary.h"
#include "settings/project/SettingsView.h"
#include "settings/reminders/RemindersView.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace apptest {

void Wiring::SetUp() {
    AlertLog::shared().clear();
    app = std::make_unique<Application>();
    // The composition owns the delegate and the application gets only its address, so the
    // composition has to outlive the application's use of it.
    composition = std::make_unique<AppComposition>();
    app->setDelegate(&composition->delegate());
}

void Wiring::TearDown() {
    // Terminating comes first, while the delegate and the shared objects still exist, and the
    // events it queued run before any of them is destroyed.
    app->terminate();
    QCoreApplication::processEvents();
    // The shared instances are not members of the fixture, so they are destroyed by hand;
    // otherwise the next test could meet this one's model.
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<LegacyHandler>::destroyForTesting();
    composition.reset();
    app.reset();
}

void Wiring::launch() {
    app->finishLaunching({});
    // Lets the work that launching queued run before the test looks at the screens.
    QCoreApplication::processEvents();
}

// Clicks the middle of a row's cell as a user would. The row is scrolled into view first, since a
// cell is looked up only after the table has laid it out. A failed assertion ends only this
// function, so callers must check the effect of the tap themselves.
void tapRow(TableView* table, const IndexPath& indexPath) {
    // What a push queued (the settings' scroll back to the top) runs first, as before a real tap.
    QCoreApplication::processEvents();
    table->scrollToRow(indexPath, TableView::ScrollPosition::Middle, false);
    QCoreApplication::processEvents();
    TableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(cell->width() / 2, cell->height() / 2));
}

// Returns the first row of the section whose cell shows the title, or -1. Each row is scrolled
// into view to get its cell, so the table stays scrolled to the last row looked at.
int rowTitled(TableView* table, int section, const QString& title) {
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        table->scrollToRow({section, row}, TableView::ScrollPosition::Middle, false);
        QCoreApplication::processEvents();
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        if (cell && cell->textLabel()->text() == title)
            return row;
    }
    return -1;
}

void pressEscape(QWidget* window) {
    // Keys go to the widget with the focus, as from a real keyboard; the window stands in when
    // nothing has it.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
}

void escape(const Stop& stop, QWidget* window) {
    // A menu gets the key directly, whichever widget has the focus. It may be gone once the events
    // have run, so it is not touched afterwards.
    if (auto* menu = qobject_cast<QMenu*>(stop.widget)) {
        QTest::keyClick(menu, Qt::Key_Escape);
        QCoreApplication::processEvents();
        return;
    }
    pressEscape(window);
}

// Needs a launched application. Makes "Garden" and "Orchard", with "Garden" current, and waits for
// the project list. The result is filled in last, so after a failed assertion it is unchanged.
void launchWithTwoProjects(FrameDesk1AppDelegate& delegate, Walked& walked) {
    TopLevelView* root = delegate.topLevelView();
    ASSERT_NE(root, nullptr);
    Model* model = Model::sharedModel();
    Project* project = model->createNewProject(QStringLiteral("Garden"));
    ASSERT_NE(model->createNewProject(QStringLiteral("Orchard")), nullptr);
    ASSERT_NE(project, nullptr);
    model->setCurrentProject(project);
    ASSERT_TRUE(project->saveDataChanges());
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->projectsList(); }));
    // The list shows the projects made after it appeared.
    auto* list = dynamic_cast<ProjectsList*>(root->projectsList());
    ASSERT_NE(list, nullptr);
    list->updateTableDataAndReload();
    walked = {root, root->window(), delegate.storeURL()};
}

// Expects the project list on top, with at least one project. The callback must close what it is
// given, except the project list at the first stop, which has to stay; each wait after a call
// checks this. ASSERT guards what the next step needs, while EXPECT records a failure and lets the
// walk go on.
void walkEveryScreen(const Walked& walked, const std::function<void(const Stop&)>& visit) {
    TopLevelView* root = walked.root;
    const auto onTop = [&](ViewController* screen) {
        return testsupport::waitUntil([&] { return root->topViewController() == screen; });
    };
    auto* list = dynamic_cast<ProjectsList*>(root->projectsList());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(onTop(list));
    visit({QStringLiteral("ProjectsList"), list});
    EXPECT_EQ(root->topViewController(), list);

    // The list's "+" sheet: Escape is its Cancel.
    AlertLog::shared().clear();
    list->chooseMethodOfProjectCreation();
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    visit({QStringLiteral("NewProjectSheet"), AlertController::topAlert()});
    EXPECT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() == nullptr; }));
    EXPECT_EQ(root->topViewController(), list);

    // The preset chooser: Escape closes it and makes no project.
    list->actionSheet(nullptr, 1);
    // Opening is not immediate, so the presented controller is read only after this wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->presentedViewController() != nullptr; }));
    visit({QStringLiteral("PresetChooser"), list->presentedViewController()});
    EXPECT_TRUE(testsupport::waitUntil([&] { return list->presentedViewController() == nullptr; }));
    EXPECT_EQ(root->topViewController(), list);

    // A row's menu closes by itself (and goes away); the list stays.
    TableView* rows = list->tableView();
    rows->scrollToRow({0, 0}, TableView::ScrollPosition::Middle, false);
    QCoreApplication::processEvents();
    QWidget* window = walked.window;
    // The pointer turns null when the menu is deleted, so the wait below accepts both a hidden
    // menu and a deleted one.
    if (QPointer<QMenu> menu =
            rows->showContextMenuForRow({0, 0}, window->mapToGlobal(window->rect().center()))) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return menu->isVisible(); }));
        visit({QStringLiteral("RowMenu"), menu});
        EXPECT_TRUE(testsupport::waitUntil([&] { return !menu || !menu->isVisible(); }));
        EXPECT_EQ(root->topViewController(), list);
    }

    // The summary and its settings.
    root->pushViewController(root->summary(), false);
    ASSERT_TRUE(onTop(root->summary()));
    root->pushViewController(root->projectSettings(), false);
    auto* settings = dynamic_cast<SettingsView*>(root->projectSettings());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(onTop(settings));

    // Each screen the settings lead to, and a sheet some of them open; only one thing goes at a
    // time.
    struct Row {
        // Section and row in the settings table, so {2, 4} is the fifth row of the third section.
        // Moving a settings row means changing this list.
        IndexPath row;
        // The class name expected on top after the tap, as screenClassName() gives it.
        const char* screen;
    };
    const QList<Row> screens = {
        {{2, 0}, "CameraTimerView"},
        {{2, 2}, "PhotoLimitView"},
        {{2, 3}, "AVCameraDynamicZoomView"},
        {{2, 4}, "BlackoutPeriodsTable"},
        {{3, 1}, "FPSView"},
        {{3, 4}, "MovieDateTimeStampView"},
        {{3, 5}, "MovieExportLoops"},
        {{3, 6}, "ExportQualityView"},
        {{3, 7}, "VideoView"},
        {{4, 0}, "RemindersView"},
        {{7, 2}, "DefaultSettingsView"},
    };
    for (const Row& r : screens) {
        // Every row runs through the same assertions; the trace tells which screen failed.
        SCOPED_TRACE(r.screen);
        tapRow(settings->tableView(), r.row);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return TopLevelView::screenClassName(root->topViewController()) == QString::fromLatin1(r.screen);
        })) << TopLevelView::screenClassName(root->topViewController()).toStdString();
        ViewController* screen = root->topViewController();
        // Stays empty for a screen without a sheet. The sheet is visited before its screen,
        // because visiting the screen closes it.
        QString sheet;
        if (auto* reminders = dynamic_cast<RemindersView*>(screen)) {
            reminders->createReminder();
            sheet = QStringLiteral("ReminderSheet");
        } else if (auto* blackouts = dynamic_cast<BlackoutPeriodsTable*>(screen)) {
            blackouts->showAddBlackoutPeriodInterface();
            sheet = QStringLiteral("BlackoutPeriodSheet");
        }
        if (!sheet.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return screen->presentedViewController() != nullptr; }));
            visit({sheet, screen->presentedViewController()});
            EXPECT_TRUE(testsupport::waitUntil([&] { return screen->presentedViewController() == nullptr; }));
            EXPECT_EQ(root->topViewController(), screen);
        }
        visit({QString::fromLatin1(r.screen), screen});
        EXPECT_TRUE(onTop(settings))
            << TopLevelView::screenClassName(root->topViewController()).toStdString();
        // Brings the settings back even if the callback left the screen open, so one failure does
        // not spoil the next row's tap.
        root->popToViewController(settings, false);
    }
    // Visited only after the loop, since closing the settings uncovers the summary and their table
    // is no longer there to tap.
    visit({QStringLiteral("SettingsView"), settings});
    ASSERT_TRUE(onTop(root->summary()));

    // The summary's project chooser.
    auto* summary = dynamic_cast<ProjSummary*>(root->summary());
    ASSERT_NE(summary, nullptr);
    // Opened directly on the summary, which must stay on top once the chooser is closed.
    summary->presentProjectChooserForCopyingImages();
    ASSERT_TRUE(testsupport::waitUntil([&] { return summary->projectPicker() != nullptr; }));
    visit({QStringLiteral("ProjectPicker"), summary->projectPicker()});
    EXPECT_TRUE(testsupport::waitUntil([&] { return summary->presentedViewController() == nullptr; }));
    EXPECT_EQ(root->topViewController(), summary);

    // Nothing open: the summary goes as Back.
    visit({QStringLiteral("ProjSummary"), summary});
    EXPECT_TRUE(onTop(list));
}

} // namespace apptest
