/*
 * Lists photo albums, shows the chosen one as a grid of tiles to tick, and hands the ticked photos
 * to a delegate. The listing is built on a background queue and stored on the main one; choosing a
 * row pushes a grid, whose result travels back through album list and picker to the delegate.
 * Cells only borrow tiles from the grid while a row is shown, so ticks survive scrolling, while
 * pictures are loaded on joining a cell and dropped on leaving it. Tiles report ticks through the
 * notification center, and the grid counts them to choose its toolbar.
 */
#include "projects/import/LumoImagePicker.h"

#include "core/global/DeviceProfile.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "projects/gallery/ThumbView.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace {

// A row of the grid: it gives its tiles back to the grid before it goes, so a tile never dies
// with a cell.
class LumoAssetRowCell : public TableViewCell {
  public:
    LumoAssetRowCell(QWidget* holder)
        : TableViewCell(Style::Default, LumoAssetTablePicker::CELL_IDENTIFIER), holder_(holder) {
        // The tiles take the clicks themselves, so the row must not highlight.
        setSelectionStyle(SelectionStyle::None);
        setBackgroundColor(LumoAssetTablePicker::BACKGROUND);
    }
    ~LumoAssetRowCell() override { releaseTiles(); }

    void releaseTiles() {
        // The list is emptied before the loop, so a second call, such as the destructor's after a
        // reuse, finds nothing left to release.
        for (const QPointer<LumoAsset>& tile : std::exchange(tiles_, {})) {
            // A reload may already have handed the tile to the cell of its row now.
            if (!tile || tile->parentWidget() != this)
                continue;
            // Leaving first drops the picture and makes an answer still under way count as stale.
            tile->removing();
            tile->hide();
            tile->setParent(holder_ ? holder_.data() : nullptr);
        }
    }
    // The order matters: setParent hides a widget, so show has to follow it, and adding comes last
    // because it takes the picture size to ask for from the geometry set here.
    void addTile(LumoAsset* tile, const QRect& frame) {
        tile->setParent(this);
        tile->setGeometry(frame);
        tile->show();
        tiles_.append(tile);
        tile->adding();
    }

  private:
    // Guarded, since a cell may outlive the grid's holder; the tiles then get no parent.
    QPointer<QWidget> holder_;
    QList<QPointer<LumoAsset>> tiles_;
};

// The square picture drawn to fill a rectangle (the middle kept).
void drawAspectFill(QPainter& painter, const QImage& image, const QRect& target) {
    if (image.isNull() || target.isEmpty())
        return;
    // The larger of the two ratios covers the target both ways. A 400 x 300 image in a 100 x 100
    // target gives max(0.25, 0.333), so 300 x 300 image pixels are shown, starting at x = 50 and y
    // = 0.
    const double scale =
        std::max(double(target.width()) / image.width(), double(target.height()) / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2.0, (image.height() - shown.height()) / 2.0,
                        shown.width(), shown.height());
    painter.drawImage(QRectF(target), image, source);
}

// The tick: a blue disc with a white check, in the tile's bottom right corner.
void drawTick(QPainter& painter, const QRect& tile) {
    // A quarter of the tile but at least 14: a tile 80 wide gets a disc of 20, one 40 wide gets 14
    // instead of 10.
    const int side = std::max(14, tile.width() / 4);
    const QRectF disc(tile.right() - side - 3, tile.bottom() - side - 3, side, side);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0, 122, 255));
    painter.drawEllipse(disc);
    QPainterPath check;
    // The three points are fractions of the disc's side, so the check scales with it.
    check.moveTo(disc.left() + side * 0.27, disc.top() + side * 0.52);
    check.lineTo(disc.left() + side * 0.44, disc.top() + side * 0.68);
    check.lineTo(disc.left() + side * 0.74, disc.top() + side * 0.34);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, std::max(1.5, side / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);
}

