/*
 * Builds the dial panel, keeps its parts in step with the models and sends the user's actions back
 * to them. Control runs in a loop: a button changes a lock, resets the bias or closes the dial,
 * the subscriptions report the change, and one queued refresh rereads the models and checks
 * whether the dial still fits. The container's resize events place the panel, and a new panel
 * width leads to a new dial. A dial is first made only once the panel is visible, so showing the
 * panel is part of that path.
 */
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"
#include "camera_controls/models/ManualControlsHost.h"
#include "camera_controls/panel/ManualControlsSymbols.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/EscapeLayer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// ---- PanelSymbolButton

PanelSymbolButton::PanelSymbolButton(const QString& accessibleName, int symbolSize, QWidget* parent)
    : QAbstractButton(parent), symbolSize_(symbolSize) {
    setObjectName(accessibleName);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(25, 25);
    setCursor(Qt::PointingHandCursor);
}

void PanelSymbolButton::setSymbol(const QString& name, const QColor& color) {
    // The panel sets the symbol on every refresh; an unchanged one costs no repaint.
    if (name == symbol_ && color == color_)
        return;
    symbol_ = name;
    color_ = color;
    update();
}

void PanelSymbolButton::paintEvent(QPaintEvent*) {
    // With no symbol the button still keeps its 25 by 25 place, so the row does not shift when the
    // lock image goes.
    if (symbol_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = Symbols::image(symbol_, color_, symbolSize_, devicePixelRatioF());
    // A 15-point symbol in the 25-point button leaves 5 on each side.
    const QRectF target((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0, symbolSize_,
                        symbolSize_);
    p.drawImage(target, image);
}

// ---- the panel

ManualCameraSettingAdjustmentSlider::ManualCameraSettingAdjustmentSlider(
    ManualControlsHost& cameraControls, ManualCameraLockedStatesViewModel& lockedStates,
    ManualCameraSettingSliderViewModel& sliderViewModel, DisplaySettingsSliderStateManager& displayStateModel,
    QWidget* parent)
    : QWidget(parent), cameraControls_(cameraControls), lockedStates_(lockedStates),
      sliderViewModel_(sliderViewModel), displayStateModel_(displayStateModel) {
    ManualControlsSymbols::registerAll();
    setObjectName(QStringLiteral("ManualSettingPanel"));
    setAttribute(Qt::WA_TranslucentBackground);

    closeButton_ = new PanelSymbolButton(QStringLiteral("Close"), 15, this);
    closeButton_->setSymbol(QStringLiteral("xmark"), ManualControlsColors::grey());
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeDial(); });
    // Escape closes an open dial as its Close does.
    EscapeLayer::attach(this, [this] { closeDial(); });

    lockButton_ = new PanelSymbolButton(QStringLiteral("Lock"), 15, this);
    lockButton_->setCheckable(true);
    // Because nextCheckState does nothing, a click emits clicked but not toggled, so this handler
    // and the next one do not both flip the lock for one action.
    connect(lockButton_, &QAbstractButton::clicked, this, [this] { toggleActiveSettingLock(); });
    // Assistive technology toggles a checkable button without a click; the refresh sets the
    // model's own state, which is then no change.
    connect(lockButton_, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != isActiveSettingLocked())
            toggleActiveSettingLock();
    });

    valueLabel_ = new QLabel(this);
    valueLabel_->setObjectName(QStringLiteral("ManualSettingValue"));
    valueLabel_->setFont(Palette::font(16, QFont::DemiBold));
    valueLabel_->setAlignment(Qt::AlignCenter);
    auto* marker = new QWidget(this);
    marker->setFixedSize(2, 10);
    marker->setAutoFillBackground(true);
    QPalette markerPalette = marker->palette();
    markerPalette.setColor(QPalette::Window, ManualControlsColors::yellow());
    marker->setPalette(markerPalette);
    Accessibility::hide(marker);

    auto* labelColumn = new QVBoxLayout;
    labelColumn->setSpacing(0);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->addWidget(valueLabel_, 0, Qt::AlignHCenter);
    labelColumn->addSpacing(10);
    labelColumn->addWidget(marker, 0, Qt::AlignHCenter);

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(0, 0, 0, 0);
    // Equal spacing, equal button widths and equal stretches on both sides keep the label and its
    // marker in the middle of the panel, over the middle of the dial.
    topRow->addSpacing(30);
    topRow->addWidget(closeButton_, 0, Qt::AlignTop);
    topRow->addStretch(1);
    topRow->addLayout(labelColumn);
    topRow->addStretch(1);
    topRow->addWidget(lockButton_, 0, Qt::AlignTop);
    topRow->addSpacing(30);

    // The dial sits in a mask that fades it at both ends: faint at the leading edge, whole from
    // 15 % to 85 % of the width, gone at the trailing edge.
    dialMask_ = new QWidget(this);
    auto* maskLayout = new QHBoxLayout(dialMask_);
    maskLayout->setContentsMargins(0, 0, 0, 0);
    auto* fade = new QGraphicsOpacityEffect(dialMask_);
    QLinearGradient gradient(0, 0, 1, 0);
    // The stops are fractions of the bounding box, so the fade follows any panel width. Only their
    // alpha matters: 38 of 255 is about 15 %.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0.0, QColor(0, 0, 0, 38));
    gradient.setColorAt(0.15, QColor(0, 0, 0, 255));
    gradient.setColorAt(0.85, QColor(0, 0, 0, 255));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    // The effect's default opacity is 0.7, which would leave even the middle of the dial partly
    // see-through.
    fade->setOpacity(1.0);
    fade->setOpacityMask(QBrush(gradient));
    dialMask_->setGraphicsEffect(fade);

    auto* dialRow = new QHBoxLayout;
    dialRow->setContentsMargins(0, 0, 0, 0);
    // The same padding on both sides is taken off the panel's width in rebuildDialIfNeeded; the
    // two must agree, or the dial's ruler would not match the room it gets.
    dialRow->addSpacing(horizontalPadding);
    dialRow->addWidget(dialMask_, 1);
    dialRow->addSpacing(horizontalPadding);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addSpacing(10);
    stack->addLayout(topRow);
    stack->addSpacing(5);
    stack->addLayout(dialRow, 1);
    stack->addSpacing(5);

    auto later = [this](const auto&) { scheduleRefresh(); };
    subscriptions_.push_back(sliderViewModel_.currentValueLabel.subscribe(later));
    // The subscriptions stay the same whichever setting is open, so all four groups are watched
    // and refresh reads the one that counts.
    for (LockGroup group : {LockGroup::focus, LockGroup::whiteBalance, LockGroup::exposure, LockGroup::ev})
        subscriptions_.push_back(lockedStates_.subscribe(group, later));
    subscriptions_.push_back(displayStateModel_.subscribeActiveViewTypeID(later));
    subscriptions_.push_back(displayStateModel_.currentSliderDisplayConfigID.subscribe(later));
    refresh();
}

