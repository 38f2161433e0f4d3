// The creation dialog and what the list does with its answer.
#include "ListTestSupport.h"

#include "support/TestSupport.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/SegmentedControl.h"
#include "projects/list/ProjectCreationDetails.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace listtest;

namespace {

// A delegate that keeps what the dialog answered.
struct Answers : ProjectCreationDetailsDelegate {
    // One map per accepted Create, in order of arrival. A test reads the size to see how often the
    // dialog answered, and the map to see what it answered.
    QList<QVariantMap> created;
    int cancelled = 0;
    void finishDetailsCreateProject(const QVariantMap& details) override { created.append(details); }
    void finishDetailsCancelProjectCreation() override { ++cancelled; }
};

} // namespace

// Gives the tests two ways to the dialog. showDialog builds one directly and sends its answer to
// an Answers object, so the list and the store stay out of it. createThroughList lets the list
// open the dialog and act on the answer, which ends in a stored project.
class CreationDialogTest : public ListTest {
  protected:
    // The dialog, shown over the window the way the list shows it.
    ProjectCreationDetails* showDialog(std::optional<int> cameras, Answers* answers) {
        // A number fixes the count of cameras the panel is built for; nullopt leaves the count to
        // the machine's own devices.
        auto* dialog = new ProjectCreationDetails(cameras);
        dialog->setDelegate(answers);
        dialog->showInWindow(window.get());
        // Remembered as a QPointer, which turns null if the dialog is deleted before TearDown gets
        // to it.
        dialogs.append(dialog);
        return dialog;
    }
    // Types a name into the dialog's field as a user would (the first tap empties the suggestion;
    // later, what is there is selected and typed over: coming back never empties it).
    static void typeName(ProjectCreationDetails* dialog, const QString& name) {
        QTest::mouseClick(dialog->nameTf(), Qt::LeftButton);
        // The mouse is given as the reason because the field tells reasons apart: a tap begins an
        // edit, while focus that comes back from another window or a popup leaves the text alone.
        dialog->nameTf()->setFocus(Qt::MouseFocusReason);
        // On a second visit the field still holds the earlier name. Without the selection the new
        // keys would be added to that name instead of replacing it.
        dialog->nameTf()->selectAll();
        QTest::keyClicks(dialog->nameTf(), name);
    }
    // The whole flow through the list: the dialog, a name, an orientation, Create, "STAY HERE".
    Project* createThroughList(const QString& name, int orientation) {
        // The dialog is there as soon as this returns, so pcd() can be read at once. The half
        // second of delay belongs to actionSheet, which this path goes round.
        list->makeNewProjectAlert();
        ProjectCreationDetails* dialog = list->pcd();
        // ASSERT_NE returns without a value and so cannot be used in a method that returns a
        // pointer. The check is therefore an EXPECT followed by a return of nullptr, which callers
        // test for.
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        typeName(dialog, name);
        // The orientation constants double as segment positions, so the value goes in unchanged;
        // Project::Square, for one, is the segment at index 3.
        dialog->orientation()->tapSegment(orientation);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        // The dialog has to be closed by the time the click returns, before the question about the
        // new project is answered.
        EXPECT_FALSE(dialog->isShowing());
        EXPECT_TRUE(answerAlert(QStringLiteral("'%1' Created!").arg(name), QStringLiteral("STAY HERE")));
        return list->nwProjectReference();
    }
    void TearDown() override {
        // The dialogs go before the base class takes down the window they were shown in. Deleting
        // a null pointer does nothing, so a dialog that is already gone needs no special case.
        for (const QPointer<ProjectCreationDetails>& dialog : dialogs)
            delete dialog.data();
        ListTest::TearDown();
    }
    // Changes the stored defaults that a dialog starts from and a new project copies. Call it
    // before the dialog is opened: the dialog shows the defaults as they were when it was built.
    void setDefaults(int orientation, int preset, bool front = false) {
        Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on
        // with the old defaults.
        ASSERT_NE(defaults, nullptr);
        defaults->setProjectOrientation(orientation);
        defaults->setCapturesHighestResImages(preset);
        defaults->setUsesFrontCamera(front);
        // A fixed speed that a later test looks for in the created projects, as proof that the
        // defaults were copied.
        defaults->setPlaybackSpeed(24);
        defaults->saveDataChanges();
    }
    QList<QPointer<ProjectCreationDetails>> dialogs;
};