// Whole device pixels per point: a scale of 1.25 counts as 1 and 1.5 as 2, with 1 as the lowest.
int screenScale() {
    return std::max(1, int(std::lround(DeviceProfile::current().scale)));
}

} // namespace

// --- The picker ---

LumoImagePickerController::LumoImagePickerController(LumoAlbumPickerController* albumList, QWidget* parent)
    : NavigationController(albumList, parent), albumList_(albumList) {
    // The list needs this link back to pass on a cancel or the picked photos; both sides hold the
    // other by QPointer.
    albumList->setParentPicker(this);
    setObjectName(QStringLiteral("photoPicker"));
}

// An unset callback is skipped, because calling an empty std::function throws.
void LumoImagePickerController::selectedAssets(const QList<PhotoLibrary::Asset>& assets) {
    if (delegate_.didFinishPickingMediaWithInfo)
        delegate_.didFinishPickingMediaWithInfo(this, assets);
}

void LumoImagePickerController::cancelImagePicker() {
    if (delegate_.didCancel)
        delegate_.didCancel(this);
}

// --- The album list ---

LumoAlbumPickerController::LumoAlbumPickerController() : TableViewController(TableView::Style::Grouped) {
    setObjectName(QStringLiteral("albumList"));
}

void LumoAlbumPickerController::viewDidLoad() {
    TableViewController::viewDidLoad();
    GlobalFunctions::standardTableProperties(this);
    tableView()->setTableFooterView(new QWidget());
    tableView()->setRowHeight(ROW_HEIGHT);
    setTitle(QStringLiteral("Select an Album"));
    auto* cancel = new BarButtonItem(
        BarButtonItem::SystemItem::Cancel,
        [this] {
            if (parent_)
                parent_->cancelImagePicker();
        },
        this);
    cancel->setObjectName(QStringLiteral("cancelPicker"));
    navigationItem()->setRightBarButtonItem(cancel);
    auto* spinner = new ActivityIndicatorView();
    spinner->setColor(Qt::white);
    spinner->startAnimating();
    Accessibility::hide(spinner);
    auto* loading = new BarButtonItem(spinner, this);
    navigationItem()->setLeftBarButtonItem(loading);

    // The list may be closed while the albums are still being read, so the blocks hold guarded
    // pointers, and the main-queue block tests them before touching any member.
    QPointer<LumoAlbumPickerController> self(this);
    QPointer<BarButtonItem> spinnerItem(loading);
    Dispatch::global([self, spinnerItem] {
        QList<AlbumRow> rows = doAlbumFetches(PhotoLibrary::shared());
        Dispatch::main([self, spinnerItem, rows = std::move(rows)] {
            if (!self)
                return;
            self->allAlbums_ = rows;
            self->loaded_ = true;
            // The bar lets go of the spinner before its item is deleted.
            self->navigationItem()->setLeftBarButtonItem(nullptr);
            if (spinnerItem)
                spinnerItem->deleteLater();
            self->tableView()->reloadData();
        });
    });
}

// The grid shows the shared toolbar, so it has to be hidden again on the way back to the list.
void LumoAlbumPickerController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, false);
}

QList<LumoAlbumPickerController::AlbumRow> LumoAlbumPickerController::doAlbumFetches(PhotoLibrary* library) {
    // The user's albums, then the smart album of every photo.
    const QList<PhotoLibrary::Album> userCollections = library->fetchUserAlbums();
    // User albums are added first in each pass, so if the smart album has the same path as one of
    // them, the user's entry is the one kept.
    const QList<PhotoLibrary::Album> smartAlbums = {library->allPhotosAlbum()};
    QList<AlbumRow> rows;
    QStringList collectionIds;
    // The pass with minimum 0 runs only if the first listed nothing. It can then add an album
    // whose count is not zero but whose fetch came back empty, so a row's image list may be empty.
    for (int minimum : {1, 0}) {
        addFetchToAlbums(library, userCollections, minimum, rows, collectionIds);
        addFetchToAlbums(library, smartAlbums, minimum, rows, collectionIds);
        if (!rows.isEmpty())
            break;
    }
    // The album with the most images goes to the top; the others keep their order.
    qsizetype largest = 0;
    // The strict comparison lets the earlier album win a tie: sizes 5, 9, 9 pick index 1.
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (rows.at(i).fetch.size() > rows.at(largest).fetch.size())
            largest = i;
    // A move shifts the rows in between down by one, where a swap would upset their order: 5, 7, 9
    // becomes 9, 5, 7.
    if (largest > 0)
        rows.move(largest, 0);
    return rows;
}

