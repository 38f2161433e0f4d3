/*
 * Lists the files of the current project's movie folder as table rows and reports what the user
 * does with a row by notification. updateTableData turns the paths into records, sorts them and
 * stores them in files_, which the row callbacks then read by index, so files_ and the table must
 * change together. A tap stores the row in lastRowClicked_ and opens a sheet whose answer posts
 * that row's record; a delete removes record, file and row, then posts. The spinner starts when
 * the view loads with files present and stops when the visible rows are filled or the list turns
 * out empty.
 */
#include "render/movies/VideosTable.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/global/DeviceProfile.h"
#include "core/global/GlobalFunctions.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/CustomTableCell.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "render/movies/MovieRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cerrno>

namespace {

constexpr const char* kLog = "movies";

QString currentMovieFolder() {
    Project* project = Model::sharedModel()->currentProject();
    // Without a project the result is empty, which the caller must test before listing.
    return project != nullptr ? ProjectFolders::exportedVideosFolder(project->uniqueID()) : QString();
}

// The files of the folder (hidden ones too), no sub-folders: a folder is no movie, and deleting
// a row must never take a tree of files with it.
QStringList fileNamesIn(const QString& folder) {
    // Hidden and system entries are listed as well, so a file isn't left out because of its
    // attributes. Unsorted is enough, since updateTableData orders the rows by date.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

} // namespace

VideosTable::VideosTable(TableView::Style style, QWidget* parent) : TableViewController(style, parent) {
    setObjectName(QStringLiteral("VideosTable"));
}

void VideosTable::viewDidLoad() {
    TableViewController::viewDidLoad();
    tableView()->setObjectName(QStringLiteral("videosTableView"));
    tableView()->setAccessibleName(QStringLiteral("Rendered Videos"));
    tableView()->setRowHeight(ROW_HEIGHT);
    // From here on the table asks this object for its rows; until the first updateTableData the
    // answer is zero.
    tableView()->setDataSource(this);
    tableView()->setDelegate(this);

    loadingFlower_ = new ActivityIndicatorView(tableView());
    loadingFlower_->setObjectName(QStringLiteral("loadingFlower"));
    loadingFlower_->setColor(QColor(142, 142, 147));
    loadingFlower_->hide();
    centreLoadingFlower();
    // Something to list: the spinner stands in until the first row is on screen.
    const QString folder = currentMovieFolder();
    // The empty test comes first because QDir takes an empty path as the current directory and
    // would list files that have nothing to do with the project. Unlike videoFilePaths, this look
    // doesn't create the folder.
    if (!folder.isEmpty() && !fileNamesIn(folder).isEmpty()) {
        loadingFlower_->show();
        loadingFlower_->raise();
        loadingFlower_->startAnimating();
    }
}

void VideosTable::resizeEvent(QResizeEvent* event) {
    TableViewController::resizeEvent(event);
    centreLoadingFlower();
}

void VideosTable::centreLoadingFlower() {
    // A resize can come before viewDidLoad has made the spinner, and the guarded pointer also
    // turns null if the spinner is destroyed.
    if (!loadingFlower_)
        return;
    // In an area of 400 by 600 a spinner of 20 by 20 goes to (190, 290).
    const QRect area = tableView()->geometry();
    loadingFlower_->move(area.width() / 2 - loadingFlower_->width() / 2,
                         area.height() / 2 - loadingFlower_->height() / 2);
}

void VideosTable::stopLoadingFlower() {
    // willDisplayCell calls this for row after row while scrolling, so a spinner that has already
    // stopped is left alone.
    if (!loadingFlower_ || !loadingFlower_->isAnimating())
        return;
    loadingFlower_->stopAnimating();
    loadingFlower_->hide();
}

// --- Rows ---

QStringList VideosTable::videoFilePaths() {
    Project* project = Model::sharedModel()->currentProject();
    // No project is an ordinary state and gives an empty list silently; a project without a folder
    // name is logged, and a folder that can't be made raises an error.
    if (project == nullptr)
        return {};
    const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    if (folder.isEmpty()) {
        fdWarn(kLog, QStringLiteral("project %1 names no movie folder").arg(project->uniqueID()));
        return {};
    }
    // mkpath also makes missing parent folders. It is tried only when the folder isn't there yet,
    // as for a project that has not rendered anything.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        GlobalFunctions::handleProgramError(
            Error(ErrorDomain::Cocoa, 513,
                  QStringLiteral("The folder of rendered videos could not be created at %1.").arg(folder)));
        return {};
    }
    QStringList paths;
    for (const QString& name : fileNamesIn(folder))
        paths.append(folder + QLatin1Char('/') + name);
    return paths;
}

