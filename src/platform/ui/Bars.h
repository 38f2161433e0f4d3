#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/ui/BarButtonItem.h"

class QHBoxLayout;
class QLabel;
class NavigationItem;

// What the navigation bar and the toolbar share: a background colour (bar tint), the tint of
// their buttons, translucency (a translucent bar lies over the screen's content instead of
// taking room from it) and the hairline that separates it from the content.
class Bar : public QWidget {
    Q_OBJECT
  public:
    enum class HairlineEdge { Top, Bottom };

    Bar(HairlineEdge edge, QWidget* parent = nullptr);

    // Invalid colour: the default light bar. An alpha below 255 shows only while translucent.
    QColor barTintColor() const { return barTint_; }
    void setBarTintColor(const QColor& color);
    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    bool isHairlineHidden() const { return hairlineHidden_; }
    void setHairlineHidden(bool hidden);

    // The colour actually painted.
    QColor effectiveBackground() const;

  signals:
    void appearanceChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void rebuild() = 0;

    // A bar making its buttons anew keeps the keyboard on the same button: the focus waits on
    // the bar while the old buttons go (hiding one hands it to the next control of Qt's chain,
    // a cell of a grid, say), then goes to the widget it was on if the bar still shows it, else
    // to the button of the same name, else on along the chain as before.
    struct HeldFocus {
        bool held = false;
        QPointer<QWidget> widget;
        QString name;
    };
    HeldFocus holdFocus();
    void giveFocusBack(const HeldFocus& held);

  private:
    HairlineEdge edge_;
    QColor barTint_;
    QColor tint_;
    bool translucent_ = false;
    bool hairlineHidden_ = false;
};

// The bar at the top of a navigation controller: back button, left items, centred title, right
// items.
class NavigationBar : public Bar {
    Q_OBJECT
  public:
    explicit NavigationBar(QWidget* parent = nullptr);

    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& color);

    // Shows one screen's item; its title, or fallbackTitle when the item has none (the screen's
    // own title). backTitle empty: no back button.
    void setContent(NavigationItem* item, const QString& fallbackTitle, const QString& backTitle);
    QString title() const;
    QLabel* titleLabel() const { return titleLabel_; }
    // nullptr when no back button is shown.
    BarButton* backButton() const;

    QSize sizeHint() const override;

  signals:
    void backRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void rebuild() override;

  private:
    void layoutContents();
    void clearButtons();

    QPointer<NavigationItem> item_;
    QString title_;
    QString fallbackTitle_;
    QString backTitle_;
    QColor titleColor_;
    QLabel* titleLabel_ = nullptr;
    QPointer<BarButton> back_;
    QList<QPointer<QWidget>> left_;
    QList<QPointer<QWidget>> right_;
    QPointer<QWidget> titleView_;
};

// The bar at the bottom of a navigation controller, showing the top screen's toolbar items.
// Flexible spaces share the free width; fixed spaces take their width.
class Toolbar : public Bar {
    Q_OBJECT
  public:
    explicit Toolbar(QWidget* parent = nullptr);

    QList<BarButtonItem*> items() const;
    void setItems(const QList<BarButtonItem*>& items, bool animated = false);

    QSize sizeHint() const override;

  protected:
    void rebuild() override;

  private:
    QList<QPointer<BarButtonItem>> items_;
    QList<QPointer<QWidget>> widgets_;
    QHBoxLayout* layout_ = nullptr;
};