void LumoAlbumPickerController::addFetchToAlbums(PhotoLibrary* library,
                                                 const QList<PhotoLibrary::Album>& albums, int minimum,
                                                 QList<AlbumRow>& rows, QStringList& collectionIds) {
    for (const PhotoLibrary::Album& album : albums) {
        const QString id = album.path;
        // The path serves as the album's identity across both lists and both passes. The count is
        // checked before the fetch, so albums without images are not fetched.
        if (collectionIds.contains(id) || library->countImages(album) == 0)
            continue;
        QList<PhotoLibrary::Asset> images = library->fetchImages(album);
        if (images.size() < minimum)
            continue;
        rows.append({album, std::move(images)});
        collectionIds.append(id);
    }
}

QString LumoAlbumPickerController::rowText(const AlbumRow& row) {
    return QStringLiteral("%1 (%2)").arg(row.collection.title).arg(row.fetch.size());
}

TableViewCell* LumoAlbumPickerController::cellForRowAtIndexPath(TableView* tableView,
                                                                const IndexPath& indexPath) {
    // The cast relies on this identifier being used for this cell class alone.
    auto* cell =
        static_cast<LumoAlbumPickerControllerTableViewCell*>(tableView->dequeueReusableCell(CELL_IDENTIFIER));
    if (cell == nullptr)
        cell = new LumoAlbumPickerControllerTableViewCell();
    const AlbumRow& row = allAlbums_.at(indexPath.row);
    cell->textLabel()->setText(rowText(row));
    cell->setAccessibleName(rowText(row));
    if (!row.fetch.isEmpty()) {
        const QString path = row.fetch.last().path;
        // The path marks which picture the cell is waiting for; the answer is compared with it, so
        // it has to be set before the request.
        cell->setProperty("thumbnailPath", path);
        QPointer<LumoAlbumPickerControllerTableViewCell> target(cell);
        const int pixels = ROW_HEIGHT * screenScale();
        PhotoLibrary::shared()->requestThumbnail(path, QSize(pixels, pixels), [target, path](QImage image) {
            // A reused cell shows another album by now.
            if (!target || target->property("thumbnailPath").toString() != path || image.isNull())
                return;
            target->setThumbnail(image);
        });
    }
    return cell;
}

void LumoAlbumPickerController::didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    openAlbumAtRow(indexPath.row);
}

// Returns null for a row out of range or when the list is in no navigation controller; otherwise
// the grid it has pushed.
LumoAssetTablePicker* LumoAlbumPickerController::openAlbumAtRow(int row) {
    if (row < 0 || row >= allAlbums_.size() || navigationController() == nullptr)
        return nullptr;
    // The album is fetched anew: it may have changed since the list was made.
    QList<PhotoLibrary::Asset> images = PhotoLibrary::shared()->fetchImages(allAlbums_.at(row).collection);
    auto* grid = new LumoAssetTablePicker(this, images);
    navigationController()->pushViewController(grid, true);
    return grid;
}

void LumoAlbumPickerController::selectedAssets(const QList<PhotoLibrary::Asset>& assets) {
    if (parent_)
        parent_->selectedAssets(assets);
}

// --- An album row ---

LumoAlbumPickerControllerTableViewCell::LumoAlbumPickerControllerTableViewCell()
    : TableViewCell(Style::Default, LumoAlbumPickerController::CELL_IDENTIFIER) {
    setAccessoryType(Accessory::DisclosureIndicator);
}