TEST_F(CreationDialogTest, ThePanelFollowsTheCamerasOfTheMachine) {
    showList();
    // The front camera is chosen on purpose. With one camera the answer must still say false, so
    // the defaults alone cannot make both cases pass.
    setDefaults(Project::Landscape, CaptureDeviceCaptureResolutionHandler::Preset1080p, true);
    struct Case {
        int cameras;
        int height;
        bool cameraControl;
    };
    // One camera gives a panel 260 high without a camera control; two give 320 with one. The width
    // is 300 in both.
    for (const Case& c : {Case{1, 260, false}, Case{2, 320, true}}) {
        Answers answers;
        ProjectCreationDetails* dialog = showDialog(c.cameras, &answers);
        EXPECT_EQ(dialog->ccSize(), QSize(300, c.height));
        EXPECT_EQ(dialog->centerContainer()->size(), QSize(300, c.height));
        EXPECT_EQ(dialog->camera() != nullptr, c.cameraControl);
        if (dialog->camera()) {
            EXPECT_EQ(dialog->camera()->selectedSegmentIndex(), 0) << "the defaults use the front camera";
        }
        // The suggestion is the same in both rounds: the answer of the first goes to Answers and
        // not to the list, so no project is made that would raise the number.
        EXPECT_EQ(dialog->nameTf()->text(), QStringLiteral("Project 1"));
        screenshot(QStringLiteral("projects_new_project_dialog_%1_cameras.png").arg(c.cameras));
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        ASSERT_EQ(answers.created.size(), 1);
        // cameraControl serves as the expected answer too. Where the control exists it stands on
        // segment 0, the front camera, and nobody moves it; where it is missing the answer is
        // false.
        EXPECT_EQ(answers.created[0].value("usesFrontCamera").toBool(), c.cameraControl);
        EXPECT_EQ(answers.created[0].value("projectOrientation").toInt(), int(Project::Landscape));
        EXPECT_EQ(answers.created[0].value("name").toString(), QStringLiteral("Project 1"));
    }
    // The machine's own count: the synthetic cameras sit on both sides.
    Answers answers;
    EXPECT_FALSE(showDialog(std::nullopt, &answers)->hasOnlyOneCamera());
}

