#pragma once

#include "platform/ui/Keyboard.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMarginsF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>

class CollectionView;
class QScrollBar;
class Timer;

// One item of a CollectionView. Cells are reused: the view asks its data source for a cell only
// for the items on screen, and the data source takes a cell that scrolled away back with
// CollectionView::dequeueReusableCell. A subclass draws the item or adds child widgets.
class CollectionViewCell : public QWidget {
    Q_OBJECT
  public:
    explicit CollectionViewCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    QString reuseIdentifier() const { return reuseIdentifier_; }
    // Called when the view hands the cell out again; put per-item state back to neutral here.
    virtual void prepareForReuse() {}
    // The view showing the cell (nullptr while the cell waits for reuse).
    CollectionView* collectionView() const { return view_; }

  protected:
    // Arrows move to the neighbouring items; the keys that scroll go to the view.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class CollectionView;
    QString reuseIdentifier_;
    QPointer<CollectionView> view_;
};

// Where the items come from. One section; items are numbered from 0.
class CollectionViewDataSource {
  public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfItems(CollectionView* collectionView) = 0;
    // Called only for items coming on screen; the view takes the cell returned.
    virtual CollectionViewCell* cellForItemAtIndex(CollectionView* collectionView, int index) = 0;
    // The items coming on screen together, in ascending order, before the first of them is asked
    // for: their content can be made at once instead of cell by cell.
    virtual void prefetchItems(CollectionView* /*collectionView*/, const QList<int>& /*indexes*/) {}
    // What assistive technology reads for an item while it is scrolled out of view (its cell is
    // not made then): the name its cell carries on screen; empty: "Item n".
    virtual QString accessibilityLabelForItemAtIndex(CollectionView* /*collectionView*/, int /*index*/) {
        return {};
    }
};

// What a scroll view's delegate hears. Everything is optional.
//
// Dragging is the user moving the content by hand: the scroll bar held, the wheel or touchpad
// turning, the keys that scroll. A drag ends when the bar is let go or the wheel and keys have
// been quiet for WHEEL_QUIET_SECONDS; the wheel's smooth glide still running then is the
// deceleration, which always ends with didEndDecelerating (also when the user scrolls again). An
// animated scroll made by the program ends with exactly one didEndScrollingAnimation, also when
// it had no distance to go or the user took over.
class CollectionViewDelegate {
  public:
    virtual ~CollectionViewDelegate() = default;
    virtual void scrollViewDidScroll(CollectionView*) {}
    virtual void scrollViewWillBeginDragging(CollectionView*) {}
    virtual void scrollViewDidEndDragging(CollectionView*, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(CollectionView*) {}
    virtual void scrollViewDidEndScrollingAnimation(CollectionView*) {}
};

// Places items on a grid of `columns` columns, row after row: item j of a row starts at
// inset.left + j x (itemSize.width + interitemSpacing), row r at inset.top + r x
// (itemSize.height + lineSpacing). Fractional positions are rounded to whole points per item, so
// gaps may differ by one point while the grid keeps its exact total width.
struct CollectionViewGridLayout {
    int columns = 1;
    QSizeF itemSize{50, 50};
    double interitemSpacing = 0;
    double lineSpacing = 0;
    QMarginsF sectionInset;

