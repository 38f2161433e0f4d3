/*
 * Draws the strip of four chips from the shared value, lock, open-dial and dial-drag models, and
 * writes taps back into those models. A single tap changes the active dial id and a double tap
 * flips the lock through the chip's binding. The bar hears of changes through subscriptions and
 * gathers them into one refresh per event-loop turn, which rebuilds each chip's text and enabled
 * state. Colour, highlight and lock dot are read from the models while painting, so a model change
 * shows only once the chip is repainted.
 */
#include "camera_controls/panel/ManualCameraMessageBar.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/panel/ManualControlsSymbols.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using Prefix = CameraControlsConversionsAndLabels::LabelPrefix;

// ---- one chip

ManualCameraMessageBarItem::ManualCameraMessageBarItem(
    SliderSettingsType id, QString labelText, Binding<LockSettings> lockedSettings,
    DisplaySettingsSliderStateManager& displaySettingsAdjustmentsManager, Binding<bool> disabled,
    const QString& accessibleName, QWidget* parent)
    : QWidget(parent), id_(id), labelText_(std::move(labelText)), lockedSettings_(std::move(lockedSettings)),
      displaySettingsAdjustmentsManager_(displaySettingsAdjustmentsManager), disabled_(std::move(disabled)) {
    setObjectName(accessibleName);
    setAccessibleName(accessibleName);
    // The accessible name stays fixed while the description follows the label text.
    setAccessibleDescription(labelText_);
    setMinimumWidth(minimumWidth);
    setMinimumHeight(highlightHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    // The double tap first; the single tap waits until no second tap can follow.
    doubleTap_ = new TapGestureRecognizer([this](GestureRecognizer&) { toggleChipLock(); });
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->addToView(this);
    singleTap_ = new TapGestureRecognizer([this](GestureRecognizer&) { selectChip(); });
    singleTap_->requireGestureRecognizerToFail(doubleTap_);
    singleTap_->addToView(this);

    Accessibility::Control control;
    control.role = Accessibility::Role::Button;
    // Takes the same path as a single tap, including its checks, but without waiting for a second
    // tap.
    control.press = [this] { selectChip(); };
    // Checked while its setting is locked.
    control.checked = [this] { return lockDotVisible(); };
    Accessibility::makeControl(this, std::move(control));
}

void ManualCameraMessageBarItem::setLabelText(const QString& text) {
    // Equal text causes no repaint here, so a caller with another visible change must call
    // update() itself.
    if (text == labelText_)
        return;
    labelText_ = text;
    setAccessibleDescription(text);
    update();
}

void ManualCameraMessageBarItem::selectChip() {
    // The bar disables the widget only at its next refresh; reading the binding here already stops
    // a tap in the turn when a drag begins.
    if (disabled_.get() || !lockedSettings_.get().lockSupported)
        return;
    auto& manager = displaySettingsAdjustmentsManager_;
    // Selecting the open chip stores none, which closes its dial; selecting another chip replaces
    // the active id, so at most one dial is active.
    manager.setActiveViewTypeID(manager.activeViewTypeID() == id_ ? SliderSettingsType::none : id_);
}

void ManualCameraMessageBarItem::toggleChipLock() {
    if (disabled_.get())
        return;
    LockSettings settings = lockedSettings_.get();
    if (!settings.lockSupported)
        return;
    // The whole settings value is copied, flipped and written back, which keeps its other fields.
    // Shutter and ISO are bound to the same exposure group, so a double tap on either locks or
    // unlocks both.
    settings.isLocked = !settings.isLocked;
    lockedSettings_.set(settings);
}

bool ManualCameraMessageBarItem::isHighlighted() const {
    return displaySettingsAdjustmentsManager_.activeViewTypeID() == id_;
}

QColor ManualCameraMessageBarItem::textColor() const {
    const LockSettings settings = lockedSettings_.get();
    // Support is tested before the lock, so an unsupported setting stays grey even if its state
    // says locked.
    if (!settings.lockSupported)
        return ManualControlsColors::grey();
    return settings.isLocked ? ManualControlsColors::yellow() : QColor(Qt::white);
}

bool ManualCameraMessageBarItem::lockDotVisible() const {
    const LockSettings settings = lockedSettings_.get();
    return settings.lockSupported && settings.isLocked;
}

QColor ManualCameraMessageBarItem::highlightColor() {
    static const QColor colour = QColor::fromRgbF(0.15f, 0.15f, 0.15f);
    return colour;
}

// Tries 12 down to 8 pixels and returns the first size whose text fits the chip's width. If 8 is
// still too wide, 7 is returned without measuring, so very long text can still overflow.
QFont ManualCameraMessageBarItem::labelFont() const {
    // A chip narrowed by a small window writes its text smaller rather than cutting it.
    for (int pixels = 12; pixels > minimumFontPixels; --pixels) {
        const QFont font = Palette::font(pixels, QFont::Medium);
        if (QFontMetrics(font).horizontalAdvance(labelText_) <= width())
            return font;
    }
    return Palette::font(minimumFontPixels, QFont::Medium);
}

void ManualCameraMessageBarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The highlight keeps its fixed height and is centred: in a chip 44 tall it starts at y = 5.
    const QRectF box(0, (height() - highlightHeight) / 2.0, width(), highlightHeight);
    if (isHighlighted()) {
        QPainterPath rounded;
        rounded.addRoundedRect(box, 3, 3);
        p.fillPath(rounded, highlightColor());
    }
    p.setFont(labelFont());
    p.setPen(textColor());
    p.drawText(rect(), Qt::AlignCenter, labelText_);
    if (lockDotVisible()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ManualControlsColors::yellow());
        // A dot of radius 1, centred 11 below the middle: y = 28 in a chip 34 tall.
        p.drawEllipse(QPointF(width() / 2.0, height() / 2.0 + 11), 1, 1);
    }
}