ManualCameraSettingAdjustmentSlider::~ManualCameraSettingAdjustmentSlider() {
    subscriptions_.clear();
    // container_ turns null when the container is destroyed, so the filter is removed only from
    // one that still exists.
    if (container_)
        container_->removeEventFilter(this);
}

void ManualCameraSettingAdjustmentSlider::placeIn(QWidget* container) {
    if (container_)
        container_->removeEventFilter(this);
    container_ = container;
    setParent(container);
    // An explicit hide also keeps Qt from showing the panel along with its container. With a null
    // container the panel is left hidden and without a parent.
    hide();
    if (container) {
        container->installEventFilter(this);
        layoutInContainer();
    }
}

// In a container 600 high the top is 600 - 122 - 110 = 368; at 200 high it would be -32 and
// becomes 0. Setting a new width here also reaches resizeEvent, which renews the dial.
void ManualCameraSettingAdjustmentSlider::layoutInContainer() {
    if (!container_)
        return;
    // A very low window has less room than the panel's inset: it then keeps to the top, whole.
    setGeometry(0, std::max(0, container_->height() - bottomInset - panelHeight), container_->width(),
                panelHeight);
}

bool ManualCameraSettingAdjustmentSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == container_ && event->type() == QEvent::Resize)
        layoutInContainer();
    // The event is only observed, so the container still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

bool ManualCameraSettingAdjustmentSlider::isActiveSettingLocked() const {
    const std::optional<LockGroup> group = lockGroupFor(displayStateModel_.activeViewTypeID());
    return group && lockedStates_.get(*group).isLocked;
}

void ManualCameraSettingAdjustmentSlider::toggleActiveSettingLock() {
    const SliderSettingsType type = displayStateModel_.activeViewTypeID();
    const std::optional<LockGroup> group = lockGroupFor(type);
    if (!group)
        return;
    // EV goes its own way because unlocking it means resetting the bias, which is the host's work;
    // the lock state is not written here in that case.
    if (type == SliderSettingsType::ev) {
        if (!lockedStates_.ev().isLocked)
            lockedStates_.setLocked(LockGroup::ev, true);
        else
            cameraControls_.resetExposureTargetBias();
        return;
    }
    lockedStates_.setLocked(*group, !lockedStates_.get(*group).isLocked);
}

void ManualCameraSettingAdjustmentSlider::closeDial() {
    // The panel may be gone when the queued call runs. The null self then also keeps display from
    // being used, since the panel's reference is what vouches for it.
    QPointer<ManualCameraSettingAdjustmentSlider> self(this);
    DisplaySettingsSliderStateManager* display = &displayStateModel_;
    Dispatch::main([self, display] {
        if (self)
            display->setActiveViewTypeID(SliderSettingsType::none);
    });
}

ManualCameraSettingAdjustmentSlider::LockButtonLook
ManualCameraSettingAdjustmentSlider::lockButtonLook() const {
    // An unlocked EV dial gives no image and a disabled button, a locked one a yellow lock that
    // can be pressed. Other settings show the lock in grey or yellow and stay enabled.
    const bool isEV = displayStateModel_.activeViewTypeID() == SliderSettingsType::ev;
    const bool locked = isActiveSettingLocked();
    LockButtonLook look;
    look.image = (!isEV || locked) ? QStringLiteral("lock.fill") : QString();
    look.color = locked ? ManualControlsColors::yellow() : ManualControlsColors::grey();
    look.enabled = !(isEV && !locked);
    return look;
}

