/*
 * Scrolls a grid of equally sized cells in which only the items overlapping the viewport have a
 * widget. Offset changes go through applyOffset(), which clamps the value, moves the indicator,
 * lets layoutVisible() trade cells with the reuse pool and then tells the delegate. Wheel and keys
 * open a user scroll with beginUserScroll(), which a quiet timer closes; glides step the offset
 * from a ticker. setContentOffset() closes an open user scroll before the program moves the
 * content. The keyboard's item is tracked by its index, because its cell may be recycled for
 * another item.
 */
#include "platform/ui/CollectionView.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSingleStep = 20;
// A glide computes its position from the clock, so this rate affects only how smooth it looks, not
// how long it takes.
constexpr double kTickSeconds = 1.0 / 60.0;
// The style sheet below states the same 9px, so the two have to change together.
constexpr int kIndicatorWidth = 9;
constexpr int kIndicatorInset = 2;

// A thin bar over the content's right edge, as the phone's scroll indicator: the grid keeps its
// whole width, and the handle can still be dragged.
const char* const kIndicatorStyle = R"(
QScrollBar:vertical { background: transparent; width: 9px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(0, 0, 0, 115); border: 1px solid rgba(255, 255, 255, 140);
                              border-radius: 4px; min-height: 36px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: rgba(0, 0, 0, 170); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";
} // namespace

// A cell with an empty identifier is not pooled: recycle() deletes it once it leaves the screen.
CollectionViewCell::CollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), reuseIdentifier_(reuseIdentifier) {}

// One glide of the offset: a programmatic animated scroll or the wheel's smooth step.
struct CollectionView::Glide {
    // Offsets are in content pixels; start is a reading of Clock::shared(), and duration is in
    // seconds.
    double from = 0;
    double to = 0;
    double start = 0;
    double duration = 0;
    // Decides which end call the delegate gets from stopGlide(): the end of a scrolling animation
    // or the end of a deceleration.
    bool programmatic = false;
};

CollectionView::CollectionView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("collectionView"));
    setFrameShape(QFrame::NoFrame);
    // The grid must be able to take the focus itself, as it holds it for an item that has no cell
    // at the moment.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area's own bars stay off because they would take width from the viewport; bar_ is
    // a plain child laid over it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    setBackgroundColor(Palette::cellBackground());
    // Only the items on screen have cells; assistive technology still hears of every item.
    Accessibility::List list;
    list.rowCount = [this] { return itemCount_; };
    list.rowWidget = [this](int index) -> QWidget* { return visible_.value(index); };
    list.rowName = [this](int index) {
        const QString label =
            dataSource_ ? dataSource_->accessibilityLabelForItemAtIndex(this, index) : QString();
        if (!label.isEmpty())
            return label;
        // An item out of view is called what it was called on screen.
        if (CollectionViewCell* shown = visible_.value(index))
            return Accessibility::nameOf(shown);
        // layoutVisible() stores the name when a cell leaves the screen. An item never shown gets
        // its position counted from one, so index 4 is "Item 5".
        const QString before = shownNames_.value(index);
        return before.isEmpty() ? QStringLiteral("Item %1").arg(index + 1) : before;
    };
    list.showRow = [this](int index) { scrollItemIntoView(index); };
    Accessibility::makeList(viewport(), std::move(list));
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("scrollIndicator"));
    bar_->setAccessibleName(QStringLiteral("Scroll"));
    bar_->setStyleSheet(QString::fromLatin1(kIndicatorStyle));
    bar_->setSingleStep(kSingleStep);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->hide();
    QScrollBar* bar = bar_;
    connect(bar, &QScrollBar::sliderPressed, this, &CollectionView::barPressed);
    connect(bar, &QScrollBar::sliderReleased, this, &CollectionView::barReleased);
    connect(bar, &QScrollBar::valueChanged, this, &CollectionView::barMoved);
}

CollectionView::~CollectionView() {
    // Both timers are stopped here; their callbacks also hold a QPointer, so a late call finds
    // null instead of a dead view.
    if (quiet_)
        quiet_->invalidate();
    if (ticker_)
        ticker_->invalidate();
}

// A hidden view only forgets that it was loaded; viewportEvent() then loads the data at the next
// show or resize.
void CollectionView::setDataSource(CollectionViewDataSource* dataSource) {
    dataSource_ = dataSource;
    loaded_ = false;
    if (isVisible())
        reloadData();
}

