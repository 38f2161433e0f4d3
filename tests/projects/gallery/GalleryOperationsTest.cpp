// The gallery's frame operations over a real store: rotating, reversing, moving, copying and
// deleting frames, read back from the SQLite file and the frame folders.
#include "GalleryTestScreens.h"

#include "core/cloning/CloningManager.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/ProjectPicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationItem.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace gallerytest;
using projectstest::sha256OfFile;

namespace {

// Adds lettered frames and shortcuts for the gallery's buttons to the screen fixture. Results are
// read with SQL from the store file, not from the objects in memory, so a change that was never
// saved makes a test fail.
class GalleryOperationsTest : public GalleryScreenTest {
  protected:
    // Frames A, B, C, ... with orderingIndex 0, 1, 2, ...
    void addLetteredFrames(int count) {
        const QList<Snapshot*> frames = addFramesWithThumbnail(project, count, plainThumbnail());
        for (int i = 0; i < count; ++i) {
            // The index is set explicitly, so the expected orders can count on A being 0, B being
            // 1 and so on. Letters hold for up to 26 frames.
            frames.at(i)->setOrderingIndex(i);
            letters.insert(frames.at(i)->uniqueID(), QChar('A' + i));
        }
        // The helpers below query the file, which knows the new frames only once they are saved.
        Model::sharedModel()->saveAllData();
    }
    // "<letter> <orderingIndex>" of every frame of the store, in frame order.
    QStringList storedOrder() const {
        // Each result row has its columns joined by a bar, such as "<id>|7", which becomes "H 7"
        // for the eighth frame. A frame that was not added by addLetteredFrames() shows as "?".
        // Equal indexes are ordered by creation date.
        QStringList rows;
        for (const QString& row : testsupport::sqlite3(
                 storePath, QStringLiteral("SELECT uniqueID, orderingIndex FROM Snapshot ORDER BY "
                                           "orderingIndex, dateCreated;"))) {
            const QStringList parts = row.split(QLatin1Char('|'));
            rows << QStringLiteral("%1 %2").arg(letters.value(parts.value(0), QStringLiteral("?")),
                                                parts.value(1));
        }
        return rows;
    }
    // The letter is the first character of each row of storedOrder(), so "A 0", "B 1", "C 2" give
    // "ABC".
    QString storedLetters() const {
        QString out;
        for (const QString& row : storedOrder())
            out += row.at(0);
        return out;
    }
    // Opens the gallery and waits for the previews of frames added with files to be made.
    void openWhenPreviewsAreMade() {
        open();
        // settle() is called on each poll so that the gallery can get on with its work while the
        // test waits; without previews finished and the grid shown, clicks on thumbnails would
        // come too early.
        ASSERT_TRUE(testsupport::waitUntil(
            [this] {
                settle();
                return !gallery->currentlyCreatingImagePreviews() && gallery->thumbsGrid()->isVisible();
            },
            60000));
    }
    // Edit mode comes first, because the clicks are meant to select frames. Indexes are positions
    // in the grid, counted from 0.
    void editAndSelect(const QList<int>& indexes) {
        gallery->editItem()->trigger();
        for (int index : indexes)
            click(index);
    }
    // Taps a button of the sheet or alert on screen.
    void answer(const QString& button) {
        // The sheet may come up a little after the tap, so it is waited for. A failed ASSERT here
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
        ASSERT_TRUE(AlertController::answerTopAlert(button)) << button.toStdString();
        settle();
    }
    void copySheet(const QString& button) {
        toolbarItem("copyButton")->trigger();
        answer(button);
    }

