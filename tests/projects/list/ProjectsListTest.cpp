// The projects list's rows, thumbnails, order, introduction screen, camera access and its place
// as the root of the navigation.
#include "ListTestSupport.h"

#include "support/TestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/navigation/TopLevelView.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "projects/import/PhotoImportManager.h"
#include "projects/import/PhotoImportOptionsAndProgressHandler.h"
#include "projects/list/CameraAuthorization.h"
#include "projects/list/ProjectsListArtwork.h"
#include "projects/list/SocialUtil.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <thread>

using namespace listtest;

namespace {

// Lets smooth scaling down to a single pixel do the averaging. The conversion to RGB32 drops the
// alpha channel, so callers cut away transparent corners beforehand.
QColor meanColour(const QImage& image) {
    const QImage small = image.convertToFormat(QImage::Format_RGB32)
                             .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.pixelColor(0, 0);
}

// Compares channel by channel with the tolerance included: with 12, reds of 100 and 112 are close,
// 100 and 113 are not.
bool closeColours(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A row without a cell gives a null image instead of a crash, so tests can assert on it.
QImage rowPicture(ProjectsList* list, int row) {
    TableViewCell* cell = list->tableView()->cellForRowAtIndexPath(IndexPath(0, row));
    return cell ? cell->imageView()->pixmap().toImage() : QImage();
}

} // namespace

// Checks the index arithmetic alone, without a window or a store. Moving 0 to 2 sends the first
// project to 2, shifts those at 1 and 2 down to 0 and 1, and leaves the one at 3, hence {2, 0, 1,
// 3}.
TEST(ProjectsListOrder, ReorderedIndexFollowsTheMove) {
    struct Case {
        int from, to;
        QList<int> expected; // new index of the projects at 0, 1, 2, 3
    };
    const QList<Case> cases = {
        {0, 2, {2, 0, 1, 3}}, {3, 0, {1, 2, 3, 0}}, {2, 1, {0, 2, 1, 3}},
        {1, 3, {0, 3, 1, 2}}, {1, 1, {0, 1, 2, 3}},
    };
    // The inner loop asks for the new index of the four old positions in turn, so the list got
    // lines up with expected. The last case, 1 to 1, must leave the order unchanged.
    for (const Case& c : cases) {
        QList<int> got;
        for (int i = 0; i < 4; ++i)
            got.append(ProjectsList::reorderedIndex(i, c.from, c.to));
        EXPECT_EQ(got, c.expected) << "move " << c.from << " -> " << c.to;
    }
}

namespace {

// What the logo view draws, on a transparent ground.
QImage drawn(ProjectsListLogoView& logo) {
    // The image has the size of the view, and the render flags leave out the window background, so
    // pixels the logo does not cover stay transparent. The comparison by alpha below relies on
    // that.
    QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// A bar too narrow for the logo gets all of it, smaller, rather than its middle.
TEST(ProjectsListLogo, NarrowerThanTheLogoItShowsTheWholeLogoScaledDown) {
    ProjectsListLogoView logo;
    const QSize natural = logo.sizeHint();
    // At its natural size the logo is drawn unscaled, which gives the reference picture for the
    // narrower sizes.
    logo.resize(natural);
    const QImage whole = drawn(logo);
    for (const double part : {0.8, 0.5}) {
        SCOPED_TRACE(part);
        // Only the width shrinks, so the width decides the scale and the logo gets room above and
        // below. A logo of 200 by 40 at half width would have a view of 100 by 40, be drawn at 100
        // by 20, and start 10 pixels down.
        logo.resize(int(natural.width() * part), natural.height());
        const QImage image = drawn(logo);
        // The whole logo made that much smaller, centred (edges may differ by their rounding).
        QImage expected(image.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize small = natural.scaled(image.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRect(QPoint((image.width() - small.width()) / 2, (image.height() - small.height()) / 2), small),
            whole);
        painter.end();
        // Counts the pixels whose alpha differs by more than 128, that is, where one picture is
        // clearly covered and the other is not. Softer differences at the edges do not count.
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differing += std::abs(qAlpha(image.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 128;
        // Allows fewer than one pixel in twenty to differ. A logo cropped to its middle would miss
        // its outer parts and not match the scaled picture.
        EXPECT_LT(differing, image.width() * image.height() / 20);
    }
}

// Adds nothing to ListTest; it gives the tests below a suite name of their own.
class ProjectsListTest : public ListTest {};

// Calls the data source's move directly, without a drag, and then compares both the shown rows and
// the numbers in the store. Checking the two separately catches a move that reaches just one of
// them.
TEST_F(ProjectsListTest, MovingARowRenumbersTheProjectsInTheStore) {
    for (const QString& name :
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        newProject(name);
    showList();
    ASSERT_EQ(rowNames(), QStringList({"A", "B", "C", "D"}));

    // The table hands the data source the move, then reloads.
    list->moveRowAtIndexPath(list->tableView(), IndexPath(0, 0), IndexPath(0, 2));
    list->tableView()->reloadData();

    EXPECT_EQ(rowNames(), QStringList({"B", "C", "A", "D"}));
    // Reads the database itself, not the model. The row holding the default settings is left out;
    // IS NOT 1 also keeps projects whose flag is NULL, which a plain <> 1 would drop. The order B,
    // C, A, D gives A the number 2, B 0, C 1 and D 3.
    EXPECT_EQ(testsupport::sqlite3(storePath, "SELECT name || '=' || reorderedOrderIndex FROM Project "
                                              "WHERE isDefaultProjectSettings IS NOT 1 ORDER BY name;"),
              QStringList({"A=2", "B=0", "C=1", "D=3"}));
}

namespace {

// The project names as the store orders them, so a test can tell a saved move from one that is
// merely shown.
QStringList storedOrder(const QString& storePath) {
    return testsupport::sqlite3(storePath, "SELECT name FROM Project WHERE isDefaultProjectSettings IS NOT 1 "
                                           "ORDER BY reorderedOrderIndex;");
}

// An empty list stands both for a row without an accessible interface and for one without actions.
// A null row from a failed lookup should therefore be ruled out by the test before it relies on an
// empty answer.
QStringList actionsOf(QWidget* row) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row);
    return iface != nullptr && iface->actionInterface() != nullptr ? iface->actionInterface()->actionNames()
                                                                   : QStringList();
}

} // namespace

// In "Edit Projects" a row moves by Alt+Up / Alt+Down and by its "Move Up" / "Move Down" actions,
// stored as a drag stores it, the focus staying on the moved project; outside editing neither
// moves anything. Five moves down and up again give back the first order.
TEST_F(ProjectsListTest, EditingProjectsMovesARowByKeyboardAndByAssistiveTechnology) {
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        newProject(name);
    showList();
    ASSERT_EQ(rowNames(), QStringList({"A", "B", "C"}));
    TableView* table = list->tableView();
    // Looks the project up by name on each call, because its row changes with every move and a
    // cell kept from before could show another project. It goes through rowNames, so it also
    // scrolls the table.
    auto cellNamed = [&](const QString& name) -> TableViewCell* {
        const int row = int(rowNames().indexOf(name));
        return row < 0 ? nullptr : table->cellForRowAtIndexPath(IndexPath(0, row));
    };
    // Finds which of the three rows holds the keyboard focus and gives the name on it, or an empty
    // name when none does.
    auto focusedName = [&]() -> QString {
        for (int row = 0; row < 3; ++row)
            if (TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath(0, row));
                cell && cell->hasFocus())
                return rowNames().value(row);
        return {};
    };

    // Browsing: nothing moves.
    cellNamed(QStringLiteral("A"))->setFocus();
    // A is the first of three rows and could go down, so the order staying the same shows that
    // browsing mode is what stops it.
    QTest::keyClick(cellNamed(QStringLiteral("A")), Qt::Key_Down, Qt::AltModifier);
    settle();
    EXPECT_EQ(rowNames(), QStringList({"A", "B", "C"}));
    EXPECT_FALSE(actionsOf(cellNamed(QStringLiteral("B"))).contains(QStringLiteral("Move Up")));

    // The same button starts and ends editing; it is triggered again after the rounds.
    list->editingButton()->trigger();
    ASSERT_TRUE(table->isEditing());
    // The first row cannot go up, the last cannot go down.
    EXPECT_EQ(actionsOf(cellNamed(QStringLiteral("A"))).filter(QStringLiteral("Move")),
              QStringList({"Move Down"}));
    // The middle row can go both ways. The filter on "Move" leaves out other actions a row may
    // offer.
    EXPECT_EQ(actionsOf(cellNamed(QStringLiteral("B"))).filter(QStringLiteral("Move")),
              QStringList({"Move Up", "Move Down"}));
    EXPECT_EQ(actionsOf(cellNamed(QStringLiteral("C"))).filter(QStringLiteral("Move")),
              QStringList({"Move Up"}));

    // Repeating the round trip shows that the numbering holds up: each round must start again from
    // A, B, C, or its first wait fails.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        cellNamed(QStringLiteral("A"))->setFocus();
        QTest::keyClick(cellNamed(QStringLiteral("A")), Qt::Key_Down, Qt::AltModifier);
        // Polls the store instead of reading it once, so a write that lands after the key press
        // still counts. On failure the order found is printed.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return storedOrder(storePath) == QStringList({"B", "A", "C"});
        })) << storedOrder(storePath).join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(rowNames(), QStringList({"B", "A", "C"}));
        EXPECT_EQ(focusedName(), QStringLiteral("A"));
        QTest::keyClick(cellNamed(QStringLiteral("A")), Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return storedOrder(storePath) == QStringList({"B", "C", "A"});
        }));
        EXPECT_EQ(focusedName(), QStringLiteral("A"));
        // At the end it goes no further.
        QTest::keyClick(cellNamed(QStringLiteral("A")), Qt::Key_Down, Qt::AltModifier);
        // Nothing is expected to change here, so there is no condition to wait for; the event loop
        // is given time to carry out a wrong move before the order is read.
        settle();
        EXPECT_EQ(storedOrder(storePath), QStringList({"B", "C", "A"}));

        // Back up through assistive technology's actions.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(cellNamed(QStringLiteral("A")));
        ASSERT_NE(row, nullptr);
        // A stands last now, so the first "Move Up" gives B, A, C and the second gives A, B, C.
        row->actionInterface()->doAction(QStringLiteral("Move Up"));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return storedOrder(storePath) == QStringList({"B", "A", "C"});
        }));
        // The interface is asked for again rather than reused, since after the move A may be shown
        // by another cell.
        QAccessible::queryAccessibleInterface(cellNamed(QStringLiteral("A")))
            ->actionInterface()
            ->doAction(QStringLiteral("Move Up"));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return storedOrder(storePath) == QStringList({"A", "B", "C"});
        }));
        EXPECT_EQ(rowNames(), QStringList({"A", "B", "C"}));
        // The model in memory must agree with the store and the rows, so that code reading
        // projects() sees the order the user made.
        EXPECT_EQ(Model::sharedModel()->projects().first()->name(), QStringLiteral("A"));
    }

    list->editingButton()->trigger();
    ASSERT_FALSE(table->isEditing());
    // B stands in the middle and has room above it, so the order staying as it is comes from
    // editing being off, not from B being at an end.
    QTest::keyClick(cellNamed(QStringLiteral("B")), Qt::Key_Up, Qt::AltModifier);
    settle();
    EXPECT_EQ(storedOrder(storePath), QStringList({"A", "B", "C"}));
}

