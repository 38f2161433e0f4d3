// The rendered-movies screen over a real store, real movie files (made with the ffmpeg command
// line and with the render engine) and the real player: the rows, deleting, a render finishing
// on top or under another screen, the row sheet, and screenshots of a list and the empty state.
#include "../../core/screens/ScreensTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/global/DeviceProfile.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MovieReader.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "render/engine/ExportManager.h"
#include "render/movies/MovieRows.h"
#include "render/movies/VideoView.h"
#include "render/movies/VideosTable.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using namespace screenstest;

// These tests push the movies screen over a frame screen and check its rows, sheets and notices
// against files they made themselves. Movies come from stills with bands of known colours, so a
// thumbnail's crop and rotation can be read from a few pixels. A test that lists files makes them
// before openMovies, then reads the rows or answers the sheets in the order the screen shows them.
// The fixture collects the table's notices for the tests to compare. Tests that need the ffmpeg
// command look for it on the search path first and skip themselves without it, while those that
// use the render engine run regardless.
bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs the ffmpeg command line; true when it made its file.
bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                      arguments);
    // waitForFinished is also false when the program never started, so both a hang of two minutes
    // and a failed start end here.
    if (!process.waitForFinished(120000)) {
        process.kill();
        return false;
    }
    // With "-v error" the error stream holds little beyond real errors, so it serves as the
    // failure's text.
    if (process.exitCode() != 0)
        ADD_FAILURE() << process.readAllStandardError().toStdString();
    // The exit code means nothing after a crash, so the exit status is checked as well.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A two-second movie of one still picture.
