/*
 * Turns the lock states, the bias label and the open-dial state into a painted button, and taps on
 * it into a change of the open dial or a bias reset. The look is worked out from the models on
 * each call, so painting, taps and visibility follow the same rules; only the sun's opacity and
 * the host's visibility are kept here. Model changes are gathered into one refresh on the next
 * event-loop turn. Mouse events drive the dimming alone, while the gesture recognizers tell one
 * tap from two.
 */
#include "camera_controls/panel/ManualCameraMessageBarEVButton.h"

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/models/ManualControlsHost.h"
#include "camera_controls/panel/ManualControlsSymbols.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

ManualCameraMessageBarEVButton::ManualCameraMessageBarEVButton(
    ManualControlsHost& cameraControls, ManualCameraSettingsValuesModel& valuesViewModel,
    ManualCameraLockedStatesViewModel& lockedStatesViewModel,
    DisplaySettingsSliderStateManager& displaySliderManager, QWidget* parent)
    : QWidget(parent), cameraControls_(cameraControls), valuesViewModel_(valuesViewModel),
      lockedStatesViewModel_(lockedStatesViewModel), displaySliderManager_(displaySliderManager) {
    ManualControlsSymbols::registerAll();
    setObjectName(QStringLiteral("Exposure Bias"));
    setAccessibleName(QStringLiteral("Exposure Bias"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(frameWidth, buttonHeight);

    doubleTap_ = new TapGestureRecognizer([this](GestureRecognizer&) { doubleTap(); });
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->addToView(this);
    singleTap_ = new TapGestureRecognizer([this](GestureRecognizer&) { singleTap(); });
    // Without this wait the first tap of a double tap would already open or close the dial. It
    // needs doubleTap_ to exist, so that recognizer is made first.
    singleTap_->requireGestureRecognizerToFail(doubleTap_);
    singleTap_->addToView(this);

    Accessibility::Control control;
    control.role = Accessibility::Role::Button;
    // A press from assistive technology or the keyboard goes straight to singleTap, with no wait
    // for a second tap.
    control.press = [this] { singleTap(); };
    Accessibility::makeControl(this, std::move(control));

    // The parameter is generic because the sources publish different types; the value is ignored,
    // since refresh reads the models afresh.
    auto later = [this](const auto&) { scheduleRefresh(); };
    subscriptions_.push_back(lockedStatesViewModel_.subscribe(LockGroup::ev, later));
    subscriptions_.push_back(lockedStatesViewModel_.subscribe(LockGroup::exposure, later));
    subscriptions_.push_back(valuesViewModel_.evLabel.subscribe(later));
    subscriptions_.push_back(displaySliderManager_.subscribeActiveViewTypeID(later));
    refresh();
}

ManualCameraMessageBarEVButton::~ManualCameraMessageBarEVButton() {
    subscriptions_.clear();
}

void ManualCameraMessageBarEVButton::singleTap() {
    // The models are asked directly, so a tap that lands between a model change and the queued
    // refresh does nothing, even though the widget is still visible.
    if (!isShown())
        return;
    auto& display = displaySliderManager_;
    // Any other open dial is replaced by the EV dial; only an open EV dial is closed.
    display.setActiveViewTypeID(display.activeViewTypeID() == SliderSettingsType::ev
                                    ? SliderSettingsType::none
                                    : SliderSettingsType::ev);
}

void ManualCameraMessageBarEVButton::doubleTap() {
    if (!isShown())
        return;
    if (lockedStatesViewModel_.ev().isLocked)
        cameraControls_.resetExposureTargetBias();
    else
        singleTap();
}

void ManualCameraMessageBarEVButton::setHostVisible(bool visible) {
    // The host's change takes effect at once, while model changes wait for the next turn.
    hostVisible_ = visible;
    refresh();
}

bool ManualCameraMessageBarEVButton::isShown() const {
    return lockedStatesViewModel_.ev().lockSupported && !lockedStatesViewModel_.exposure().isLocked;
}

bool ManualCameraMessageBarEVButton::isExpanded() const {
    return lockedStatesViewModel_.ev().isLocked;
}

QRectF ManualCameraMessageBarEVButton::buttonRect() const {
    // The frame is 76 wide: the circle starts at x = (76 - 38) / 2 = 19, the capsule at (76 - 66)
    // / 2 = 5.
    const double w = isExpanded() ? buttonWidthExpanded : buttonHeight;
    return {(width() - w) / 2.0, (height() - buttonHeight) / 2.0, w, double(buttonHeight)};
}

QColor ManualCameraMessageBarEVButton::imageColor() const {
    return isExpanded() ? ManualControlsColors::yellow() : QColor(Qt::white);
}

QString ManualCameraMessageBarEVButton::valueText() const {
    return isExpanded() ? valuesViewModel_.evLabel.get() : QString();
}

void ManualCameraMessageBarEVButton::scheduleRefresh() {
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh runs, so a change that refresh itself sets off can queue another
        // one.
        refreshScheduled_ = false;
        refresh();
    });
}