namespace {

// The control assistive technology knows by name on the window (the first showing one).
QAccessibleInterface* namedControl(QWidget* window, const QString& name) {
    // Searches the children of the window and compares accessible names, not object names, so it
    // finds a control as a screen reader announces it. Hidden widgets are skipped, as an invisible
    // control with the same name could otherwise be returned first.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        if (iface != nullptr && iface->text(QAccessible::Name) == name)
            return iface;
    }
    return nullptr;
}

} // namespace

// While photos are imported into a project of the list, the progress overlay covers the list: its
// "Edit Projects", its rows and their delete buttons are neither pressable nor enabled for
// assistive technology, pressing them anyway changes nothing, and the keyboard stays on the
// overlay; once the import is over they answer again.
TEST_F(ProjectsListTest, WhatTheImportOverlayCoversCannotBePressed) {
    // Two projects are listed although only Trip receives photos, so that the rows of both can be
    // tried through the overlay.
    Project* trip = newProject(QStringLiteral("Trip"));
    newProject(QStringLiteral("Other"));
    showList();
    // Holds the picture files for both imports and removes them when the test ends, so it must
    // stay in scope until then.
    QTemporaryDir picked;
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths.append(picked.filePath(QStringLiteral("p%1.jpg").arg(i)));
        // The file is closed at the end of each turn of the loop, which writes its contents out
        // before the importer opens it.
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sceneJpeg(i));
    }
    // This default and the file picker are shared by the whole process, so both are put back after
    // the second import.
    UserDefaults::standard().setValue(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG, true);
    // Answers at once with the four paths, so no file dialog opens.
    PhotoImportManager::setFilePicker(
        [paths](ViewController*, std::function<void(const QStringList&)> done) { done(paths); });
    Model::sharedModel()->setCurrentProject(trip);

    // Imports once browsing and once editing (the delete buttons showing), checking at the first
    // step, on the main thread with the overlay up and the import waiting for the notice.
    PhotoImportManager* importer = PhotoImportManager::sharedImportManager();
    // Runs one import and checks the covered controls in the middle of it. Before it starts, each
    // name must be found on the window; without that, a misspelt name would pass unnoticed, since
    // a control that is not found during the import counts as covered.
    auto importChecking = [&](const QStringList& covered) {
        for (const QString& name : covered)
            EXPECT_NE(namedControl(window.get(), name), nullptr) << name.toStdString();
        // Collects what went wrong as text while the notice is handled, so that one run reports
        // the problems together after the import.
        QStringList seen;
        bool checked = false;
        // The observer captures locals by reference and so must be removed before the lambda
        // returns. It is registered under the fixture, so removeObserver(this) also ends the
        // recording of requests set up in SetUp; this test does not read them.
        NotificationCenter::defaultCenter().addObserver(
            ProgressEvent::UPDATE, importer,
            [&](const Notification&) {
                // Updates keep coming while the import runs; only the first is examined, so the
                // controls are pressed once per import.
                if (checked)
                    return;
                checked = true;
                ProgressView* overlay = window->findChild<ProgressView*>();
                if (overlay == nullptr || !overlay->isVisible()) {
                    seen << QStringLiteral("no overlay");
                    return;
                }
                for (const QString& name : covered) {
                    QAccessibleInterface* control = namedControl(window.get(), name);
                    // A control that assistive technology no longer finds at all is covered as
                    // well as one that is disabled.
                    if (control == nullptr)
                        continue;
                    QAccessibleActionInterface* actions = control->actionInterface();
                    // A control still offering actions is reported by name with those actions, for
                    // example "Done: " followed by the press action.
                    if (actions != nullptr && !actions->actionNames().isEmpty())
                        seen << name + QStringLiteral(": ") + actions->actionNames().join(QLatin1Char(','));
                    if (!control->state().disabled)
                        seen << name + QStringLiteral(": enabled");
                    // Presses the control regardless of its state. What that may have caused is
                    // checked after the import: editing must not have switched, no delete question
                    // may have appeared, and the rows must be the same.
                    if (actions != nullptr)
                        actions->doAction(QAccessibleActionInterface::pressAction());
                }
                // No focus at all is accepted; focus on a widget outside the overlay is not, since
                // keys would then reach the list.
                QWidget* focus = QApplication::focusWidget();
                if (focus != nullptr && !overlay->isAncestorOf(focus))
                    seen << QStringLiteral("the focus is behind the overlay: ") + focus->objectName();
                // Tab is tried as well, because a focus that starts on the overlay could still be
                // carried to the list behind it. With nothing focused the key goes to the overlay
                // itself.
                QTest::keyClick(focus != nullptr ? focus : overlay, Qt::Key_Tab);
                focus = QApplication::focusWidget();
                if (focus != nullptr && !overlay->isAncestorOf(focus))
                    seen << QStringLiteral("Tab went behind the overlay: ") + focus->objectName();
            },
            this);
        (new PhotoImportOptionsAndProgressHandler(list))
            ->importPhotosFromCameraRoll(PhotoImportManager::SOURCE_FILES);
        // Requires both that the check has run and that the import is over. An import that sends
        // no update therefore fails the test after a minute instead of passing unchecked.
        EXPECT_TRUE(testsupport::waitUntil([&] { return checked && !importer->isImporting(); }, 60000));
        NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
        // What a press queued would have run by now.
        settle();
    };
    // While browsing, a press on "Edit Projects" that got through would leave the table in editing
    // mode, which the next line looks for.
    importChecking({QStringLiteral("Edit Projects"), QStringLiteral("Trip"), QStringLiteral("Other")});
    EXPECT_FALSE(list->tableView()->isEditing()) << "Edit Projects was pressed through the overlay";
    // Gives the handler of the first import up to 20 seconds to go away, so that the second import
    // does not overlap with it.
    testsupport::waitUntil([] { return PhotoImportOptionsAndProgressHandler::liveCount() == 0; }, 20000);
    // Editing changes the names to look for: the edit button reads "Done" and the rows have delete
    // buttons. Here a press that got through would end editing, so the expectation is the reverse
    // of the first pass.
    list->setEditing(true, false);
    importChecking({QStringLiteral("Done"), QStringLiteral("Delete Trip"), QStringLiteral("Delete Other")});
    EXPECT_TRUE(list->tableView()->isEditing()) << "Done was pressed through the overlay";
    PhotoImportManager::setFilePicker({});
    UserDefaults::standard().removeObjectForKey(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG);
    // The alert log keeps titles even of alerts that are gone, so one look here covers both
    // imports.
    EXPECT_FALSE(AlertLog::shared().titles().contains(QStringLiteral("Delete Project?")))
        << "a delete button was pressed through the overlay";
    EXPECT_EQ(rowNames(), QStringList({"Trip", "Other"}));
    list->setEditing(false, false);

    // The overlay gone, the list answers again.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ProgressView* overlay = window->findChild<ProgressView*>();
        return overlay == nullptr || !overlay->isVisible();
    }));
    // The counterpart of the checks during the import: it rules out that the controls stayed
    // disabled after the overlay had gone.
    QAccessibleInterface* edit = namedControl(window.get(), QStringLiteral("Edit Projects"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(edit->state().disabled);
    // The handler was given the list, so it gets time to finish before TearDown destroys that
    // list.
    testsupport::waitUntil([] { return PhotoImportOptionsAndProgressHandler::liveCount() == 0; }, 20000);
}

// Follows one picture from the frame's file to the pixels on the row. The thumbnail is shown to be
// missing beforehand, so its existence afterwards must come from showing the list.
TEST_F(ProjectsListTest, RowsShowTheLatestFramesThumbnailAndMakeAMissingOne) {
    Project* trip = newProject(QStringLiteral("Trip"));
    // The seeds 0, 1 and 2 give three differently coloured scenes, so a row showing an older frame
    // would differ in its mean colour.
    const QList<Snapshot*> frames = addSceneFrames(trip, 3, 0);
    ASSERT_EQ(frames.size(), 3);
    newProject(QStringLiteral("Nothing Yet"));
    Snapshot* latest = Model::sharedModel()->getMostRecentSnapshotForProject(trip);
    ASSERT_EQ(latest, frames.last());
    const QString thumbPath = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, latest);
    ASSERT_FALSE(QFile::exists(thumbPath)) << "frames are added without their thumbnail";

    showList();
    // Drawing the row made the missing thumbnail, and the row shows it (a centred square of it).
    ASSERT_TRUE(QFile::exists(thumbPath));
    const QImage thumb(thumbPath);
    ASSERT_FALSE(thumb.isNull());
    // Works out the centred square by hand: a thumbnail of 160 by 120 would give a side of 120,
    // cut 20 pixels from the left and 0 from the top.
    const int side = qMin(thumb.width(), thumb.height());
    const QImage centre = thumb.copy((thumb.width() - side) / 2, (thumb.height() - side) / 2, side, side);
    const QImage picture = rowPicture(list, 0);
    ASSERT_FALSE(picture.isNull());
    // The rounded corners are transparent; compare the middle.
    const QImage middle =
        picture.copy(picture.width() / 4, picture.height() / 4, picture.width() / 2, picture.height() / 2);
    // Cuts the same middle half from the expected square as from the row's picture, a quarter off
    // each side, so that like is compared with like.
    const QImage centreMiddle = centre.copy(side / 4, side / 4, side / 2, side / 2);
    // Compares mean colours with some tolerance rather than pixels, since scaling and JPEG coding
    // change single pixels slightly.
    EXPECT_TRUE(closeColours(meanColour(middle), meanColour(centreMiddle), 12))
        << meanColour(middle).name().toStdString() << " vs " << meanColour(centreMiddle).name().toStdString();

    // The project without frames shows the placeholder, which is not the trip's picture.
    const QImage placeholder = rowPicture(list, 1);
    // The size passed is half the picture's width in pixels, as rowImageForProject draws two
    // pixels per unit. Without a project it gives the placeholder, so the two images can be
    // compared exactly.
    EXPECT_EQ(placeholder, ProjectsList::rowImageForProject(nullptr, placeholder.width() / 2).toImage());
    EXPECT_NE(placeholder, picture);

    // The name in the plain system font of 17.
    TableViewCell* cell = list->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Trip"));
    EXPECT_EQ(cell->textLabel()->font().pixelSize(), 17);
    EXPECT_EQ(cell->textLabel()->font().weight(), QFont::Normal);
}