bool movieOfPicture(const QImage& picture, const QString& path, const QStringList& extra = {}) {
    // The folder and the still in it vanish when this function returns. That is late enough,
    // because ffmpeg() waits for the program to end.
    QTemporaryDir dir;
    const QString still = dir.filePath(QStringLiteral("still.png"));
    if (!picture.save(still))
        return false;
    // One looped picture at 10 a second for 2 seconds makes 20 frames. The extra options go before
    // the path, as ffmpeg applies options to the file that follows them. Width and height have to
    // be even for yuv420p with libx264.
    return ffmpeg(QStringList{QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"), still,
                              QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-r"),
                              QStringLiteral("10"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                              QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")} +
                  extra + QStringList{path});
}

// Horizontal bands of the colours, top to bottom.
QImage bands(int width, int height, const QList<QColor>& colours) {
    QImage picture(width, height, QImage::Format_RGB32);
    // Whole-number division, so the last band takes what is left over: three colours over 100 rows
    // give 33, 33 and 34. The list of colours must not be empty, or this divides by zero.
    const int band = height / int(colours.size());
    for (int i = 0; i < colours.size(); ++i)
        for (int y = i * band; y < (i + 1 == colours.size() ? height : (i + 1) * band); ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixelColor(x, y, colours.at(i));
    return picture;
}

// The largest difference in one channel, with alpha left out. Pure red against (240, 10, 5) gives
// 15. The checks allow 40, because encoding and scaling shift colours a little.
int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Calls back each time the widget paints.
class OnPaint : public QObject {
  public:
    // The widget does not own this object. Qt drops the filter when the object is destroyed, so a
    // local one stops counting at the end of its scope. Whatever the callback captures must live
    // at least as long.
    OnPaint(QWidget* widget, std::function<void()> painted) : painted_(std::move(painted)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Runs before the widget handles its paint event, so the callback sees the state the paint
        // is about to show.
        if (event->type() == QEvent::Paint)
            painted_();
        // False passes the event on. Returning true would swallow the paint and change what is
        // being tested.
        return false;
    }

  private:
    std::function<void()> painted_;
};

// Builds the label a row should show, in local time and to the minute. The C locale keeps the text
// independent of the machine's language: five past two in the afternoon reads "2:05 PM".
QString minuteText(const QDateTime& date) {
    return QStringLiteral("Created ") +
           QLocale::c().toString(date.toLocalTime(), QStringLiteral("MM/dd/yy 'at' h:mm AP"));
}

// The base fixture supplies the projects, the navigation and the tracker. This class adds the
// movie folder of the trip project, the screen under test and the notices it caused.
class MoviesScreen : public FrameScreenTest {
  protected:
    void SetUp() override {
        FrameScreenTest::SetUp();
        // Just the path. The folder is made by whichever test or helper first writes to it, so a
        // test can also start without one.
        folder = ProjectFolders::exportedVideosFolder(trip->uniqueID());
        for (const QString& name :
             {VideosTable::EVT_SHARE_VIDEO, VideosTable::EVT_WATCH_VIDEO, VideosTable::EVT_VIDEO_DELETED})
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& n) { tableNotices.append(n); }, this);
    }
    void TearDown() override {
        // The callbacks hold a pointer to this fixture, so they have to be gone before it is
        // destroyed. The address matches the one they were registered under.
        NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
        FrameScreenTest::TearDown();
    }

    // A new screen pushed over the frame screen, as the root navigation does.
    void openMovies() {
        // make builds the screen but does not show it. The spinner test relies on that gap and so
        // does these steps itself.
        movies = AbstractPrevGenerationAndExport::make<VideoView>();
        navigation->pushViewController(movies, false);
        settle();
        ASSERT_EQ(navigation->topViewController(), movies.data());
    }
    // The paths in row order, so that one comparison checks both the content and the sorting.
    QStringList rowPaths() const {
        QStringList paths;
        for (const QVariantMap& row : movies->tableView()->files())
            paths.append(row.value(MovieRows::KEY_PATH).toString());
        return paths;
    }
    QStringList toolbarNames() const {
        QStringList names;
        // Items without an object name are left out, so the expected lists name the buttons alone.
        for (BarButtonItem* item : movies->toolbarItems())
            if (!item->objectName().isEmpty())
                names.append(item->objectName());
        return names;
    }
    // May give null when the table has no such cell, so callers check before using it.
    TableViewCell* cellAt(int row) const {
        return movies->tableView()->tableView()->cellForRowAtIndexPath(IndexPath(0, row));
    }
    void tapRow(int row) {
        TableViewCell* cell = cellAt(row);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        ProjectsFixture::settle();
    }
    // Gives back the path even if ffmpeg failed, as a function with a result can't use ASSERT. The
    // failure is still recorded by EXPECT. Rows are listed oldest first, so the order of calls to
    // this helper is the order of the rows.
    QString newMovie(const QString& name, int width = 160, int height = 120) {
        const QString path = folder + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        EXPECT_TRUE(movieOfPicture(bands(width, height, {Qt::red, Qt::green, Qt::blue}), path));
        return path;
    }

    QString folder;
    // A QPointer, so that a screen deleted by the navigation reads as null instead of leaving a
    // stale address.
    QPointer<VideoView> movies;
    QList<Notification> tableNotices;
};

// --- The rows ---

TEST_F(MoviesScreen, RowsListEveryFileOldestFirstWithThumbnailDateDurationAndSize) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QDir().mkpath(folder);
    // The labels show a time to the minute, so each row is compared with the minute before the
    // files were made and the one after. The work in between has to stay short enough to cross one
    // minute boundary at most.
    const QDateTime before = QDateTime::currentDateTime();
    // Made in this order, under names that list in another one.
    const QString landscape = folder + QStringLiteral("/d-landscape.mov");
    ASSERT_TRUE(movieOfPicture(bands(1920, 1080, {Qt::red, Qt::green, Qt::blue}), landscape));
    const QString portrait = folder + QStringLiteral("/b-portrait.mov");
    ASSERT_TRUE(movieOfPicture(bands(1080, 1920, {Qt::red, Qt::green, Qt::blue}), portrait));
    // Stored landscape (red over blue) with a quarter-turn display matrix.
    QTemporaryDir scratch;
    // Made outside the movie folder, or this source would be listed as a row of its own.
    const QString stored = scratch.filePath(QStringLiteral("stored.mov"));
    ASSERT_TRUE(movieOfPicture(bands(640, 360, {Qt::red, Qt::blue}), stored));
    const QString rotated = folder + QStringLiteral("/c-rotated.mov");
    // Copying the stream leaves the pictures stored at 640 x 360 and adds the rotation as
    // metadata, so a reader that ignores the metadata would show it lying on its side.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), rotated}));
    const QString text = folder + QStringLiteral("/a-notes.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 5 x 1024 x 1024 bytes, which the row must show as exactly "5.00 MB".
        ASSERT_EQ(file.write(QByteArray(5'242'880, 'x')), 5'242'880);
    }
    const QDateTime after = QDateTime::currentDateTime();

    openMovies();
    // By name the text file would come first and the landscape movie last, so this order can't
    // come from sorting the names.
    EXPECT_EQ(rowPaths(), (QStringList{landscape, portrait, rotated, text}));
    EXPECT_TRUE(movies->noVideosLabel()->isHidden());
    EXPECT_FALSE(movies->tableView()->isHidden());
    // The edit button is there because the list has rows. The empty state has the export button
    // alone.
    EXPECT_EQ(toolbarNames(), (QStringList{QStringLiteral("exportButton"), QStringLiteral("editButton")}));
    EXPECT_FALSE(movies->tableView()->loadingFlower()->isAnimating());

    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        TableViewCell* cell = cellAt(row);
        ASSERT_NE(cell, nullptr);
        const QString created = cell->textLabel()->text();
        EXPECT_TRUE(created == minuteText(before) || created == minuteText(after)) << created.toStdString();
        // Pins the label's shape on its own, since the comparison above uses the same format
        // string that it expects.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Created \\d\\d/\\d\\d/\\d\\d at \\d{1,2}:\\d\\d [AP]M$"))
                .match(created)
                .hasMatch());
        const QString path = rowPaths().at(row);
        // The size is worked out again from the file itself, because the encoded size depends on
        // the ffmpeg build.
        const QString size = QString::asprintf("%.2f MB", double(QFileInfo(path).size()) / 1024.0 / 1024.0);
        const QString duration = path == text ? QStringLiteral("0:00") : QStringLiteral("0:02");
        EXPECT_EQ(cell->detailTextLabel()->text(),
                  QStringLiteral("Duration: %1  Size: %2").arg(duration, size));
    }
    // Written out in full, so this row is checked without the calculation in the loop.
    EXPECT_EQ(cellAt(3)->detailTextLabel()->text(), QStringLiteral("Duration: 0:00  Size: 5.00 MB"));

    const double scale = DeviceProfile::current().scale;
    // Thumbnails are squares of 100 points: at a scale of 2 that is 200 pixels a side.
    const int side = int(100 * scale);
    auto thumb = [this](int row) {
        return movies->tableView()->files().at(row).value(MovieRows::KEY_THUMB).value<QImage>();
    };
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(thumb(row).size(), QSize(side, side)) << row;
        EXPECT_FALSE(thumb(row).hasAlphaChannel()) << row;
    }
    // Landscape: the middle square of three bands keeps all three, each a third high.
    // Portrait: the middle square of 1080 x 1920 runs from y 420 to 1500: a fifth of red at the
    // top, green, a fifth of blue at the bottom (a squeezed or top-cut picture would differ).
    struct Sample {
        int row;
        double y;
        QColor colour;
    };
    // In the portrait square green starts at (640 - 420) / 1080 = 0.20 and ends at (1280 - 420) /
    // 1080 = 0.80. A squeezed picture would be red at 0.3 and blue at 0.7, since its bands would
    // change at a third and two thirds, so those two samples catch it.
    const Sample samples[] = {
        {0, 0.15, Qt::red},  {0, 0.5, Qt::green}, {0, 0.85, Qt::blue}, {1, 0.1, Qt::red},
        {1, 0.3, Qt::green}, {1, 0.7, Qt::green}, {1, 0.9, Qt::blue},
    };
    // Samples the middle column, well inside each band, where blurred band edges don't reach.
    for (const Sample& s : samples)
        EXPECT_LE(distance(thumb(s.row).pixelColor(side / 2, int(s.y * side)), s.colour), 40)
            << "row " << s.row << " at " << s.y;

    // The rotated movie is shown upright: compare with ffmpeg's own upright picture at 1 s.
    const QString upright = scratch.filePath(QStringLiteral("upright.png"));
    // ffmpeg applies the rotation when it decodes, so its picture serves as the reference and the
    // test needn't know which way the turn goes.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-ss"), QStringLiteral("1"), QStringLiteral("-i"), rotated,
                        QStringLiteral("-frames:v"), QStringLiteral("1"), upright}));
    const QImage reference(upright);
    // 640 x 360 has become 360 x 640, which shows that the reference itself was turned.
    ASSERT_EQ(reference.size(), QSize(360, 640));
    // After the quarter turn the two bands stand side by side, so the samples go across the
    // picture: columns 72 and 288 of 360. The thumbnail is the middle square with the full width,
    // so the same fractions fit it.
    for (double x : {0.2, 0.8}) {
        const QColor expected = reference.pixelColor(int(x * 360), 320);
        EXPECT_LE(distance(thumb(2).pixelColor(int(x * side), side / 2), expected), 40) << x;
    }
    // Guards against a match by accident: the two sides have to be clearly different colours, as
    // red and blue are.
    EXPECT_GT(distance(thumb(2).pixelColor(int(0.2 * side), side / 2),
                       thumb(2).pixelColor(int(0.8 * side), side / 2)),
              100);

    // The text file: the placeholder artwork.
    EXPECT_EQ(thumb(3), MovieRows::missingFrameImage(scale));
    // A file that can't be read as a movie still gets a picture in its row, not an empty space.
    ASSERT_NE(cellAt(3)->imageView(), nullptr);
    EXPECT_FALSE(cellAt(3)->imageView()->pixmap().isNull());
    // No alert for the stray file.
    EXPECT_EQ(alertsShown(), QStringList());
}

