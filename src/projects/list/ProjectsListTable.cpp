// The projects list's table: rows with the latest frame's thumbnail, opening a project,
// reordering, and deleting a project (under a progress overlay when it is large).
#include "projects/list/ProjectsList.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/navigation/NavigationNames.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/ShrinkToFit.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Palette.h"
#include "projects/list/ProjectsListArtwork.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

const char* const kLog = "projects";
// 110 - 14 = 96 points, drawn below at two pixels per point, so a row picture is 192 x 192 pixels
// on any screen.
constexpr int kPictureSide = ProjectsList::ROW_HEIGHT - 14;
constexpr qreal kPictureCornerRadius = 8.0;
constexpr qreal kPictureScale = 2.0;

// The picture cut to a centred square (aspect fill), scaled, with rounded corners.
QPixmap squareRowPicture(QImage image, int side) {
    // Pixels are what count here, whatever scale the picture was drawn for.
    image.setDevicePixelRatio(1.0);
    // The shorter side sets the crop: a 400 x 300 picture gives a 300 square taken from x = 50, y
    // = 0. Since the source is then square, ignoring the aspect ratio when scaling distorts
    // nothing.
    const int cropSide = qMin(image.width(), image.height());
    const QImage square =
        image.copy((image.width() - cropSide) / 2, (image.height() - cropSide) / 2, cropSide, cropSide);
    const int pixels = int(side * kPictureScale);
    const QImage scaled = square.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Painting is done in raw pixels, so the corner radius is scaled as well (8 becomes 16). The
    // pixel ratio is set only after painting has ended; set earlier, it would double every
    // coordinate used here.
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, pixels, pixels), kPictureCornerRadius * kPictureScale,
                        kPictureCornerRadius * kPictureScale);
    p.setClipPath(clip);
    p.drawImage(0, 0, scaled);
    p.end();
    pixmap.setDevicePixelRatio(kPictureScale);
    return pixmap;
}

// The placeholder takes the same path as a real thumbnail, so both kinds of row have the same size
// and corners.
QPixmap placeholderRowPicture(int side) {
    const QPixmap art = ProjectsListArtwork::placeholderThumbnail(side, kPictureScale);
    return squareRowPicture(art.toImage(), side);
}

} // namespace

// --- rows ---

QPixmap ProjectsList::rowImageForProject(Project* project, int side) {
    // A null project is accepted and gets the placeholder, like a project without frames.
    Snapshot* latest = project ? Model::sharedModel()->getMostRecentSnapshotForProject(project) : nullptr;
    if (!latest)
        return placeholderRowPicture(side);
    const QString path = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, latest);
    // Runs synchronously, so the load below finds the new file. A failure is only logged; if no
    // image can be loaded after it, the row falls back to the placeholder.
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        // Made now, whatever the battery: the row needs it on screen.
        if (std::optional<Error> error = project->createPreviewImagesForSnapshot(latest, true))
            fdWarn(kLog, QStringLiteral("no thumbnail for a frame of \"%1\": %2")
                             .arg(project->name(), error->description));
    }
    const QImage thumbnail = Snapshot::getUIImageForSnapshot(latest, SnapshotImageKindRetinaThumbnail);
    return thumbnail.isNull() ? placeholderRowPicture(side) : squareRowPicture(thumbnail, side);
}

int ProjectsList::numberOfRowsInSection(TableView*, int) {
    // Row numbers index the model's project list directly, here and in the methods below, so rows
    // and list have to stay in the same order.
    return int(Model::sharedModel()->projects().size());
}

TableViewCell* ProjectsList::cellForRowAtIndexPath(TableView* table, const IndexPath& indexPath) {
    // The fixed look is set once, when a cell is made. Whatever depends on the project must be set
    // further down, on every call, because a reused cell still shows its previous row.
    auto* cell = dynamic_cast<CustomTableCell*>(table->dequeueReusableCell(CELL_IDENTIFIER));
    if (!cell) {
        cell = new CustomTableCell(TableViewCell::Style::Default, CELL_IDENTIFIER);
        QLabel* text = cell->textLabel();
        // A long name takes more lines instead of a smaller font.
        for (ShrinkToFit* shrink : text->findChildren<ShrinkToFit*>(Qt::FindDirectChildrenOnly))
            delete shrink;
        text->setFont(Palette::font(17));
        text->setWordWrap(true);
        cell->setDefaultBackgroundColor(Qt::white);
        cell->setBackgroundColorForSelectedState(QColor::fromRgbF(0.92f, 0.92f, 0.92f));
        cell->displayDisclosureIndicator();
        cell->imageView()->setScaledContents(false);
    }
    const QList<Project*>& projects = Model::sharedModel()->projects();
    // value() gives nullptr for a row past the end, and the cell then goes back as it is.
    Project* project = projects.value(indexPath.row);
    if (!project)
        return cell;
    cell->textLabel()->setText(project->name());
    cell->setAccessibleName(project->name());

    // Pictures are kept per latest frame until the next reload.
    Snapshot* latest = Model::sharedModel()->getMostRecentSnapshotForProject(project);
    // A newer frame has another id, so it misses the cache and its picture is fetched. Projects
    // without a frame are not cached; their placeholder is drawn each time.
    const QString key = latest ? latest->objectID().URIRepresentation() : QStringLiteral("none");
    QPixmap picture = latest ? rowImages_.value(key) : QPixmap();
    if (picture.isNull()) {
        picture = rowImageForProject(project, kPictureSide);
        if (latest)
            rowImages_.insert(key, picture);
    }
    cell->imageView()->setPixmap(picture);
    return cell;
}