    // Letter by uniqueID, which stays with a frame when its orderingIndex changes.
    QHash<QString, QString> letters;
};

TEST_F(GalleryOperationsTest, RotationStepsTheStoredOrientationAndLeavesTheFilesAlone) {
    struct Case {
        int stored;
        const char* row;
        int expected;
    };
    // One frame per case. The first three start from the same value and differ only in the row
    // tapped; the last starts from another value, to show that the step depends on what is stored.
    const Case cases[] = {
        {0, "Rotate Selected Frames 90°", 3},
        {0, "Rotate Selected Frames -90°", 2},
        {0, "Rotate Selected Frames 180°", 1},
        {4, "Rotate Selected Frames 90°", 7},
    };
    const QList<Snapshot*> frames = addFrames(project, int(std::size(cases)));
    QStringList hashesBefore;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        frames.at(i)->setImageOrientation(cases[i].stored);
        // The hashes are taken before the gallery opens, so any rewriting of an original image by
        // the previews or the rotation would show at the end.
        hashesBefore << QString::fromLatin1(
            sha256OfFile(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(i))));
    }
    Model::sharedModel()->saveAllData();
    openWhenPreviewsAreMade();
    gallery->editItem()->trigger();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Selects just this frame; the second click at the end of the loop deselects it, or the
        // next case would turn it again.
        click(i);
        toolbarItem("rotateButton")->trigger();
        // The row's text contains a degree sign, which takes two bytes in UTF-8; fromLatin1 would
        // turn it into two characters and the row would not be found.
        answer(QString::fromUtf8(cases[i].row));
        EXPECT_EQ(toastText(), QStringLiteral("FRAMES ROTATED"));
        click(i);
    }
    QStringList expected;
    for (const Case& c : cases)
        expected << QString::number(c.expected);
    // Sorted by orderingIndex, so the rows line up with the cases.
    EXPECT_EQ(testsupport::sqlite3(
                  storePath, QStringLiteral("SELECT imageOrientation FROM Snapshot ORDER BY orderingIndex;")),
              expected);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(QString::fromLatin1(sha256OfFile(
                      Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(i)))),
                  hashesBefore.at(i))
            << i;
}

TEST_F(GalleryOperationsTest, RotatingAllAQuarterTurnTurnsTheThumbnailClockwise) {
    // Red top left, green top right, blue bottom left, yellow bottom right; stored upright (2).
    QImage quadrants(200, 200, QImage::Format_RGB32);
    QPainter painter(&quadrants);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::green);
    painter.fillRect(0, 100, 100, 100, Qt::blue);
    painter.fillRect(100, 100, 100, 100, Qt::yellow);
    // Painting has to be finished before the image is encoded.
    painter.end();
    addFramesWithThumbnail(project, 1, jpegOf(quadrants));
    open();
    // Edit mode is off here, so the row tapped speaks of all frames instead of the selected ones.
    toolbarItem("rotateButton")->trigger();
    answer(QStringLiteral("Rotate All Frames 90°"));
    EXPECT_EQ(testsupport::sqlite3(storePath, QStringLiteral("SELECT imageOrientation FROM Snapshot;")),
              QStringList{QStringLiteral("0")});
    ASSERT_TRUE(testsupport::waitUntil([this] {
        settle();
        return thumbAt(0) != nullptr && thumbAt(0)->hasImage();
    }));
    const QImage shown = thumbAt(0)->thumbImage();
    const int w = shown.width();
    const int h = shown.height();
    // Each sample is the middle half of a quadrant: at a width of 200 it runs from 25 to 75, or
    // from 125 to 175. That keeps clear of the borders, where scaling and JPEG blend the colours.
    const QRect topLeft(w / 8, h / 8, w / 4, h / 4);
    const QRect topRight(5 * w / 8, h / 8, w / 4, h / 4);
    const QRect bottomLeft(w / 8, 5 * h / 8, w / 4, h / 4);
    // Clockwise, the bottom left moves to the top left, the top left to the top right and the
    // bottom right to the bottom left. Three corners are enough to tell this turn from the other
    // turns and from a mirror image.
    EXPECT_TRUE(colourNear(meanColour(shown, topLeft), Qt::blue))
        << qPrintable(meanColour(shown, topLeft).name());
    EXPECT_TRUE(colourNear(meanColour(shown, topRight), Qt::red))
        << qPrintable(meanColour(shown, topRight).name());
    EXPECT_TRUE(colourNear(meanColour(shown, bottomLeft), Qt::yellow))
        << qPrintable(meanColour(shown, bottomLeft).name());
}

