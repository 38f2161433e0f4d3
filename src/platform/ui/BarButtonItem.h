#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

// One item of a navigation bar or a toolbar: a titled button, a symbol button, a system item
// (spaces, Done, Cancel, Add, Action, Trash, Edit, Save) or a custom widget.
//
// The item is the model; each bar that shows it makes its own button (createWidget) and keeps it
// in step through changed(). Give the item an object name (setObjectName) and the button a test
// or a screen reader must reach carries it too; symbol buttons also need an accessible name that
// says what they do.
class BarButtonItem : public QObject {
    Q_OBJECT
  public:
    enum class SystemItem { None, FlexibleSpace, FixedSpace, Done, Cancel, Add, Action, Trash, Edit, Save };
    enum class Style { Plain, Done };
    using Action = std::function<void()>;

    explicit BarButtonItem(const QString& title, Action action = {}, QObject* parent = nullptr);
    BarButtonItem(const QIcon& image, const QString& accessibleName, Action action = {},
                  QObject* parent = nullptr);
    explicit BarButtonItem(SystemItem item, Action action = {}, QObject* parent = nullptr);
    // The item takes the widget; it is shown as it is, in place of a button.
    explicit BarButtonItem(QWidget* customView, QObject* parent = nullptr);
    ~BarButtonItem() override;

    // A button showing a drawn symbol (see Symbols), e.g. "info.circle".
    static BarButtonItem* withSymbol(const QString& symbolName, const QString& accessibleName,
                                     Action action = {}, QObject* parent = nullptr);
    static BarButtonItem* flexibleSpace(QObject* parent = nullptr);
    static BarButtonItem* fixedSpace(int width, QObject* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QIcon image() const { return image_; }
    void setImage(const QIcon& image);
    QString symbolName() const { return symbol_; }
    void setSymbolName(const QString& name);
    SystemItem systemItem() const { return system_; }
    Style style() const { return style_; }
    void setStyle(Style style);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Invalid colour: the tint of the bar the item sits in.
    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);
    QString accessibleName() const;
    void setAccessibleName(const QString& name);
    // Width of a fixed space or of a custom view (0: its own size hint).
    int width() const { return width_; }
    void setWidth(int width);
    QWidget* customView() const { return customView_; }

    bool isSpace() const { return system_ == SystemItem::FlexibleSpace || system_ == SystemItem::FixedSpace; }

    void setAction(Action action);
    // Runs the action as a tap would (nothing while disabled).
    void trigger();

    // The widget a bar shows for this item, or nullptr for a space. The custom view is handed
    // out as it is; a button is made anew for each call and belongs to parent.
    QWidget* createWidget(QWidget* parent, const QColor& barTint);
    // The widget createWidget made last (a bar's current button for this item), or nullptr.
    QWidget* shownWidget() const { return shown_; }

  signals:
    void changed();
    void triggered();

  private:
    void init();

    QString title_;
    QIcon image_;
    QString symbol_;
    SystemItem system_ = SystemItem::None;
    Style style_ = Style::Plain;
    bool enabled_ = true;
    QColor tint_;
    QString accessibleName_;
    int width_ = 0;
    QPointer<QWidget> customView_;
    QPointer<QWidget> shown_;
    Action action_;
};

// The button a bar draws for an item: text or a tinted symbol, no frame, dimmed while pressed or
// disabled, as on the phone.
class BarButton : public QToolButton {
    Q_OBJECT
  public:
    BarButton(QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    void setBold(bool bold);
    // Text drawn after the symbol (the back button: chevron + previous title).
    void setSymbol(const QString& name);
    void setTemplateImage(const QIcon& image);

    QSize sizeHint() const override;
    // A crowded bar may narrow a titled button to its symbol and a few letters; its title then
    // shows shortened.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    QString symbol_;
    QIcon templateImage_;
};