    bool operator==(const CollectionViewGridLayout&) const = default;
};

// A vertically scrolling grid of equal items, in the manner of the phone's collection view with a
// flow layout. Only the items on screen have cells, so grids of many thousands of items cost
// what a screenful costs. Main thread only.
class CollectionView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // Seconds of quiet after the last wheel turn or scrolling key that end a drag.
    static constexpr double WHEEL_QUIET_SECONDS = 0.12;
    // Length of a programmatic animated scroll and of the wheel's glide.
    static constexpr double SCROLL_ANIMATION_SECONDS = 0.3;
    static constexpr double WHEEL_GLIDE_SECONDS = 0.15;

    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    CollectionViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(CollectionViewDataSource* dataSource);
    CollectionViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CollectionViewDelegate* delegate) { delegate_ = delegate; }

    const CollectionViewGridLayout& gridLayout() const { return layout_; }
    // Lays the items out again (the scroll offset is kept within the new content).
    void setGridLayout(const CollectionViewGridLayout& layout);

    // Asks the data source again for the item count and every visible cell; keeps the offset.
    void reloadData();
    int numberOfItems() const { return itemCount_; }
    int numberOfRows() const;

    // A cell that scrolled away and was made with this identifier, or nullptr.
    CollectionViewCell* dequeueReusableCell(const QString& identifier);
    // The cell showing the item, or nullptr when it is not on screen.
    CollectionViewCell* cellForItemAtIndex(int index) const;
    // -1 for a cell the view does not show.
    int indexForCell(const CollectionViewCell* cell) const;
    // In ascending item order.
    QList<CollectionViewCell*> visibleCells() const;
    QList<int> indexesForVisibleItems() const;
    // The item under a point of the viewport, or -1.
    int indexForItemAtPoint(const QPoint& viewportPoint) const;
    // The item's rectangle in content coordinates (y from the top of the content).
    QRect rectForItemAtIndex(int index) const;
    // Cells the view holds (visible and waiting for reuse).
    int liveCellCount() const;
    // Moves the keyboard focus from the item of cell by delta items, scrolling it into view;
    // false at either end.
    bool moveKeyboardFocus(CollectionViewCell* cell, int delta);

    // Content geometry in points; offsets run from 0 to maxContentOffset().
    double contentHeight() const { return contentHeight_; }
    double contentOffset() const { return offset_; }
    double maxContentOffset() const;
    // Moves the content so that y is at the top of the viewport (clamped to the content). With
    // animated, it glides there over SCROLL_ANIMATION_SECONDS on the shared Clock and then calls
    // scrollViewDidEndScrollingAnimation.
    void setContentOffset(double y, bool animated);
    void setBackgroundColor(const QColor& color);

    // The scroll indicator over the right edge (a draggable scroll bar).
    QScrollBar* scrollBar() const { return bar_; }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    // An animated scroll made by the program is under way.
    bool isScrollAnimating() const;

    // A number the owner keeps on the view (the phone's view tag).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

  protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    friend class CollectionViewCell;
    struct Glide;

    int visibleHeight() const;
    void updateContentHeight();
    void updateScrollBar();
    void layoutVisible();
    // Scrolls the least that shows the item whole, with its line spacing.
    void scrollItemIntoView(int index);
    void recycle(CollectionViewCell* cell);
    void applyOffset(double y);
    void startGlide(double target, double seconds, bool programmatic);
    void stopGlide(bool finished);
    void glideTick();
    void beginUserScroll();
    void touchUserScroll();
    void endUserScroll();
    void barPressed();
    void barReleased();
    void barMoved(int value);

    CollectionViewDataSource* dataSource_ = nullptr;
    CollectionViewDelegate* delegate_ = nullptr;
    CollectionViewGridLayout layout_;
    int itemCount_ = 0;
    bool loaded_ = false;
    double contentHeight_ = 0;
    double offset_ = 0;
    int tag_ = 0;

    QMap<int, CollectionViewCell*> visible_;
    // The item Tab enters the grid at while no cell shows it (its cell went back to the pool).
    Keyboard::KeptRow<int> keyboardItem_;
    // The names items had on screen, for when they are out of view (until the items are reloaded).
    QMap<int, QString> shownNames_;
    QHash<QString, QList<CollectionViewCell*>> reusePool_;

    QScrollBar* bar_ = nullptr;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool barHeld_ = false;
    bool settingBar_ = false;
    std::shared_ptr<Timer> quiet_;
    std::unique_ptr<Glide> animation_;
    std::shared_ptr<Timer> ticker_;
};