void LumoAlbumPickerControllerTableViewCell::setThumbnail(const QImage& image) {
    const int side = LumoAlbumPickerController::ROW_HEIGHT;
    // Drawn in device pixels and then tagged with the scale: at scale 2 the square is 114 pixels
    // wide and shows as 57 points, the row's height.
    QImage square(side * screenScale(), side * screenScale(), QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawAspectFill(painter, image, square.rect());
    // Painting must end before the image is converted.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(square);
    pixmap.setDevicePixelRatio(screenScale());
    imageView()->setPixmap(pixmap);
    layoutContent();
}

void LumoAlbumPickerControllerTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    imageView()->clear();
    // Removing the mark also makes a late picture for the former album fail the path comparison,
    // so it cannot land in the reused cell.
    setProperty("thumbnailPath", QVariant());
    layoutContent();
}

// --- One tile ---

LumoAsset::LumoAsset(const PhotoLibrary::Asset& asset, LumoAssetTablePicker* grid)
    : asset_(asset), grid_(grid) {
    setObjectName(QStringLiteral("photoTile"));
    Accessibility::Control control;
    control.role = Accessibility::Role::CheckBox;
    // The file name alone reads like a resource name; say it is a photo, and when it was taken.
    control.name = [this] {
        const QString file = QFileInfo(asset_.path).fileName();
        if (!asset_.creationDate.isValid())
            return QObject::tr("Photo %1").arg(file);
        return QObject::tr("Photo %1, taken %2")
            .arg(file, QLocale().toString(asset_.creationDate, QLocale::ShortFormat));
    };
    // The assistive press goes through the same toggle as the mouse, so both send the notification
    // that the grid counts.
    control.press = [this] { toggleSelection(); };
    control.checked = [this] { return selected_; };
    Accessibility::makeControl(this, control);
}

// The state is stored before anyone is told, so a listener that asks the tile gets the new value.
// The notification goes out even if nothing changed, which is why the grid sets its count outright
// after a bulk change.
void LumoAsset::setSelected(bool selected) {
    selected_ = selected;
    update();
    Accessibility::stateChanged(this);
    NotificationCenter::defaultCenter().post(selected ? EVT_SELECTED : EVT_DESELECTED);
}

void LumoAsset::adding() {
    inCell_ = true;
    // Each visit gets its own number, so an answer asked for at an earlier visit, perhaps in
    // another size, is recognised and dropped.
    const quint64 visit = ++visit_;
    const QSize pixels = size() * screenScale();
    // The pixel size is part of the key, so a picture made for another tile size is not reused.
    const QString key = QStringLiteral("%1@%2x%3").arg(asset_.path).arg(pixels.width()).arg(pixels.height());
    if (grid_) {
        if (const QImage* cached = grid_->cachedPicture(key)) {
            // A copy is taken because the cache owns the image behind the pointer and may evict it
            // at a later insert.
            image_ = *cached;
            update();
            return;
        }
    }
    QPointer<LumoAsset> self(this);
    PhotoLibrary::shared()->requestThumbnail(asset_.path, pixels, [self, visit, key](QImage picture) {
        // The tile left its cell (or came back for another visit) meanwhile: not shown.
        if (!self || !self->inCell_ || self->visit_ != visit || picture.isNull())
            return;
        self->image_ = picture;
        if (self->grid_)
            self->grid_->cachePicture(key, picture);
        self->update();
    });
}

void LumoAsset::removing() {
    inCell_ = false;
    ++visit_;
    // Frees the tile's own hold on the pixels; a tile scrolled back in may still find its picture
    // in the grid's cache.
    image_ = QImage();
}