// --- Deleting ---

TEST_F(MoviesScreen, DeletingTheLastRowRemovesTheFileAndShowsTheEmptyState) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString path = newMovie(QStringLiteral("only.mov"));
    openMovies();
    ASSERT_EQ(rowPaths(), QStringList{path});
    // Copied before the deletion, because the row is gone when the notice is compared with it.
    const QVariantMap record = movies->tableView()->files().first();
    // Cleared so that the check for "Delete Video" sees what the deletion itself tracked.
    tracker->clear();

    // The edit button, then the row's delete action.
    BarButtonItem* edit = movies->tableView()->editButtonItem();
    edit->trigger();
    EXPECT_TRUE(movies->tableView()->isEditing());
    TableView* table = movies->tableView()->tableView();
    const QList<SwipeAction> actions = table->swipeActionsForRow(IndexPath(0, 0));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().title, QStringLiteral("Delete"));
    // Calls the action's handler with the row's index path, without having to perform the swipe.
    actions.first().handler(IndexPath(0, 0));
    ProjectsFixture::settle();

    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(tableNotices.size(), 1);
    // The name is spelled out instead of taken from the constant, so a changed constant is noticed
    // here.
    EXPECT_EQ(tableNotices.first().name, QStringLiteral("VTEvent_Video_Deleted"));
    EXPECT_EQ(tableNotices.first().object, static_cast<const void*>(movies->tableView()));
    // The notice carries the removed row's data, since a receiver could no longer look it up in
    // the list.
    EXPECT_EQ(tableNotices.first().userInfo.value(MovieRows::KEY_PATH), record.value(MovieRows::KEY_PATH));
    EXPECT_EQ(tableNotices.first().userInfo.value(MovieRows::KEY_DETAILS),
              record.value(MovieRows::KEY_DETAILS));
    // The deleted row's path also becomes the screen's latest path, even though the file no longer
    // exists.
    EXPECT_EQ(movies->latestPathOfVideoToShare(), path);
    EXPECT_TRUE(tracker->actions().contains(QStringLiteral("Delete Video")));

    // With no rows left the label replaces the table, and the edit button leaves the toolbar.
    EXPECT_FALSE(movies->noVideosLabel()->isHidden());
    EXPECT_EQ(movies->noVideosLabel()->text(), QStringLiteral("Project Contains\n No Rendered Videos"));
    EXPECT_TRUE(movies->tableView()->isHidden());
    EXPECT_EQ(toolbarNames(), QStringList{QStringLiteral("exportButton")});
    EXPECT_EQ(alertsShown(), QStringList());
    testsupport::saveScreenshot(window.get(), QStringLiteral("movies_empty"));
}

