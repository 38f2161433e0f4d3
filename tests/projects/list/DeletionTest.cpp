// Deleting a project from the list: the confirmation, the overlay for large projects, cancel.
#include "ListTestSupport.h"

#include "support/TestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/Toast.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"

#include <QDir>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace listtest;

// Drives deletions through the list and checks them from outside, by rows read from the store file
// and files found on disk. A test takes row ids and folders first, calls deleteRow, waits with
// waitForDeletionEnd and then compares. The wait is needed because the work goes on after the
// confirmation has been answered.
class DeletionTest : public ListTest {
  protected:
    // The path is made from the identifier of the live object, so it has to be taken before the
    // project is deleted.
    QString folderOf(Project* project) {
        return Project::baseBathForFileStorage() + QLatin1Char('/') +
               Project::getUniqueStringIdentifierforManagedObject(project);
    }
    // Takes the row id and not the project, so that it can still be asked when the object is gone.
    // It counts what is saved in the file, not what the model holds in memory.
    int framesInStore(qint64 projectRow) {
        return testsupport::sqlite3(
                   storePath,
                   QStringLiteral("SELECT COUNT(*) FROM Snapshot WHERE project = %1;").arg(projectRow))
            .value(0)
            .toInt();
    }
    // Swipes the row's delete as the user does and confirms (or cancels) it.
    void deleteRow(int row, const QString& answer) {
        // Raises the confirmation and deletes nothing yet; the answer at the end decides. After
        // "Delete Project" the method returns while the deletion may still be running.
        list->commitEditingStyle(list->tableView(), TableViewEditingStyle::Delete, IndexPath(0, row));
        const AlertRecord alert = AlertLog::shared().last();
        EXPECT_EQ(alert.title, QStringLiteral("Delete Project?"));
        EXPECT_EQ(alert.message,
                  QStringLiteral("This will permanently delete all data associated with this project "
                                 "including photos and rendered videos. Are you sure you want to proceed?"));
        EXPECT_EQ(alert.buttons, QStringList({"Delete Project", "Cancel"}));
        ASSERT_TRUE(AlertController::answerTopAlert(answer));
    }
    bool waitForDeletionEnd(int timeoutMs = 60000) {
        return testsupport::waitUntil([this] { return !list->deletionIsRunning(); }, timeoutMs);
    }
};

TEST_F(DeletionTest, ALargeProjectGoesUnderTheOverlayAndItsSiblingsStay) {
    Project* big = newProject(QStringLiteral("Big Time-Lapse"));
    Project* sibling = newProject(QStringLiteral("Sibling"));
    newProject(QStringLiteral("Empty"));
    ASSERT_EQ(addFrames(big, 150).size(), 150);
    ASSERT_EQ(addFrames(sibling, 3).size(), 3);
    // Everything needed for the later checks is read now, as the project object must not be used
    // after its deletion.
    const qint64 bigRow = big->objectID().rowID();
    const qint64 siblingRow = sibling->objectID().rowID();
    const QString bigFolder = folderOf(big);
    const QString siblingFolder = folderOf(sibling);
    ASSERT_EQ(projectstest::filesUnder(bigFolder).size(), 150);
    showList();
    // Drawing the rows made the latest frames' thumbnails; from here on the sibling's files stay.
    const QStringList siblingFiles = projectstest::filesUnder(siblingFolder);
    // The thumbnails lie in the same folder, so the originals are filtered by name to count one
    // file per frame.
    ASSERT_EQ(siblingFiles.filter(QStringLiteral("original.jpg")).size(), 3);
    ASSERT_EQ(rowNames(), QStringList({"Big Time-Lapse", "Sibling", "Empty"}));

    deleteRow(0, QStringLiteral("Delete Project"));
    ProgressView* overlay = list->pv();
    ASSERT_NE(overlay, nullptr) << "more than 100 frames: the overlay";
    EXPECT_EQ(overlay->infoTitle()->text(), QStringLiteral("Deleting Project"));
    EXPECT_TRUE(overlay->processIsAllowedToRunInBackground());
    EXPECT_EQ(overlay->parentWidget(), window.get()) << "over the whole window";
    EXPECT_TRUE(list->tableView()->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "rows are not tappable meanwhile";
    // The overlay goes away by itself when the work is done. The QPointer then turns null, and
    // both waits below take that as an end.
    QPointer<ProgressView> watched(overlay);
    // The result is not checked: the wait only picks a good moment for the screenshot, and a fast
    // deletion may be over before the text is seen.
    testsupport::waitUntil(
        [&] { return !watched || watched->progressValueLabel()->text().contains("Removing Frames"); });
    screenshot(QStringLiteral("projects_deleting_overlay.png"));

    ASSERT_TRUE(waitForDeletionEnd());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !watched || watched->isClosed(); }));
    EXPECT_EQ(rowNames(), QStringList({"Sibling", "Empty"}));
    EXPECT_FALSE(list->tableView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(list->toast()->text(), QStringLiteral("PROJECT DELETED"));
    EXPECT_TRUE(list->justDeletedAProject());

    // The rows and folders of the project are gone; the sibling's are all there.
    EXPECT_EQ(testsupport::sqlite3(
                  storePath, QStringLiteral("SELECT COUNT(*) FROM Project WHERE Z_PK = %1;").arg(bigRow)),
              QStringList({"0"}));
    EXPECT_EQ(framesInStore(bigRow), 0);
    EXPECT_FALSE(QDir(bigFolder).exists());
    EXPECT_EQ(framesInStore(siblingRow), 3);
    // The complete list of paths is compared, so a missing thumbnail of the sibling would be
    // noticed as well as a missing original.
    EXPECT_EQ(projectstest::filesUnder(siblingFolder), siblingFiles);
    EXPECT_EQ(testsupport::sqlite3(storePath,
                                   "SELECT name FROM Project WHERE isDefaultProjectSettings IS NOT 1 "
                                   "ORDER BY reorderedOrderIndex;"),
              QStringList({"Sibling", "Empty"}));
    const RecordingTracker::Event deleted = tracker->events().last();
    EXPECT_EQ(deleted.action, QStringLiteral("Delete Project"));
    // The count is taken after the deletion: three projects less one.
    EXPECT_EQ(deleted.options.value("number_of_projects").toInt(), 2);
}