void LumoAsset::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fading covers backdrop and photo only; opacity goes back to 1 before the tick and the
    // focus frame. While no picture has arrived, the plain backdrop is what shows.
    painter.setOpacity(selected_ ? SELECTED_ALPHA : 1.0);
    painter.fillRect(rect(), QColor(60, 64, 72));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawAspectFill(painter, image_, rect());
    painter.setOpacity(1.0);
    if (selected_)
        drawTick(painter, rect());
    if (hasFocus()) {
        painter.setPen(QPen(QColor(247, 215, 23), 2));
        painter.setBrush(Qt::NoBrush);
        // Drawn one unit inside the edge so that the pen, 2 wide, is not clipped.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void LumoAsset::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the tile before letting go leaves the tick as it was.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggleSelection();
}

// --- The grid ---

LumoAssetTablePicker::LumoAssetTablePicker(LumoAlbumPickerController* parentList,
                                           const QList<PhotoLibrary::Asset>& assetsFetch)
    : TableViewController(TableView::Style::Plain), parent_(parentList), assetsFetch_(assetsFetch) {
    setObjectName(QStringLiteral("photoGrid"));
    // Kept hidden, so tiles parked here stay out of sight. Being a child of the grid, it takes the
    // parked tiles with it when the grid goes.
    tileHolder_ = new QWidget(this);
    tileHolder_->hide();
}

LumoAssetTablePicker::~LumoAssetTablePicker() {
    // The observers' blocks capture a bare this, so they must not outlive the grid.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void LumoAssetTablePicker::viewDidLoad() {
    TableViewController::viewDidLoad();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        LumoAsset::EVT_SELECTED, nullptr,
        [this](const Notification&) { respondToImageSelectionNotifications(true); }, this);
    center.addObserver(
        LumoAsset::EVT_DESELECTED, nullptr,
        [this](const Notification&) { respondToImageSelectionNotifications(false); }, this);
    tableView()->setSeparatorStyle(TableView::SeparatorStyle::None);
    tableView()->setAllowsSelection(false);
    tableView()->setBackgroundColor(BACKGROUND);
    auto* import = new BarButtonItem(
        QStringLiteral("Import"), [this] { doneAction(); }, this);
    import->setStyle(BarButtonItem::Style::Done);
    import->setObjectName(QStringLiteral("importPhotos"));
    navigationItem()->setRightBarButtonItem(import);
    preparePhotos();
    totalCurrentPicsSelected_ = 0;
    setTitle(QStringLiteral("Choose Pics"));
    makeToolBarWithAllPicsSelected(false);
}

// Builds a tile for each photo up front, not just for visible rows, because the ticks live in the
// tiles. That stays affordable as pictures are only loaded once a tile joins a cell.
void LumoAssetTablePicker::preparePhotos() {
    lumoAssets_.clear();
    for (const PhotoLibrary::Asset& asset : assetsFetch_) {
        auto* tile = new LumoAsset(asset, this);
        tile->setParent(tileHolder_);
        lumoAssets_.append(tile);
    }
}

void LumoAssetTablePicker::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(false, false);
}

void LumoAssetTablePicker::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    scrollToEnd();
    hasScrolledToBottomForIntro_ = true;
}

void LumoAssetTablePicker::resizeEvent(QResizeEvent* event) {
    TableViewController::resizeEvent(event);
    // Laid out anew for the new width once the resize is over; the ticks stay with the tiles.
    if (reloadPending_)
        return;
    // Resize events that arrive before the queued block runs share one reload. The flag is cleared
    // ahead of the reload, so a resize during it can queue another.
    reloadPending_ = true;
    QPointer<LumoAssetTablePicker> self(this);
    Dispatch::main([self] {
        if (!self)
            return;
        self->reloadPending_ = false;
        self->tableView()->reloadData();
        if (!self->hasScrolledToBottomForIntro_)
            self->scrollToEnd();
    });
}

double LumoAssetTablePicker::currentFrameWidthWithSafetyArea() const {
    // The desktop window has no safe-area insets.
    return double(tableView()->viewport()->width() > 0 ? tableView()->viewport()->width() : width());
}