void CollectionView::setBackgroundColor(const QColor& color) {
    // A scroll area's viewport paints with the Base role.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::Base, color);
    viewport()->setPalette(pal);
}

void CollectionView::setGridLayout(const CollectionViewGridLayout& layout) {
    CollectionViewGridLayout checked = layout;
    // numberOfRows() and rectForItemAtIndex() divide by the column count, so it must not be zero.
    checked.columns = std::max(1, checked.columns);
    if (checked == layout_)
        return;
    layout_ = checked;
    if (!loaded_)
        return;
    // Cells keep their items; only their places change.
    updateContentHeight();
    updateScrollBar();
    // Clamps the old offset to the new height. applyOffset() returns early when the offset stays
    // the same, so the cells need the separate layoutVisible() call to get their new places.
    applyOffset(offset_);
    layoutVisible();
}

// --- items --------------------------------------------------------------------------------------

void CollectionView::updateContentHeight() {
    // The content height has to be current before the indicator or the offset is touched, as both
    // read maxContentOffset(). Four rows of 100 with line spacing 10 and insets of 5 make 5 + 400
    // + 30 + 5 = 440.
    const int rows = numberOfRows();
    contentHeight_ = rows == 0 ? 0.0
                               : layout_.sectionInset.top() + rows * layout_.itemSize.height() +
                                     (rows - 1) * layout_.lineSpacing + layout_.sectionInset.bottom();
}

// Rounds up, so a partly filled last row counts: 10 items in 3 columns give (10 + 2) / 3 = 4 rows,
// and no items give 0.
int CollectionView::numberOfRows() const {
    return (itemCount_ + layout_.columns - 1) / layout_.columns;
}

void CollectionView::reloadData() {
    // Cells go to the pool before new ones are asked for, so the data source can reuse them.
    // visible_ is cleared only after the loop, because recycle() looks up each cell's index in it.
    for (CollectionViewCell* cell : std::as_const(visible_))
        recycle(cell);
    visible_.clear();
    shownNames_.clear();
    itemCount_ = dataSource_ ? std::max(0, dataSource_->numberOfItems(this)) : 0;
    // Set before the layout below, since layoutVisible() does nothing while this is false.
    loaded_ = true;
    // An item that went leaves its place to the last one.
    if (const std::optional<int> item = keyboardItem_.place(); item && *item >= itemCount_)
        keyboardItem_.setPlace(itemCount_ > 0 ? std::optional(itemCount_ - 1) : std::nullopt);
    updateContentHeight();
    updateScrollBar();
    // Shorter content pulls the offset back: from 900 with a new maximum of 300 it becomes 300,
    // and the delegate hears of the move.
    applyOffset(offset_);
    layoutVisible();
    viewport()->update();
}

// Meant to be called from the data source's cellForItemAtIndex(). The cell leaves the pool here
// and is tracked again only when it is returned from there; nullptr means the caller has to make
// one.
CollectionViewCell* CollectionView::dequeueReusableCell(const QString& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->isEmpty())
        return nullptr;
    CollectionViewCell* cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

CollectionViewCell* CollectionView::cellForItemAtIndex(int index) const {
    return visible_.value(index, nullptr);
}

// Knows only cells on screen; a pooled cell gives -1.
int CollectionView::indexForCell(const CollectionViewCell* cell) const {
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it)
        if (it.value() == cell)
            return it.key();
    return -1;
}

QList<CollectionViewCell*> CollectionView::visibleCells() const {
    return visible_.values();
}

QList<int> CollectionView::indexesForVisibleItems() const {
    return visible_.keys();
}

// Tests the cells' real geometry in viewport coordinates, so a point in the spacing between cells,
// or over an item without a cell, gives -1.
int CollectionView::indexForItemAtPoint(const QPoint& viewportPoint) const {
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it)
        if (it.value()->geometry().contains(viewportPoint))
            return it.key();
    return -1;
}

QRect CollectionView::rectForItemAtIndex(int index) const {
    if (index < 0 || index >= itemCount_)
        return {};
    const int row = index / layout_.columns;
    const int column = index % layout_.columns;
    const double x =
        layout_.sectionInset.left() + column * (layout_.itemSize.width() + layout_.interitemSpacing);
    const double y = layout_.sectionInset.top() + row * (layout_.itemSize.height() + layout_.lineSpacing);
    // Both edges are rounded and the size is their difference, so neighbours without spacing meet
    // exactly. With widths of 100.5 the first cell covers 0 to 101 and the second 101 to 201,
    // without a gap or an overlap.
    const int left = int(std::lround(x));
    const int top = int(std::lround(y));
    return QRect(left, top, int(std::lround(x + layout_.itemSize.width())) - left,
                 int(std::lround(y + layout_.itemSize.height())) - top);
}