// In a window narrower or lower than the panel the panel shrinks to fit, every control of it whole
// inside the window and none over another or over a label; it grows back with the window.
TEST_F(CreationDialogTest, InANarrowWindowThePanelFitsWhole) {
    showList();
    Answers answers;
    // Two cameras give the taller panel with the additional control, which is the harder one to
    // fit.
    ProjectCreationDetails* dialog = showDialog(2, &answers);
    // The first size comes back at the end, after the largest, so the panel is also checked when
    // it shrinks again after growing.
    for (const QSize size :
         {QSize(200, 300), QSize(260, 600), QSize(390, 300), QSize(390, 844), QSize(200, 300)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        // The dialog follows the window's new size with some delay. Geometry read before that
        // would still belong to the previous size.
        ASSERT_TRUE(testsupport::waitUntil([&] { return dialog->size() == size; }));
        const QRect inWindow = window->rect();
        QWidget* panel = dialog->centerContainer();
        const QRect panelRect(panel->mapTo(window.get(), QPoint()), panel->size());
        EXPECT_TRUE(inWindow.contains(panelRect))
            << "the panel is " << panelRect.x() << "+" << panelRect.width() << ", " << panelRect.y() << "+"
            << panelRect.height();
        // The panel keeps 16 pixels free in each direction until it reaches its full size. A
        // window of 200x300 gives 184x284, one of 390x300 gives 300x284, and one of 390x844 gives
        // the full 300x320.
        EXPECT_EQ(panel->width(), std::min(300, size.width() - 16));
        EXPECT_EQ(panel->height(), std::min(320, size.height() - 16));
        QList<QRect> controls;
        // The order matters: the controls are listed from top to bottom, and each is compared with
        // those gathered before it. A control added here has to be put in its place from above.
        for (QWidget* control : std::initializer_list<QWidget*>{dialog->nameTf(), dialog->orientation(),
                                                                dialog->camera(), dialog->cancelButton()}) {
            // Positions are mapped to the panel because a control may sit inside another
            // container, where its own position would mean something else.
            const QRect r(control->mapTo(panel, QPoint()), control->size());
            // The buttons reach 2 pixels past the rounded bottom, as they always did.
            EXPECT_TRUE(r.top() >= 0 && r.bottom() <= panel->height() + 2)
                << control->objectName().toStdString() << " spans " << r.top() << ".." << r.bottom();
            for (const QRect& above : controls)
                EXPECT_GT(r.top(), above.bottom()) << control->objectName().toStdString() << " overlaps";
            controls.append(r);
        }
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            // Only the height of the label's middle line is compared, whatever its horizontal
            // place. A label may touch the edge of a control by a few pixels, but its centre must
            // not fall within the control's height.
            const int middle = label->geometry().center().y();
            for (const QRect& control : controls)
                EXPECT_FALSE(middle >= control.top() && middle <= control.bottom())
                    << "'" << label->text().toStdString() << "' lies under a control";
        }
        // These three get no allowance at the edges, unlike the buttons below: their whole
        // rectangle must lie in the panel.
        for (QWidget* control :
             std::initializer_list<QWidget*>{dialog->nameTf(), dialog->orientation(), dialog->camera()}) {
            const QRect r(control->mapTo(panel, QPoint()), control->size());
            EXPECT_TRUE(panel->rect().contains(r)) << control->objectName().toStdString();
        }
        for (QWidget* button :
             std::initializer_list<QWidget*>{dialog->cancelButton(), dialog->createButton()}) {
            const QRect r(button->mapTo(panel, QPoint()), button->size());
            // The buttons reach a little past the rounded corners, as they always did.
            EXPECT_GE(r.left(), -3);
            EXPECT_LE(r.right(), panel->width() + 3);
        }
    }
    screenshot(QStringLiteral("projects_new_project_dialog_narrow.png"));
}

TEST_F(CreationDialogTest, ANameOfBlanksIsRefusedAndAnyOtherIsPassedAsTyped) {
    showList();
    Answers answers;
    ProjectCreationDetails* dialog = showDialog(2, &answers);
    for (const QString& blank : {QStringLiteral("   "), QString()}) {
        // Emptied for each round, so that last() can only be the alert this round has raised.
        AlertLog::shared().clear();
        typeName(dialog, blank);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        // The alert may come up after the click has returned, so it is waited for before the log
        // is read and the alert answered.
        ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
        EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Sorry"));
        EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Project names cannot be blank."));
        AlertController::answerTopAlert(QStringLiteral("OK"));
        EXPECT_TRUE(dialog->isShowing()) << "the dialog stays with its input";
        EXPECT_EQ(dialog->createButton()->backgroundColor(), QColor(Qt::white));
        EXPECT_TRUE(answers.created.isEmpty());
    }
    typeName(dialog, QStringLiteral(" a "));
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    // The same Answers object has collected since the start of the test. A size of 1 therefore
    // also shows that the refused attempts sent nothing.
    ASSERT_EQ(answers.created.size(), 1);
    // The blanks around the letter are kept: the check for a blank name does not trim the name
    // that is passed on.
    EXPECT_EQ(answers.created[0].value("name").toString(), QStringLiteral(" a "));
    EXPECT_FALSE(dialog->isShowing());
}