// Damages the original before the list is shown, so making the thumbnail is bound to fail. The row
// must fall back to the placeholder and leave the damaged file in place.
TEST_F(ProjectsListTest, AFrameWhoseThumbnailCannotBeMadeShowsThePlaceholder) {
    Project* broken = newProject(QStringLiteral("Broken"));
    const QList<Snapshot*> frames = addSceneFrames(broken, 1);
    ASSERT_EQ(frames.size(), 1);
    // The original is damaged and the thumbnail was never made.
    const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.first());
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a picture");
    // Closing writes the text out, so the list reads the damaged contents and not an empty file.
    file.close();

    showList();
    const QImage picture = rowPicture(list, 0);
    EXPECT_EQ(picture, ProjectsList::rowImageForProject(nullptr, picture.width() / 2).toImage());
    EXPECT_TRUE(QFile::exists(original)) << "a bad original is left as it is";
}

// A frame deleted by another part of the app while the list shows (once the companion has it):
// the row's picture is never the frame that is gone.
TEST_F(ProjectsListTest, AFrameDeletedElsewhereLeavesTheShownRowAtOnce) {
    Project* trip = newProject(QStringLiteral("Trip"));
    const QList<Snapshot*> frames = addSceneFrames(trip, 1);
    ASSERT_EQ(frames.size(), 1);
    showList();
    const QImage placeholder =
        ProjectsList::rowImageForProject(nullptr, rowPicture(list, 0).width() / 2).toImage();
    // The row has to start with the real picture; if it showed the placeholder already, the wait
    // below would succeed without the deletion having done anything.
    ASSERT_NE(rowPicture(list, 0), placeholder);

    trip->deleteSnapshot(frames.first());
    trip->saveDataChanges();
    // The test does not reload the table itself: the change must reach the row through the
    // deletion and the save.
    EXPECT_TRUE(testsupport::waitUntil([this, &placeholder] {
        QCoreApplication::processEvents();
        return rowPicture(list, 0) == placeholder;
    }));
}

