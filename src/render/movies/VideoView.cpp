/*
 * Shows rendered movies in a table, or a label when there are none, and turns table notices, sheet
 * answers and export or sharing results into the next step. setup must run before the screen
 * appears, since it makes the table and buttons that later methods use without a null check. A
 * table notice sets the path to share, then opens a sheet or the player; sheet answers come back
 * through actionSheet, which picks its reaction by mode. When the folder may have changed,
 * updateTableData reads it first and updateInterface then picks label, table and toolbar from the
 * new rows.
 */
#include "render/movies/VideoView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Palette.h"
#include "render/engine/ExportManager.h"
#include "render/movies/MovieRows.h"
#include "render/movies/VideosTable.h"
#include "sharing/share/Sharing.h"

#include <QLabel>

namespace {

constexpr int kLabelWidth = 280;
constexpr int kLabelHeight = 80;
constexpr int kLabelTop = 30;

} // namespace

VideoView::VideoView(QWidget* parent) : AbstractPrevGenerationAndExport(parent) {
    setObjectName(QStringLiteral("VideoView"));
}

VideoView::~VideoView() {
    // The listeners are registered with this same pointer as owner, so one call drops them all.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void VideoView::setup() {
    // A second run would make another label, table and button, and register the listeners again.
    if (setUp_)
        return;
    setUp_ = true;
    // The sharing mediator, the listeners and the toast first.
    AbstractPrevGenerationAndExport::setup();
    setBackgroundColor(Qt::white);
    setTitle(TITLE);

    noVideosLabel_ = new QLabel(NO_VIDEOS_TEXT, this);
    noVideosLabel_->setObjectName(QStringLiteral("noVideosLabel"));
    noVideosLabel_->setAlignment(Qt::AlignCenter);
    noVideosLabel_->setWordWrap(true);
    noVideosLabel_->setFont(Palette::font(24, QFont::Bold));
    QPalette colours = noVideosLabel_->palette();
    colours.setColor(QPalette::WindowText, QColor(33, 39, 48));
    noVideosLabel_->setPalette(colours);
    noVideosLabel_->setAttribute(Qt::WA_TranslucentBackground);
    // Hidden until updateInterface knows whether there are rows, so the text doesn't flash up
    // before the folder has been read.
    noVideosLabel_->hide();

    tableView_ = new VideosTable(TableView::Style::Grouped, this);
    GlobalFunctions::standardTableProperties(tableView_);
    // Loads the table's view now, so that its row source and spinner are in place before the first
    // updateTableData.
    tableView_->loadViewIfNeeded();
    // The table was made after the label and covers the whole screen, so without this it would lie
    // over the label.
    noVideosLabel_->raise();

    exportButton_ = BarButtonItem::withSymbol(
        QStringLiteral("square.and.arrow.up"), QStringLiteral("Create New Video"),
        [self = QPointer<VideoView>(this)] {
            if (self)
                self->displayExportActionSheet();
        },
        this);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    flexibleSpace_ = BarButtonItem::flexibleSpace(this);
    // Resizes that came before the table existed were skipped by layoutParts, so the parts are
    // placed once here.
    layoutParts();
}

void VideoView::configureListeners() {
    AbstractPrevGenerationAndExport::configureListeners();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* owner = this;
    QPointer<VideoView> self(this);
    // Registered before the table is made: its notices are told by their object on arrival.
    for (const QString& name :
         {VideosTable::EVT_SHARE_VIDEO, VideosTable::EVT_VIDEO_DELETED, VideosTable::EVT_WATCH_VIDEO})
        center.addObserver(
            name, nullptr,
            [self](const Notification& n) {
                // Another VideosTable can post under the same names, so the sender is compared
                // with this screen's own table. The null check covers the time between registering
                // and the making of the table.
                if (self && self->tableView_ != nullptr &&
                    n.object == static_cast<const void*>(self->tableView_))
                    self->handleTableNotifications(n);
            },
            owner);
    for (const QString& name : {Sharing::EVT_SHARING_SUCCESSFUL, Sharing::EVT_SHARING_CANCELLED_BY_USER,
                                Sharing::EVT_SHARING_FAILED})
        center.addObserver(
            name, nullptr,
            [self](const Notification& n) {
                // The observer takes these names from any sender, so notices that don't come from
                // sharing are dropped here.
                if (!FrameScreenServices::isFromSharing(n.object))
                    return;
                // The handler touches widgets, so it is handed to the main thread. The
                // notification is captured by value because the reference may not outlive this
                // call, and self is tested when the block runs, as the screen can be gone by then.
                Dispatch::main([self, n] {
                    if (self)
                        self->handlESharingMediatorUpdates(n);
                });
            },
            owner);
}