void ProjectsList::didSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath) {
    // The answer about the camera may come later, when the list or the table is gone, so both are
    // held weakly and tested before use.
    QPointer<ProjectsList> self(this);
    QPointer<TableView> view(table);
    testCameraAuthorizationWithCompletion([self, view, indexPath](bool granted) {
        if (!self)
            return;
        if (granted) {
            NotificationCenter::defaultCenter().post(NavigationNames::SHOW_PROFILE_DETAILS, self.data());
        } else if (view) {
            // Without access no screen opens, so the row must not stay highlighted.
            view->deselectRow(indexPath, true);
        }
    });
}

bool ProjectsList::canEditRowAtIndexPath(TableView*, const IndexPath&) {
    // Editing and moving are both refused during a deletion, as the record under a row may be
    // going away.
    return !deletionRunning_;
}

bool ProjectsList::canMoveRowAtIndexPath(TableView*, const IndexPath&) {
    return !deletionRunning_;
}

// --- reordering ---

int ProjectsList::reorderedIndex(int i, int from, int to) {
    // The moved row takes the target index and the rows in between shift by one towards the gap.
    // Moving 1 to 3 maps 0, 1, 2, 3 to 0, 3, 1, 2; moving 3 to 1 maps them to 0, 2, 3, 1. With
    // from equal to to nothing changes.
    if (i == from)
        return to;
    if (to < from && to <= i && i < from)
        return i + 1;
    if (to > from && from < i && i <= to)
        return i - 1;
    return i;
}

void ProjectsList::moveRowAtIndexPath(TableView*, const IndexPath& from, const IndexPath& to) {
    Model* model = Model::sharedModel();
    // A copy of the list, so that i keeps meaning the old position while the indexes are
    // rewritten. The model is asked to sort only after all of them are set and saved.
    const QList<Project*> projects = model->projects();
    for (int i = 0; i < projects.size(); ++i)
        projects[i]->setReorderedOrderIndex(reorderedIndex(i, from.row, to.row));
    model->saveAllData();
    model->updateProjectsSortOrder();
    rowImages_.clear();
}

// --- deleting a project ---

void ProjectsList::commitEditingStyle(TableView* table, TableViewEditingStyle style,
                                      const IndexPath& indexPath) {
    if (style != TableViewEditingStyle::Delete)
        return;
    // Nothing is deleted here; the request goes through the confirmation first. The cell may be
    // nullptr, which the next method accepts.
    Project* project = Model::sharedModel()->projects().value(indexPath.row);
    if (!project)
        return;
    presentProjectDeleteConfirmationAlertForProject(
        project, dynamic_cast<CustomTableCell*>(table->cellForRowAtIndexPath(indexPath)));
}

void ProjectsList::presentProjectDeleteConfirmationAlertForProject(Project* project, CustomTableCell* cell) {
    if (!project)
        return;
    if (cell)
        cell->setToReadyToDeleteState();
    // The alert is answered later, so it remembers the project by id and not by pointer. The list
    // and the cell are held weakly for the same reason.
    const ManagedObjectID projectID = project->objectID();
    QPointer<ProjectsList> self(this);
    QPointer<CustomTableCell> row(cell);
    AlertController* alert = AlertController::withButtons(
        DELETE_PROJECT_TITLE,
        QStringLiteral(
            "This will permanently delete all data associated with this project including photos and "
            "rendered videos. Are you sure you want to proceed?"),
        AlertController::Style::Alert, {DELETE_PROJECT_BUTTON}, QStringLiteral("Cancel"), {0},
        [self, row, projectID](int index) {
            if (!self)
                return;
            // Index 0 is the delete button. Any other answer takes the row out of its
            // ready-to-delete look and leaves the project alone.
            if (index != 0) {
                if (row)
                    row->removeReadyToReadyToDeleteState();
                return;
            }
            // Looks the project up again among the current ones. If it has gone in the meantime,
            // nothing is started.
            for (Project* candidate : Model::sharedModel()->projects()) {
                if (candidate->objectID() == projectID) {
                    self->startManagedDeletionOfProject(candidate);
                    return;
                }
            }
        });
    alert->show(this);
}