TEST_F(ProjectsListTest, ScreenshotOfTheListWithThumbnails) {
    const QStringList names = {QStringLiteral("Backyard Garden"), QStringLiteral("Sunset Over The Bay"),
                               QStringLiteral("Daily Selfie"), QStringLiteral("Clay Stop-Motion"),
                               QStringLiteral("Winter Window")};
    for (int i = 0; i < names.size(); ++i) {
        Project* project = newProject(names[i]);
        // The last project stays empty to show the placeholder. The others get the seeds 1 and 2,
        // 8 and 9, 15 and 16, 22 and 23; their latest frames, 2, 9, 16 and 23, use the colour sets
        // 2, 4, 1 and 3, so no two rows look alike.
        if (i != 4)
            addSceneFrames(project, 2, i * 7 + 1);
    }
    showList();
    ASSERT_EQ(rowNames(), names);
    // Reading the names left the table scrolled to its last row, so it is moved back to the top
    // for the picture.
    list->tableView()->scrollToRow(IndexPath(0, 0), TableView::ScrollPosition::Top, false);
    settle();
    const QString path = screenshot(QStringLiteral("projects_list.png"));
    EXPECT_FALSE(path.isEmpty());
    // The bars of the list: the add and edit buttons, the info button.
    EXPECT_FALSE(nav->isToolbarHidden());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(list->toolbarItems().size(), 3);
    EXPECT_EQ(list->editingButton()->title(), QStringLiteral("Edit Projects"));
    // Switches editing from code rather than through the button; the button's title must follow in
    // both directions.
    list->setEditing(true, false);
    EXPECT_EQ(list->editingButton()->title(), QStringLiteral("Done"));
    screenshot(QStringLiteral("projects_list_editing.png"));
    list->setEditing(false, false);
    EXPECT_EQ(list->editingButton()->title(), QStringLiteral("Edit Projects"));

    // The info button asks the root for the information screen.
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), list->infoButton());
    // The list does not open the screen itself but posts a request, which the fixture recorded.
    // Comparing the whole list also shows that nothing was requested earlier in the test.
    list->infoButton()->trigger();
    EXPECT_EQ(requests, QStringList({"showQuelpInfo"}));
}

