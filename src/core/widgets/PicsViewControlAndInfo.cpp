/*
 * Draws the widgets laid over a full-screen picture: a plain colour panel, an overlay with a
 * message bar and centre panel, and a round button whose message fades beside it. In the overlay,
 * setup() builds the children, and later changes of size or bar measures end in layoutElements(),
 * which recomputes positions from the container's size and the stored height and bottom offset.
 * The bar has no height until setBottomBarHeight() runs, so a call that reaches it must follow
 * setup(). The button's message label is its sibling, so the button moves, hides, shows and
 * deletes it itself.
 */
#include "core/widgets/PicsViewControlAndInfo.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Symbols.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

// ---- FilledView

FilledView::FilledView(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void FilledView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void FilledView::setCornerRadius(double radius) {
    radius_ = radius;
    update();
}

void FilledView::paintEvent(QPaintEvent*) {
    if (color_.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    if (radius_ > 0)
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    else
        p.drawRect(rect());
}

// ---- PicsViewControlAndInfo

PicsViewControlAndInfo::PicsViewControlAndInfo(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

PicsViewControlAndInfo::~PicsViewControlAndInfo() = default;

// Kept out of the constructor because createBottomBar() is virtual: called during construction, it
// would not reach a subclass's override. The message setters and hide switches use the widgets
// made here without a null check, so this must run before them.
void PicsViewControlAndInfo::setup() {
    bottomBarDefaultDistanceFromBottom_ = 1;
    uiElementsContainer_ = new QWidget(this);
    uiElementsContainer_->setObjectName(QStringLiteral("uiElementsContainer"));
    // The filter lets this object lay out the children whenever the plain QWidget container is
    // resized, without a subclass for it.
    uiElementsContainer_->installEventFilter(this);
    createBottomBar();
}

QLabel* PicsViewControlAndInfo::makeBarLabel(Qt::Alignment alignment, const QString& text) {
    auto* label = new QLabel(text, bottomBar_);
    label->setFont(Palette::font(10, QFont::Medium));
    label->setAlignment(alignment | Qt::AlignVCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void PicsViewControlAndInfo::createBottomBar() {
    bottomBar_ = new FilledView(QColor(0, 0, 0, qRound(0.4 * 255)), uiElementsContainer_);
    bottomBar_->setObjectName(QStringLiteral("messageBar"));
    // Zero height keeps the bar and the labels inside it out of sight until setBottomBarHeight()
    // stores the real value.
    messageBarHeight_ = 0;
    messageBarBottom_ = bottomBarDefaultDistanceFromBottom_;

    leftLabel_ = makeBarLabel(Qt::AlignLeft, QStringLiteral("Left Label"));
    leftLabel_->setObjectName(QStringLiteral("leftMessage"));
    rightLabel_ = makeBarLabel(Qt::AlignRight, QStringLiteral("Right Label"));
    rightLabel_->setObjectName(QStringLiteral("rightMessage"));
    centerBottomLabel_ = makeBarLabel(Qt::AlignHCenter, QStringLiteral("Center Bottom Label"));
    centerBottomLabel_->setObjectName(QStringLiteral("centerBottomMessage"));

    centerLabelContainer_ = new FilledView(QColor(0, 0, 0, qRound(0.6 * 255)), uiElementsContainer_);
    centerLabelContainer_->setObjectName(QStringLiteral("centerPanel"));
    centerLabelContainer_->setCornerRadius(10);
    centerLabelContainer_->resize(165, 45);
    centerLabel_ = new QLabel(QStringLiteral("Center Label"), centerLabelContainer_);
    centerLabel_->setObjectName(QStringLiteral("centerMessage"));
    centerLabel_->setFont(Palette::font(26));
    QPalette pal = centerLabel_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    centerLabel_->setPalette(pal);
    centerLabel_->setGeometry(centerLabelContainer_->rect());
    centerLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An explicit hide is needed, since a child that was never hidden would appear along with its
    // parent.
    setCenterContainerHidden(true);
    layoutElements();
}

// The container is sized first because the bar is placed from the container's height. A change of
// size may already lay things out through the event filter; setBottomBarHeight() then does it
// again with the current bar height.
void PicsViewControlAndInfo::positionUIElements() {
    uiElementsContainer_->setGeometry(rect());
    setBottomBarHeight();
}

void PicsViewControlAndInfo::setBottomBarHeight() {
    messageBarHeight_ = baseHeightForMessageBar();
    layoutElements();
}

double PicsViewControlAndInfo::baseHeightForMessageBar() {
    return MESSAGE_BAR_BASE_HEIGHT + getBaseHeightBumpValueForMessageBarWhenSafeAreaPresent();
}

// In landscape an inset of 21 gives 13, so the base class's bar becomes 39 high. An inset of 15
// gives 0 and one of 16 gives 8, so the height jumps at the threshold instead of growing from
// zero.
double PicsViewControlAndInfo::getBaseHeightBumpValueForMessageBarWhenSafeAreaPresent() const {
    const Screen* screen = Screen::mainScreen();
    const int bottom = screen->safeAreaInsets().bottom();
    if (bottom > 15 && Screen::isLandscape(screen->interfaceOrientation()))
        return bottom - 8;
    return 0;
}

void PicsViewControlAndInfo::updateForDeviceRotation() {
    setBottomBarHeight();
}

void PicsViewControlAndInfo::setMessageBarBottomAnchorConstraint(double constant) {
    messageBarBottom_ = constant;
    layoutElements();
}

void PicsViewControlAndInfo::layoutElements() {
    // The container exists, with its filter installed, before the bar does, so a layout can be
    // asked for too early; it is then skipped.
    if (!uiElementsContainer_ || !bottomBar_)
        return;
    const QRect area = uiElementsContainer_->rect();
    const int height = int(std::lround(messageBarHeight_));
    // A positive offset pushes the bar down. With a container 400 high, a bar of 26 and the
    // default offset of 1, the top is 400 + 1 - 26 = 375 and the lowest pixel row falls just
    // outside the container.
    bottomBar_->setGeometry(0, area.height() + int(std::lround(messageBarBottom_)) - height, area.width(),
                            height);
    const int w = bottomBar_->width();
    // The labels are as wide as the bar and merely shifted by 10, which gives the left text a
    // margin at its start and the right text one at its end; the overhang is clipped by the bar.
    // Their height stays 26 at the top of the bar, so any safe-area addition lies below the text.
    leftLabel_->setGeometry(10, 0, w, 26);
    rightLabel_->setGeometry(-10, 0, w, 26);
    centerBottomLabel_->setGeometry(0, 0, w, 26);
    QRect panel(QPoint(), centerLabelContainer_->size());
    panel.moveCenter(area.center());
    centerLabelContainer_->setGeometry(panel);
}

// The event is passed on to the base class rather than swallowed, so the container still handles
// its own resize.
bool PicsViewControlAndInfo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == uiElementsContainer_ && event->type() == QEvent::Resize)
        layoutElements();
    return QWidget::eventFilter(watched, event);
}

// Resizing the container leads to its own resize event, and through eventFilter() to
// layoutElements(), so no layout call is needed here.
void PicsViewControlAndInfo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The elements container fills the overlay (flexible width and height).
    if (uiElementsContainer_)
        uiElementsContainer_->setGeometry(rect());
}

void PicsViewControlAndInfo::setLeftMessage(const QString& text) {
    leftLabel_->setText(text);
}

void PicsViewControlAndInfo::setRightMessage(const QString& text) {
    rightLabel_->setText(text);
}

void PicsViewControlAndInfo::setCenterBottomMessage(const QString& text) {
    centerBottomLabel_->setText(text);
}

void PicsViewControlAndInfo::setCenterMessage(const QString& text) {
    centerLabel_->setText(text);
}

void PicsViewControlAndInfo::clearAllMessages() {
    setCenterBottomMessage(QString());
    setRightMessage(QString());
    setLeftMessage(QString());
    setCenterMessage(QString());
}

void PicsViewControlAndInfo::setMessageBarHidden(bool hidden) {
    bottomBar_->setHidden(hidden);
}

void PicsViewControlAndInfo::setCenterContainerHidden(bool hidden) {
    centerLabelContainer_->setHidden(hidden);
}

// ---- FadingMessageLabel

FadingMessageLabel::FadingMessageLabel(QWidget* parent)
    : QWidget(parent), ticker_(std::make_unique<AnimationTicker>(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFont(Palette::font(11, QFont::Medium));
    // Starts invisible: paintEvent() draws nothing until the animation's value is raised, as
    // sendLabelMessage() does.
    alpha_.jumpTo(0);
}

// Each call also announces the text to assistive technology, even if it is unchanged. The widget
// keeps its old size, so call sizeToFit() afterwards when the length may differ.
void FadingMessageLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    Accessibility::announce(this, text);
    update();
}

void FadingMessageLabel::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

void FadingMessageLabel::sizeToFit() {
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(text_) + 2, metrics.height());
}

// The alpha is read afresh at each paint, so the fade advances only as far as repaints occur while
// the animation runs.
void FadingMessageLabel::paintEvent(QPaintEvent*) {
    const double a = alpha_.value();
    if (a <= 0 || text_.isEmpty())
        return;
    QPainter p(this);
    p.setOpacity(a);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- CircularCamControlButtonWithLabel

CircularCamControlButtonWithLabel::CircularCamControlButtonWithLabel(const QColor& backgroundColor,
                                                                     double buttonWidth, QWidget* parent)
    : QAbstractButton(parent), background_(backgroundColor), width_(buttonWidth) {
    setFixedSize(int(std::lround(buttonWidth)), int(std::lround(buttonWidth)));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    makeLabel();
}

CircularCamControlButtonWithLabel::CircularCamControlButtonWithLabel(QWidget* parent)
    : CircularCamControlButtonWithLabel(Qt::black, 1, parent) {}

// The label is a child of the button's parent, so Qt would not delete it with the button. If the
// parent has already destroyed it, the QPointer is null and the delete does nothing.
CircularCamControlButtonWithLabel::~CircularCamControlButtonWithLabel() {
    delete buttonLabel_;
}

void CircularCamControlButtonWithLabel::makeLabel() {
    // The message lies beside the button, outside its bounds, so it lives in the button's parent.
    auto* label = new FadingMessageLabel(parentWidget());
    label->setObjectName(QStringLiteral("buttonLabel"));
    setButtonLabel(label);
}

// Takes ownership: the previous label is deleted unless the same one is passed again, and the new
// one is deleted with the button. Null leaves the button without a message, which the other
// methods check for.
void CircularCamControlButtonWithLabel::setButtonLabel(FadingMessageLabel* label) {
    if (buttonLabel_ && buttonLabel_ != label)
        delete buttonLabel_;
    buttonLabel_ = label;
    placeLabel();
}

void CircularCamControlButtonWithLabel::placeLabel() {
    if (!buttonLabel_)
        return;
    // The label must share the button's parent, because the position below is in that parent's
    // coordinates. setParent() hides a widget, so visibility is set again, and a label without a
    // parent stays hidden rather than becoming a window.
    if (buttonLabel_->parentWidget() != parentWidget()) {
        buttonLabel_->setParent(parentWidget());
        buttonLabel_->setVisible(parentWidget() != nullptr);
    }
    const QRect g = geometry();
    // QRect::right() is the last column inside the rectangle, hence the + 1 before the gap of 10.
    // A button at x = 20 that is 40 wide has right() = 59, so the label starts at 70.
    buttonLabel_->move(g.right() + 1 + 10, g.center().y() - buttonLabel_->height() / 2);
    buttonLabel_->raise();
}

// The order matters: sizeToFit() measures the new text, and placeLabel() needs the resulting
// height to centre the label on the button.
void CircularCamControlButtonWithLabel::sendLabelMessage(const QString& text) {
    if (!buttonLabel_)
        return;
    buttonLabel_->setText(text);
    buttonLabel_->setTextColor(tint_);
    buttonLabel_->sizeToFit();
    placeLabel();
    buttonLabel_->show();
    // A new message restarts the timing: visible now, fading after the pause.
    buttonLabel_->alphaAnimation().jumpTo(1.0);
    // The pause comes before the fade, so the message is gone 2.25 seconds after the call.
    buttonLabel_->alphaAnimation().animateTo(0.0, LABEL_FADE_SECONDS, ClockAnimation::Curve::Linear,
                                             LABEL_VISIBLE_SECONDS);
    // The callback holds a QPointer instead of this, so it returns false both when the animation
    // has ended and when the label no longer exists.
    QPointer<FadingMessageLabel> label = buttonLabel_;
    buttonLabel_->ticker().start([label] { return label && label->alphaAnimation().isRunning(); });
}

void CircularCamControlButtonWithLabel::setTintColor(const QColor& color) {
    tint_ = color;
    update();
}

void CircularCamControlButtonWithLabel::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void CircularCamControlButtonWithLabel::setImageName(const QString& name) {
    imageName_ = name;
    update();
}

QSize CircularCamControlButtonWithLabel::sizeHint() const {
    const int side = int(std::lround(width_));
    return {side, side};
}

void CircularCamControlButtonWithLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawEllipse(QRectF(rect()));
    if (imageName_.isEmpty())
        return;
    QColor tint = tint_;
    // Halving the alpha while the button is held down is the press feedback; a tint that is
    // already translucent is dimmed in proportion.
    if (isDown())
        tint.setAlphaF(tint.alphaF() * 0.5);
    // The symbol takes 55 percent of the button's width, so a width of 40 gives 22. It is
    // requested at the screen's pixel ratio but drawn into a target measured in points.
    const int side = qMax(1, int(std::lround(width_ * 0.55)));
    const QImage symbol = Symbols::image(imageName_, tint, side, devicePixelRatioF());
    if (symbol.isNull())
        return;
    QRectF target(QPointF(), QSizeF(side, side));
    target.moveCenter(QRectF(rect()).center());
    p.drawImage(target, symbol);
}

// The label is a sibling, so Qt does not carry it along when the button moves, changes parent,
// hides or shows; those events are mirrored here. Showing the label again after its message has
// faded reveals nothing, since its alpha is still 0.
bool CircularCamControlButtonWithLabel::event(QEvent* event) {
    const bool handled = QAbstractButton::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
        placeLabel();
        break;
    case QEvent::Hide:
        if (buttonLabel_)
            buttonLabel_->hide();
        break;
    case QEvent::Show:
        if (buttonLabel_)
            buttonLabel_->show();
        break;
    default:
        break;
    }
    return handled;
}