// --- Appearing and layout ---

void VideoView::viewDidAppear(bool animated) {
    // The base first: coming back from the player it offers what to do next.
    AbstractPrevGenerationAndExport::viewDidAppear(animated);
    // Rows first, then the interface: updateInterface only looks at the rows already held by the
    // table.
    tableView_->updateTableData();
    updateInterface();
}

QList<ViewController*> VideoView::childViewControllersForAppearance() const {
    // Before setup there is no table, and a list holding a null child must not be handed out.
    if (tableView_ == nullptr)
        return {};
    return {tableView_};
}

void VideoView::resizeEvent(QResizeEvent* event) {
    AbstractPrevGenerationAndExport::resizeEvent(event);
    layoutParts();
}

void VideoView::layoutParts() {
    // A resize can arrive before setup has made the label and the table.
    if (tableView_ == nullptr)
        return;
    tableView_->setGeometry(rect());
    // The label is centred across the width: 280 wide in a 400 wide screen, it starts at (400 -
    // 280) / 2 = 60. Its height is at least 80 and grows when the wrapped text needs more.
    const int labelWidth = Metrics::fittedWidth(kLabelWidth, width());
    // As tall as its wrapped lines need: three at the phone's width, more on a narrow window.
    noVideosLabel_->setGeometry((width() - labelWidth) / 2, kLabelTop, labelWidth,
                                std::max(kLabelHeight, noVideosLabel_->heightForWidth(labelWidth)));
}

void VideoView::updateInterface() {
    // Reads the rows of the last rebuild, not the folder, so a caller that changed files must have
    // the table updated first. Label and table are shown in turn, never both.
    const bool any = !tableView_->files().isEmpty();
    noVideosLabel_->setHidden(any);
    tableView_->setHidden(!any);
    makeToolbar();
}

void VideoView::makeToolbar() {
    QList<BarButtonItem*> items{exportButton_.data(), flexibleSpace_.data()};
    // With no rows there is nothing to edit, so the edit button is left out.
    if (!tableView_->files().isEmpty())
        items.append(tableView_->editButtonItem());
    // The lists are compared by pointer, so a refresh that changes nothing doesn't set the toolbar
    // again with animation.
    if (items != toolbarItems())
        setToolbarItems(items, true);
}

// --- Sheets ---

void VideoView::displayExportActionSheet() {
    // Checked before the sheet opens: a project with no snapshots gets an alert and no export
    // choices.
    Model* model = Model::sharedModel();
    if (model->getTotalNumberOfSnapshotsForProject(model->currentProject()) < 1) {
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Cannot Perform Export"),
                                                QStringLiteral("Project Contains No Images"));
        return;
    }
    showActionSheet(ActionSheetModeExport,
                    ActionSheetContents::contentFor(ActionSheetModeExport, {},
                                                    ActionSheetContents::ExportVariant::RenderedMovies));
}

void VideoView::createShareVideoActionSheetWithTitle(const QString& title) {
    ActionSheetContent content = ActionSheetContents::contentFor(ActionSheetModeShareVideo, title);
    addCancelDeselectAction(content, DONE_TITLE);
    // Marks the row the sheet is about; cancelDeselect clears it when the sheet is answered with
    // Done.
    tableView_->selectAppropriateCell();
    showActionSheet(ActionSheetModeShareVideo, content);
}

void VideoView::createWatchOrShareActionsheetJustComplete(bool justComplete) {
    ActionSheetContent content = ActionSheetContents::watchOrShare(justComplete);
    addCancelDeselectAction(content, DONE_TITLE);
    tableView_->selectAppropriateCell();
    showActionSheet(ActionSheetModeWatchOrShare, content);
}