// ---- the bar

namespace {

// Ties a chip to its lock group and to the texts it shows. The unsupported text replaces prefix
// and value together.
struct ChipSpec {
    SliderSettingsType id;
    LockGroup group;
    Prefix prefix;
    const char* unsupportedText;
    const char* name;
};

// Left to right.
constexpr ChipSpec kChips[] = {
    {SliderSettingsType::shutter, LockGroup::exposure, Prefix::shutter, "AS", "Shutter Speed"},
    {SliderSettingsType::iso, LockGroup::exposure, Prefix::iso, "Auto ISO", "ISO"},
    {SliderSettingsType::focus, LockGroup::focus, Prefix::focus, "AF", "Focus"},
    {SliderSettingsType::whiteBalance, LockGroup::whiteBalance, Prefix::whiteBalance, "AWB", "White Balance"},
};

} // namespace

// Chips start with empty text; the refresh() at the end fills them in before the bar is first
// painted.
ManualCameraMessageBar::ManualCameraMessageBar(
    ManualCameraSettingsValuesModel& valuesViewModel,
    ManualCameraLockedStatesViewModel& lockedStatesViewModel,
    DisplaySettingsSliderStateManager& displaySliderManager,
    ManualCameraSettingSliderViewModel& manualSliderSettingsViewModel, QWidget* parent)
    : QWidget(parent), valuesViewModel_(valuesViewModel), lockedStatesViewModel_(lockedStatesViewModel),
      displaySliderManager_(displaySliderManager),
      manualSliderSettingsViewModel_(manualSliderSettingsViewModel) {
    setObjectName(QStringLiteral("ManualMessageBar"));
    // Promises Qt that every pixel gets painted, so paintEvent() must keep filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The divider is painted along the top; this keeps the chips below it.
    stack->addSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    row->setContentsMargins(0, 0, 0, 0);
    // Equal stretches before, between and after the chips share out the spare width evenly.
    row->addStretch(1);
    for (const ChipSpec& spec : kChips) {
        auto* chip = new ManualCameraMessageBarItem(
            spec.id, QString(), lockedStatesViewModel_.binding(spec.group), displaySliderManager_,
            manualSliderSettingsViewModel_.isModifyingSliderBinding(), QString::fromLatin1(spec.name), this);
        row->addWidget(chip, 0, Qt::AlignBottom);
        row->addStretch(1);
        // Must stay in kChips order, since refresh() pairs the two by index.
        chips_.push_back(chip);
    }
    stack->addLayout(row, 1);

    // The delivered value is ignored because refresh() reads the models afresh. The EV label is
    // not subscribed to, as no chip shows it.
    auto later = [this](const auto&) { scheduleRefresh(); };
    for (Published<QString>* label : {&valuesViewModel_.shutterLabel, &valuesViewModel_.isoLabel,
                                      &valuesViewModel_.focusLabel, &valuesViewModel_.tempLabel})
        subscriptions_.push_back(label->subscribe(later));
    for (LockGroup group : {LockGroup::focus, LockGroup::whiteBalance, LockGroup::exposure})
        subscriptions_.push_back(lockedStatesViewModel_.subscribe(group, later));
    subscriptions_.push_back(displaySliderManager_.subscribeActiveViewTypeID(later));
    subscriptions_.push_back(manualSliderSettingsViewModel_.isModifyingSlider.subscribe(later));
    refresh();
}