TEST_F(MoviesScreen, EditingOffersEachRowsDeleteToTheKeyboardAndAssistiveTechnology) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString first = newMovie(QStringLiteral("first.mov"));
    const QString second = newMovie(QStringLiteral("second.mov"));
    openMovies();
    ASSERT_EQ(rowPaths(), (QStringList{first, second}));
    TableView* table = movies->tableView()->tableView();
    // Null when the row has no cell or its cell holds no such control, so the tests below can ask
    // about both states.
    const auto deleteControl = [&](int row) -> QWidget* {
        TableViewCell* cell = cellAt(row);
        return cell ? cell->findChild<QWidget*>(QStringLiteral("deleteControl")) : nullptr;
    };
    // Before editing, the control may be missing or built but hidden. Either is accepted.
    EXPECT_TRUE(deleteControl(0) == nullptr || !deleteControl(0)->isVisible()) << "only while editing";

    movies->tableView()->editButtonItem()->trigger();
    ProjectsFixture::settle();
    // The second row is used, so that an action which always hit the first one would be noticed.
    QWidget* control = deleteControl(1);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    // Being visible is not enough: the control must also be reachable with the Tab key.
    EXPECT_TRUE(Keyboard::tabStops(window.get()).contains(control));
    QAccessibleInterface* exposed = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(exposed, nullptr);
    EXPECT_EQ(exposed->role(), QAccessible::Button);
    // The name joins "Delete" to the row's own label, so a screen reader says which row it belongs
    // to.
    EXPECT_EQ(exposed->text(QAccessible::Name), QStringLiteral("Delete ") + cellAt(1)->textLabel()->text());

    // Return on it shows the row's "Delete", which takes the focus; Return again deletes.
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Return);
    ProjectsFixture::settle();
    ASSERT_EQ(table->swipeActionButtons().size(), 1);
    QAbstractButton* confirm = table->swipeActionButtons().first();
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete"));
    // The focus has to move to the confirmation by itself, or the second Return would go to the
    // control again.
    EXPECT_EQ(QApplication::focusWidget(), confirm);
    QTest::keyClick(confirm, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !QFile::exists(second); }));
    ProjectsFixture::settle();
    EXPECT_EQ(rowPaths(), QStringList{first});
    // The other row's file must survive, not just its entry in the list.
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(MoviesScreen, AFileThatCannotBeRemovedComesBackAtTheNextRebuild) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::FolderPermissionsBind bind;
    // The test rests on the folder refusing the removal, which root's rights would override, so it
    // is skipped when they can't be given up.
    if (!bind.active())
        GTEST_SKIP() << "root cannot give up its way past folder permissions here";
    const QString path = newMovie(QStringLiteral("kept.mov"));
    openMovies();
    ASSERT_EQ(rowPaths(), QStringList{path});
    // Removing a file needs write permission on its folder, not on the file. Read and execute
    // stay, so the folder can still be listed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TableView* table = movies->tableView()->tableView();
    table->swipeActionsForRow(IndexPath(0, 0)).first().handler(IndexPath(0, 0));
    ProjectsFixture::settle();
    // Restored before the checks, so that the folder can be cleaned up even when one of them
    // fails.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("alert:Error")});
    EXPECT_TRUE(QFile::exists(path));
    // The row leaves the list although the file is still there, and no deletion notice is posted.
    EXPECT_TRUE(rowPaths().isEmpty());
    EXPECT_TRUE(tableNotices.isEmpty());
    dismissAllAlerts();
    // The rebuild reads the folder again, so the file that was kept gets its row back.
    movies->tableView()->updateTableData();
    EXPECT_EQ(rowPaths(), QStringList{path});
}