TEST_F(CreationDialogTest, TheKeyboardNamesAndCreatesWithoutLosingWhatWasTyped) {
    showList();
    Answers answers;
    ProjectCreationDetails* dialog = showDialog(1, &answers);
    // Qt gives the keyboard focus to widgets of the active window. Without the activation, and the
    // events it posts, hasFocus() would be false and focusWidget() could be null.
    QApplication::setActiveWindow(window.get());
    QCoreApplication::processEvents();
    // The dialog starts in the name field with the suggestion selected: typing replaces it.
    ASSERT_TRUE(dialog->nameTf()->hasFocus());
    EXPECT_EQ(dialog->nameTf()->selectedText(), dialog->nameTf()->text());
    QTest::keyClicks(dialog->nameTf(), QStringLiteral("Garden"));
    EXPECT_EQ(dialog->nameTf()->text(), QStringLiteral("Garden"));
    // Tab away and back: the name stays (it used to be emptied).
    QTest::keyClick(dialog->nameTf(), Qt::Key_Tab);
    EXPECT_FALSE(dialog->nameTf()->hasFocus());
    // The key goes to whatever control Tab has reached, so that Backtab is the exact way back and
    // the test needs no knowledge of the next control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(dialog->nameTf()->hasFocus());
    EXPECT_EQ(dialog->nameTf()->text(), QStringLiteral("Garden"));
    // Tab stays inside the dialog.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    }
    // The eight Tabs may have ended on some other control. Return has to be pressed in the field,
    // and arriving by Tab leaves "Garden" in it.
    dialog->nameTf()->setFocus(Qt::TabFocusReason);
    // Return in the field creates the project.
    QTest::keyClick(dialog->nameTf(), Qt::Key_Return);
    ASSERT_EQ(answers.created.size(), 1);
    EXPECT_EQ(answers.created[0].value("name").toString(), QStringLiteral("Garden"));
    EXPECT_FALSE(dialog->isShowing());

    // Escape is Cancel.
    ProjectCreationDetails* again = showDialog(1, &answers);
    QTest::keyClick(again->nameTf(), Qt::Key_Escape);
    EXPECT_EQ(answers.cancelled, 1);
    EXPECT_FALSE(again->isShowing());
}

TEST_F(CreationDialogTest, TheDialogGivesTheKeyboardBackToNewProjectWhetherCreatedOrCancelled) {
    newProject(QStringLiteral("Existing"));
    showList();
    QApplication::setActiveWindow(window.get());
    // Gives a readable word when nothing has the focus, so a lost focus shows up as a failed
    // comparison and not as a call on a null pointer.
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("nothing");
    };
    // The panel takes the focus while it is built; where the keyboard came from must not be lost.
    for (const QString& name : {QString(), QStringLiteral("Garden"), QStringLiteral("Orchard")}) {
        SCOPED_TRACE(name.isEmpty() ? "cancelled" : qPrintable(name));
        // Bars made anew leave their old buttons until the event loop deletes them.
        QWidget* newProjectButton = nullptr;
        // The button is looked up again in each round, because a pointer from the round before may
        // belong to a bar that has been replaced. Invisible leftovers of the same name are
        // skipped.
        for (QWidget* button : window->findChildren<QWidget*>(QStringLiteral("addProjectButton")))
            if (button->isVisible())
                newProjectButton = button;
        ASSERT_NE(newProjectButton, nullptr);
        // The button must hold the focus before the dialog opens, as that is the place the dialog
        // has to give it back to.
        newProjectButton->setFocus(Qt::TabFocusReason);
        list->makeNewProjectAlert();
        ProjectCreationDetails* dialog = list->pcd();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->nameTf()->hasFocus());
        if (name.isEmpty()) {
            QTest::keyClick(dialog->nameTf(), Qt::Key_Escape);
        } else {
            QTest::keyClicks(dialog->nameTf(), name);
            QTest::keyClick(dialog->nameTf(), Qt::Key_Return);
            ASSERT_TRUE(answerAlert(QStringLiteral("'%1' Created!").arg(name), QStringLiteral("STAY HERE")));
        }
        // The focus may return after the dialog has closed, so pending work is let through before
        // it is read.
        settle();
        EXPECT_FALSE(dialog->isShowing());
        EXPECT_EQ(focusName(), QStringLiteral("addProjectButton"));
    }
}