TEST_F(GalleryOperationsTest, PlacingTheClipboardBeforeOrAfterALongPressedFrameRenumbers) {
    struct Case {
        int pressed;
        const char* row;
        QStringList order;
    };
    const Case cases[] = {
        {7, "Place Frames Before", {"A 0", "D 3", "E 4", "F 5", "G 6", "B 7", "C 8", "H 16", "I 17", "J 18"}},
        {7, "Place Frames After", {"A 0", "D 3", "E 4", "F 5", "G 6", "H 7", "B 9", "C 10", "I 18", "J 19"}},
        {9, "Place Frames After", {"A 0", "D 3", "E 4", "F 5", "G 6", "H 7", "I 8", "J 9", "B 10", "C 11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 on %2").arg(QString::fromLatin1(c.row)).arg(c.pressed).toStdString());
        // Each case starts from ten fresh frames, so the frames and letters of the case before are
        // cleared first.
        for (Snapshot* frame : Model::sharedModel()->getCurrentSnapshotsOrdered())
            project->deleteSnapshot(frame);
        project->saveDataChanges();
        letters.clear();
        addLetteredFrames(10);
        leaveAndComeBack();
        // The gallery is opened only if coming back has not already left it on top.
        if (nav->topViewController() != gallery)
            open();
        editAndSelect({1, 2});
        // Moving takes two steps: this row only fills the clipboard, and the long press then names
        // the place. The spaces at both ends are part of the row's title.
        copySheet(QStringLiteral(" Move Selected Frames "));
        EXPECT_EQ(toastText(), QStringLiteral("LONG PRESS TARGET LOCATION"));
        // The handler is called directly, so no gesture has to be timed.
        gallery->imageWasLongPressed(thumbAt(c.pressed));
        answer(QString::fromLatin1(c.row));
        EXPECT_EQ(toastText(), QStringLiteral("FRAMES MOVED"));
        EXPECT_EQ(storedOrder(), c.order);
        // The clipboard stays filled for another placing.
        EXPECT_EQ(gallery->clipboard()->size(), 2);
        // Leaves edit mode, because editAndSelect() triggers the edit item anew in the next case.
        gallery->doneItem()->trigger();
    }
}

TEST_F(GalleryOperationsTest, AClipboardFrameDeletedMeanwhileIsSkipped) {
    addLetteredFrames(10);
    open();
    editAndSelect({1, 2});
    copySheet(QStringLiteral(" Move Selected Frames "));
    // C goes elsewhere (another connection) while it is on the clipboard.
    {
        std::unique_ptr<ManagedObjectContext> other = freshContext();
        // Position 2 is C. It is fetched again by its ID because an object belongs to its own
        // context; its project is likewise taken from that copy.
        ManagedObject* c = other->existingObjectWithID(gallery->currentSnapshotIDs().at(2));
        ASSERT_NE(c, nullptr);
        auto* otherProject = dynamic_cast<Snapshot*>(c)->project();
        otherProject->deleteSnapshot(dynamic_cast<Snapshot*>(c));
        ASSERT_TRUE(other->save());
    }
    // The deletion was saved through another context, so the main one is refreshed before the
    // placing reads its frames.
    Model::sharedModel()->context()->refreshAllObjects();
    gallery->imageWasLongPressed(thumbAt(7));
    answer(QStringLiteral("Place Frames Before"));
    // The pressed number counts in the list as it is now (A B D E F G H I J): B goes before I.
    EXPECT_EQ(storedOrder(), (QStringList{"A 0", "D 3", "E 4", "F 5", "G 6", "H 7", "B 8", "I 17", "J 18"}));
}

TEST_F(GalleryOperationsTest, ReversingAGappedSelectionAsksFirst) {
    addLetteredFrames(6);
    open();
    // B, D and E: C lies between them unselected, which is what makes the selection gapped.
    editAndSelect({1, 3, 4});
    copySheet(QStringLiteral(" Reverse Selected Frames "));
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), ImagesGalleryView::NOT_CONTIGUOUS_TITLE);
    EXPECT_EQ(AlertController::topAlert()->message(), ImagesGalleryView::NOT_CONTIGUOUS_MESSAGE);
    answer(QStringLiteral("Cancel"));
    // Read from the store, so Cancel must not have saved a partial reversal either.
    EXPECT_EQ(storedOrder(), (QStringList{"A 0", "B 1", "C 2", "D 3", "E 4", "F 5"}));

    copySheet(QStringLiteral(" Reverse Selected Frames "));
    answer(QStringLiteral("CONTINUE"));
    // The selected places 1, 3 and 4 are refilled in reverse with E, D and B. D is in the middle
    // and keeps its place, and the unselected C is not moved.
    EXPECT_EQ(storedOrder(), (QStringList{"A 0", "E 1", "C 2", "D 3", "B 4", "F 5"}));
    EXPECT_EQ(toastText(), QStringLiteral("FRAMES REVERSED"));
    // The same frames stay selected where they now are.
    EXPECT_EQ(gallery->getIndexesOfSelected(), (QList<int>{1, 3, 4}));
}