void VideosTable::updateTableData() {
    // The rows decode a picture of every movie on this thread, half a second each for a large
    // movie: what the window shows now (the spinner at first, the list back from the player, a
    // sheet gone) is drawn first, or the screen before would stay up, unchanged, for the wait.
    if (window()->isVisible())
        window()->repaint();
    // Read once, so that all thumbnails of one rebuild are made for the same screen scale.
    const double scale = DeviceProfile::current().scale;
    // Built apart from files_, so the table keeps a complete old list to draw from until the new
    // one is ready.
    QList<QVariantMap> rows;
    for (const QString& path : videoFilePaths()) {
        // Fresh for each file, so one file's failure text can't be logged against the next.
        QString failure;
        rows.append(MovieRows::rowRecord(path, scale, &failure));
        // A stray file would raise an alert on every visit: it is listed with the placeholder and
        // only logged.
        if (!failure.isEmpty())
            fdLog(kLog, QStringLiteral("%1: %2").arg(path, failure));
    }
    // Oldest first: movies made at 12:00, 10:00 and 11:00 are listed as 10:00, 11:00, 12:00. The
    // sort is stable, so files with the same date keep their listing order.
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(MovieRows::KEY_CREATION_DATE).toDateTime() <
               b.value(MovieRows::KEY_CREATION_DATE).toDateTime();
    });
    files_ = rows;
    // With no rows willDisplayCell is never called, so the spinner has to be stopped here. Editing
    // is ended too, because the holding screen drops the edit button from its toolbar when the
    // list is empty.
    if (files_.isEmpty()) {
        stopLoadingFlower();
        if (isEditing())
            setEditing(false, false);
    }
    // Keeps the remembered index in range: with row 2 clicked and only two rows left, 2 >= 2
    // resets it to -1, meaning no row.
    if (lastRowClicked_ >= files_.size())
        lastRowClicked_ = -1;
    // Comes last, since the reload makes the table ask for counts and cells from the new files_.
    tableView()->reloadData();
}

int VideosTable::numberOfRowsInSection(TableView*, int) {
    return int(files_.size());
}

int VideosTable::heightForRowAtIndexPath(TableView*, const IndexPath&) {
    return ROW_HEIGHT;
}

TableViewCell* VideosTable::cellForRowAtIndexPath(TableView* table, const IndexPath& indexPath) {
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // kind; either way a new one is made.
    auto* cell = dynamic_cast<CustomTableCell*>(table->dequeueReusableCell(CELL_IDENTIFIER));
    if (cell == nullptr)
        cell = new CustomTableCell(TableViewCell::Style::Subtitle, CELL_IDENTIFIER);
    // A reused cell still carries another movie's content, so text, picture, name and
    // accessibility texts are all set again below.
    const QVariantMap& record = files_.at(indexPath.row);
    const QString created = MovieRows::createdText(record.value(MovieRows::KEY_CREATION_DATE).toDateTime());
    const QString details = record.value(MovieRows::KEY_DETAILS).toString();
    cell->textLabel()->setText(created);
    cell->detailTextLabel()->setText(details);
    const QImage thumb = record.value(MovieRows::KEY_THUMB).value<QImage>();
    cell->imageView()->setPixmap(QPixmap::fromImage(thumb));
    cell->setObjectName(QStringLiteral("videoRow%1").arg(indexPath.row));
    cell->setAccessibleName(created);
    cell->setAccessibleDescription(details);
    return cell;
}