TEST_F(CreationDialogTest, TheFieldEmptiesWhenEditingBeginsAndEditsAreCounted) {
    newProject(QStringLiteral("Existing"));
    showList();
    Answers answers;
    ProjectCreationDetails* dialog = showDialog(2, &answers);
    // The number counts the project that is already there: one exists, so the suggestion is
    // "Project 2".
    EXPECT_EQ(dialog->nameTf()->text(), QStringLiteral("Project 2"));
    QTest::mouseClick(dialog->nameTf(), Qt::LeftButton);
    dialog->nameTf()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(dialog->nameTf()->text(), QString());
    // Coming back to the window (or out of a popup) is no new edit: what was typed stays.
    QTest::keyClicks(dialog->nameTf(), QStringLiteral("Trip"));
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        // The event is sent straight to the field, so its handler sees exactly this reason. A real
        // change of window would depend on the platform to deliver it.
        QFocusEvent focusBack(QEvent::FocusIn, reason);
        QApplication::sendEvent(dialog->nameTf(), &focusBack);
        EXPECT_EQ(dialog->nameTf()->text(), QStringLiteral("Trip")) << int(reason);
    }
    dialog->orientation()->tapSegment(2);
    // Picks whichever segment is not chosen, so this is a real change wherever the defaults have
    // put the control.
    dialog->camera()->tapSegment(dialog->camera()->selectedSegmentIndex() == 0 ? 1 : 0);
    // Choosing the segment already chosen changes nothing and is not counted.
    dialog->orientation()->tapSegment(2);
    // The whole list is compared, so an additional event fails the test. The edit counts once,
    // although keys and two returns of the focus followed it, and the orientation counts once for
    // its two taps.
    EXPECT_EQ(tracker->actions(), QStringList({"Edit Proj Name Details", "Toggle Orien Proj Details",
                                               "Swap Camera Proj Details"}));
    for (const auto& event : tracker->events())
        EXPECT_EQ(event.category, Tracker::categoryName(Tracker::ProjectCreation));
}

TEST_F(CreationDialogTest, TheNameTakesNoMoreThanTheProjectNameLimit) {
    showList();
    list->makeNewProjectAlert();
    ProjectCreationDetails* dialog = list->pcd();
    ASSERT_NE(dialog, nullptr);
    // The sentence has 61 characters, so nine x's fill it up to 70. Cut at the limit of 60 it ends
    // in "pier", with no blank at the end that could blur the comparisons.
    const QString seventy = QStringLiteral("Lighthouse at dawn, every morning of the year, from the pier ")
                                .leftJustified(70, 'x');
    typeName(dialog, seventy);
    // The keys arrive one by one, so the first 60 are taken and the last ten have no effect.
    EXPECT_EQ(dialog->nameTf()->text(), seventy.left(Project::MAX_NAME_CHARACTER_LENGTH));
    // A paste that does not fit is refused whole.
    QApplication::clipboard()->setText(QStringLiteral("more"));
    // The field is full at 60, so even these four letters do not fit and the text stays as it was.
    dialog->nameTf()->paste();
    EXPECT_EQ(dialog->nameTf()->text().size(), 60);
    screenshot(QStringLiteral("projects_new_project_dialog_limit.png"));

    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_TRUE(
        answerAlert(QStringLiteral("'%1' Created!").arg(seventy.left(60)), QStringLiteral("STAY HERE")));
    // The default settings are a row of the Project table as well. The condition leaves them out,
    // so that the one row returned is the new project.
    EXPECT_EQ(testsupport::sqlite3(
                  storePath, "SELECT length(name) FROM Project WHERE isDefaultProjectSettings IS NOT 1;"),
              QStringList({"60"}));
}