// Covers the list without projects: the introduction replaces the bars, and a click on its picture
// leads to the sheet with the ways to create a project.
TEST_F(ProjectsListTest, AnEmptyListShowsTheIntroductionAndATapOffersTheWaysToCreate) {
    showList();
    EXPECT_TRUE(list->introductionScreenIsShown());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_EQ(list->tapToCreateProject()->text(), QStringLiteral("Click to create\na project"));
    EXPECT_EQ(list->toolbarItems().size(), 1) << "only the add button without projects";
    ASSERT_NE(list->socialIconsContainer(), nullptr);
    // The strip exists even without projects; it is hidden, not missing, so the pointer is checked
    // first.
    EXPECT_FALSE(list->socialIconsContainer()->isVisible()) << "no strip without projects";
    screenshot(QStringLiteral("projects_introduction.png"));

    QTest::mouseClick(list->introImageView(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    // A copy of the log's latest entry, whose buttons can be compared in the order they are shown.
    const AlertRecord sheet = AlertLog::shared().last();
    EXPECT_TRUE(sheet.actionSheet);
    EXPECT_EQ(sheet.title, QString());
    EXPECT_EQ(sheet.buttons, QStringList({"New Project", "Choose Preset Project", "Cancel"}));

    // "Choose Preset Project" presents the chooser.
    ProjectsList::Neighbours neighbours;
    // A guarded pointer: it stays null if the factory is not called and becomes null if the
    // controller is deleted, so the check below covers both.
    QPointer<ViewController> chooser;
    neighbours.presetsChoices = [&chooser] {
        chooser = new ViewController;
        chooser->setObjectName(QStringLiteral("PresetsChoices"));
        return chooser.data();
    };
    // Set while the sheet is already up but before it is answered, so the factory is in place when
    // the choice is made.
    ProjectsList::setNeighbours(neighbours);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Choose Preset Project")));
    settle();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(list->presentedViewController(), chooser.data());
    // Takes the chooser down again, so that TearDown finds the list with nothing presented over
    // it.
    list->dismissViewController(false);
}

// Tries both ways into a project, a tap on a row and the add button, with access denied, and then
// repeats the tap with access to show that the denial was what stopped it.
TEST_F(ProjectsListTest, WithoutCameraAccessNoProjectOpensAndNoneIsCreated) {
    newProject(QStringLiteral("Trip"));
    showList();
    // Access is withdrawn after the list has appeared, because appearing checks it as well and
    // would bring up an alert of its own.
    CameraAuthorization::setSource([] { return CameraAuthorization::Status::Denied; });
    // Emptied so that the last entry can only come from what follows.
    AlertLog::shared().clear();

    TableViewCell* cell = list->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(150, 50));
    settle();
    EXPECT_TRUE(requests.isEmpty());
    // The refused tap must not leave its row selected either.
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow().isValid());
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    const AlertRecord denied = AlertLog::shared().last();
    EXPECT_EQ(denied.title, QStringLiteral("Camera Access Denied"));
    EXPECT_EQ(denied.message,
              QStringLiteral(
                  "It appears FrameDesk does not currently have permission to access your camera. "
                  "FrameDesk cannot function without access to your camera.  Please ensure your user may "
                  "use the camera: the camera device (/dev/video0 and its kin) must be readable by you, on "
                  "Debian through membership of the 'video' group (log out and in again after joining it)."));
    AlertController::answerTopAlert(QStringLiteral("OK"));

    // With access this button would offer a sheet. The alert it brings up here must be the denial,
    // so it is checked not to be an action sheet.
    list->addButton()->trigger();
    settle();
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Camera Access Denied"));
    EXPECT_FALSE(AlertLog::shared().last().actionSheet);
    AlertController::answerTopAlert(QStringLiteral("OK"));

    // With access the same tap opens the project.
    CameraAuthorization::setSource([] { return CameraAuthorization::Status::Authorized; });
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(150, 50));
    settle();
    // Exactly one request in the whole test: the tap made while access was denied must not be
    // carried out later.
    EXPECT_EQ(requests, QStringList({"showProfileDetails"}));
}