// Counts shown and pooled cells, but not those waiting for deleteLater().
int CollectionView::liveCellCount() const {
    int n = int(visible_.size());
    for (const auto& pool : reusePool_)
        n += int(pool.size());
    return n;
}

// Must run while the cell is still in visible_, as the keyboard's item is noted by the index found
// there; the callers remove the entry afterwards.
void CollectionView::recycle(CollectionViewCell* cell) {
    // The keyboard's item is kept by its place: the cell may come back showing another item.
    keyboardItem_.cellGoes(this, cell, indexForCell(cell));
    // Hidden with the focus, the cell would hand it to the next cell of Qt's chain, whichever item
    // that shows; the grid holds it for the item instead.
    if (cell->hasFocus())
        setFocus(Qt::OtherFocusReason);
    cell->hide();
    // The cell lives on until the event loop deletes it, so its link to the view is cut now and
    // its key handling falls back to QWidget's.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->view_ = nullptr;
        cell->deleteLater();
    } else {
        reusePool_[cell->reuseIdentifier()].append(cell);
    }
}

void CollectionView::layoutVisible() {
    if (!loaded_)
        return;
    const double pitch = layout_.itemSize.height() + layout_.lineSpacing;
    const double top = offset_;
    const double bottom = offset_ + visibleHeight();
    QList<int> needed;
    // A pitch of zero would divide by zero below, so such a layout shows nothing.
    if (itemCount_ > 0 && pitch > 0) {
        const int rows = numberOfRows();
        // The estimate may start a row early, never late. With height 100, spacing 10, no inset
        // and offset 350, (350 - 100) / 110 gives row 2; it ends at 320 and is skipped by the
        // loop, and row 3, from 330 to 430, is the first one shown.
        int row = std::max(
            0, int(std::floor((top - layout_.sectionInset.top() - layout_.itemSize.height()) / pitch)));
        for (; row < rows; ++row) {
            const double rowTop = layout_.sectionInset.top() + row * pitch;
            if (rowTop >= bottom)
                break;
            if (rowTop + layout_.itemSize.height() <= top)
                continue;
            for (int column = 0; column < layout_.columns; ++column) {
                const int index = row * layout_.columns + column;
                // The last row may have fewer items than columns.
                if (index >= itemCount_)
                    break;
                needed.append(index);
            }
        }
    }
    // Cells that left the screen go to the pool first, so the new items can take them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!needed.contains(it.key())) {
            // The name is read before recycling, since the cell may soon show another item. The
            // entry is erased after recycle(), which still needs it to find the index.
            shownNames_.insert(it.key(), Accessibility::nameOf(it.value()));
            recycle(it.value());
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    if (dataSource_ != nullptr) {
        // The data source hears of the new items in one batch before it is asked for the first
        // cell.
        QList<int> coming;
        for (int index : std::as_const(needed))
            if (!visible_.contains(index))
                coming.append(index);
        if (!coming.isEmpty())
            dataSource_->prefetchItems(this, coming);
    }
    // One rounded shift serves all the cells. As their rectangles are rounded in content
    // coordinates, the gaps between them stay constant while the offset passes through fractions.
    const int shift = int(std::lround(offset_));
    for (int index : std::as_const(needed)) {
        CollectionViewCell* cell = visible_.value(index, nullptr);
        bool keyboardItem = false;
        if (cell == nullptr) {
            if (dataSource_ == nullptr)
                break;
            // An item whose cell comes back null stays blank and is asked for again at the next
            // layout, because it does not enter visible_.
            cell = dataSource_->cellForItemAtIndex(this, index);
            if (cell == nullptr)
                continue;
            if (cell->parentWidget() != viewport())
                cell->setParent(viewport());
            cell->view_ = this;
            Keyboard::setRovingGroup(cell, this);
            keyboardItem = keyboardItem_.cellShows(this, cell, index);
            visible_.insert(index, cell);
        }
        // Cells that stayed on screen are placed again too, since their position in the viewport
        // follows the offset.
        cell->setGeometry(rectForItemAtIndex(index).translated(0, -shift));
        cell->show();
        // The grid held the focus for this item while it had no cell.
        if (keyboardItem && hasFocus())
            cell->setFocus(Qt::OtherFocusReason);
    }
}