TEST_F(MoviesScreen, AMovieFolderThatCannotBeMadeIsReportedAndListsNothing) {
    // A plain file where the project's folder belongs.
    QDir().mkpath(QFileInfo(folder).path());
    {
        // Opening for writing creates the empty file, and the end of the block closes it. Just the
        // parent folder was made, so this path is free to be a file.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    openMovies();
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("alert:Error")});
    EXPECT_TRUE(rowPaths().isEmpty());
    EXPECT_FALSE(movies->noVideosLabel()->isHidden());
    // The blocking file is left as it was, not replaced by a folder.
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

TEST_F(MoviesScreen, TheSpinnerStartsOnlyWhenTheFolderHoldsFiles) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The empty round has to come first, because the movie made in the second one stays in the
    // folder.
    for (bool withMovie : {false, true}) {
        SCOPED_TRACE(withMovie ? "a movie" : "empty");
        if (withMovie)
            newMovie(QStringLiteral("one.mov"));
        QPointer<VideoView> screen = AbstractPrevGenerationAndExport::make<VideoView>();
        // Checked before the screen is pushed: whether the spinner runs is settled when the screen
        // is made, from what the folder holds.
        EXPECT_EQ(screen->tableView()->loadingFlower()->isAnimating(), withMovie);
        EXPECT_EQ(screen->tableView()->loadingFlower()->isHidden(), !withMovie);
        // The rows are built on this thread: the spinner must reach the window before that
        // starts, or the screen before stays up, unchanged, for the whole wait.
        int drawnBeforeRows = 0;
        // Counts the paints that happen while there are no rows yet. Paints after the rows are
        // built don't count.
        OnPaint spinnerPaints(screen->tableView()->loadingFlower(), [&] {
            if (screen->tableView()->files().isEmpty())
                ++drawnBeforeRows;
        });
        navigation->pushViewController(screen, false);
        // Checked before settle, so the spinner must have been painted during the push itself.
        // Events run later would prove nothing about the wait.
        EXPECT_EQ(drawnBeforeRows > 0, withMovie);
        settle();
        // On screen the rows are there and the spinner is gone.
        EXPECT_FALSE(screen->tableView()->loadingFlower()->isAnimating());
        EXPECT_EQ(screen->tableView()->files().size(), withMovie ? 1 : 0);
        navigation->popViewController(false);
        settle();
        // Deletes the popped screen if it still exists. If the navigation already did, the
        // QPointer is null and deleting null does nothing.
        delete screen.data();
    }
}