TEST_F(CreationDialogTest, TheOrientationStartsOnTheDefaults) {
    setDefaults(Project::Square, CaptureDeviceCaptureResolutionHandler::SquarePreset);
    showList();
    Answers answers;
    ProjectCreationDetails* dialog = showDialog(2, &answers);
    // The orientation value and the segment index are the same number, which is why the two can be
    // compared directly.
    EXPECT_EQ(dialog->orientation()->selectedSegmentIndex(), int(Project::Square));
    EXPECT_EQ(dialog->orientation()->titleForSegmentAtIndex(3), QStringLiteral("Square"));
    EXPECT_EQ(dialog->camera()->selectedSegmentIndex(), 1) << "the defaults use the back camera";
}

TEST_F(CreationDialogTest, ANewProjectTakesTheDefaultsWithAShootingResolutionThatFitsItsOrientation) {
    using H = CaptureDeviceCaptureResolutionHandler;
    showList();
    // The fallback depends on the camera in use, so the expected value is asked from the same
    // handler instead of being written down here.
    const std::optional<int> landscapeDefault =
        CaptureSessionManager::sharedCaptureSession()
            ->captureDevices()
            ->resolutionHandler()
            ->getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera();
    ASSERT_TRUE(landscapeDefault.has_value());
    struct Case {
        const char* name;
        int defaultOrientation;
        int defaultPreset;
        int orientation;
        int expectedPreset;
    };
    // The default preset is kept when it suits the new orientation and replaced when one is square
    // and the other is not. Landscape with Preset1080p made Square becomes SquarePreset, while
    // MaxSquarePreset stays. Square defaults made Portrait fall back to the landscape value. Auto
    // counts as not square and keeps Preset4K.
    const QList<Case> cases = {
        {"Square from landscape defaults", Project::Landscape, H::Preset1080p, Project::Square,
         H::SquarePreset},
        {"Square keeps a square preset", Project::Landscape, H::MaxSquarePreset, Project::Square,
         H::MaxSquarePreset},
        {"Landscape from square defaults", Project::Square, H::SquarePreset, Project::Landscape,
         *landscapeDefault},
        {"Portrait from square defaults", Project::Square, H::MaxSquarePreset, Project::Portrait,
         *landscapeDefault},
        {"Same as the defaults", Project::Landscape, H::Preset720p, Project::Landscape, H::Preset720p},
        {"Auto from landscape defaults", Project::Landscape, H::Preset4K, Project::Auto, H::Preset4K},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Set anew before each creation, since the project copies the defaults as they are at that
        // time.
        setDefaults(c.defaultOrientation, c.defaultPreset);
        Project* project = createThroughList(QString::fromLatin1(c.name), c.orientation);
        ASSERT_NE(project, nullptr) << c.name;
        ++n;
        EXPECT_EQ(project->projectOrientation(), c.orientation) << c.name;
        EXPECT_EQ(project->capturesHighestResImages(), c.expectedPreset) << c.name;
        EXPECT_EQ(project->playbackSpeed(), 24.0) << c.name << ": the defaults are copied";
        EXPECT_EQ(Model::sharedModel()->projects().last(), project) << c.name << ": new projects come last";
        // Reads the three columns joined by commas. The order index starts at 0, hence n - 1: the
        // third project must end in ",2". The row is found by its name, so the names of the cases
        // must differ and must not contain a quote.
        EXPECT_EQ(
            testsupport::sqlite3(
                storePath, QStringLiteral("SELECT projectOrientation || ',' || capturesHighestResImages "
                                          "|| ',' || reorderedOrderIndex FROM Project WHERE name = '%1';")
                               .arg(QString::fromLatin1(c.name))),
            QStringList({QStringLiteral("%1,%2,%3").arg(c.orientation).arg(c.expectedPreset).arg(n - 1)}))
            << c.name;
    }
    EXPECT_EQ(rowNames().size(), cases.size());
    // The answer to the alert is recorded after the creation, so "Create Project" is the last
    // event but one and "STAY HERE" the last.
    const RecordingTracker::Event created = tracker->events().value(tracker->events().size() - 2);
    EXPECT_EQ(created.action, QStringLiteral("Create Project"));
    EXPECT_EQ(created.options.value("number_of_projects").toInt(), int(cases.size()));
    EXPECT_EQ(created.options.value("type").toString(), QStringLiteral("No-Preset"));
    EXPECT_EQ(tracker->events().last().action, QStringLiteral("STAY HERE"));
}