// --- scrolling ----------------------------------------------------------------------------------

int CollectionView::visibleHeight() const {
    // The frame's own height, which is current even before a hidden view hears of a resize.
    return contentsRect().height();
}

// Zero when everything fits; content of 440 in a view of 300 can scroll by 140.
double CollectionView::maxContentOffset() const {
    return std::max(0.0, contentHeight_ - visibleHeight());
}

void CollectionView::updateScrollBar() {
    // Setting range or value makes the bar emit valueChanged; without this flag barMoved() would
    // take that for a scroll by the user.
    settingBar_ = true;
    // Rounded up so the bar can reach a fractional end: a maximum of 140.4 gives a range to 141,
    // and applyOffset() clamps the value back.
    bar_->setRange(0, int(std::ceil(maxContentOffset())));
    bar_->setPageStep(visibleHeight());
    bar_->setValue(int(std::lround(offset_)));
    settingBar_ = false;
    bar_->setGeometry(width() - kIndicatorWidth - kIndicatorInset, kIndicatorInset, kIndicatorWidth,
                      std::max(0, height() - 2 * kIndicatorInset));
    bar_->setVisible(maxContentOffset() > 0);
    bar_->raise();
}

// The delegate is told last and only of a real change, so it finds the cells already matching the
// new offset.
void CollectionView::applyOffset(double y) {
    y = std::clamp(y, 0.0, maxContentOffset());
    if (y == offset_)
        return;
    offset_ = y;
    settingBar_ = true;
    bar_->setValue(int(std::lround(y)));
    settingBar_ = false;
    layoutVisible();
    if (delegate_)
        delegate_->scrollViewDidScroll(this);
}

bool CollectionView::isScrollAnimating() const {
    return animation_ && animation_->programmatic;
}

// Sends the end calls of the user's scroll before the program's own begins: an open drag ends
// without deceleration, and a running deceleration is closed.
void CollectionView::setContentOffset(double y, bool animated) {
    y = std::clamp(y, 0.0, maxContentOffset());
    // The user's scroll ends where the program takes over.
    if (quiet_) {
        quiet_->invalidate();
        quiet_.reset();
    }
    if (animation_ && !animation_->programmatic)
        stopGlide(false);
    if (dragging_) {
        dragging_ = false;
        if (delegate_)
            delegate_->scrollViewDidEndDragging(this, false);
    }
    if (decelerating_) {
        decelerating_ = false;
        if (delegate_)
            delegate_->scrollViewDidEndDecelerating(this);
    }
    if (!animated) {
        stopGlide(false);
        applyOffset(y);
        return;
    }
    if (std::abs(y - offset_) < 0.01) {
        // Nowhere to go: the animation is over at once.
        stopGlide(false);
        if (delegate_)
            delegate_->scrollViewDidEndScrollingAnimation(this);
        return;
    }
    startGlide(y, SCROLL_ANIMATION_SECONDS, true);
}

// A glide of the same kind is retargeted from the present offset with a fresh clock, so a
// programmatic one replaced this way gives a single end call. One of the other kind is stopped
// first, which gives its own end call.
void CollectionView::startGlide(double target, double seconds, bool programmatic) {
    if (animation_ && animation_->programmatic != programmatic)
        stopGlide(false);
    if (!animation_)
        animation_ = std::make_unique<Glide>();
    animation_->from = offset_;
    animation_->to = std::clamp(target, 0.0, maxContentOffset());
    animation_->start = Clock::shared()->now();
    animation_->duration = seconds;
    animation_->programmatic = programmatic;
    // One ticker serves successive glides; a new one is made only when none is running.
    if (!ticker_ || !ticker_->isValid()) {
        QPointer<CollectionView> self(this);
        ticker_ = Timer::scheduled(kTickSeconds, true, [self](Timer& timer) {
            if (!self) {
                timer.invalidate();
                return;
            }
            self->glideTick();
        });
    }
}

void CollectionView::glideTick() {
    if (!animation_) {
        if (ticker_)
            ticker_->invalidate();
        return;
    }
    // A duration of zero or less jumps straight to the end instead of dividing by it.
    const double t =
        animation_->duration <= 0
            ? 1.0
            : std::clamp((Clock::shared()->now() - animation_->start) / animation_->duration, 0.0, 1.0);
    // Ease out: fast at first, settling gently.
    const double eased = 1.0 - std::pow(1.0 - t, 3.0);
    // Halfway in time, eased is 1 - 0.125 = 0.875, so a glide from 0 to 200 is already at 175.
    applyOffset(animation_->from + (animation_->to - animation_->from) * eased);
    if (t >= 1.0)
        stopGlide(true);
}