// --- Rendering from the screen ---

TEST_F(MoviesScreen, ARenderOnTopAddsTheRowWithAToastAndUnderAnotherScreenWaits) {
    // This project has no movies yet, so the list starts empty and the render supplies its first
    // row.
    openMovies();
    EXPECT_TRUE(movies->tableView()->files().isEmpty());

    // Through the screen's own sheets: "Create New Video", then "Render Video".
    movies->exportButton()->trigger();
    ProjectsFixture::settle();
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertController::topAlert()->buttonTitles(),
              (QStringList{QStringLiteral("Create New Video"), QStringLiteral("Cancel")}));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Create New Video")));
    ProjectsFixture::settle();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Render Video")));
    settle();
    ASSERT_TRUE(testsupport::waitUntil([this] { return movies->tableView()->files().size() == 1; }, 60000));
    // The row must show the file the export manager says it saved, which ties the list to the
    // engine's own result.
    const QString first = ExportManager::sharedExportManager()->lastVideoSavedPath();
    EXPECT_EQ(rowPaths(), QStringList{first});
    EXPECT_EQ(movies->latestPathOfVideoToShare(), first);
    ASSERT_NE(movies->toast(), nullptr);
    EXPECT_TRUE(movies->toast()->isVisible());
    // The toast shows its text in capitals.
    EXPECT_EQ(movies->toast()->text(), QStringLiteral("VIDEO CREATED SUCCESSFULLY"));
    // No sheet after the render on this screen.
    EXPECT_EQ(alertsShown(), (QStringList{QStringLiteral("sheet:Create New Video"),
                                          QStringLiteral("sheet:30x40 (Portrait) @ 12 FPS")}));
    EXPECT_TRUE(movies->noVideosLabel()->isHidden());
    EXPECT_EQ(toolbarNames(), (QStringList{QStringLiteral("exportButton"), QStringLiteral("editButton")}));

    // Another screen on top: nothing changes until the list shows again.
    clearAlerts();
    // Something else is now on top, so the list is alive but not on screen when the next render
    // ends.
    auto* pushed = new OtherScreen();
    navigation->pushViewController(pushed, false);
    settle();
    // Started by a direct call, because the list's own button and sheets lie under the other
    // screen.
    movies->commenceExportOfMovie();
    settle();
    const QString second = ExportManager::sharedExportManager()->lastVideoSavedPath();
    // A new path shows that the second render really ran, and without that the unchanged row below
    // would mean nothing.
    ASSERT_NE(second, first);
    ASSERT_TRUE(QFile::exists(second));
    EXPECT_EQ(rowPaths(), QStringList{first});
    EXPECT_EQ(movies->latestPathOfVideoToShare(), first);
    EXPECT_EQ(alertsShown(), QStringList());
    navigation->popViewController(false);
    settle();
    // Coming back to the screen rebuilds the rows, and the newer movie takes its place after the
    // older one.
    EXPECT_EQ(rowPaths(), (QStringList{first, second}));
}