void VideosTable::willDisplayCell(TableView* table, TableViewCell*, const IndexPath& indexPath) {
    // The last row that fits on screen is there: the wait is over.
    const bool lastRow = indexPath.row == int(files_.size()) - 1;
    // The first test covers a list shorter than the screen, the second a longer one. With a
    // viewport 500 high and rows of 108 starting at its top, row 4 spans 432 to 540 and so ends
    // the wait.
    if (lastRow || table->rectForRowAtIndexPath(indexPath).bottom() >= table->viewport()->height())
        stopLoadingFlower();
}

void VideosTable::didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    // Must be stored before the sheet is made, which reads the row from this field.
    lastRowClicked_ = indexPath.row;
    displayActionSheetWithExitTitle(QStringLiteral("Cancel"));
}

AlertController* VideosTable::displayActionSheetWithExitTitle(const QString& exitTitle) {
    auto* sheet = new AlertController(QString(), QString(), AlertController::Style::ActionSheet);
    QPointer<VideosTable> self(this);
    // The row is copied, so the sheet's answers keep to the row it was opened for even if another
    // is clicked later.
    const int row = lastRowClicked_;
    auto postFor = [self, row](const QString& name) {
        return [self, row, name] {
            // Tested when the button is pressed, not when the sheet is built: the table may be
            // gone or the list shorter by then, and the answer is then dropped.
            if (self && row >= 0 && row < self->files_.size())
                self->post(name, self->files_.at(row));
        };
    };
    sheet->addAction({QStringLiteral("Share Video"), AlertAction::Style::Default, postFor(EVT_SHARE_VIDEO)});
    sheet->addAction({QStringLiteral("Watch Video"), AlertAction::Style::Default, postFor(EVT_WATCH_VIDEO)});
    // Cancel posts nothing; it just clears the mark on the row.
    sheet->addAction({exitTitle, AlertAction::Style::Cancel, [self] {
                          if (self)
                              self->deselectTableRow();
                      }});
    presentViewController(sheet, true);
    return sheet;
}

void VideosTable::selectAppropriateCell() {
    // An index of -1 means no row was clicked, and then nothing is selected. All rows are in
    // section 0.
    if (lastRowClicked_ >= 0 && lastRowClicked_ < files_.size())
        tableView()->selectRow(IndexPath(0, lastRowClicked_), false);
}

void VideosTable::deselectTableRow() {
    // lastRowClicked_ is kept, so a later sheet can mark the same row again with
    // selectAppropriateCell.
    tableView()->reloadData();
}

// --- Deleting ---

bool VideosTable::canEditRowAtIndexPath(TableView*, const IndexPath&) {
    return true;
}

void VideosTable::commitEditingStyle(TableView* table, TableViewEditingStyle style,
                                     const IndexPath& indexPath) {
    if (style != TableViewEditingStyle::Delete || indexPath.row < 0 || indexPath.row >= files_.size())
        return;
    // The record leaves files_ before deleteRows, so the row count the table is given already
    // matches the rows it has left. The copy is needed afterwards for the path and the notice.
    const QVariantMap record = files_.takeAt(indexPath.row);
    const QString path = record.value(MovieRows::KEY_PATH).toString();
    QFile file(path);
    const bool removed = file.remove();
    // Fetched right after the removal, while it still describes that attempt.
    const QString reason = file.errorString();
    if (lastRowClicked_ >= files_.size())
        lastRowClicked_ = -1;
    table->deleteRows({indexPath});
    // The error code is chosen by looking at the disk again: a file that is still there counts as
    // access denied, one that has vanished as not found.
    if (!removed) {
        // The row is gone all the same; the next rebuild shows the file again.
        GlobalFunctions::handleProgramError(
            Error(ErrorDomain::Posix, QFileInfo::exists(path) ? EACCES : ENOENT,
                  QStringLiteral("The video could not be deleted. %1").arg(reason)));
        return;
    }
    // Sent only after a real removal, when files_ and the table already agree, so a listener can
    // read files() straight away.
    post(EVT_VIDEO_DELETED, record);
}

void VideosTable::post(const QString& name, const QVariantMap& record) {
    // VideoView compares this pointer with its own table cast the same way. Casting from a base
    // class instead could give another address, and the notice would not be recognised.
    NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this), record);
}