void CollectionView::stopGlide(bool finished) {
    Q_UNUSED(finished);
    if (!animation_)
        return;
    // Kept aside because the glide is reset before the delegate is called. A delegate that starts
    // another scroll from its callback thus finds no old glide or ticker in the way.
    const bool programmatic = animation_->programmatic;
    animation_.reset();
    if (ticker_) {
        ticker_->invalidate();
        ticker_.reset();
    }
    if (programmatic) {
        // Finished or taken over: either way the animation has ended.
        if (delegate_)
            delegate_->scrollViewDidEndScrollingAnimation(this);
        return;
    }
    // During an open drag decelerating_ is still false, so a wheel glide that arrives then ends
    // without a call; endUserScroll() reports the end of the drag later.
    if (decelerating_) {
        decelerating_ = false;
        if (delegate_)
            delegate_->scrollViewDidEndDecelerating(this);
    }
}

// Safe to repeat for each wheel step or key: only the first call of a scroll reports the start of
// dragging. A wheel glide goes on running, so that the next step can extend it.
void CollectionView::beginUserScroll() {
    if (animation_ && animation_->programmatic)
        stopGlide(false);
    // A new touch on a gliding view takes it over: the deceleration ends there.
    if (decelerating_) {
        decelerating_ = false;
        if (delegate_)
            delegate_->scrollViewDidEndDecelerating(this);
    }
    if (dragging_)
        return;
    dragging_ = true;
    if (delegate_)
        delegate_->scrollViewWillBeginDragging(this);
}

// Each call restarts the wait, so the scroll ends WHEEL_QUIET_SECONDS after the last input. While
// the handle is held the timer ends nothing; barReleased() does that.
void CollectionView::touchUserScroll() {
    if (quiet_)
        quiet_->invalidate();
    QPointer<CollectionView> self(this);
    quiet_ = Timer::scheduled(WHEEL_QUIET_SECONDS, false, [self](Timer&) {
        if (self && !self->barHeld_)
            self->endUserScroll();
    });
}

void CollectionView::endUserScroll() {
    if (quiet_) {
        quiet_->invalidate();
        quiet_.reset();
    }
    if (!dragging_)
        return;
    dragging_ = false;
    // A wheel or key glide still under way when the input falls quiet becomes the deceleration;
    // stopGlide() reports its end when it arrives.
    const bool willDecelerate = animation_ && !animation_->programmatic;
    decelerating_ = willDecelerate;
    if (delegate_)
        delegate_->scrollViewDidEndDragging(this, willDecelerate);
}

void CollectionView::barPressed() {
    barHeld_ = true;
    // A glide left running would pull the content away from the handle under the pointer.
    if (animation_ && !animation_->programmatic)
        stopGlide(false);
    beginUserScroll();
}

void CollectionView::barReleased() {
    barHeld_ = false;
    endUserScroll();
}

void CollectionView::barMoved(int value) {
    if (settingBar_)
        return;
    // The handle sets the offset directly, and the scroll stays open until it is released, so no
    // quiet timer is needed.
    if (barHeld_) {
        applyOffset(value);
        return;
    }
    // A click on the bar's track or arrows: a short scroll by the user.
    beginUserScroll();
    if (animation_ && !animation_->programmatic)
        stopGlide(false);
    applyOffset(value);
    touchUserScroll();
}

void CollectionView::scrollContentsBy(int, int) {
    // The offset is kept in applyOffset; the bar only reports.
}

void CollectionView::wheelEvent(QWheelEvent* event) {
    double delta = 0;
    // A wheel notch is 120 units: with 3 lines per notch it moves 3 * 20 = 60 pixels. A positive
    // delta scrolls towards the top, hence the subtractions below.
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta().y();
    else
        delta = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kSingleStep;
    event->accept();
    if (delta == 0)
        return;
    beginUserScroll();
    if (!event->pixelDelta().isNull()) {
        // A touchpad already moves smoothly.
        if (animation_)
            stopGlide(false);
        applyOffset(offset_ - delta);
    } else {
        // Counts from the glide's target, not from the present offset, so quick notches add up:
        // two of 60 from offset 0 lead to 120 even if the first has not arrived.
        const double from = animation_ ? animation_->to : offset_;
        startGlide(from - delta, WHEEL_GLIDE_SECONDS, false);
    }
    touchUserScroll();
}