double LumoAssetTablePicker::tileSide() const {
    return ThumbView::GET_THUMBV_THUMB_WIDTH_AND_HEIGHT();
}

int LumoAssetTablePicker::tilesPerRow() const {
    // At least one, since the row count divides by this and the first tile of a row is found by
    // multiplying with it.
    return std::max(1, ThumbView::thumbsPerRow(currentFrameWidthWithSafetyArea(), tileSide()));
}

double LumoAssetTablePicker::spacing() const {
    return ThumbView::thumbSpacing(currentFrameWidthWithSafetyArea(), tileSide());
}

int LumoAssetTablePicker::numberOfRowsInSection(TableView*, int) {
    // Single precision, as the rows have always been counted.
    return int(std::ceil(float(lumoAssets_.size()) / float(tilesPerRow())));
}

int LumoAssetTablePicker::heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    const double s = spacing();
    const double t = tileSide();
    const bool last = indexPath.row == numberOfRowsInSection(tableView, 0) - 1;
    // Each row brings the gap above its tiles, and the last adds one below. With a gap of 4 and a
    // side of 75, rows are 79 high and the last 83.
    return int(std::lround(last ? s + (s + t) : s + t));
}

QList<LumoAsset*> LumoAssetTablePicker::assetsForIndexPath(const IndexPath& indexPath) const {
    if (lumoAssets_.isEmpty())
        return {};
    const int n = tilesPerRow();
    const qsizetype first = qsizetype(indexPath.row) * n;
    if (first < 0 || first >= lumoAssets_.size())
        return {};
    // The last row may be short: with 10 tiles at 4 per row, row 2 starts at 8 and gets 2 tiles,
    // while row 3 would start at 12 and gets none.
    return lumoAssets_.mid(first, std::min<qsizetype>(n, lumoAssets_.size() - first));
}

TableViewCell* LumoAssetTablePicker::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    auto* cell = static_cast<LumoAssetRowCell*>(tableView->dequeueReusableCell(CELL_IDENTIFIER));
    if (cell == nullptr)
        cell = new LumoAssetRowCell(tileHolder_);
    // A reused cell still holds its former row's tiles, which must go back before new ones are
    // added.
    cell->releaseTiles();
    // The row only holds the tiles, which are the controls; it is named for where it is.
    const int first = indexPath.row * tilesPerRow() + 1;
    // Counted from 1 and capped at the total: row 2 of 10 tiles at 4 per row reads "Photos 9 to
    // 10".
    cell->setAccessibleName(QStringLiteral("Photos %1 to %2")
                                .arg(first)
                                .arg(std::min<qsizetype>(first + tilesPerRow() - 1, lumoAssets_.size())));
    cell->setFocusPolicy(Qt::NoFocus);
    const double s = spacing();
    const double t = tileSide();
    const QList<LumoAsset*> tiles = assetsForIndexPath(indexPath);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        // Each position is rounded from the exact value, so fractions do not add up along the row.
        // With a gap of 4 and a side of 75, tile 2 starts at 4 + 2 * 79 = 162.
        const QRect frame(int(std::lround(s + double(i) * (s + t))), int(std::lround(s)), int(std::lround(t)),
                          int(std::lround(t)));
        cell->addTile(tiles.at(i), frame);
    }
    return cell;
}

void LumoAssetTablePicker::respondToImageSelectionNotifications(bool selected) {
    totalCurrentPicsSelected_ += selected ? 1 : -1;
    // The bar differs only between all ticked and not all, so most counts need no rebuild. With 10
    // tiles, reaching 10 brings "Deselect All" and falling back to 9 brings "Select All".
    if (totalCurrentPicsSelected_ >= lumoAssets_.size() - 1 || totalCurrentPicsSelected_ == 0)
        doToolbar();
}