// Tests both sides of the limit: 100 frames go without the overlay, 101 with it.
TEST_F(DeletionTest, OnlyProjectsOfMoreThanOneHundredFramesGetTheOverlay) {
    Project* hundred = newProject(QStringLiteral("Hundred"));
    Project* hundredAndOne = newProject(QStringLiteral("Hundred And One"));
    ASSERT_EQ(addFrames(hundred, 100).size(), 100);
    ASSERT_EQ(addFrames(hundredAndOne, 101).size(), 101);
    showList();

    deleteRow(0, QStringLiteral("Delete Project"));
    EXPECT_EQ(list->pv(), nullptr);
    // The small project is deleted in the same asynchronous way, just without the overlay, so this
    // one has to be waited for too.
    EXPECT_TRUE(list->deletionIsRunning());
    ASSERT_TRUE(waitForDeletionEnd());
    EXPECT_EQ(rowNames(), QStringList({"Hundred And One"}));

    // Row 0 again: the larger project has moved up after the first deletion.
    deleteRow(0, QStringLiteral("Delete Project"));
    EXPECT_NE(list->pv(), nullptr);
    ASSERT_TRUE(waitForDeletionEnd());
    EXPECT_TRUE(rowNames().isEmpty());
}

TEST_F(DeletionTest, CancelOnTheOverlayKeepsWhatIsLeft) {
    Project* big = newProject(QStringLiteral("Big"));
    ASSERT_EQ(addFrames(big, 150).size(), 150);
    const qint64 bigRow = big->objectID().rowID();
    showList();
    // The worker waits after its tenth frame until the user has tapped "CANCEL".
    std::atomic<bool> atTenth{false};
    std::atomic<bool> tapped{false};
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, Model::sharedModel(),
        [&](const Notification& n) {
            // The blank and slash after the number make this the tenth frame alone; "100 / 150"
            // begins with the same digits but does not match.
            if (!n.userInfo.value(ProgressEvent::KEY)
                     .value<ProgressEvent>()
                     .progressValueString.startsWith(QStringLiteral("Removing Frames\n10 /")))
                return;
            atTenth = true;
            // At most 2000 waits of 5 ms, ten seconds in all, so a tap that never comes fails the
            // test instead of blocking it for good.
            for (int i = 0; i < 2000 && !tapped; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        this);
    deleteRow(0, QStringLiteral("Delete Project"));
    QPointer<ProgressView> overlay = list->pv();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return atTenth.load(); }));
    // The tap has to come before the worker is released. The other way round it could remove an
    // eleventh frame first, and the count below would no longer be 140.
    QTest::mouseClick(overlay->cancel(), Qt::LeftButton);
    // The worker is still held here, so no further progress text can replace the message before it
    // is read.
    EXPECT_EQ(overlay->progressValueLabel()->text(), ProgressView::OPERATION_CANCELLED);
    tapped = true;
    ASSERT_TRUE(waitForDeletionEnd());
    settle();
    EXPECT_EQ(rowNames(), QStringList({"Big"}));
    const int left = framesInStore(bigRow);
    // 150 frames less the ten removed before the stop. The project itself stays, with what is
    // left.
    EXPECT_EQ(left, 140) << "ten frames went before the stop";
    ASSERT_EQ(Model::sharedModel()->projects().size(), 1);
    // The folders of the deleted frames go once their deletion is saved.
    const QString folder = folderOf(Model::sharedModel()->projects().first());
    // The files follow the store with some delay, so their number is waited for, up to ten
    // seconds, until it matches the rows.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return projectstest::filesUnder(folder).filter(QStringLiteral("original.jpg")).size() == left;
        },
        10000));
    EXPECT_FALSE(list->tableView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(list->justDeletedAProject());
}

TEST_F(DeletionTest, CancellingTheConfirmationChangesNothing) {
    newProject(QStringLiteral("Keep Me"));
    showList();
    auto* cell = dynamic_cast<CustomTableCell*>(list->tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    ASSERT_NE(cell, nullptr);
    list->commitEditingStyle(list->tableView(), TableViewEditingStyle::Delete, IndexPath(0, 0));
    // The cell is marked from the swipe on, while the question is still open; cancelling has to
    // take the mark away again.
    EXPECT_TRUE(cell->isReadyToDelete());
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Cancel")));
    settle();
    EXPECT_FALSE(cell->isReadyToDelete());
    EXPECT_FALSE(list->deletionIsRunning());
    EXPECT_EQ(rowNames(), QStringList({"Keep Me"}));
}

TEST_F(DeletionTest, DeletingTheLastProjectShowsTheIntroduction) {
    Project* only = newProject(QStringLiteral("Only"));
    ASSERT_EQ(addFrames(only, 2).size(), 2);
    showList();
    // Checked before as well, so that the introduction seen at the end is due to the deletion.
    EXPECT_FALSE(list->introductionScreenIsShown());
    deleteRow(0, QStringLiteral("Delete Project"));
    ASSERT_TRUE(waitForDeletionEnd());
    EXPECT_TRUE(list->introductionScreenIsShown());
    // The introduction takes the whole screen: both bars are hidden, and the list has left its
    // editing mode, as no row is left to edit.
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_FALSE(list->isEditing());
}