// Covers the state in which the system still has to ask the user. The completion must get the
// answer on the main thread although it is given on another, because what follows it touches
// widgets.
TEST_F(ProjectsListTest, AnUndeterminedAccessIsAskedAndTheAnswerComesBackOnTheMainThread) {
    showList();
    // A grant must bring no alert and a refusal must bring the denial alert.
    struct Case {
        bool granted;
        bool deniedAlert;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        AlertLog::shared().clear();
        // The second function takes the place of the system's question. It copies granted into
        // itself, and the thread copies both that and the answer function, so neither depends on
        // the stack of the code that asked.
        CameraAuthorization::setSource([] { return CameraAuthorization::Status::NotDetermined; },
                                       [granted = c.granted](std::function<void(bool)> answer) {
                                           // The system answers on a queue of its own.
                                           std::thread([answer, granted] { answer(granted); }).detach();
                                       });
        // Kept optional so that "not answered yet" differs from "answered with false"; with a
        // plain bool the wait could not tell a refusal from silence.
        std::optional<bool> result;
        bool onMain = false;
        list->testCameraAuthorizationWithCompletion([&](bool granted) {
            result = granted;
            onMain = QThread::currentThread() == qApp->thread();
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.granted);
        EXPECT_TRUE(onMain);
        // Lets an alert that is shown after the completion come up, so that the check for no alert
        // in the granted case means something.
        settle();
        EXPECT_EQ(AlertLog::shared().titles().contains(QStringLiteral("Camera Access Denied")),
                  c.deniedAlert);
        // The alert of one case must not stay up into the next.
        dismissAllAlerts();
    }
}

// Runs the list inside the application's root navigation, from start to opened project. It does
// not call showList, so the fixture's own list stays unused and TearDown deletes it.
TEST_F(ProjectsListTest, TheRootNavigationMakesTheListItsRootAndOpensTheTappedProject) {
    Project* first = newProject(QStringLiteral("First"));
    Project* second = newProject(QStringLiteral("Second"));
    (void)first;
    auto* root = new TopLevelView;
    // The root makes its screens through factories. The list is the real one; the summary is a
    // plain named controller, enough to see that it was opened.
    root->setScreenFactory(TopLevelView::Screen::ProjectsList, [] { return new ProjectsList; });
    root->setScreenFactory(TopLevelView::Screen::ProjSummary, [] {
        auto* summary = new ViewController;
        summary->setObjectName(QStringLiteral("summary"));
        return summary;
    });
    window->setRootViewController(root);
    window->resize(Window::DefaultSize);
    window->makeKeyAndVisible();
    root->setup();
    settle();

    // The root made its own list, so the checks go through this pointer and not through the
    // fixture's list member.
    auto* rootList = dynamic_cast<ProjectsList*>(root->projectsList());
    ASSERT_NE(rootList, nullptr);
    EXPECT_EQ(root->viewControllers(), QList<ViewController*>({rootList}));
    EXPECT_EQ(rootList->navigationItem()->backButtonTitle(), QStringLiteral("Home"));
    EXPECT_EQ(rootList->tableView()->numberOfRowsInSection(0), 2);
    auto* logo = root->navigationBar()->findChild<ProjectsListLogoView*>(QStringLiteral("logoTitleView"));
    ASSERT_NE(logo, nullptr);
    // The logo must choose its variant by the bar it sits on: a background lightness below one
    // half counts as dark.
    EXPECT_EQ(logo->onDarkBar(), root->navigationBar()->effectiveBackground().lightnessF() < 0.5);
    screenshot(QStringLiteral("projects_list_in_root.png"));

    // Row 1 is the second project. Opening the first would be a poor check, as that could also
    // happen by default.
    TableViewCell* cell = rootList->tableView()->cellForRowAtIndexPath(IndexPath(0, 1));
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(150, 50));
    // The list and the summary pushed on top of it make two.
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->viewControllers().size() == 2; }));
    EXPECT_EQ(root->topViewController()->objectName(), QStringLiteral("summary"));
    EXPECT_EQ(Model::sharedModel()->currentProject(), second);
    // The window lets go of the root before the root is deleted, so it does not keep a pointer to
    // a dead controller into TearDown.
    window->setRootViewController(nullptr);
    delete root;
}