TEST_F(GalleryOperationsTest, EmptySelectionIsToldForEveryOperation) {
    addLetteredFrames(3);
    open();
    gallery->editItem()->trigger();
    // Pairs of toolbar button and sheet row; three of the operations share the copy button's
    // sheet.
    const QList<QPair<const char*, QString>> operations = {
        {"rotateButton", QStringLiteral("Rotate Selected Frames 90°")},
        {"copyButton", QStringLiteral(" Move Selected Frames ")},
        {"copyButton", QStringLiteral(" Reverse Selected Frames ")},
        {"copyButton", QStringLiteral(" Copy Selected Frames to This Project ")},
        {"trashButton", QStringLiteral("Delete Selected Frames")},
    };
    for (const auto& [item, row] : operations) {
        SCOPED_TRACE(row.toStdString());
        toolbarItem(item)->trigger();
        answer(row);
        // Answering the sheet is followed by a second alert, which may take a moment to appear.
        ASSERT_TRUE(testsupport::waitUntil([] {
            settle();
            return AlertController::topAlert() != nullptr;
        }));
        EXPECT_EQ(AlertController::topAlert()->alertTitle(), ImagesGalleryView::NO_SELECTION_TITLE);
        EXPECT_EQ(AlertController::topAlert()->message(), ImagesGalleryView::NO_SELECTION_MESSAGE);
        answer(QStringLiteral("OK"));
    }
    EXPECT_EQ(storedLetters(), QStringLiteral("ABC"));
}

TEST_F(GalleryOperationsTest, ADeletionCancelledAfterTheThirdFrameKeepsTheRest) {
    const QList<Snapshot*> frames = addFrames(project, 12);
    QStringList folders;
    // The paths are noted while the frames still exist, since a deleted frame can no longer be
    // asked for its folder.
    for (Snapshot* frame : frames)
        folders << Project::getBasePathForSnapshotFileStorage(frame);
    openWhenPreviewsAreMade();
    editAndSelect({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});

    // The worker waits at its third frame until the overlay's CANCEL has been pressed.
    std::mutex mutex;
    // The mutex guards released and lastProgress, which both threads touch. atThird is atomic
    // because the test polls it without taking the lock.
    std::condition_variable wake;
    bool released = false;
    std::atomic<bool> atThird{false};
    QString lastProgress;
    // The observer hears only events sent for this gallery. It captures locals by reference, so it
    // has to be removed before the test returns.
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, gallery, [&](const Notification& n) {
            const QString value =
                n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
            std::unique_lock lock(mutex);
            lastProgress = value;
            if (value == QStringLiteral("3 / 10")) {
                atThird = true;
                // wait() gives the mutex up while it sleeps, so the test can take it to set
                // released. The condition covers a wake-up without cause and a release that came
                // before the wait began.
                wake.wait(lock, [&] { return released; });
            }
        });
    toolbarItem("trashButton")->trigger();
    answer(QStringLiteral("Delete Selected Frames"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return atThird.load(); }, 60000));
    ProgressView* overlay = nullptr;
    // Looks for the open overlay by its title, since closed or unrelated progress views may still
    // be children of the window.
    for (ProgressView* open : window->findChildren<ProgressView*>())
        if (!open->isClosed() && open->infoTitle()->text() == QStringLiteral("Deleting Frames"))
            overlay = open;
    ASSERT_NE(overlay, nullptr);
    // Cancelled while the worker is held; released first, it could go on to a fourth frame before
    // the flag was set.
    overlay->cancelOperation();
    EXPECT_TRUE(gallery->selectedImageDeletionIsCancelled());
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return !gallery->deletionIsRunning();
        },
        60000));
    NotificationCenter::defaultCenter().removeObserver(token);

    // The frame in progress was finished and no fourth was begun: 12 - 3 leaves 9 rows, and the
    // folders of the first three frames are gone.
    EXPECT_EQ(lastProgress, QStringLiteral("3 / 10"));
    EXPECT_EQ(testsupport::sqlite3(storePath, QStringLiteral("SELECT count(*) FROM Snapshot;")),
              QStringList{QStringLiteral("9")});
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(QFileInfo(folders.at(i)).isDir(), i >= 3) << i;
    EXPECT_FALSE(gallery->clipboard().has_value());
    // Seven of the ten selected frames are left. They were at 3 to 9 and are now at 0 to 6, so the
    // selection has followed the frames and not their old positions.
    EXPECT_EQ(gallery->getIndexesOfSelected(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("9 Frames"));
    EXPECT_EQ(toastText(), QStringLiteral("FRAMES DELETED"));
}

