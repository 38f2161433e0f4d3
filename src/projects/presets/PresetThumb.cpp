/*
 * Builds and runs a square card with two faces: the front shows an icon and title and reports a
 * tap, the back shows a title and HTML text, and a timed turn swaps them. setup() creates the
 * child widgets once, then sizing, layout and selection colours are applied to them. Clicks on the
 * info controls and on the back lead to toggleFrontBack(), which flips showingFront_ and animates
 * the widths of the faces. A tap on the front is just posted as a notification; selected_ changes
 * through setAsSelected(). Layout, selection and setIcon() share refreshIcon() to rebuild the
 * tinted pixmap.
 */
#include "projects/presets/PresetThumb.h"

#include "core/analytics/Tracker.h"
#include "core/global/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/WebPanel.h"
#include "projects/presets/PresetArtwork.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// A face of the card: its background and, on the front, the border.
class CardFace : public QWidget {
  public:
    using QWidget::QWidget;
    QColor background = Qt::white;
    QColor border;
    int borderWidth = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), background);
        if (borderWidth > 0) {
            p.setPen(QPen(border, borderWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

// The front face also takes the press that selects the card.
class FrontFace : public CardFace {
  public:
    FrontFace(PresetThumb* card, QWidget* parent) : CardFace(parent), card_(card) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // Taps are reported on the press, not on the release, unlike the clicks that turn the
            // card.
            card_->dispatchFrontSideTap();
            event->accept();
        }
    }

  private:
    PresetThumb* card_;
};

// An area of the front that only turns the card (the top right corner around the info button).
class InvisibleButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    void paintEvent(QPaintEvent*) override {}
};

constexpr int kInfoButtonSide = 22;
constexpr int kInvisibleInfoSide = 40;
constexpr int kInfoMargin = 8;

} // namespace

PresetInfoButton::PresetInfoButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    resize(kInfoButtonSide, kInfoButtonSide);
}

void PresetInfoButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void PresetInfoButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor colour = tint_;
    if (isDown())
        colour.setAlpha(140);
    Symbols::icon(QStringLiteral("info.circle"), colour, kInfoButtonSide).paint(&p, rect());
    if (hasFocus()) {
        p.setPen(QPen(colour, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

PresetThumb::PresetThumb(double dimension, QWidget* parent) : QWidget(parent), widthAndHeight_(dimension) {
    setObjectName(QStringLiteral("PresetThumb"));
    setup();
}

bool PresetThumb::isLargeScreen() {
    return DeviceProfile::current().shortSidePoints() >= 700;
}

void PresetThumb::setup() {
    if (frontSideView_)
        return;
    auto* front = new FrontFace(this, this);
    front->border = color2_;
    frontSideView_ = front;
    frontSideView_->setObjectName(QStringLiteral("frontSideView"));
    Accessibility::Control control;
    control.role = Accessibility::Role::ToggleButton;
    control.name = [this] { return title(); };
    control.press = [this] { dispatchFrontSideTap(); };
    control.checked = [this] { return selected_; };
    Accessibility::makeControl(frontSideView_, std::move(control));

    icon_ = new QLabel(frontSideView_);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::hide(icon_);
    frontSideTitle_ = new QLabel(frontSideView_);
    frontSideTitle_->setObjectName(QStringLiteral("frontSideTitle"));
    frontSideTitle_->setAlignment(Qt::AlignCenter);
    frontSideTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::hide(frontSideTitle_);

    invisibleInfo_ = new InvisibleButton(this);
    // The info buttons lie over the front face rather than in it, so the face stays a Tab stop of
    // its own (a widget holding other stops is none).
    invisibleInfo_->setObjectName(QStringLiteral("invisibleInfoArea"));
    invisibleInfo_->setFocusPolicy(Qt::NoFocus);
    Accessibility::hide(invisibleInfo_);
    connect(invisibleInfo_, &QAbstractButton::clicked, this, [this] { toggleFrontBack(); });
    info_ = new PresetInfoButton(this);
    info_->setObjectName(QStringLiteral("info"));
    connect(info_, &QAbstractButton::clicked, this, [this] { toggleFrontBack(); });

    auto* back = new CardFace(this);
    back->background = themeColour();
    backSideView_ = back;
    backSideView_->setObjectName(QStringLiteral("backSideView"));
    Accessibility::makeButton(backSideView_, QString(), [this] { toggleFrontBack(); });
    backSideTitle_ = new QLabel(backSideView_);
    backSideTitle_->setObjectName(QStringLiteral("backSideTitle"));
    backSideTitle_->setAlignment(Qt::AlignCenter);
    backSideTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette white = backSideTitle_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    backSideTitle_->setPalette(white);
    QFont bold = backSideTitle_->font();
    bold.setBold(true);
    bold.setPixelSize(isLargeScreen() ? 18 : 14);
    backSideTitle_->setFont(bold);
    infoText_ = new WebPanel(backSideView_);
    infoText_->setObjectName(QStringLiteral("infoText"));
    infoText_->setUserInteractionEnabled(false);
    infoText_->setFrameShape(QFrame::NoFrame);
    infoText_->setAutoFillBackground(false);
    infoText_->viewport()->setAutoFillBackground(false);
    infoText_->setStyleSheet(QStringLiteral("background: transparent;"));
    infoText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Watched on the panel and on its viewport, since mouse events of a scroll area arrive at the
    // viewport; eventFilter() turns them into a click on the back.
    infoText_->installEventFilter(this);
    infoText_->viewport()->installEventFilter(this);
    backSideView_->hide();

    // These come last because they reach into the children made above.
    updateSize();
    setAsSelected(false);
}

void PresetThumb::updateSize() {
    const int d = int(std::lround(widthAndHeight_));
    resize(d, d);
    QFont font = frontSideTitle_->font();
    // A tenth of the side, so a 150 card gets a 15 pixel title; the minimum of 1 is there because
    // Qt rejects pixel sizes of 0 or less.
    font.setPixelSize(std::max(1, int(std::lround(widthAndHeight_ * 0.1))));
    frontSideTitle_->setFont(font);
    layoutFaces();
}

void PresetThumb::layoutFaces() {
    const double d = widthAndHeight_;
    const bool large = isLargeScreen();
    // Front: the icon 0.38 d high around a point a little above the middle, the title under it.
    const double iconHeight = 0.38 * d;
    // On a small screen with d = 200 the icon is 76 high around 100 - 8.5 = 91.5, so it spans 53.5
    // to 129.5 and the 34 high title starts at 137.1.
    const double iconCentreY = d / 2 - 0.25 * (0.17 * d) - (large ? 5 : 0);
    const QRectF iconRect(0, iconCentreY - iconHeight / 2, d, iconHeight);
    icon_->setGeometry(iconRect.toRect());
    frontSideTitle_->setGeometry(QRectF(0, iconRect.bottom() + 0.1 * iconHeight, d, 0.17 * d).toRect());
    // With d = 200 the clickable corner covers x 160 to 200 and y 0 to 40, and the 22 wide button
    // sits within it at (170, 8).
    invisibleInfo_->setGeometry(int(d) - kInvisibleInfoSide, 0, kInvisibleInfoSide, kInvisibleInfoSide);
    info_->move(int(d) - kInfoMargin - kInfoButtonSide, kInfoMargin);
    // Raised in this order so the visible button lies above the larger area and gets its own
    // clicks.
    invisibleInfo_->raise();
    info_->raise();
    refreshIcon();
    // Back: the title, then the description.
    const double titleY = large ? 12 : 8;
    const double margin = large ? 10 : 0;
    const QRectF backTitle(0, titleY, d, 0.17 * d);
    backSideTitle_->setGeometry(backTitle.toRect());
    // The text fills what is left: for d = 200 on a large screen the title ends at 12 + 34 = 46,
    // so the text starts at 56, is 180 wide and 144 high, and reaches the lower edge.
    infoText_->setGeometry(
        QRectF(margin, backTitle.bottom() + margin, d - 2 * margin, d - backTitle.bottom() - margin)
            .toRect());
    // During a turn the animation sets the face widths, and its finished handler restores full
    // width with the current dimension.
    if (!isFlipping()) {
        placeFace(frontSideView_, 1);
        placeFace(backSideView_, 1);
    }
}

void PresetThumb::placeFace(QWidget* face, double widthFraction) {
    const double d = widthAndHeight_;
    // A face at half width on a 200 card gets x 50 and width 100, so it shrinks towards its
    // middle. The floor of 0 catches the cosine at the halfway point, which rounding can leave
    // slightly negative.
    const double w = std::max(0.0, d * widthFraction);
    face->setGeometry(QRectF((d - w) / 2, 0, w, d).toRect());
}

void PresetThumb::refreshIcon() {
    if (iconTemplate_.isNull() || icon_->height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    // Counted in device pixels: a label 200 x 76 at ratio 2 gives 152, and setting the ratio on
    // the image shows it at 76 again. Scaling starts from the kept template each time, so repeated
    // changes lose no sharpness.
    const int side = int(std::lround(std::min(icon_->width(), icon_->height()) * ratio));
    if (side <= 0)
        return;
    QImage image =
        PresetArtwork::tinted(iconTemplate_.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                              selected_ ? QColor(Qt::white) : color2_);
    image.setDevicePixelRatio(ratio);
    icon_->setPixmap(QPixmap::fromImage(image));
}

void PresetThumb::setTitle(const QString& title) {
    // The front label is also where the title is stored; title() reads it back for accessibility
    // and tracking.
    frontSideTitle_->setText(title);
    setBackSideTitle(title);
    info_->setAccessibleName(QStringLiteral("About %1").arg(title));
    backSideView_->setAccessibleName(QStringLiteral("%1 details, back to the front").arg(title));
}

void PresetThumb::setBackSideTitle(const QString& title) {
    backSideTitle_->setText(title);
}

QString PresetThumb::title() const {
    return frontSideTitle_->text();
}

void PresetThumb::setIcon(const QImage& templateImage) {
    iconTemplate_ = templateImage;
    refreshIcon();
}

void PresetThumb::setHTMLFormattedInfo(const QString& html) {
    const QString size = isLargeScreen() ? QStringLiteral("16px") : QStringLiteral("10px");
    // The size is filled in before html is appended, so a percent sequence such as %1 in the
    // description isn't taken for a placeholder.
    infoText_->loadHTMLString(
        QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
                       "maximum-scale=1.0, user-scalable=no\"></head><body style='font-family:Helvetica; "
                       "color:#fff; font-size: %1; -webkit-text-size-adjust: none;'>")
            .arg(size) +
        html + QStringLiteral("</body></html>"));
}

void PresetThumb::setAsSelected(bool selected) {
    selected_ = selected;
    auto* front = static_cast<CardFace*>(frontSideView_);
    front->background = selected ? selectionYellow() : QColor(Qt::white);
    front->borderWidth = selected ? 0 : 1;
    front->border = color2_;
    info_->setTint(selected ? QColor(Qt::white) : color2_);
    QPalette palette = frontSideTitle_->palette();
    palette.setColor(QPalette::WindowText, selected ? QColor(Qt::white) : color1_);
    frontSideTitle_->setPalette(palette);
    refreshIcon();
    frontSideView_->update();
}

bool PresetThumb::isFlipping() const {
    return flip_ && flip_->state() == QAbstractAnimation::Running;
}

void PresetThumb::toggleFrontBack() {
    // A second request during a turn is dropped, which keeps one animation at a time in charge of
    // the faces.
    if (isFlipping())
        return;
    const bool toBack = showingFront_;
    QWidget* from = toBack ? frontSideView_ : backSideView_;
    QWidget* to = toBack ? backSideView_ : frontSideView_;
    // Changed at the start of the turn, so the mouse handlers and the finished handler already go
    // by the side being turned to.
    showingFront_ = !toBack;
    // The focus stays with the card across the turn: it comes back on the face that shows.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    // They are siblings of the faces and wouldn't narrow with the front. hadFocus is read before
    // this, since hiding a focused widget moves the focus away.
    info_->hide();
    invisibleInfo_->hide();
    if (toBack)
        Tracker::trackEventWithCategory(Tracker::ProjectCreation, VIEW_DETAILS_ACTION,
                                        {{QStringLiteral("type"), title()}});
    // Narrow the face to its middle, then widen the other one from there.
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(FLIP_MILLISECONDS);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant& value) {
        const double t = value.toDouble();
        // First half: at t = 0.25 the cosine is about 0.71, so a 200 card's face is 141 wide. In
        // the second half the cosine is negative and its sign is turned, so t = 0.75 gives 141
        // again and t = 1 the full width.
        if (t < 0.5) {
            placeFace(from, std::cos(M_PI * t));
        } else {
            // Swaps the faces once, on the first value from the middle on; later values find the
            // old face hidden.
            if (from->isVisible()) {
                from->hide();
                to->show();
                to->raise();
            }
            placeFace(to, -std::cos(M_PI * t));
        }
    });
    connect(animation, &QVariantAnimation::finished, this, [this, from, to, hadFocus] {
        // Repeats the swap because isVisible() is false while the card itself isn't on screen, and
        // the step above then skips it. The hidden face gets its full width back for the next
        // turn.
        from->hide();
        placeFace(from, 1);
        to->show();
        to->raise();
        placeFace(to, 1);
        if (showingFront_) {
            invisibleInfo_->show();
            invisibleInfo_->raise();
            info_->show();
            info_->raise();
        }
        // Comes after show(), since a hidden widget can't take the focus.
        if (hadFocus)
            to->setFocus(Qt::OtherFocusReason);
    });
    flip_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PresetThumb::dispatchFrontSideTap() {
    NotificationCenter::defaultCenter().post(EVT_THUMB_TAPPED, this);
}

bool PresetThumb::eventFilter(QObject* watched, QEvent* event) {
    // The description takes no touches: a click on it is a click on the back.
    if ((watched == infoText_ || watched == infoText_->viewport()) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonRelease && !showingFront_ &&
            mouse->button() == Qt::LeftButton)
            toggleFrontBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PresetThumb::mousePressEvent(QMouseEvent* event) {
    // A press on the back (outside the front's buttons) is taken, so its release turns the card.
    event->setAccepted(!showingFront_);
}

void PresetThumb::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A release outside the card leaves it as it is, so dragging off cancels the turn.
    if (!showingFront_ && event->button() == Qt::LeftButton && rect().contains(event->pos()))
        toggleFrontBack();
}