void LumoAssetTablePicker::doToolbar() {
    // During a bulk change the running count is not meaningful, and a rebuild for each tile would
    // be wasted.
    if (changingAll_)
        return;
    makeToolBarWithAllPicsSelected(totalCurrentPicsSelected_ == lumoAssets_.size());
}

void LumoAssetTablePicker::makeToolBarWithAllPicsSelected(bool allSelected) {
    toolbarShowsDeselectAll_ = allSelected;
    // The old items are deleted later, not at once, because this can run from inside the handler
    // of the very button being replaced.
    const QList<BarButtonItem*> previous = toolbarItems();
    auto* reverse = new BarButtonItem(
        QStringLiteral("Reverse Photos"), [this] { reverseImages(); }, this);
    reverse->setObjectName(QStringLiteral("reversePhotos"));
    BarButtonItem* all = allSelected
                             ? new BarButtonItem(
                                   QStringLiteral("Deselect All"), [this] { deSelectAllImages(); }, this)
                             : new BarButtonItem(
                                   QStringLiteral("Select All"), [this] { selectAllImages(); }, this);
    all->setObjectName(allSelected ? QStringLiteral("deselectAll") : QStringLiteral("selectAll"));
    setToolbarItems({reverse, BarButtonItem::flexibleSpace(this), all}, false);
    // The items replaced go once the bar has let go of them.
    for (BarButtonItem* item : previous)
        item->deleteLater();
}

void LumoAssetTablePicker::selectAllImages() {
    changingAll_ = true;
    for (LumoAsset* tile : lumoAssets_)
        tile->setSelected(true);
    changingAll_ = false;
    // Overwrites what the notifications added: with 3 of 10 already ticked, ten more posts would
    // take the count to 13. The toolbar is then rebuilt once, from the right number.
    totalCurrentPicsSelected_ = int(lumoAssets_.size());
    doToolbar();
}

void LumoAssetTablePicker::deSelectAllImages() {
    changingAll_ = true;
    for (LumoAsset* tile : lumoAssets_)
        tile->setSelected(false);
    changingAll_ = false;
    totalCurrentPicsSelected_ = 0;
    doToolbar();
}

void LumoAssetTablePicker::reverseImages() {
    // Only the order of the tiles changes, so ticks stay with their photos and the import follows
    // the new order. Until the reload is through, a tile may be listed by two cells; its parent
    // tells which one has it.
    std::reverse(lumoAssets_.begin(), lumoAssets_.end());
    tableView()->reloadData();
}

int LumoAssetTablePicker::maxTableScroll() const {
    const int content = tableView()->contentHeight();
    const int view = tableView()->viewport()->height();
    // Content of 1000 in a view of 600 scrolls to 400; content shorter than the view gives 0, not
    // a negative value.
    return content >= view ? content - view : 0;
}

void LumoAssetTablePicker::scrollToEnd() {
    tableView()->verticalScrollBar()->setValue(maxTableScroll());
}

void LumoAssetTablePicker::doneAction() {
    QList<PhotoLibrary::Asset> picked;
    // Walks the tiles as they are shown now, so a reversed grid hands over reversed photos. With
    // nothing ticked, an empty list is still passed on.
    for (LumoAsset* tile : lumoAssets_)
        if (tile->selected())
            picked.append(tile->phAsset());
    if (parent_)
        parent_->selectedAssets(picked);
}

// Null when the picture is not held. The cache keeps ownership, so callers copy the image instead
// of storing the pointer.
const QImage* LumoAssetTablePicker::cachedPicture(const QString& key) const {
    return pictures_.object(key);
}

void LumoAssetTablePicker::cachePicture(const QString& key, const QImage& picture) {
    // The cache takes ownership of the copy and charges its bytes against the limit, evicting the
    // least recently used pictures when over it. A 150 x 150 picture at 4 bytes a pixel costs
    // 90,000, so about 559 fit. The cost is capped because it has to fit an int.
    pictures_.insert(key, new QImage(picture), int(std::min<qsizetype>(picture.sizeInBytes(), INT_MAX)));
}