TEST_F(GalleryOperationsTest, DeletingEveryFrameLeavesOnlyTheImport) {
    addFrames(project, 4);
    openWhenPreviewsAreMade();
    gallery->editItem()->trigger();
    toolbarItem("selectAllButton")->trigger();
    toolbarItem("trashButton")->trigger();
    answer(QStringLiteral("Delete Selected Frames"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return !gallery->deletionIsRunning();
        },
        60000));
    EXPECT_EQ(testsupport::sqlite3(storePath, QStringLiteral("SELECT count(*) FROM Snapshot;")),
              QStringList{QStringLiteral("0")});
    // With no frames left the navigation bar has nothing to offer on its right, and importing is
    // the one way on.
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("No Frames"));
    EXPECT_TRUE(rightBarNames().isEmpty());
    EXPECT_EQ(toolbarNames(), QStringList{"importButton"});
}

TEST_F(GalleryOperationsTest, CopyingTheSelectionIntoThisProjectGrowsTheGallery) {
    addFrames(project, 5);
    openWhenPreviewsAreMade();
    editAndSelect({1, 3});
    copySheet(QStringLiteral(" Copy Selected Frames to This Project "));
    // Copying goes on after the sheet is answered, so the toast marks its end.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return toastText() == QStringLiteral("FRAMES COPIED");
        },
        60000));
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("7 Frames"));
    EXPECT_EQ(testsupport::sqlite3(storePath, QStringLiteral("SELECT count(*) FROM Snapshot;")),
              QStringList{QStringLiteral("7")});
    // The same positions stay selected after the copies have joined the gallery.
    EXPECT_EQ(gallery->getIndexesOfSelected(), (QList<int>{1, 3}));
}

TEST_F(GalleryOperationsTest, CopyingTheSelectionIntoAnotherProjectGoesThroughThePicker) {
    Project* other = newProject(QStringLiteral("Other"));
    // Makes the first project current again, whichever one newProject() left as current, so the
    // gallery opens on it.
    Model::sharedModel()->setCurrentProject(project);
    addFrames(project, 5);
    openWhenPreviewsAreMade();
    editAndSelect({0, 3});
    copySheet(QStringLiteral(" Copy Selected Frames to Another Project "));
    ASSERT_TRUE(testsupport::waitUntil([this] {
        settle();
        return gallery->projectPicker() != nullptr && gallery->projectPicker()->isVisible();
    }));
    ProjectPicker* picker = gallery->projectPicker();
    // The picker must offer the other project as its choice already; the next line confirms it
    // without picking a row.
    ASSERT_EQ(picker->selectedProject(), other);
    picker->beginUserInitiatedAction();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return toastText() == QStringLiteral("FRAMES COPIED");
        },
        60000));
    EXPECT_EQ(Model::sharedModel()->getTotalNumberOfSnapshotsForProject(other), 2);
    // The source keeps its five frames: this is a copy, not a move.
    EXPECT_EQ(gallery->titleLabel()->text(), QStringLiteral("5 Frames"));
    // The join checks in the file that the two new rows belong to the other project, beyond the
    // count the model gives.
    EXPECT_EQ(
        testsupport::sqlite3(storePath, QStringLiteral("SELECT count(*) FROM Snapshot s JOIN Project p ON "
                                                       "s.project = p.Z_PK WHERE p.name = 'Other';")),
        QStringList{QStringLiteral("2")});
}

} // namespace