void ProjectsList::setInputBlocked(bool blocked) {
    // The rows stay as they are until the deletion has ended, but none of them can be opened,
    // moved or deleted meanwhile: the record under a row may be going away.
    tableView()->setAttribute(Qt::WA_TransparentForMouseEvents, blocked);
    if (addButton_)
        addButton_->setEnabled(!blocked);
    if (editButton_)
        editButton_->setEnabled(!blocked);
}

void ProjectsList::startManagedDeletionOfProject(Project* project) {
    // One deletion at a time: a second request is dropped while the flag is set.
    if (!project || deletionRunning_)
        return;
    Model* model = Model::sharedModel();
    if (ManagedObjectContext* context = project->managedObjectContext())
        context->refreshObject(project, true);
    // Set before the background work is queued, so that the rows already refuse editing when it
    // starts.
    deletionRunning_ = true;
    setInputBlocked(true);

    // Stays nullptr for a small project, which is deleted without an overlay. The limit itself
    // counts as small: 100 frames show none, 101 do.
    const void* cancelSource = nullptr;
    if (model->getTotalNumberOfSnapshotsForProject(project) > OVERLAY_FRAME_COUNT) {
        auto* overlay = new ProgressView;
        overlay->setObjectName(QStringLiteral("deletionProgressView"));
        pv_ = overlay;
        QPointer<ProjectsList> self(this);
        // Listens only to the cancel event of this overlay. deletionFinished removes the observer
        // again and needs pv_ to name the same sender.
        NotificationCenter::defaultCenter().addObserver(
            ProgressEvent::CANCEL, overlay,
            [self](const Notification&) {
                // The stop flag at once, on whatever thread asked; the screen on the main thread.
                Model::sharedModel()->setCancelAnyRunningDeletionProcesses(true);
                Dispatch::main([self] {
                    if (self)
                        self->cancelProjectDeletion();
                });
            },
            this);
        overlay->setTarget(model);
        overlay->infoTitle()->setText(DELETING_PROJECT);
        overlay->setProcessIsAllowedToRunInBackground(true);
        overlay->presentInWindow(mainWindow());
        cancelSource = overlay;
    }
    // Saved before the work is handed to the other thread, so that no unsaved change is left
    // behind on this side.
    model->saveAllData();
    deleteObjectsOnBackgroundThread(project, cancelSource);
}

void ProjectsList::deleteObjectsOnBackgroundThread(Project* project, const void* cancelSource) {
    Model* model = Model::sharedModel();
    // The task does not capture the list, so it can go on after the list has been destroyed.
    Dispatch::global(
        [model, project, cancelSource] { model->deleteProjectOnBackgroundThread(project, cancelSource); });
}

void ProjectsList::endManagedDeletionofProject() {
    // Comes first: it clears the running flag and unblocks input, so the refresh that follows
    // finds the rows editable again.
    deletionFinished();
    doPostProjectDeletion();
    showToast(QStringLiteral("Project Deleted"), 1.0);
}

void ProjectsList::doPostProjectDeletion() {
    // Set before the refresh, so that code run by the refresh can already see it. A cancelled
    // deletion skips this method and leaves the flag untouched.
    justDeletedAProject_ = true;
    doPostProjectDeletionOrDeletionCancel();
    // The count is read after the refresh, not before the deletion.
    Tracker::trackEventWithCategory(
        Tracker::ProjectCreation, QStringLiteral("Delete Project"),
        {{QStringLiteral("number_of_projects"), int(Model::sharedModel()->projects().size())}});
}

void ProjectsList::doPostProjectDeletionOrDeletionCancel() {
    updateTableDataAndReload();
    updateEditButtonUI();
}

void ProjectsList::cancelProjectDeletion() {
    // Asks for the stop and refreshes the screen, no more. The running flag, the blocked input and
    // pv_ stay as they are until deletionFinished.
    Model::sharedModel()->setCancelAnyRunningDeletionProcesses(true);
    doPostProjectDeletionOrDeletionCancel();
}

void ProjectsList::deletionFinished() {
    deletionRunning_ = false;
    setInputBlocked(false);
    // The observer has to be removed before pv_ is cleared, because the overlay is the sender it
    // was registered for. After a deletion without an overlay pv_ is null and there is nothing to
    // remove.
    if (pv_)
        NotificationCenter::defaultCenter().removeObserver(this, ProgressEvent::CANCEL, pv_.data());
    pv_ = nullptr;
}
