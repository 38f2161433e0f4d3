#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/PointerList.h"

// What a screen shows in the navigation bar while it is on top: its title (the screen's title
// unless set here), a custom title widget, the left and right bar button items, and how the
// screen after it labels the back button.
class NavigationItem : public QObject {
    Q_OBJECT
  public:
    explicit NavigationItem(QObject* parent = nullptr);

    // Empty: the owning screen's title.
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QWidget* titleView() const { return titleView_; }
    void setTitleView(QWidget* view);

    QList<BarButtonItem*> leftBarButtonItems() const { return livePointers(left_); }
    QList<BarButtonItem*> rightBarButtonItems() const { return livePointers(right_); }
    void setLeftBarButtonItems(const QList<BarButtonItem*>& items);
    void setRightBarButtonItems(const QList<BarButtonItem*>& items);
    // nullptr clears the side.
    void setLeftBarButtonItem(BarButtonItem* item);
    void setRightBarButtonItem(BarButtonItem* item);
    BarButtonItem* leftBarButtonItem() const { return leftBarButtonItems().value(0); }
    BarButtonItem* rightBarButtonItem() const { return rightBarButtonItems().value(0); }

    // What the back button of the next screen reads (empty: this screen's title, else "Back").
    QString backButtonTitle() const { return backTitle_; }
    void setBackButtonTitle(const QString& title);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides);
    // Left items are shown beside the back button rather than in its place.
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool supplement);

  signals:
    void changed();

  private:
    QString title_;
    QPointer<QWidget> titleView_;
    QList<QPointer<BarButtonItem>> left_;
    QList<QPointer<BarButtonItem>> right_;
    QString backTitle_;
    bool hidesBack_ = false;
    bool supplementBack_ = false;
};