void VideoView::addCancelDeselectAction(ActionSheetContent& content, const QString& title) {
    // Only the title is set here. The deselecting happens in actionSheet, which knows this button
    // by its index, so both places must stay in step.
    content.cancel = title;
}

void VideoView::cancelDeselect() {
    tableView_->deselectTableRow();
    // The call may give back nothing to run, so the prompt is shown only when there is one.
    if (const auto prompt = FrameScreenServices::tryPromptForAppStoreReview())
        prompt();
}

void VideoView::actionSheet(ActionSheet* sheet, int index) {
    // The cancel button is recognised by an index equal to the number of ordinary buttons: with
    // two of them, at 0 and 1, Done answers as 2. The contents are asked for again here just to
    // get that number, so it must not differ from the sheet that was shown.
    const std::uint32_t mode = asMode();
    if (mode == ActionSheetModeExport) {
        // Index 0 is the single export button; another index just closes the sheet. Neither has
        // changed the folder yet, so the rows are not rebuilt.
        if (index == 0)
            presentMovieExportActionSheet();
        return;
    }
    // "Done" of the share and after-render sheets is this screen's own answer.
    if (mode == ActionSheetModeShareVideo &&
        index == ActionSheetContents::contentFor(ActionSheetModeShareVideo).buttons.size()) {
        cancelDeselect();
        return;
    }
    if (mode == ActionSheetModeWatchOrShare &&
        index == ActionSheetContents::watchOrShare(false).buttons.size()) {
        cancelDeselect();
        return;
    }
    // The remaining answers belong to the base. It runs first because it may remove a file, which
    // the rebuild below must then see.
    AbstractPrevGenerationAndExport::actionSheet(sheet, index);
    tableView_->updateTableData();
    // A movie deleted through the sheets may have been the last one.
    updateInterface();
}

// --- Results ---

void VideoView::videoExportSuccess(const Notification&) {
    // When another screen is on top nothing is done here; viewDidAppear rebuilds the rows on
    // return.
    if (!isVisibleScreen())
        return;
    // Makes the new movie the one that a following share or watch works on.
    setLatestPathOfVideoToShare(ExportManager::sharedExportManager()->lastVideoSavedPath());
    tableView_->updateTableData();
    updateInterface();
    showToast(QStringLiteral("Video Created Successfully"), 1.25);
}

void VideoView::videoExportError(const Notification& notification) {
    // The base gets the error even when this screen is covered; just the refresh below depends on
    // being visible.
    AbstractPrevGenerationAndExport::videoExportError(notification);
    if (!isVisibleScreen())
        return;
    tableView_->updateTableData();
    updateInterface();
}

void VideoView::handleTableNotifications(const Notification& notification) {
    if (!isVisibleScreen())
        return;
    // Set before the branches because neither the share sheet nor the player call below is given a
    // path.
    setLatestPathOfVideoToShare(notification.userInfo.value(MovieRows::KEY_PATH).toString());
    if (notification.name == VideosTable::EVT_VIDEO_DELETED) {
        Tracker::trackEventWithCategory(Tracker::RenderExportImport, QStringLiteral("Delete Video"), {});
        // No rebuild is needed: the table has already taken the row out before it posts, so
        // deleting the last movie brings up the label at once.
        updateInterface();
    } else if (notification.name == VideosTable::EVT_SHARE_VIDEO) {
        createShareVideoActionSheetWithTitle(ActionSheetContents::hashtagTitle());
    } else if (notification.name == VideosTable::EVT_WATCH_VIDEO) {
        watchRenderedVideoWithNativePlayer();
    }
}

void VideoView::handlESharingMediatorUpdates(const Notification& notification) {
    if (notification.name == Sharing::EVT_SHARING_SUCCESSFUL)
        tableView_->updateTableData();
    // Runs for success, cancel and failure alike, so the status bar comes back however sharing
    // ended.
    setForceStatusBarHidden(false);
    setNeedsStatusBarAppearanceUpdate();
}