// Hidden, it draws nothing and takes no taps or focus. Without a container it is not shown at all
// (it would become a window of its own).
void ManualCameraMessageBarEVButton::refresh() {
    if (parentWidget())
        setVisible(hostVisible_ && isShown());
    setAccessibleDescription(valueText());
    Accessibility::stateChanged(this);
    update();
}

void ManualCameraMessageBarEVButton::setPressed(bool pressed) {
    // A finished animation deletes itself and leaves this pointer null; one still running must
    // stop, or it would go on brightening the sun under a new press.
    if (opacityAnimation_)
        opacityAnimation_->stop();
    if (pressed) {
        imageOpacity_ = 0.2;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    // The fade starts from the present opacity, 0.2 after a press, so the sun does not jump.
    animation->setStartValue(imageOpacity_);
    animation->setEndValue(1.0);
    animation->setDuration(100);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        imageOpacity_ = v.toDouble();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        imageOpacity_ = 1.0;
        update();
    });
    opacityAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ManualCameraMessageBarEVButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        setPressed(true);
    QWidget::mousePressEvent(event);
}

void ManualCameraMessageBarEVButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        setPressed(false);
    QWidget::mouseReleaseEvent(event);
}

void ManualCameraMessageBarEVButton::paintEvent(QPaintEvent*) {
    // Covers the turn before a queued refresh hides the widget, and a button without a parent,
    // whose visibility refresh leaves alone.
    if (!isShown())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF button = buttonRect();
    QPainterPath capsule;
    // The radius is 19, half the height, which makes a full circle at width 38 and a capsule at
    // 66.
    capsule.addRoundedRect(button, buttonHeight / 2.0, buttonHeight / 2.0);
    p.fillPath(capsule, QColor(0, 0, 0, 128));

    // The sun keeps an inset of (38 - 18) / 2 = 10 in both shapes, which centres it in the circle.
    double x = button.left() + (buttonHeight - imageSize) / 2.0;
    const QRectF sun(x, button.center().y() - imageSize / 2.0, imageSize, imageSize);
    p.setOpacity(imageOpacity_);
    p.drawImage(sun,
                Symbols::image(QStringLiteral("sun.max.fill"), imageColor(), imageSize, devicePixelRatioF()));
    // Back to full, so that a press dims the sun but not the text.
    p.setOpacity(1.0);
    if (isExpanded()) {
        // In the capsule the sun spans 15 to 33, so the text runs from 39 to the edge at 71, 32
        // wide.
        x = sun.right() + 6;
        p.setFont(Palette::font(11, QFont::Medium));
        p.setPen(ManualControlsColors::yellow());
        p.drawText(QRectF(x, button.top(), button.right() - x, button.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, valueText());
    }
}
