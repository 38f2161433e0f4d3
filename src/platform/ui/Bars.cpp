/*
 * Paints the bars above and below a screen's content and fills them with widgets made from item
 * models. A change of items, content or button tint ends in rebuild(), which parks the keyboard
 * focus on the bar, drops the old widgets, asks the items for new ones and then hands the focus
 * back. The navigation bar places its widgets by hand in layoutContents(), which also runs on a
 * resize, while the toolbar leaves placing to a QHBoxLayout. Items and widgets are held through
 * QPointer, so one destroyed elsewhere reads as null instead of dangling.
 */
#include "platform/ui/Bars.h"

#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/PointerList.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kEdgeMargin = 8;
constexpr int kTitleGap = 8;

// A bar's own buttons are thrown away later, not at once: the click that asked for new items
// may still be running inside one of them.
void dropWidget(QWidget* w) {
    // The callers keep QPointers, so a widget destroyed since the last rebuild arrives here as
    // null.
    if (!w)
        return;
    // Hidden at once because deleteLater() waits for the event loop; until then the old button
    // would show among the new ones.
    w->hide();
    if (qobject_cast<BarButton*>(w))
        w->deleteLater();
    else
        w->setParent(nullptr); // a custom view goes back to its item
}

// What a bar's widget is called by: its object name, else its accessible name (an item's button
// carries both of its item).
QString barWidgetName(const QWidget* w) {
    return w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
}

} // namespace

// Returns held = false when the focus is outside the bar or on the bar itself, as isAncestorOf()
// does not count a widget as its own ancestor; giveFocusBack() then does nothing.
Bar::HeldFocus Bar::holdFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        return {};
    // The focus may sit deep inside a custom view. The climb ends at the bar's direct child,
    // because giveFocusBack() compares names among direct children only.
    QWidget* top = focused;
    while (top->parentWidget() && top->parentWidget() != this)
        top = top->parentWidget();
    HeldFocus held{true, focused, barWidgetName(top)};
    setFocus(Qt::OtherFocusReason);
    return held;
}

void Bar::giveFocusBack(const HeldFocus& held) {
    // Something else took the keyboard meanwhile: it stays there.
    if (!held.held || !hasFocus())
        return;
    const auto canTake = [](const QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    // A replaced button may still exist here, awaiting its deletion, but dropWidget() hid it, so
    // canTake refuses it and the search by name follows. A custom view that was put back into the
    // bar and shown passes.
    if (canTake(held.widget) && isAncestorOf(held.widget)) {
        held.widget->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!held.name.isEmpty()) {
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The first match in child order wins when two share a name. Asking for TabFocus
            // leaves out widgets the Tab key could not have reached.
            if (canTake(w) && (w->focusPolicy() & Qt::TabFocus) && barWidgetName(w) == held.name) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    // Moves on as Tab would, so that the keyboard does not stay on the bar, which is only a
    // waiting place.
    focusNextPrevChild(true);
}

Bar::Bar(HairlineEdge edge, QWidget* parent) : QWidget(parent), edge_(edge), tint_(Palette::systemBlue()) {
    // The background may have an alpha below 255, so Qt has to draw what lies beneath before
    // paintEvent() runs.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void Bar::setBarTintColor(const QColor& color) {
    barTint_ = color;
    update();
    emit appearanceChanged();
}

// Buttons get their tint when they are made, so a new one needs a rebuild, not just a repaint.
// rebuild() is pure virtual in Bar, so this must not be called from Bar's constructor.
void Bar::setTintColor(const QColor& color) {
    tint_ = color.isValid() ? color : Palette::systemBlue();
    rebuild();
    emit appearanceChanged();
}

void Bar::setTranslucent(bool translucent) {
    if (translucent_ == translucent)
        return;
    translucent_ = translucent;
    update();
    emit appearanceChanged();
}

void Bar::setHairlineHidden(bool hidden) {
    hairlineHidden_ = hidden;
    update();
}

// The default colour gets alpha 235 while translucent. A bar tint with alpha 100 is painted with
// 100 while translucent and with 255 otherwise.
QColor Bar::effectiveBackground() const {
    QColor c = barTint_.isValid() ? barTint_ : Palette::barBackground();
    if (translucent_ && !barTint_.isValid())
        c.setAlpha(235);
    if (!translucent_)
        c.setAlpha(255);
    return c;
}

void Bar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), effectiveBackground());
    if (!hairlineHidden_) {
        // The hairline lies inside the bar, on its outermost pixel row: in a bar 44 high, row 43
        // for the bottom edge and row 0 for the top one.
        const int y = edge_ == HairlineEdge::Bottom ? height() - 1 : 0;
        p.fillRect(QRect(0, y, width(), 1), Palette::barHairline());
    }
}

// ---------------------------------------------------------------------------------------------