QColor ManualCameraSettingAdjustmentSlider::labelColor() const {
    return isActiveSettingLocked() ? ManualControlsColors::yellow() : QColor(Qt::white);
}

void ManualCameraSettingAdjustmentSlider::scheduleRefresh() {
    // Opening another setting can change the type, the identity and the label one after another.
    // The first change queues the refresh and the rest join it, so the dial is not rebuilt for
    // each step.
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshScheduled_ = false;
        refresh();
    });
}

void ManualCameraSettingAdjustmentSlider::refresh() {
    valueLabel_->setText(sliderViewModel_.currentValueLabel.get());
    QPalette labelPalette = valueLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, labelColor());
    valueLabel_->setPalette(labelPalette);

    const LockButtonLook look = lockButtonLook();
    lockButton_->setSymbol(look.image, look.color);
    // A focused lock that disables itself (the EV lock once cleared) hands the focus back.
    const bool focusGoes = lockButton_->hasFocus() && !look.enabled;
    // The focus is read before this line because Qt takes it away from a widget that becomes
    // disabled.
    lockButton_->setEnabled(look.enabled);
    if (focusGoes)
        cameraControls_.focusDialOpener();
    // This may emit toggled, whose handler finds the model already in that state and stops there.
    lockButton_->setChecked(isActiveSettingLocked());
    Accessibility::stateChanged(lockButton_);
    rebuildDialIfNeeded();
}

void ManualCameraSettingAdjustmentSlider::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes the dial that was put off while the panel was hidden.
    rebuildDialIfNeeded();
}

void ManualCameraSettingAdjustmentSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height plays no part in the dial's layout, so a change of height alone keeps it.
    if (event->oldSize().width() != width())
        rebuildDialIfNeeded();
}

// One dial per identity: the same identity keeps the dial (a value or range change alone scrolls
// it), a new one replaces it. Without an open setting the dial goes, which ends any drag in it.
void ManualCameraSettingAdjustmentSlider::rebuildDialIfNeeded() {
    const SliderSettingsType type = displayStateModel_.activeViewTypeID();
    const std::optional<QString> identity = displayStateModel_.currentSliderDisplayConfigID.get();
    if (type == SliderSettingsType::none) {
        // Deleting the dial also nulls the QPointer, which the checks here and in arrangeTabOrder
        // rely on.
        if (dial_)
            delete dial_.data();
        dialIdentity_.reset();
        return;
    }
    // The ruler is laid out for one width: a panel that changed width takes a fresh dial too.
    const double width = std::max(0, this->width() - 2 * horizontalPadding);
    // A panel 800 wide gives a dial of 750, and one under 50 wide gives 0. All three conditions
    // must hold, so a refresh for a new value or lock leaves the dial and a drag in it alone.
    if (dial_ && dialIdentity_ == identity && dialWidth_ == width)
        return;
    // Only a first dial waits for the panel to be shown; an existing one that no longer fits is
    // replaced even while hidden.
    if (!isVisible() && !dial_)
        return; // made when shown, at the panel's width
    // The old dial goes first, so the layout holds one at a time and two dials do not share the
    // same bindings.
    if (dial_)
        delete dial_.data();
    // The bindings tie the dial to the models, so values need not pass through this panel. The
    // width is a plain number fixed at creation, which is why a new width needs a new dial.
    ManualCameraSettingAdjustmentUISlider::Parent parent{
        sliderViewModel_.sliderValueBinding(),        sliderViewModel_.sliderMinBinding(),
        sliderViewModel_.sliderMaxBinding(),          sliderViewModel_.isModifyingSliderBinding(),
        displayStateModel_.activeViewTypeIDBinding(), width};
    dial_ = new ManualCameraSettingAdjustmentUISlider(std::move(parent), dialMask_);
    dialMask_->layout()->addWidget(dial_);
    dial_->show();
    dialIdentity_ = identity;
    dialWidth_ = width;
    // The new dial is a new widget and has no place in the tab chain yet.
    arrangeTabOrder();
}

void ManualCameraSettingAdjustmentSlider::followInTabOrder(QWidget* opener) {
    tabPredecessor_ = opener;
    arrangeTabOrder();
}

void ManualCameraSettingAdjustmentSlider::arrangeTabOrder() {
    // The opener and the dial can arrive in either order; both callers come here, and the later
    // one completes the chain.
    if (!tabPredecessor_ || !dial_)
        return;
    // The chain is built from the front, since each call places a widget behind the one set just
    // before.
    Keyboard::setTabFollows(closeButton_, tabPredecessor_);
    Keyboard::setTabFollows(lockButton_, closeButton_);
    Keyboard::setTabFollows(dial_, lockButton_);
}

void ManualCameraSettingAdjustmentSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An alpha of 153 of 255 darkens the picture behind the panel by 60 %.
    p.fillRect(rect(), QColor(0, 0, 0, 153));
}