TEST_F(MoviesScreen, TheRenderSheetEstimatesTheMovieTheRenderThenMakes) {
    // Three frames at 0.5 FPS looping to the end of a soundtrack that gives no length: the frames
    // decide, six seconds.
    trip->setPlaybackSpeed(0.5);
    // Three frames at 0.5 a second last 3 / 0.5 = 6 seconds. Looping to the end of the audio would
    // change that if the soundtrack had a length.
    trip->setMovieExportLoopToEndOfAudio(true);
    const QString audioFolder = trip->importedAudioFolder();
    QDir().mkpath(audioFolder);
    {
        // 600 bytes of plain text under a sound file's name: the file exists but can't be decoded.
        // The other soundtrack in the loop doesn't exist at all.
        QFile text(audioFolder + QStringLiteral("/notes.mp3"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("not a sound\n").repeated(50));
    }
    openMovies();
    int rendered = 0;
    for (const QString& soundtrack : {QStringLiteral("gone.m4a"), QStringLiteral("notes.mp3")}) {
        SCOPED_TRACE(soundtrack.toStdString());
        ASSERT_TRUE(trip->setAudioFileExternalPath(soundtrack));
        // Saved before the sheet is opened, so the estimate and the render both work from the new
        // soundtrack.
        trip->saveDataChanges();
        movies->exportButton()->trigger();
        ProjectsFixture::settle();
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Create New Video")));
        ProjectsFixture::settle();
        ASSERT_NE(AlertController::topAlert(), nullptr);
        EXPECT_TRUE(
            AlertController::topAlert()->alertTitle().contains(QStringLiteral("Estimated Duration: 0:06")))
            << AlertController::topAlert()->alertTitle().toStdString();
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Render Video")));
        // The movie of the first round stays in the list, so each round waits for one row more
        // than the last.
        ++rendered;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                // Alerts that come up during the render are cleared on each poll, so that none is
                // left over the list for the next round.
                dismissAllAlerts();
                return movies->tableView()->files().size() == rendered;
            },
            60000));
        const std::optional<MovieInfo> info =
            MovieInfo::probe(ExportManager::sharedExportManager()->lastVideoSavedPath());
        ASSERT_TRUE(info);
        // The estimate on the sheet and the finished file are held to the same six seconds. The
        // 0.2 allows for rounding to whole frames.
        EXPECT_NEAR(info->duration.seconds(), 6.0, 0.2);
    }
}

TEST_F(MoviesScreen, AProjectWithoutFramesCannotBeExported) {
    // Chosen before the screen is opened, so the screen works on the project that has no frames.
    Model::sharedModel()->setCurrentProject(other);
    openMovies();
    movies->exportButton()->trigger();
    ProjectsFixture::settle();
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("alert:Cannot Perform Export")});
    const AlertRecord last = AlertLog::shared().last();
    EXPECT_EQ(last.message, QStringLiteral("Project Contains No Images"));
    // A plain alert and not a sheet: the export stops here and never offers "Create New Video".
    EXPECT_FALSE(last.actionSheet);
}

// --- The row sheet ---