void CollectionView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The grid holds the focus only for an item out of view: given back to it (a screen it was
    // left on comes back), it hands the focus on to its current item once that is on screen.
    if (QWidget* current = Keyboard::currentInGroup(this); current && current->isVisible())
        current->setFocus(event->reason());
}

void CollectionView::keyPressEvent(QKeyEvent* event) {
    // A page leaves 20 pixels of the former view in sight: 580 in a view of 600. Targets past
    // either end are clamped by startGlide().
    const double page = std::max(1, visibleHeight() - kSingleStep);
    double target = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        target = offset_ - kSingleStep * 2;
        break;
    case Qt::Key_Down:
        target = offset_ + kSingleStep * 2;
        break;
    case Qt::Key_PageUp:
        target = offset_ - page;
        break;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        target = offset_ + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = maxContentOffset();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    beginUserScroll();
    startGlide(target, WHEEL_GLIDE_SECONDS, false);
    touchUserScroll();
}

void CollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Before the first load there is nothing to place; viewportEvent() does the loading.
    if (loaded_) {
        updateScrollBar();
        applyOffset(offset_);
        layoutVisible();
    }
}

bool CollectionView::viewportEvent(QEvent* event) {
    // Data is first loaded here, once the viewport is resized or shown; later events only fit
    // indicator, offset and cells to the new size.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (!loaded_) {
            reloadData();
        } else {
            updateScrollBar();
            applyOffset(offset_);
            layoutVisible();
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CollectionView::scrollItemIntoView(int index) {
    const QRect r = rectForItemAtIndex(index);
    // Scrolls only as far as needed and keeps one line spacing clear. QRect::bottom() is the last
    // pixel inside, hence the + 1: an item from 330 to 430 in a view of 300 with spacing 10 gives
    // 429 + 1 - 300 + 10 = 140, so the view ends at 440.
    if (r.top() < offset_)
        setContentOffset(r.top() - layout_.lineSpacing, false);
    else if (r.bottom() > offset_ + visibleHeight())
        setContentOffset(r.bottom() + 1 - visibleHeight() + layout_.lineSpacing, false);
    layoutVisible();
}

// Returns false when the cell is not on screen or the move leads nowhere. The target is clamped:
// with 10 items in 3 columns, Down from index 8 aims at 11 and lands on 9.
bool CollectionView::moveKeyboardFocus(CollectionViewCell* cell, int delta) {
    const int from = indexForCell(cell);
    if (from < 0 || itemCount_ <= 0)
        return false;
    const int to = std::clamp(from + delta, 0, itemCount_ - 1);
    if (to == from)
        return false;
    // The scroll is not animated, so the target has its cell on return. The old cell may have been
    // recycled by then, even for the target itself, so only the indexes taken before are used.
    scrollItemIntoView(to);
    if (CollectionViewCell* next = cellForItemAtIndex(to)) {
        next->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void CollectionViewCell::keyPressEvent(QKeyEvent* event) {
    CollectionView* view = view_;
    // QWidget's handler ignores the key, which lets it travel up to the parents.
    if (!view || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int columns = std::max(1, view->gridLayout().columns);
    int delta = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = -1;
        break;
    case Qt::Key_Right:
        delta = 1;
        break;
    case Qt::Key_Up:
        delta = -columns;
        break;
    case Qt::Key_Down:
        delta = columns;
        break;
    case Qt::Key_Home:
        // A full item count overshoots from anywhere, and moveKeyboardFocus() clamps it to the
        // first item, or to the last one for End.
        delta = -view->numberOfItems();
        break;
    case Qt::Key_End:
        delta = view->numberOfItems();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const double rowHeight = view->gridLayout().itemSize.height() + view->gridLayout().lineSpacing;
        // Moves one row less than fits, so a row stays in sight: 600 / 110 gives 5 full rows, so 4
        // rows, or 12 items in 3 columns. The inner max keeps a zero row height from dividing by
        // zero.
        const int rows = std::max(1, int(view->visibleHeight() / std::max(1.0, rowHeight)) - 1);
        delta = (event->key() == Qt::Key_PageUp ? -rows : rows) * columns;
        break;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when the focus cannot move, so that at the first or last item the key does not
    // go on to the grid and scroll it.
    event->accept();
    view->moveKeyboardFocus(this, delta);
}
