#pragma once

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/models/DisplaySettingsSliderStateManager.h"

#include "platform/foundation/Published.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class ManualCameraLockedStatesViewModel;
class ManualCameraSettingSliderViewModel;
class ManualControlsHost;
class QLabel;

// A small button that draws one registered symbol in one colour (no image: nothing drawn).
class PanelSymbolButton : public QAbstractButton {
    Q_OBJECT
  public:
    PanelSymbolButton(const QString& accessibleName, int symbolSize, QWidget* parent = nullptr);
    const QString& symbolName() const { return symbol_; }
    const QColor& symbolColor() const { return color_; }
    void setSymbol(const QString& name, const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The checked state follows the model, never a click.
    void nextCheckState() override {}

  private:
    QString symbol_;
    QColor color_;
    int symbolSize_;
};

// The manual dial's panel, a band 110 high over the camera picture: a row with the close button,
// the value label with the centre marker under it and the lock button, then the dial under a mask
// that fades it out at both ends. It holds no state of its own: everything is read from the dial
// model, the lock states and the open-dial state, and redrawn one turn after any of them changes.
// A new dial identity (another setting, lens or orientation) or a new width makes a fresh dial;
// the dial that goes ends any drag it was in.
class ManualCameraSettingAdjustmentSlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int horizontalPadding = 25;
    static constexpr int panelHeight = 110;
    // The panel's bottom edge lies this far above the bottom of its container.
    static constexpr int bottomInset = 122;

    ManualCameraSettingAdjustmentSlider(ManualControlsHost& cameraControls,
                                        ManualCameraLockedStatesViewModel& lockedStates,
                                        ManualCameraSettingSliderViewModel& sliderViewModel,
                                        DisplaySettingsSliderStateManager& displayStateModel,
                                        QWidget* parent = nullptr);
    ~ManualCameraSettingAdjustmentSlider() override;

    // Puts the panel into container across its full width, 110 high, its bottom 122 above the
    // container's, following the container's size. Hidden until the host shows it.
    void placeIn(QWidget* container);

    // The isLocked of the open setting's lock group; false when no dial is open.
    bool isActiveSettingLocked() const;
    // The lock button: toggles the open setting's lock; EV locks, or unlocks through the overlay's
    // EV reset; nothing for none.
    void toggleActiveSettingLock();
    // The close button: the dial closes one main-queue turn later.
    void closeDial();
    // Tab goes from the control that opened the dial to its Close, Lock and dial, then on to what
    // followed that control; kept when the dial is made anew.
    void followInTabOrder(QWidget* opener);

    // The lock button as the models make it: image ("lock.fill", or none on an unlocked EV dial),
    // colour and whether it takes taps.
    struct LockButtonLook {
        QString image;
        QColor color;
        bool enabled = true;
    };
    LockButtonLook lockButtonLook() const;
    QColor labelColor() const;

    PanelSymbolButton* closeButton() const { return closeButton_; }
    PanelSymbolButton* lockButton() const { return lockButton_; }
    QLabel* valueLabel() const { return valueLabel_; }
    ManualCameraSettingAdjustmentUISlider* dial() const { return dial_; }
    // The identity the dial was made for.
    const std::optional<QString>& dialIdentity() const { return dialIdentity_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scheduleRefresh();
    void refresh();
    void rebuildDialIfNeeded();
    void arrangeTabOrder();
    void layoutInContainer();

    ManualControlsHost& cameraControls_;
    ManualCameraLockedStatesViewModel& lockedStates_;
    ManualCameraSettingSliderViewModel& sliderViewModel_;
    DisplaySettingsSliderStateManager& displayStateModel_;

    PanelSymbolButton* closeButton_ = nullptr;
    PanelSymbolButton* lockButton_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QWidget* dialRow_ = nullptr;
    QWidget* dialMask_ = nullptr;
    QPointer<ManualCameraSettingAdjustmentUISlider> dial_;
    std::optional<QString> dialIdentity_;
    // The width the dial was made for.
    double dialWidth_ = 0;
    QPointer<QWidget> container_;
    QPointer<QWidget> tabPredecessor_;
    bool refreshScheduled_ = false;
    std::vector<Subscription> subscriptions_;
};
