#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class TableView;

// One row of a TableView. The standard styles lay out an image, a text and a detail text; a
// subclass may add widgets to contentView() or draw its own look. Cells are reused: a table
// asks its data source for a cell only for the rows on screen, and the data source can take a
// cell that has scrolled away back with TableView::dequeueReusableCell.
class TableViewCell : public QWidget {
    Q_OBJECT
  public:
    enum class Style {
        Default,  // image, text
        Value1,   // text on the left, grey detail on the right
        Value2,   // small blue text, then the detail
        Subtitle, // text with the detail below it
    };
    enum class Accessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
    enum class SelectionStyle { None, Default };

    explicit TableViewCell(Style style = Style::Default, const QString& reuseIdentifier = {},
                           QWidget* parent = nullptr);

    Style style() const { return style_; }
    QString reuseIdentifier() const { return reuseIdentifier_; }

    QLabel* textLabel();
    QLabel* detailTextLabel();
    // The image at the start of the row (a label holding a pixmap).
    QLabel* imageView();
    // Subclasses put their own widgets here; it spans the row left of the accessory.
    QWidget* contentView() const { return contentView_; }

    Accessory accessoryType() const { return accessory_; }
    void setAccessoryType(Accessory accessory);
    // A widget in place of the standard accessory (e.g. a coloured chevron); the cell takes it.
    QWidget* accessoryView() const { return accessoryView_; }
    void setAccessoryView(QWidget* view);
    // A disclosure chevron drawn in color, as the accessory view.
    static QWidget* makeDisclosureIndicator(const QColor& color);

    // A row that is a choice on or off whose check mark an accessory view draws: whether it is on,
    // for assistive technology (a Checkmark accessory counts as on). Nothing: no such choice.
    std::optional<bool> checkState() const { return checkState_; }
    void setCheckState(std::optional<bool> on) { checkState_ = on; }

    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle style) { selectionStyle_ = style; }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    // Background while highlighted or selected (invalid: the standard grey).
    void setSelectedBackgroundColor(const QColor& color);

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    bool isEditing() const { return editing_; }
    virtual void setSelected(bool selected, bool animated);
    virtual void setHighlighted(bool highlighted, bool animated);
    virtual void setEditing(bool editing, bool animated);
    // Called when a table hands the cell out again; put per-row state back to neutral here.
    virtual void prepareForReuse();

    // The table this cell is shown in.
    TableView* tableView() const { return table_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A row that takes the focus scrolls fully into view.
    void focusInEvent(QFocusEvent* event) override;
    // Up/Down (Page Up/Down, Home/End) move to the neighbouring rows of the table.
    void keyPressEvent(QKeyEvent* event) override;
    void layoutContent();

  private:
    friend class TableView;
    void applyTextColors();
    QRect reorderHandleRect() const;
    QRect deleteControlRect() const;
    // The editing mode's delete control as a control of its own ("Delete <row>"), over the
    // drawn one, so the keyboard and assistive technology reach it as a tap does.
    void placeDeleteControl();

    Style style_;
    QString reuseIdentifier_;
    QWidget* contentView_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* image_ = nullptr;
    Accessory accessory_ = Accessory::None;
    QPointer<QWidget> accessoryView_;
    QWidget* standardAccessory_ = nullptr;
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    QColor background_;
    QColor selectedBackground_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    // Set by the table for the row the cell shows.
    QPointer<TableView> table_;
    bool showsSeparator_ = true;
    bool fullWidthSeparator_ = false;
    int separatorInset_ = 16;
    bool showsDeleteControl_ = false;
    QWidget* deleteControl_ = nullptr;
    std::optional<bool> checkState_;
    bool showsReorderControl_ = false;
    int swipeOffset_ = 0;
};
