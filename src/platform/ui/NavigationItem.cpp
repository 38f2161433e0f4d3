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

QList<BarButtonItem*> NavigationItem::live(const QList<QPointer<BarButtonItem>>& items) {
    QList<BarButtonItem*> out;
    for (const auto& item : items)
        if (item)
            out.append(item.data());
    return out;
}

QList<QPointer<BarButtonItem>> NavigationItem::guarded(const QList<BarButtonItem*>& items) {
    QList<QPointer<BarButtonItem>> out;
    for (auto* item : items)
        if (item)
            out.append(item);
    return out;
}

void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem*>& items) {
    left_ = guarded(items);
    emit changed();
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem*>& items) {
    right_ = guarded(items);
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