// Checks the strip in three parts: where its controls sit, which address each opens, and what is
// reported to analytics for it.
TEST_F(ProjectsListTest, TheStripOfTheMakersPagesSitsAlongTheBottomAndOpensEachPage) {
    newProject(QStringLiteral("Garden"));
    QList<QUrl> opened;
    bool facebookAppOpens = false;
    // Records addresses instead of opening a browser. Addresses with the fb scheme are refused
    // until facebookAppOpens is set, which lets the test play a machine without that app and then
    // one with it.
    SocialUtil::setOpener([&](const QUrl& url) {
        opened.append(url);
        return url.scheme() != QStringLiteral("fb") || facebookAppOpens;
    });
    showList();
    QWidget* strip = list->socialIconsContainer();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    // The strip is 43 high, spans the full width and ends at the list's lower edge.
    EXPECT_EQ(strip->geometry(), QRect(0, list->height() - 43, list->width(), 43));
    screenshot(QStringLiteral("projects_social_strip.png"));

    // Right to left: TikTok 6 points inside the edge, then 2 points apart, 4 above the bottom.
    int right = strip->width() - 6;
    for (const char* name : {"tiktok", "instagram", "twitter", "facebook"}) {
        auto* icon = strip->findChild<QToolButton*>(QStringLiteral("social_%1").arg(QLatin1String(name)));
        ASSERT_NE(icon, nullptr) << name;
        // In a strip 320 wide, right starts at 314, so the first icon spans 279 to 314. Top 4 plus
        // height 35 is 39, which leaves 4 of the 43 below.
        EXPECT_EQ(icon->geometry(), QRect(right - 35, 4, 35, 35)) << name;
        // One icon of 35 and a gap of 2: from 314 the right edges go to 277, 240 and 203.
        right -= 37;
    }
    auto* tutorials = strip->findChild<QPushButton*>(QStringLiteral("tutorialsButton"));
    ASSERT_NE(tutorials, nullptr);
    EXPECT_EQ(tutorials->text(), QStringLiteral("TUTORIALS"));
    // After the loop right is one gap past the last icon, so right + 2 is that icon's left edge:
    // 166 + 2 = 168 in a strip 320 wide, and the button ends at 163. QRect::right() is one less
    // than the true edge, hence the + 1 here and below.
    EXPECT_EQ(tutorials->geometry().right() + 1, right + 2 - 5) << "5 points left of Facebook";
    EXPECT_EQ(tutorials->geometry().bottom() + 1, 43 - 8);

    struct Case {
        const char* icon;
        QString address;
        QVariantMap options;
    };
    const QString visit = QStringLiteral("Visit From Home Screen");
    for (const Case& c : {Case{"tiktok", SocialUtil::tikTokAddress(), {{"network", "TikTok"}}},
                          Case{"instagram", SocialUtil::instagramAddress(), {{"network", "Instagram"}}},
                          Case{"twitter", SocialUtil::twitterAddress(), {{"network", "X"}}}}) {
        // Cleared per icon, so comparing the whole list shows that one click opened exactly one
        // address.
        opened.clear();
        QTest::mouseClick(
            strip->findChild<QToolButton*>(QStringLiteral("social_%1").arg(QLatin1String(c.icon))),
            Qt::LeftButton);
        EXPECT_EQ(opened, QList<QUrl>({QUrl(c.address)})) << c.icon;
        EXPECT_EQ(tracker->events().last().category, Tracker::categoryName(Tracker::Social));
        EXPECT_EQ(tracker->events().last().action, visit);
        EXPECT_EQ(tracker->events().last().options, c.options) << c.icon;
    }

    // Facebook: its app first; when that cannot open the page, the web page.
    opened.clear();
    list->socialIconTap(ProjectsList::FacebookTag);
    // Looks at the last address because there may be two: the app's address is tried first if the
    // build has one, and the web page follows after the refusal.
    EXPECT_EQ(opened.last(), QUrl(SocialUtil::facebookWebAddress()));
    EXPECT_EQ(tracker->events().last().options,
              QVariantMap({{"network", "Facebook"}, {"destination", "website"}}));
    // The rest needs an address for the app and is passed over in a build that has none. Once the
    // app opens the page, the web page must not be tried as well, so the list holds one address.
    if (!SocialUtil::facebookAppAddress().isEmpty()) {
        facebookAppOpens = true;
        opened.clear();
        list->socialIconTap(ProjectsList::FacebookTag);
        EXPECT_EQ(opened, QList<QUrl>({QUrl(SocialUtil::facebookAppAddress())}));
        EXPECT_EQ(tracker->events().last().options,
                  QVariantMap({{"network", "Facebook"}, {"destination", "app"}}));
    }

    opened.clear();
    const qsizetype before = tracker->events().size();
    // A tag that belongs to no icon must neither open a page nor be counted, so the number of
    // events is compared with the one before.
    list->socialIconTap(7);
    EXPECT_TRUE(opened.isEmpty()) << "no icon has that tag";
    EXPECT_EQ(tracker->events().size(), before);

    QTest::mouseClick(tutorials, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>({QUrl(SocialUtil::tutorialsAddress())}));
    EXPECT_EQ(tracker->events().last().action, QStringLiteral("tutorials"));
    EXPECT_EQ(tracker->events().last().category, Tracker::categoryName(Tracker::Social));
    // The icons report which network was chosen; the tutorials button has nothing of the kind to
    // add.
    EXPECT_TRUE(tracker->events().last().options.isEmpty());
}