TEST_F(CreationDialogTest, ThreeProjectsCreatedAndReorderedKeepTheirPlacesInTheStore) {
    showList();
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")})
        ASSERT_NE(createThroughList(name, Project::Auto), nullptr);
    EXPECT_EQ(rowNames(), QStringList({"Alpha", "Bravo", "Charlie"}));
    const QString query = QStringLiteral("SELECT name FROM Project WHERE isDefaultProjectSettings IS NOT 1 "
                                         "ORDER BY reorderedOrderIndex;");
    EXPECT_EQ(testsupport::sqlite3(storePath, query), QStringList({"Alpha", "Bravo", "Charlie"}));

    // Source first, then destination: Charlie goes from row 2 to row 0 and pushes the other two
    // down by one.
    list->moveRowAtIndexPath(list->tableView(), IndexPath(0, 2), IndexPath(0, 0));
    list->tableView()->reloadData();
    EXPECT_EQ(rowNames(), QStringList({"Charlie", "Alpha", "Bravo"}));
    EXPECT_EQ(testsupport::sqlite3(storePath, query), QStringList({"Charlie", "Alpha", "Bravo"}));

    // Now a move downwards. Charlie changes places with Alpha, and Bravo, outside the moved range,
    // keeps row 2.
    list->moveRowAtIndexPath(list->tableView(), IndexPath(0, 0), IndexPath(0, 1));
    list->tableView()->reloadData();
    EXPECT_EQ(rowNames(), QStringList({"Alpha", "Charlie", "Bravo"}));
    EXPECT_EQ(testsupport::sqlite3(storePath, query), QStringList({"Alpha", "Charlie", "Bravo"}));

    // A fresh start reads the same order back from the file.
    SharedInstance<Model>::destroyForTesting();
    std::unique_ptr<ManagedObjectContext> fresh = freshContext();
    Model::sharedModel()->initialize(fresh.get());
    QStringList reread;
    for (Project* project : Model::sharedModel()->projects())
        reread.append(project->name());
    EXPECT_EQ(reread, QStringList({"Alpha", "Charlie", "Bravo"}));
    // The model goes back to the fixture's context before `fresh` is destroyed at the end of the
    // test, so it is not left on a context that no longer exists.
    SharedInstance<Model>::destroyForTesting();
    Model::sharedModel()->initialize(context.get());
}

