#pragma once

#include "platform/foundation/Published.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

class DisplaySettingsSliderStateManager;
class ManualCameraLockedStatesViewModel;
class ManualCameraSettingsValuesModel;
class ManualControlsHost;
class QVariantAnimation;
class TapGestureRecognizer;

// The exposure-bias button beside the round buttons of the bottom bar: a 38-point circle with the
// sun, or, while EV is locked, a 66-point capsule with the yellow sun and the yellow bias. Shown
// only while the lens has a bias range and the exposure is not locked. A single tap opens or
// closes the EV dial once no second tap follows; a double tap resets a locked EV (and otherwise
// acts as a single tap). The sun dims while a finger rests on it. Return and space act as a tap.
class ManualCameraMessageBarEVButton : public QWidget {
    Q_OBJECT
  public:
    static constexpr int buttonHeight = 38;
    static constexpr int buttonWidthExpanded = 66;
    static constexpr int imageSize = 18;
    // The frame the button sits in, centred.
    static constexpr int frameWidth = buttonWidthExpanded + 10;

    ManualCameraMessageBarEVButton(ManualControlsHost& cameraControls,
                                   ManualCameraSettingsValuesModel& valuesViewModel,
                                   ManualCameraLockedStatesViewModel& lockedStatesViewModel,
                                   DisplaySettingsSliderStateManager& displaySliderManager,
                                   QWidget* parent = nullptr);
    ~ManualCameraMessageBarEVButton() override;

    void singleTap();
    void doubleTap();
    // Whether the row the button stands beside is shown: hidden with it.
    void setHostVisible(bool visible);

    // What the button draws now.
    bool isShown() const;
    bool isExpanded() const;
    QRectF buttonRect() const;
    QColor imageColor() const;
    QString valueText() const;
    double imageOpacity() const { return imageOpacity_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void scheduleRefresh();
    void refresh();
    void setPressed(bool pressed);

    ManualControlsHost& cameraControls_;
    ManualCameraSettingsValuesModel& valuesViewModel_;
    ManualCameraLockedStatesViewModel& lockedStatesViewModel_;
    DisplaySettingsSliderStateManager& displaySliderManager_;
    bool hostVisible_ = true;
    double imageOpacity_ = 1.0;
    QPointer<QVariantAnimation> opacityAnimation_;
    TapGestureRecognizer* doubleTap_ = nullptr;
    TapGestureRecognizer* singleTap_ = nullptr;
    bool refreshScheduled_ = false;
    std::vector<Subscription> subscriptions_;
};