NavigationBar::NavigationBar(QWidget* parent)
    : Bar(HairlineEdge::Bottom, parent), titleColor_(Palette::label()) {
    setObjectName(QStringLiteral("navigationBar"));
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("navigationTitle"));
    // Titles are names (a project's): shown as typed.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(Palette::font(17, QFont::DemiBold));
    titleLabel_->setAlignment(Qt::AlignCenter);
    // Clicks on the title fall through to the bar instead of stopping at the label.
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTitleColor(titleColor_);
}

QSize NavigationBar::sizeHint() const {
    return {390, Metrics::NavigationBarHeight};
}

void NavigationBar::setTitleColor(const QColor& color) {
    titleColor_ = color.isValid() ? color : Palette::label();
    QPalette pal = titleLabel_->palette();
    pal.setColor(QPalette::WindowText, titleColor_);
    titleLabel_->setPalette(pal);
    emit appearanceChanged();
}

// Connects only when the item differs, so showing the same item again does not stack up
// connections and rebuild several times for one change. The rebuild itself runs either way, since
// the titles may have changed.
void NavigationBar::setContent(NavigationItem* item, const QString& fallbackTitle, const QString& backTitle) {
    if (item_ != item) {
        if (item_)
            disconnect(item_, nullptr, this, nullptr);
        item_ = item;
        if (item_)
            connect(item_, &NavigationItem::changed, this, &NavigationBar::rebuild);
    }
    fallbackTitle_ = fallbackTitle;
    backTitle_ = backTitle;
    rebuild();
}

QString NavigationBar::title() const {
    return title_;
}

BarButton* NavigationBar::backButton() const {
    return back_;
}

// back_ is cleared by hand because its QPointer stays set until the deferred deletion happens.
void NavigationBar::clearButtons() {
    dropWidget(back_);
    back_ = nullptr;
    for (auto& w : left_)
        dropWidget(w);
    for (auto& w : right_)
        dropWidget(w);
    left_.clear();
    right_.clear();
    // item_ is already the new item here, so the comparison tells a title view left from the
    // former item, which is hidden, from one still in use, which is left alone.
    if (titleView_ && (!item_ || item_->titleView() != titleView_))
        titleView_->hide();
}

void NavigationBar::rebuild() {
    const HeldFocus held = holdFocus();
    clearButtons();
    title_ = item_ && !item_->title().isEmpty() ? item_->title() : fallbackTitle_;
    const QColor tint = tintColor();
    const bool hideBack = item_ && item_->hidesBackButton();
    // Left items take the back button's place unless the item says they supplement it; an empty
    // list leaves the back button as it is.
    const bool leftReplacesBack =
        item_ && !item_->leftBarButtonItems().isEmpty() && !item_->leftItemsSupplementBackButton();
    if (!backTitle_.isEmpty() && !hideBack && !leftReplacesBack) {
        back_ = new BarButton(this);
        back_->setObjectName(QStringLiteral("backButton"));
        back_->setSymbol(QStringLiteral("chevron.left"));
        back_->setText(backTitle_);
        back_->setAccessibleName(QStringLiteral("Back"));
        back_->setTint(tint);
        connect(back_, &QToolButton::clicked, this, &NavigationBar::backRequested);
        back_->show();
    }
    if (item_) {
        // A space yields no widget and so takes no room in this bar, unlike in the toolbar.
        for (auto* it : item_->leftBarButtonItems())
            if (QWidget* w = it->createWidget(this, tint)) {
                w->show();
                left_.append(w);
            }
        for (auto* it : item_->rightBarButtonItems())
            if (QWidget* w = it->createWidget(this, tint)) {
                w->show();
                right_.append(w);
            }
        titleView_ = item_->titleView();
        if (titleView_) {
            titleView_->setParent(this);
            titleView_->show();
        }
    }
    titleLabel_->setVisible(!titleView_);
    layoutContents();
    giveFocusBack(held);
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    layoutContents();
}