ManualCameraMessageBar::~ManualCameraMessageBar() {
    subscriptions_.clear();
}

// Returns null for an id without a chip, such as none.
ManualCameraMessageBarItem* ManualCameraMessageBar::chip(SliderSettingsType id) const {
    for (ManualCameraMessageBarItem* c : chips_)
        if (c->id() == id)
            return c;
    return nullptr;
}

void ManualCameraMessageBar::scheduleRefresh() {
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change reported while it runs can schedule another.
        // Several changes within one turn share a single timer.
        refreshScheduled_ = false;
        refresh();
    });
}

void ManualCameraMessageBar::refresh() {
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const ChipSpec& spec = kChips[i];
        QString text;
        if (!lockedStatesViewModel_.get(spec.group).lockSupported) {
            text = QString::fromLatin1(spec.unsupportedText);
        } else {
            const Published<QString>* label = nullptr;
            switch (spec.id) {
            case SliderSettingsType::shutter:
                label = &valuesViewModel_.shutterLabel;
                break;
            case SliderSettingsType::iso:
                label = &valuesViewModel_.isoLabel;
                break;
            case SliderSettingsType::focus:
                label = &valuesViewModel_.focusLabel;
                break;
            // White balance, the one remaining chip id.
            default:
                label = &valuesViewModel_.tempLabel;
                break;
            }
            text =
                CameraControlsConversionsAndLabels::rawValue(spec.prefix) + QLatin1Char(' ') + label->get();
        }
        chips_[i]->setLabelText(text);
        chips_[i]->setEnabled(!manualSliderSettingsViewModel_.isModifyingSlider.get());
        // Needed even when the text is unchanged, because a lock or open-dial change alters only
        // colour, dot or highlight.
        chips_[i]->update();
        Accessibility::stateChanged(chips_[i]);
    }
}

void ManualCameraMessageBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Four chips share a narrow bar side by side instead of overlapping at their usual width.
    const int count = int(chips_.size());
    if (count == 0)
        return;
    // One pixel per gap is set aside. At width 240 the share is (240 - 3) / 4 = 59, which becomes
    // the minimum; at 400 it is 99 and the usual 75 applies. The floor of 1 covers a bar with no
    // width yet.
    const int share = std::max(1, (width() - (count - 1)) / count);
    for (ManualCameraMessageBarItem* chip : chips_)
        chip->setMinimumWidth(std::min(int(ManualCameraMessageBarItem::minimumWidth), share));
}

void ManualCameraMessageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The black fill comes first; the divider is then drawn over its top edge, half a unit high.
    p.fillRect(rect(), Qt::black);
    p.fillRect(QRectF(0, 0, width(), 0.5), dividerColor());
}
