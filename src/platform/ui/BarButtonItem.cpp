#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QStyleOptionToolButton>

namespace {

QString systemTitle(BarButtonItem::SystemItem item) {
    using S = BarButtonItem::SystemItem;
    switch (item) {
    case S::Done:
        return QStringLiteral("Done");
    case S::Cancel:
        return QStringLiteral("Cancel");
    case S::Edit:
        return QStringLiteral("Edit");
    case S::Save:
        return QStringLiteral("Save");
    default:
        return {};
    }
}

QString systemSymbol(BarButtonItem::SystemItem item) {
    using S = BarButtonItem::SystemItem;
    switch (item) {
    case S::Add:
        return QStringLiteral("plus");
    case S::Action:
        return QStringLiteral("square.and.arrow.up");
    case S::Trash:
        return QStringLiteral("trash");
    default:
        return {};
    }
}

QString systemAccessibleName(BarButtonItem::SystemItem item) {
    using S = BarButtonItem::SystemItem;
    switch (item) {
    case S::Add:
        return QStringLiteral("Add");
    case S::Action:
        return QStringLiteral("Share");
    case S::Trash:
        return QStringLiteral("Delete");
    default:
        return systemTitle(item);
    }
}

constexpr int kMinTouch = 44;
constexpr int kSymbolSize = 22;

} // namespace

BarButtonItem::BarButtonItem(const QString& title, Action action, QObject* parent)
    : QObject(parent), title_(title), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(const QIcon& image, const QString& accessibleName, Action action,
                             QObject* parent)
    : QObject(parent), image_(image), accessibleName_(accessibleName), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(SystemItem item, Action action, QObject* parent)
    : QObject(parent), title_(systemTitle(item)), symbol_(systemSymbol(item)), system_(item),
      style_(item == SystemItem::Done || item == SystemItem::Save ? Style::Done : Style::Plain),
      action_(std::move(action)) {}

BarButtonItem::BarButtonItem(QWidget* customView, QObject* parent)
    : QObject(parent), customView_(customView) {}

BarButtonItem::~BarButtonItem() {
    // A custom view that no bar holds any more belongs to the item.
    if (customView_ && customView_->parent() == nullptr)
        delete customView_.data();
}

BarButtonItem* BarButtonItem::withSymbol(const QString& symbolName, const QString& accessibleName,
                                         Action action, QObject* parent) {
    auto* item = new BarButtonItem(QString(), std::move(action), parent);
    item->symbol_ = symbolName;
    item->accessibleName_ = accessibleName;
    return item;
}

BarButtonItem* BarButtonItem::flexibleSpace(QObject* parent) {
    return new BarButtonItem(SystemItem::FlexibleSpace, {}, parent);
}

BarButtonItem* BarButtonItem::fixedSpace(int width, QObject* parent) {
    auto* item = new BarButtonItem(SystemItem::FixedSpace, {}, parent);
    item->width_ = width;
    return item;
}

void BarButtonItem::setTitle(const QString& title) {
    if (title_ == title)
        return;
    title_ = title;
    emit changed();
}

void BarButtonItem::setImage(const QIcon& image) {
    image_ = image;
    emit changed();
}

void BarButtonItem::setSymbolName(const QString& name) {
    if (symbol_ == name)
        return;
    symbol_ = name;
    emit changed();
}

void BarButtonItem::setStyle(Style style) {
    if (style_ == style)
        return;
    style_ = style;
    emit changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    emit changed();
}

void BarButtonItem::setTintColor(const QColor& color) {
    if (tint_ == color)
        return;
    tint_ = color;
    emit changed();
}

QString BarButtonItem::accessibleName() const {
    if (!accessibleName_.isEmpty())
        return accessibleName_;
    if (!title_.isEmpty())
        return title_;
    return systemAccessibleName(system_);
}

void BarButtonItem::setAccessibleName(const QString& name) {
    accessibleName_ = name;
    emit changed();
}

void BarButtonItem::setWidth(int width) {
    if (width_ == width)
        return;
    width_ = width;
    emit changed();
}

void BarButtonItem::setAction(Action action) {
    action_ = std::move(action);
}

void BarButtonItem::trigger() {
    if (!enabled_ || isSpace())
        return;
    emit triggered();
    if (action_)
        action_();
}

