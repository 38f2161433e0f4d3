#pragma once

#include "platform/services/PhotoLibrary.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class LumoAlbumPickerController;
class LumoAssetTablePicker;

// The photo library's own picker: an album list, then the chosen album as a grid of ticking
// thumbnails handed over with "Import". Main thread.
class LumoImagePickerController : public NavigationController {
    Q_OBJECT
  public:
    struct Delegate {
        std::function<void(LumoImagePickerController*, const QList<PhotoLibrary::Asset>&)>
            didFinishPickingMediaWithInfo;
        std::function<void(LumoImagePickerController*)> didCancel;
    };
    static inline const QString EVT_MEMORY_WARNING = QStringLiteral("LumoImagePickerMemoryWarning");

    explicit LumoImagePickerController(LumoAlbumPickerController* albumList, QWidget* parent = nullptr);
    void setPickerDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    LumoAlbumPickerController* albumList() const { return albumList_; }

    // The ticked photos, in grid order, to the delegate; the picker stays (the delegate decides).
    void selectedAssets(const QList<PhotoLibrary::Asset>& assets);
    void cancelImagePicker();

  private:
    Delegate delegate_;
    QPointer<LumoAlbumPickerController> albumList_;
};

// The albums that hold images, each with its count and its last image; the largest first.
class LumoAlbumPickerController : public TableViewController {
    Q_OBJECT
  public:
    struct AlbumRow {
        PhotoLibrary::Album collection;
        QList<PhotoLibrary::Asset> fetch;
    };
    static constexpr int ROW_HEIGHT = 57;
    static inline const QString CELL_IDENTIFIER = QStringLiteral("LumoAlbumPickerControllerTableViewCell");

    LumoAlbumPickerController();
    void setParentPicker(LumoImagePickerController* picker) { parent_ = picker; }

    // The album listing (any thread): user albums, then the smart album, each listed once and
    // only with at least one image; the one with most images moved to the top.
    static QList<AlbumRow> doAlbumFetches(PhotoLibrary* library);
    QList<AlbumRow> allAlbums() const { return allAlbums_; }
    // The listing has arrived.
    bool isLoaded() const { return loaded_; }
    // "<title> (<count>)".
    static QString rowText(const AlbumRow& row);

    void selectedAssets(const QList<PhotoLibrary::Asset>& assets);
    // Opens the album of a row as the grid.
    LumoAssetTablePicker* openAlbumAtRow(int row);

    int numberOfRowsInSection(TableView*, int) override { return int(allAlbums_.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int heightForRowAtIndexPath(TableView*, const IndexPath&) override { return ROW_HEIGHT; }
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    static void addFetchToAlbums(PhotoLibrary* library, const QList<PhotoLibrary::Album>& albums, int minimum,
                                 QList<AlbumRow>& rows, QStringList& collectionIds);
    QPointer<LumoImagePickerController> parent_;
    QList<AlbumRow> allAlbums_;
    bool loaded_ = false;
};

// An album row: its last image as a square as high as the row, then "<title> (<count>)".
class LumoAlbumPickerControllerTableViewCell : public TableViewCell {
    Q_OBJECT
  public:
    LumoAlbumPickerControllerTableViewCell();
    // Shows the image and lays the row out again.
    void setThumbnail(const QImage& image);
    void prepareForReuse() override;
};

// One square tile of the grid: the photo, ticked or not.
class LumoAsset : public QWidget {
    Q_OBJECT
  public:
    static inline const QString EVT_SELECTED = QStringLiteral("LumoAsset_selected");
    static inline const QString EVT_DESELECTED = QStringLiteral("LumoAsset_deselected");
    static constexpr double SELECTED_ALPHA = 0.6;

    LumoAsset(const PhotoLibrary::Asset& asset, LumoAssetTablePicker* grid);
    const PhotoLibrary::Asset& phAsset() const { return asset_; }
    bool selected() const { return selected_; }
    // Shows or hides the tick and tells everyone ("LumoAsset_selected" also when it already was).
    void setSelected(bool selected);
    void toggleSelection() { setSelected(!selected_); }
    // The tile joined a cell: its picture is asked for. Left it: the picture goes.
    void adding();
    void removing();
    bool isInCell() const { return inCell_; }
    QImage image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    PhotoLibrary::Asset asset_;
    QPointer<LumoAssetTablePicker> grid_;
    QImage image_;
    bool selected_ = false;
    bool inCell_ = false;
    // Counts the tile's visits to cells; an answer for an earlier visit is dropped.
    quint64 visit_ = 0;
};

// The photos of one album as rows of tiles, opening at the bottom (the newest photos).
class LumoAssetTablePicker : public TableViewController {
    Q_OBJECT
  public:
    static inline const QString CELL_IDENTIFIER = QStringLiteral("LumoAssetTableViewCell");
    // Decoded tile pictures kept, in bytes.
    static constexpr int THUMBNAIL_CACHE_BYTES = 48 * 1024 * 1024;
    static inline const QColor BACKGROUND = QColor(20, 22, 26);

    LumoAssetTablePicker(LumoAlbumPickerController* parentList,
                         const QList<PhotoLibrary::Asset>& assetsFetch);
    ~LumoAssetTablePicker() override;

    QList<LumoAsset*> lumoAssets() const { return lumoAssets_; }
    int totalCurrentPicsSelected() const { return totalCurrentPicsSelected_; }
    bool allPicsSelectedInToolbar() const { return toolbarShowsDeselectAll_; }

    void doneAction();
    void reverseImages();
    void selectAllImages();
    void deSelectAllImages();
    void makeToolBarWithAllPicsSelected(bool allSelected);
    void doToolbar();
    // The tiles of a row; empty when there are none.
    QList<LumoAsset*> assetsForIndexPath(const IndexPath& indexPath) const;
    void scrollToEnd();
    int maxTableScroll() const;
    double currentFrameWidthWithSafetyArea() const;
    // Grid numbers for the current width: tiles per row, spacing, tile side.
    int tilesPerRow() const;
    double spacing() const;
    double tileSide() const;

    // The bounded picture cache of the tiles.
    const QImage* cachedPicture(const QString& key) const;
    void cachePicture(const QString& key, const QImage& picture);

    int numberOfRowsInSection(TableView*, int) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void respondToImageSelectionNotifications(bool selected);
    void preparePhotos();

    QPointer<LumoAlbumPickerController> parent_;
    QList<PhotoLibrary::Asset> assetsFetch_;
    QList<LumoAsset*> lumoAssets_;
    int totalCurrentPicsSelected_ = 0;
    bool hasScrolledToBottomForIntro_ = false;
    bool changingAll_ = false;
    bool toolbarShowsDeselectAll_ = false;
    bool reloadPending_ = false;
    QCache<QString, QImage> pictures_{THUMBNAIL_CACHE_BYTES};
    // Holds tiles while no cell shows them.
    QWidget* tileHolder_ = nullptr;
};