// The maker's pages are the build's addresses; where none opens, the user is told so, with the
// address to type elsewhere.
TEST_F(ProjectsListTest, APageThatDoesNotOpenIsSaidInPlainWords) {
    newProject(QStringLiteral("Garden"));
    // Refuses whatever it is asked, as on a machine without a browser.
    SocialUtil::setOpener([](const QUrl&) { return false; });
    showList();
    QWidget* strip = list->socialIconsContainer();
    ASSERT_NE(strip, nullptr);
    struct Case {
        const char* button;
        QString address;
    };
    for (const Case& c : {Case{"tutorialsButton", SocialUtil::tutorialsAddress()},
                          Case{"social_twitter", SocialUtil::twitterAddress()},
                          Case{"social_tiktok", SocialUtil::tikTokAddress()}}) {
        // Emptied per button, so that the wait and the last entry concern this click and not the
        // one before.
        AlertLog::shared().clear();
        auto* button = strip->findChild<QAbstractButton*>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; })) << c.button;
        EXPECT_EQ(AlertLog::shared().last().title, FrameScreenServices::PAGE_NOT_OPENED_TITLE) << c.button;
        // The address appears fully encoded, so the user can type it as it stands; a space, for
        // example, would read %20.
        EXPECT_EQ(
            AlertLog::shared().last().message,
            QStringLiteral("No web browser opened %1.").arg(QUrl(c.address).toString(QUrl::FullyEncoded)))
            << c.button;
        dismissAllAlerts();
    }
    AlertLog::shared().clear();
    // An empty address gets a message of its own, since there is nothing for the user to type
    // elsewhere. It is called directly, with no tracking.
    SocialUtil::openURL(QString(), std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral("This copy of FrameDesk has no address for this page."));
    dismissAllAlerts();
}

// Looks at openURL alone, without showing the list: what reaches the opener, what the callback is
// told and what is counted.
TEST_F(ProjectsListTest, AnAddressNothingCanOpenIsLeftAtThat) {
    int asked = 0;
    SocialUtil::setOpener([&asked](const QUrl&) {
        ++asked;
        return false;
    });
    std::optional<bool> answer;
    SocialUtil::openURL(QString(), SocialUtil::Track{QStringLiteral("X"), QStringLiteral("a")},
                        [&answer](bool opened) { answer = opened; });
    // Read straight after the call with no wait, so the callback must already have run by the time
    // openURL returns.
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_EQ(asked, 0) << "an unset address is not handed on";
    // Counted at once, whatever the answer.
    EXPECT_EQ(tracker->events().last().options, QVariantMap({{"network", "X"}}));
    SocialUtil::openURL(QStringLiteral("https://framedesk.example/x"), std::nullopt,
                        [&answer](bool opened) { answer = opened; });
    // A proper address does reach the opener, once; the refusal is not followed by another try.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answer, std::optional<bool>(false));
}
