/*
 * Lays out, paints and forwards input for one table row. Geometry is worked out in
 * layoutContent(), which runs after a resize, an accessory or editing change, or the first use of
 * a label, and which also records the inset that paintEvent() later needs for the separator. The
 * background, the editing glyphs and the separator are painted directly, while labels and
 * accessories are child widgets. Mouse, context menu and navigation key events go to the table
 * through table_, and each use checks that pointer first, so a cell without a table can still be
 * laid out and painted.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TableView.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kMargin = 16;
// Editing controls reserve this width plus 8, so 46 pixels. The hit rectangles and layoutContent()
// both use that sum and must change together, or content would overlap the tap areas.
constexpr int kControlWidth = 38;
constexpr int kAccessoryGap = 10;

// The standard accessories drawn in code: a chevron or a checkmark.
class AccessoryGlyph : public QWidget {
  public:
    AccessoryGlyph(const QString& symbol, const QColor& color, QSize size, QWidget* parent = nullptr)
        : QWidget(parent), symbol_(symbol), color_(color), size_(size) {
        // Lets a click on the glyph reach the widget beneath it, so tapping a chevron counts as
        // tapping the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(size);
    }
    QSize sizeHint() const override { return size_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The symbol is rendered into a square of the longer side and centred, which keeps its
        // proportions. A 9 by 14 chevron gets a 14 pixel square starting at x = -2.5, and the
        // widget clips the overhang at both sides.
        const int side = qMax(width(), height());
        const QImage img = Symbols::image(symbol_, color_, side, 2.0);
        p.drawImage(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), img);
    }

  private:
    QString symbol_;
    QColor color_;
    QSize size_;
};

QColor chevronGrey() {
    return {196, 196, 199};
}

} // namespace

TableViewCell::TableViewCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), style_(style), reuseIdentifier_(reuseIdentifier),
      background_(Palette::cellBackground()) {
    // With this attribute Qt doesn't clear the widget before painting, so paintEvent() has to fill
    // the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    contentView_ = new QWidget(this);
    contentView_->setObjectName(QStringLiteral("contentView"));
    setFont(Palette::font(17));
}

QSize TableViewCell::sizeHint() const {
    return {390, Metrics::RowHeight};
}

// Creates the label on first call and returns the same one afterwards. Calling this just to look
// therefore adds a label and runs a layout; code inside the class tests text_ instead.
QLabel* TableViewCell::textLabel() {
    if (!text_) {
        text_ = new QLabel(contentView_);
        text_->setObjectName(QStringLiteral("textLabel"));
        text_->setFont(style_ == Style::Value2 ? Palette::font(12, QFont::DemiBold) : Palette::font(17));
        // Markup in row text is shown literally instead of being interpreted as rich text.
        text_->setTextFormat(Qt::PlainText);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        text_->show();
        applyTextColors();
        layoutContent();
    }
    return text_;
}

QLabel* TableViewCell::detailTextLabel() {
    if (!detail_) {
        detail_ = new QLabel(contentView_);
        detail_->setObjectName(QStringLiteral("detailTextLabel"));
        detail_->setFont(style_ == Style::Subtitle ? Palette::font(12) : Palette::font(17));
        detail_->setTextFormat(Qt::PlainText);
        if (style_ == Style::Value1)
            detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        detail_->show();
        applyTextColors();
        layoutContent();
    }
    return detail_;
}

QLabel* TableViewCell::imageView() {
    if (!image_) {
        image_ = new QLabel(contentView_);
        image_->setObjectName(QStringLiteral("imageView"));
        image_->setAlignment(Qt::AlignCenter);
        image_->show();
        layoutContent();
    }
    return image_;
}

// Safe to call with either label missing, so each getter can run it right after creating its own.
// Value2 reverses the emphasis: the text is blue and the detail takes the normal label colour.
void TableViewCell::applyTextColors() {
    auto setColor = [](QLabel* l, const QColor& c) {
        QPalette pal = l->palette();
        // Inside an item view the label may draw with Text rather than WindowText.
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        l->setPalette(pal);
    };
    if (text_)
        setColor(text_, style_ == Style::Value2 ? Palette::systemBlue() : Palette::label());
    if (detail_)
        setColor(detail_, style_ == Style::Value2 ? Palette::label() : Palette::secondaryLabel());
}

// Replaces the standard accessory outright, even when the type is unchanged, so pointers to the
// previous widget or its button must not be kept.
void TableViewCell::setAccessoryType(Accessory accessory) {
    accessory_ = accessory;
    delete standardAccessory_;
    standardAccessory_ = nullptr;
    switch (accessory) {
    case Accessory::None:
        break;
    case Accessory::DisclosureIndicator:
        standardAccessory_ =
            new AccessoryGlyph(QStringLiteral("chevron.right"), chevronGrey(), {9, 14}, this);
        break;
    case Accessory::Checkmark:
        standardAccessory_ =
            new AccessoryGlyph(QStringLiteral("checkmark"), Palette::systemBlue(), {16, 16}, this);
        break;
    case Accessory::DetailButton:
    case Accessory::DetailDisclosureButton: {
        auto* holder = new QWidget(this);
        auto* info = new QToolButton(holder);
        info->setObjectName(QStringLiteral("detailButton"));
        info->setAccessibleName(QStringLiteral("More Info"));
        info->setAutoRaise(true);
        info->setIcon(Symbols::icon(QStringLiteral("info.circle"), Palette::systemBlue(), 22));
        info->setIconSize({22, 22});
        info->setFixedSize(30, 30);
        info->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(info, &QToolButton::clicked, this, [this] {
            if (table_)
                table_->accessoryTapped(this);
        });
        // The holder is as wide as its parts: 30 for the button alone, or 30 + 8 + 9 = 47 with the
        // chevron. The chevron's y of 8 centres its 14 pixels in the height of 30.
        int w = 30;
        if (accessory == Accessory::DetailDisclosureButton) {
            auto* chevron =
                new AccessoryGlyph(QStringLiteral("chevron.right"), chevronGrey(), {9, 14}, holder);
            chevron->move(30 + 8, 8);
            w += 8 + 9;
        }
        // A plain QWidget without a layout has no valid size hint, so layoutContent() falls back
        // to this fixed size.
        holder->setFixedSize(w, 30);
        standardAccessory_ = holder;
        break;
    }
    }
    if (standardAccessory_)
        standardAccessory_->show();
    layoutContent();
}

void TableViewCell::setAccessoryView(QWidget* view) {
    // Without this early return, setting the same view again would schedule the view still in use
    // for deletion.
    if (accessoryView_ == view)
        return;
    // Deferred deletion allows a view to be replaced from within one of its own signal handlers.
    if (accessoryView_)
        accessoryView_->deleteLater();
    accessoryView_ = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutContent();
}

// The glyph is returned without a parent, so the caller owns it until setAccessoryView() reparents
// it to a cell.
QWidget* TableViewCell::makeDisclosureIndicator(const QColor& color) {
    auto* glyph = new AccessoryGlyph(QStringLiteral("chevron.right"), color, {9, 14});
    glyph->setObjectName(QStringLiteral("disclosureIndicator"));
    return glyph;
}

void TableViewCell::setBackgroundColor(const QColor& color) {
    background_ = color;
    // A translucent colour needs whatever lies behind the cell painted first, so the opaque
    // promise holds only at alpha 255.
    setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255);
    update();
}

void TableViewCell::setSelectedBackgroundColor(const QColor& color) {
    selectedBackground_ = color;
    update();
}

// The animation flag is ignored here and in the two setters below; the new state applies at once.
void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    update();
}

void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    layoutContent();
    update();
}

// Resets just these two flags and requests no repaint. Texts, image, accessory and colours survive
// reuse, so whoever fills the cell must set them again or clear them in an override.
void TableViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
}

// An empty rectangle means there is no control, which is what placeDeleteControl() tests for.
QRect TableViewCell::deleteControlRect() const {
    return showsDeleteControl_ && editing_ ? QRect(0, 0, kControlWidth + 8, height()) : QRect();
}

QRect TableViewCell::reorderHandleRect() const {
    return showsReorderControl_ && editing_
               ? QRect(width() - kControlWidth - 8, 0, kControlWidth + 8, height())
               : QRect();
}

void TableViewCell::resizeEvent(QResizeEvent*) {
    layoutContent();
}

void TableViewCell::placeDeleteControl() {
    const QRect area = deleteControlRect();
    if (area.isEmpty()) {
        if (deleteControl_)
            deleteControl_->hide();
        return;
    }
    if (!deleteControl_) {
        // Clicks pass through to the row, which handles the drawn control's tap.
        deleteControl_ = new QWidget(this);
        deleteControl_->setObjectName(QStringLiteral("deleteControl"));
        // The callbacks are handed to the accessibility control, so they hold a guarded pointer
        // and check it in case the cell is gone when they run.
        QPointer<TableViewCell> guard(this);
        Accessibility::Control control;
        control.name = [guard] {
            if (!guard)
                return QStringLiteral("Delete");
            // Built at each query, so a reused cell announces its current row. The accessible name
            // wins over the label text: a row reading "Milk" gives "Delete Milk", and a row with
            // neither gives plain "Delete".
            const QString row = !guard->accessibleName().isEmpty() ? guard->accessibleName()
                                : guard->text_                     ? guard->text_->text()
                                                                   : QString();
            return row.isEmpty() ? QStringLiteral("Delete") : QStringLiteral("Delete %1").arg(row);
        };
        control.press = [guard] {
            if (!guard || !guard->table_)
                return;
            // The row is looked up at press time because reuse and moves change which row this
            // cell shows.
            const IndexPath row = guard->table_->indexPathForCell(guard);
            if (!row.isValid())
                return;
            guard->table_->showSwipeActions(row);
            // The confirmation takes the focus, so the next Return deletes.
            const QList<QAbstractButton*> buttons = guard->table_->swipeActionButtons();
            if (!buttons.isEmpty())
                buttons.first()->setFocus(Qt::OtherFocusReason);
        };
        Accessibility::makeControl(deleteControl_, std::move(control));
    }
    deleteControl_->setGeometry(area);
    deleteControl_->show();
    // Accessories and labels created later would otherwise stack above the control.
    deleteControl_->raise();
}

// Works inward from both edges: editing controls first, then the accessory, then the content view
// with what remains. It measures pixmaps and texts as they are at the time of the call.
void TableViewCell::layoutContent() {
    placeDeleteControl();
    const int h = height();
    int left = editing_ && showsDeleteControl_ ? kControlWidth + 8 : 0;
    int right = width();
    if (editing_ && showsReorderControl_) {
        right -= kControlWidth + 8;
        // The reorder handle takes the accessory's place, so both kinds are hidden until editing
        // ends or the handle goes.
        if (standardAccessory_)
            standardAccessory_->hide();
        if (accessoryView_)
            accessoryView_->hide();
    } else {
        // A custom view wins, but the standard accessory is only hidden, so it returns at the next
        // layout once the custom view is gone.
        QWidget* acc = accessoryView_ ? accessoryView_.data() : standardAccessory_;
        if (standardAccessory_)
            standardAccessory_->setVisible(acc == standardAccessory_);
        if (acc) {
            acc->show();
            const QSize s = acc->sizeHint().isValid() ? acc->sizeHint() : acc->size();
            acc->setGeometry(right - kMargin - s.width(), (h - s.height()) / 2, s.width(), s.height());
            // The content view keeps its own right margin, so kMargin is added back to leave just
            // the gap. In a 390 wide row a 9 wide chevron sits at 365, the content view ends at
            // 371 and text ends at 355, 10 short of the chevron.
            right = acc->x() - kAccessoryGap + kMargin;
        }
    }
    contentView_->setGeometry(left, 0, qMax(0, right - left), h);

    const int cw = contentView_->width();
    int x = kMargin;
    if (image_ && image_->pixmap().isNull() == false) {
        // Uses the size in logical pixels, so a high-density pixmap isn't laid out too large. The
        // label's box is limited to the row height less 8, in proportion: a 60 by 40 pixmap in a
        // 44 high row gets 54 by 36.
        const QSize ps = image_->pixmap().deviceIndependentSize().toSize();
        const int side = qMin(ps.height(), h - 8);
        const int w = ps.height() > 0 ? ps.width() * side / ps.height() : side;
        image_->setGeometry(x, (h - side) / 2, w, side);
        image_->show();
        x += w + 12;
    } else if (image_) {
        image_->hide();
    }
    // Relative to the content view, so the separator starts under the text; paintEvent() adds the
    // view's own offset.
    separatorInset_ = x;
    const int textRight = cw - kMargin;
    const int avail = qMax(0, textRight - x);
    switch (style_) {
    case Style::Default:
        if (text_)
            text_->setGeometry(x, 0, avail, h);
        if (detail_)
            detail_->hide();
        break;
    case Style::Value1: {
        // The detail may take about three quarters of the space. With 339 available it is capped
        // at 169 + 84 = 253, leaving the text 339 - 253 - 8 = 78.
        const int detailWidth = detail_ ? qMin(detail_->sizeHint().width(), avail / 2 + avail / 4) : 0;
        if (detail_)
            detail_->setGeometry(textRight - detailWidth, 0, detailWidth, h);
        if (text_)
            text_->setGeometry(x, 0, qMax(0, avail - detailWidth - 8), h);
        break;
    }
    case Style::Value2: {
        // A third of the space, at most 90: 240 available gives 80, and 339 gives 90.
        const int labelWidth = qMin(90, avail / 3);
        if (text_) {
            text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            text_->setGeometry(x, 0, labelWidth, h);
        }
        if (detail_)
            detail_->setGeometry(x + labelWidth + 6, 0, qMax(0, avail - labelWidth - 6), h);
        break;
    }
    case Style::Subtitle: {
        const bool hasDetail = detail_ && !detail_->text().isEmpty();
        const int th = text_ ? text_->fontMetrics().height() : 0;
        const int dh = hasDetail ? detail_->fontMetrics().height() : 0;
        // Centres the two lines as a block with a gap of 2. With a row of 44 and line heights of
        // 20 and 14, the text starts at 4 and the detail at 26. An empty detail counts for
        // nothing, so the text is centred alone.
        const int top = (h - th - dh - (hasDetail ? 2 : 0)) / 2;
        if (text_)
            text_->setGeometry(x, top, avail, th);
        if (detail_)
            detail_->setGeometry(x, top + th + 2, avail, dh);
        break;
    }
    }
}

void TableViewCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // SelectionStyle::None suppresses only the look; the selected and highlighted flags are still
    // kept.
    const bool lit = (highlighted_ || selected_) && selectionStyle_ != SelectionStyle::None;
    p.fillRect(rect(), lit ? (selectedBackground_.isValid() ? selectedBackground_ : Palette::cellHighlight())
                           : background_);

    if (editing_ && showsDeleteControl_) {
        const QImage img = Symbols::image(QStringLiteral("minus.circle.fill"), Palette::systemRed(), 22, 2.0);
        p.drawImage(QRectF(12, (height() - 22) / 2.0, 22, 22), img);
    }
    if (editing_ && showsReorderControl_) {
        const QImage img =
            Symbols::image(QStringLiteral("line.3.horizontal"), Palette::systemGray(), 22, 2.0);
        p.drawImage(QRectF(width() - kMargin - 22, (height() - 22) / 2.0, 22, 22), img);
    }
    if (showsSeparator_ && table_ && table_->separatorStyle() == TableView::SeparatorStyle::SingleLine) {
        // While the delete control shows, the content view starts at 46, so an inset of 16 becomes
        // 62.
        const int inset = fullWidthSeparator_ ? 0 : separatorInset_ + contentView_->x();
        p.fillRect(QRect(inset, height() - 1, width() - inset, 1), table_->separatorColor());
    }
}

// Positions are passed in the cell's own coordinates. Accepting the event, even without a table,
// keeps it from propagating to the parent widgets.
void TableViewCell::mousePressEvent(QMouseEvent* event) {
    if (table_)
        table_->cellPressed(this, event->position().toPoint(), event->button());
    event->accept();
}

void TableViewCell::mouseMoveEvent(QMouseEvent* event) {
    // During a drag Qt keeps sending moves to the pressed cell, so the position can lie outside
    // its bounds.
    if (table_)
        table_->cellMoved(this, event->position().toPoint());
    event->accept();
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* event) {
    if (table_)
        table_->cellReleased(this, event->position().toPoint());
    event->accept();
}

void TableViewCell::contextMenuEvent(QContextMenuEvent* event) {
    // Unlike the mouse handlers, this passes screen coordinates.
    if (table_)
        table_->cellContextMenu(this, event->globalPos());
    event->accept();
}

void TableViewCell::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Later: the focus may come while the table lays its rows out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Focus or table may have changed before the queued call runs, so both are checked
            // again. With the cell as context object, Qt drops the call if the cell is destroyed
            // first.
            if (!table_ || !hasFocus())
                return;
            const IndexPath ip = table_->indexPathForCell(this);
            if (ip.isValid())
                table_->scrollToRow(ip, TableView::ScrollPosition::None, false);
        },
        Qt::QueuedConnection);
}

void TableViewCell::keyPressEvent(QKeyEvent* event) {
    // Alt+Up / Alt+Down move a row that can move in editing mode, as in GNOME's lists.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // If moveRow() returns false the event isn't consumed here and ends up in the base class.
    if (table_ && mods == Qt::AltModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        table_->moveRow(this, event->key() == Qt::Key_Up ? -1 : 1)) {
        event->accept();
        return;
    }
    if (table_ && event->modifiers() == Qt::NoModifier) {
        // A page is one row less than fits, so one row of context remains: a 600 high viewport
        // with 44 high rows gives 13 - 1 = 12. The inner qMax prevents division by zero, and the
        // outer one ensures a step of at least one row.
        const int page = qMax(1, table_->viewport()->height() / qMax(1, height()) - 1);
        int delta = 0;
        switch (event->key()) {
        case Qt::Key_Up:
            delta = -1;
            break;
        case Qt::Key_Down:
            delta = 1;
            break;
        case Qt::Key_PageUp:
            delta = -page;
            break;
        case Qt::Key_PageDown:
            delta = page;
            break;
        case Qt::Key_Home:
            // The cell doesn't know the row count, so Home and End are sent as a very large step.
            delta = -1000000;
            break;
        case Qt::Key_End:
            delta = 1000000;
            break;
        default:
            break;
        }
        if (delta != 0) {
            table_->moveKeyboardFocus(this, delta);
            event->accept();
            return;
        }
    }
    // The base class ignores keys it doesn't handle, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}