TEST_F(CreationDialogTest, TheChoicesAfterCreation) {
    showList();
    struct Case {
        QString button;
        QStringList requests;
    };
    for (const Case& c : {Case{"START SHOOTING", {"snapPhotosNow"}},
                          Case{"ADJUST SETTINGS", {"adjustSettingsNow"}}, Case{"STAY HERE", {}}}) {
        // Forgets what the round before has asked for, so that "STAY HERE" can show that it asks
        // for nothing.
        requests.clear();
        list->makeNewProjectAlert();
        // No name is typed, so the project gets the suggested one. That is why the title is built
        // from created->name() below.
        QTest::mouseClick(list->pcd()->createButton(), Qt::LeftButton);
        Project* created = list->nwProjectReference();
        ASSERT_NE(created, nullptr);
        const AlertRecord alert = AlertLog::shared().last();
        EXPECT_EQ(alert.title, QStringLiteral("'%1' Created!").arg(created->name()));
        EXPECT_EQ(alert.message, QString());
        EXPECT_EQ(alert.buttons,
                  QStringList({"START SHOOTING", "ADJUST SETTINGS", "IMPORT PHOTOS", "STAY HERE"}));
        ASSERT_TRUE(AlertController::answerTopAlert(c.button));
        settle();
        EXPECT_EQ(requests, c.requests) << c.button.toStdString();
        EXPECT_EQ(tracker->events().last().action, c.button);
        EXPECT_EQ(tracker->events().last().category, Tracker::categoryName(Tracker::ProjectCreation));
    }

    // Importing: the new project becomes current and the source is asked for.
    QList<int> sources;
    // Takes the place of the real import and notes the source it is asked for: 0 for the pictures,
    // 1 for the other source.
    FrameScreenServices::setImportPhotos([&sources, this](ViewController* presenter, int s) {
        EXPECT_EQ(presenter, list);
        sources.append(s);
    });
    // -1 stands for Cancel. It must not reach the import, so the list at the end holds just 0 and
    // 1 after three rounds.
    for (int source : {0, 1, -1}) {
        list->makeNewProjectAlert();
        QTest::mouseClick(list->pcd()->createButton(), Qt::LeftButton);
        Project* created = list->nwProjectReference();
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("IMPORT PHOTOS")));
        // Waits for the title and not for just any alert, because the alert that has just been
        // answered may still be on top.
        ASSERT_TRUE(testsupport::waitUntil([] {
            return AlertController::topAlert() &&
                   AlertController::topAlert()->alertTitle() == "Import Photos";
        }));
        // Checked before a source is chosen: the project becomes current even in the round that
        // then cancels the import.
        EXPECT_EQ(Model::sharedModel()->currentProject(), created);
        // The blanks around the titles belong to them. Answers are given by title, so they have to
        // be written the same way below.
        EXPECT_EQ(AlertLog::shared().last().buttons,
                  QStringList({" Import Pics From Pictures ", " Import Pics From Other Source ", "Cancel"}));
        if (source == 0) {
            ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral(" Import Pics From Pictures ")));
        } else if (source == 1) {
            ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral(" Import Pics From Other Source ")));
        } else {
            ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Cancel")));
        }
        settle();
    }
    EXPECT_EQ(sources, QList<int>({0, 1}));
}

TEST_F(CreationDialogTest, CancelLeavesEverythingAsItWas) {
    showList();
    list->makeNewProjectAlert();
    ProjectCreationDetails* dialog = list->pcd();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(list->nwProjectReference(), nullptr);
    EXPECT_TRUE(Model::sharedModel()->projects().isEmpty());
    // Cancelling leaves no trace with the tracker either, not even an event of its own.
    EXPECT_TRUE(tracker->events().isEmpty());
    EXPECT_EQ(AlertLog::shared().count(), 0);
}

TEST_F(CreationDialogTest, NewProjectOpensTheDialogHalfASecondLaterUnlessTheBatteryIsTooLow) {
    auto clock = std::make_shared<SimulatedClock>();
    // The simulated clock has to be in place before the list starts its delay, or real time would
    // decide when the dialog opens.
    Clock::setShared(clock);
    showList();
    list->actionSheet(nullptr, 0);
    settle();
    // settle() lets pending events through but does not move the simulated clock, so nothing may
    // have opened yet.
    EXPECT_EQ(list->pcd(), nullptr);
    clock->advance(0.5);
    settle();
    ASSERT_NE(list->pcd(), nullptr);
    EXPECT_TRUE(list->pcd()->isShowing());
    list->pcd()->cancelProjectCreation();

    setBatteryLow(true);
    // The list may keep the cancelled dialog or let it go. A QPointer follows both, so the
    // comparison below fails only if another dialog has appeared.
    QPointer<ProjectCreationDetails> before = list->pcd();
    // With a low battery both choices of the sheet are refused, not just the one that opens the
    // dialog.
    for (int choice : {0, 1}) {
        AlertLog::shared().clear();
        list->actionSheet(nullptr, choice);
        // Twice the delay of the dialog, so one that was still scheduled would have opened by now.
        clock->advance(1.0);
        settle();
        EXPECT_EQ(list->pcd(), before.data()) << "no new dialog";
        // The cast gives null for anything but an alert. The two sides are equal when an alert is
        // presented or nothing is, and differ for any other controller.
        EXPECT_EQ(qobject_cast<AlertController*>(list->presentedViewController()),
                  list->presentedViewController())
            << "nothing but the alert over the list";
        ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
        EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Low Battery"));
        // The next round must start without an alert over the list, or it could not tell its own
        // from this one.
        dismissAllAlerts();
    }
}