TEST_F(MoviesScreen, TheRowSheetWatchesSharesAndItsDoneAsksForTheReviewPrompt) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The fakes note each request in engineCalls and the last share in lastShare, so nothing is
    // really sent.
    registerFakeEngines();
    newMovie(QStringLiteral("first.mov"));
    const QString second = newMovie(QStringLiteral("second.mov"));
    openMovies();
    ASSERT_EQ(rowPaths().size(), 2);

    // "Watch Video": the player on that row's file.
    tapRow(1);
    AlertController* sheet = AlertController::topAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->alertTitle(), QString());
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{QStringLiteral("Share Video"),
                                                  QStringLiteral("Watch Video"), QStringLiteral("Cancel")}));
    EXPECT_EQ(movies->tableView()->lastRowClicked(), 1);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Watch Video")));
    ProjectsFixture::settle();
    ASSERT_FALSE(tableNotices.isEmpty());
    EXPECT_EQ(tableNotices.last().name, QStringLiteral("VTEvent_Watch_Video"));
    // The notice carries the tapped row's path, which is how the screen knows what to play.
    EXPECT_EQ(tableNotices.last().userInfo.value(MovieRows::KEY_PATH).toString(), second);
    auto* player = dynamic_cast<MoviePlayerViewController*>(movies->presentedViewController());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->path(), second);
    EXPECT_TRUE(player->isReady());
    // Back from the player the rows are built again, on this thread: the list and the sheet are
    // drawn before that starts, or the player's last picture stays up for the whole wait.
    newMovie(QStringLiteral("third.mov"));
    // The third movie appeared while the player was up, so two rows mean the old list and three
    // the rebuilt one.
    int drawnBeforeRows = 0;
    // A scrolling view draws its content on its viewport, so that is the widget to watch.
    OnPaint listPaints(movies->tableView()->tableView()->viewport(), [&] {
        if (movies->tableView()->files().size() == 2)
            ++drawnBeforeRows;
    });
    player->findChild<QPushButton*>(QStringLiteral("playerDone"))->click();
    // Checked before events are run again, so the list must have been painted while the click was
    // still being handled.
    EXPECT_GT(drawnBeforeRows, 0);
    ProjectsFixture::settle();
    EXPECT_EQ(rowPaths().size(), 3);
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("What would you like to do next?"));
    // On screen over the list, not over the player that went.
    EXPECT_TRUE(AlertController::topAlert()->isVisible());
    // The new sheet has taken the player's place as the screen's presented controller.
    EXPECT_EQ(movies->presentedViewController(), AlertController::topAlert());
    EXPECT_EQ(AlertController::topAlert()->buttonTitles().last(), QStringLiteral("Done"));
    clearAlerts();

    // "Share Video": the destinations under the hashtag title; "Done" deselects and asks once.
    tapRow(0);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Share Video")));
    ProjectsFixture::settle();
    EXPECT_EQ(tableNotices.last().name, QStringLiteral("VTEvent_Share_Video"));
    sheet = AlertController::topAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->alertTitle(), QStringLiteral("Hashtag #framedesk to get featured!"));
    EXPECT_EQ(sheet->buttonTitles(),
              (QStringList{QStringLiteral("Instagram"), QStringLiteral("TikTok"), QStringLiteral("Email"),
                           QStringLiteral("Pictures"), QStringLiteral("More..."), QStringLiteral("Done")}));
    // The row stays selected while the destinations are offered, which shows the movie they apply
    // to.
    EXPECT_EQ(movies->tableView()->tableView()->indexPathForSelectedRow(), IndexPath(0, 0));
    // Emptied so that the next comparison holds exactly what "Done" causes.
    engineCalls.clear();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Done")));
    ProjectsFixture::settle();
    EXPECT_EQ(engineCalls, QStringList{QStringLiteral("review.prompt")});
    EXPECT_FALSE(movies->tableView()->tableView()->indexPathForSelectedRow().isValid());
    EXPECT_EQ(AlertController::topAlert(), nullptr);

    // A destination shares that row's movie.
    tapRow(0);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Share Video")));
    ProjectsFixture::settle();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Email")));
    ProjectsFixture::settle();
    // The list still begins with the prompt from "Done". No second prompt follows, so choosing a
    // destination doesn't ask for a review by itself.
    EXPECT_EQ(engineCalls, (QStringList{QStringLiteral("review.prompt"), QStringLiteral("share.email")}));
    // The shared path is that of row 0, although row 1 was the one watched earlier.
    EXPECT_EQ(lastShare.value(QStringLiteral("path")).toString(), rowPaths().at(0));

    // The row sheet's "Cancel" only deselects.
    engineCalls.clear();
    tapRow(1);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Cancel")));
    ProjectsFixture::settle();
    // "Cancel" on the first sheet reaches no engine at all, unlike "Done" on the second one.
    EXPECT_EQ(engineCalls, QStringList());
    EXPECT_FALSE(movies->tableView()->tableView()->indexPathForSelectedRow().isValid());
}

TEST_F(MoviesScreen, AThreeRowListAsTheUserSeesIt) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // One wide, one tall and one square movie, so the picture shows how each shape is cropped to a
    // thumbnail.
    newMovie(QStringLiteral("one.mov"), 320, 180);
    newMovie(QStringLiteral("two.mov"), 180, 320);
    newMovie(QStringLiteral("three.mov"), 240, 240);
    openMovies();
    // Stops the test before a screenshot of an incomplete list is saved.
    ASSERT_EQ(rowPaths().size(), 3);
    EXPECT_EQ(movies->title(), QStringLiteral("Rendered Videos"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("movies_three_rows"));
}

} // namespace