QWidget* BarButtonItem::createWidget(QWidget* parent, const QColor& barTint) {
    if (isSpace())
        return nullptr;
    if (customView_) {
        customView_->setParent(parent);
        if (width_ > 0)
            customView_->setFixedWidth(width_);
        customView_->show();
        shown_ = customView_;
        return customView_;
    }
    auto* button = new BarButton(parent);
    QPointer<BarButton> guard(button);
    auto apply = [this, button, barTint] {
        button->setObjectName(objectName());
        button->setText(title_);
        if (!symbol_.isEmpty())
            button->setSymbol(symbol_);
        else
            button->setTemplateImage(image_);
        button->setBold(style_ == Style::Done);
        button->setTint(tint_.isValid() ? tint_ : barTint);
        button->setEnabled(enabled_);
        button->setAccessibleName(accessibleName());
        button->setToolTip(title_.isEmpty() ? accessibleName() : QString());
        if (width_ > 0)
            button->setFixedWidth(width_);
        button->updateGeometry();
        button->update();
    };
    apply();
    connect(this, &BarButtonItem::changed, button, apply);
    connect(this, &QObject::objectNameChanged, button, apply);
    connect(button, &QToolButton::clicked, this, [this, guard] {
        if (guard)
            trigger();
    });
    shown_ = button;
    return button;
}

// ---------------------------------------------------------------------------------------------

BarButton::BarButton(QWidget* parent) : QToolButton(parent), tint_(Palette::systemBlue()) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAutoRaise(true);
    setFont(Palette::font(17));
}

void BarButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void BarButton::setBold(bool bold) {
    QFont f = font();
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    updateGeometry();
}

void BarButton::setSymbol(const QString& name) {
    symbol_ = name;
    templateImage_ = QIcon();
    updateGeometry();
    update();
}

void BarButton::setTemplateImage(const QIcon& image) {
    templateImage_ = image;
    symbol_.clear();
    updateGeometry();
    update();
}

QSize BarButton::sizeHint() const {
    const bool hasImage = !symbol_.isEmpty() || !templateImage_.isNull();
    int w = 0;
    if (hasImage)
        w += kSymbolSize;
    if (!text().isEmpty())
        w += (hasImage ? 4 : 0) + fontMetrics().horizontalAdvance(text());
    w += 16;
    return {qMax(kMinTouch, w), kMinTouch};
}

QSize BarButton::minimumSizeHint() const {
    const QSize full = sizeHint();
    if (text().isEmpty())
        return full;
    const bool hasImage = !symbol_.isEmpty() || !templateImage_.isNull();
    const int shortest =
        (hasImage ? kSymbolSize + 4 : 0) + fontMetrics().horizontalAdvance(QStringLiteral("Ww…")) + 16;
    return {qMin(full.width(), qMax(kMinTouch, shortest)), full.height()};
}

void BarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = tint_;
    if (!isEnabled())
        color.setAlphaF(color.alphaF() * 0.35);
    else if (isDown())
        color.setAlphaF(color.alphaF() * 0.45);

    const bool hasImage = !symbol_.isEmpty() || !templateImage_.isNull();
    const int imageWidth = hasImage ? kSymbolSize + 4 : 0;
    // Shortened only where a crowded bar gave the button less than its whole title needs.
    const QString shown =
        width() >= sizeHint().width()
            ? text()
            : fontMetrics().elidedText(text(), Qt::ElideRight, qMax(0, width() - 16 - imageWidth));
    const int textWidth = shown.isEmpty() ? 0 : fontMetrics().horizontalAdvance(shown);
    const int contentWidth = (hasImage ? kSymbolSize : 0) + (hasImage && textWidth ? 4 : 0) + textWidth;
    int x = (width() - contentWidth) / 2;
    if (hasImage) {
        const qreal dpr = devicePixelRatioF();
        QImage img;
        if (!symbol_.isEmpty())
            img = Symbols::image(symbol_, color, kSymbolSize, qMax<qreal>(2.0, dpr));
        if (img.isNull() && !templateImage_.isNull()) {
            const QPixmap pm = templateImage_.pixmap(QSize(kSymbolSize, kSymbolSize), qMax<qreal>(2.0, dpr));
            img = Symbols::tinted(pm.toImage(), color);
            img.setDevicePixelRatio(pm.devicePixelRatio());
        }
        if (!img.isNull()) {
            const QSizeF logical = QSizeF(img.size()) / img.devicePixelRatio();
            const QRectF target(x + (kSymbolSize - logical.width()) / 2.0,
                                (height() - logical.height()) / 2.0, logical.width(), logical.height());
            p.drawImage(target, img);
        } else if (textWidth == 0) {
            // An unknown symbol still shows something a person can read.
            p.setPen(color);
            p.drawText(rect(), Qt::AlignCenter, accessibleName());
        }
        x += kSymbolSize + (textWidth ? 4 : 0);
    }
    if (textWidth) {
        p.setPen(color);
        p.setFont(font());
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
}