// Works from the outside in: right items, then back button and left items, and last the title in
// what remains. Each step needs the edges the earlier ones left behind.
void NavigationBar::layoutContents() {
    const int h = height();
    auto place = [&](QWidget* w, int x, int width) {
        const int wh = qMin(h, qMax(w->sizeHint().height(), 1));
        w->setGeometry(x, (h - wh) / 2, width, wh);
    };
    int rightEdge = width() - kEdgeMargin;
    // The first right item is the outermost. In a bar 390 wide, items of 40 and 30 start at 382 -
    // 40 = 342 and 342 - 30 = 312.
    for (auto& w : right_) {
        if (!w)
            continue;
        rightEdge -= w->sizeHint().width();
        place(w, rightEdge, w->sizeHint().width());
    }
    int leftItems = 0;
    for (auto& w : left_)
        if (w)
            leftItems += w->sizeHint().width();
    // The wanted width is measured from title_, not from the label's text, which an earlier pass
    // may have elided; measured from that, the title could not grow back.
    QWidget* titleWidget = titleView_ ? titleView_.data() : titleLabel_;
    const int titleWant = titleView_ ? titleView_->sizeHint().width()
                                     : titleLabel_->fontMetrics().horizontalAdvance(title_) + 2;

    int leftEdge = kEdgeMargin;
    // The full back title is set again first, since an earlier pass may have emptied it and
    // sizeHint() depends on it.
    if (back_) {
        // The back button's chevron sits close to the edge, as on the phone. In a crowded bar it
        // gives the title its room first: its own title shortens, then only the chevron is left.
        back_->setText(backTitle_);
        // With rightEdge 382, a title of 200 and no left items, room is 382 - 16 - 200 = 166. A
        // back button wanting 180 gets 166 if its minimum allows that, else it loses its text.
        const int room = rightEdge - 2 * kTitleGap - titleWant - leftItems;
        int backWidth = back_->sizeHint().width();
        if (room < backWidth) {
            if (room >= back_->minimumSizeHint().width()) {
                backWidth = room;
            } else {
                back_->setText(QString());
                backWidth = back_->sizeHint().width();
            }
        }
        place(back_, 0, backWidth);
        leftEdge = backWidth;
    }
    for (auto& w : left_) {
        if (!w)
            continue;
        place(w, leftEdge, w->sizeHint().width());
        leftEdge += w->sizeHint().width();
    }

    // The title is centred on the bar; when that would run into the buttons it moves into the
    // free room between them and is elided.
    const int free = qMax(0, rightEdge - leftEdge - 2 * kTitleGap);
    // Take a bar 390 wide with edges at 120 and 382: free is 246. A title of 200 would be centred
    // at 95, which is under the buttons, so it moves to 128. One of 300 is cut to 246 and fills
    // 128 to 374.
    const int want = qMin(titleWant, free);
    int x = (width() - want) / 2;
    if (x < leftEdge + kTitleGap)
        x = leftEdge + kTitleGap;
    if (x + want > rightEdge - kTitleGap)
        x = rightEdge - kTitleGap - want;
    if (!titleView_)
        titleLabel_->setText(titleLabel_->fontMetrics().elidedText(title_, Qt::ElideRight, want));
    // The label spans the full height and centres its own text; a title view keeps its own height,
    // at most the bar's.
    const int th = titleView_ ? qMin(h, titleView_->sizeHint().height()) : h;
    titleWidget->setGeometry(x, (h - th) / 2, want, th);
}

// ---------------------------------------------------------------------------------------------

Toolbar::Toolbar(QWidget* parent) : Bar(HairlineEdge::Top, parent) {
    setObjectName(QStringLiteral("toolbar"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(kEdgeMargin, 0, kEdgeMargin, 0);
    layout_->setSpacing(0);
}

QSize Toolbar::sizeHint() const {
    return {390, Metrics::ToolbarHeight};
}

QList<BarButtonItem*> Toolbar::items() const {
    return livePointers(items_);
}

void Toolbar::setItems(const QList<BarButtonItem*>& items, bool) {
    // The same items in the same order change nothing, so the present buttons, and a press going
    // on in one of them, survive.
    if (this->items() == items)
        return;
    items_ = guardedPointers(items);
    rebuild();
}

void Toolbar::rebuild() {
    // A custom view that stays in the bar keeps the keyboard focus (a shutter held by Space would
    // miss the next press), as does an item's button made anew.
    const HeldFocus held = holdFocus();
    // takeAt() hands over the layout item, which has to be deleted here. That does not delete the
    // widget it managed; widgets_ takes care of those.
    while (QLayoutItem* li = layout_->takeAt(0))
        delete li;
    for (auto& w : widgets_)
        dropWidget(w);
    widgets_.clear();

    const QColor tint = tintColor();
    const auto list = items();
    // Without any flexible space the items keep to the left, as the phone's toolbar does.
    for (auto* item : list) {
        if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
            layout_->addStretch(1);
        } else if (item->systemItem() == BarButtonItem::SystemItem::FixedSpace) {
            layout_->addSpacing(item->width());
        } else if (QWidget* w = item->createWidget(this, tint)) {
            widgets_.append(w);
            layout_->addWidget(w, 0, Qt::AlignVCenter);
            w->show();
        }
    }
    // The closing stretch is added only without a flexible space, as it would claim a share of the
    // free width: with 100 to spare, the last item would stop 50 short of the right margin.
    const bool hasFlexible = std::any_of(list.begin(), list.end(), [](BarButtonItem* i) {
        return i->systemItem() == BarButtonItem::SystemItem::FlexibleSpace;
    });
    if (!hasFlexible)
        layout_->addStretch(1);
    // Gives the widgets their places now instead of at the next layout event, before the focus
    // returns to one of them.
    layout_->activate();
    giveFocusBack(held);
}
