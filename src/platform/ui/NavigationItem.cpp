/*
 * Stores what a screen contributes to a navigation bar; the setters emit changed() after storing,
 * so a listener can read the new state through the getters. The title, back title and two flags
 * return early when nothing differs, while the title view and item lists emit on every call, even
 * for equal values.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/BarButtonItem.h"

NavigationItem::NavigationItem(QObject* parent) : QObject(parent) {}

void NavigationItem::setTitle(const QString& title) {
    if (title_ == title)
        return;
    title_ = title;
    emit changed();
}

void NavigationItem::setTitleView(QWidget* view) {
    titleView_ = view;
    emit changed();
}

void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem*>& items) {
    // Null entries are dropped here, and items deleted later drop out of what the getter returns.
    left_ = guardedPointers(items);
    emit changed();
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem*>& items) {
    right_ = guardedPointers(items);
    emit changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem* item) {
    setLeftBarButtonItems(item ? QList<BarButtonItem*>{item} : QList<BarButtonItem*>{});
}

void NavigationItem::setRightBarButtonItem(BarButtonItem* item) {
    setRightBarButtonItems(item ? QList<BarButtonItem*>{item} : QList<BarButtonItem*>{});
}

void NavigationItem::setBackButtonTitle(const QString& title) {
    if (backTitle_ == title)
        return;
    backTitle_ = title;
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    if (hidesBack_ == hides)
        return;
    hidesBack_ = hides;
    emit changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplement) {
    if (supplementBack_ == supplement)
        return;
    supplementBack_ = supplement;
    emit changed();
}
