#pragma once

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"

#include "platform/foundation/Published.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class ManualCameraSettingSliderViewModel;
class ManualCameraSettingsValuesModel;
class TapGestureRecognizer;

// One chip of the manual message bar: the setting's value (or "AS", "Auto ISO", "AF", "AWB" when
// the lens cannot lock it), highlighted while its dial is open, yellow with a lock dot while
// locked, grey when the lock is not supported. A single tap opens or closes its dial once no
// second tap follows; a double tap toggles its lock. Both do nothing while the dial is dragged
// (disabled) or for a lock the lens does not support. Return and space open or close the dial.
class ManualCameraMessageBarItem : public QWidget {
    Q_OBJECT
  public:
    static constexpr int minimumWidth = 75;
    static constexpr int highlightHeight = 34;
    static constexpr int minimumFontPixels = 7;

    ManualCameraMessageBarItem(SliderSettingsType id, QString labelText, Binding<LockSettings> lockedSettings,
                               DisplaySettingsSliderStateManager& displaySettingsAdjustmentsManager,
                               Binding<bool> disabled, const QString& accessibleName,
                               QWidget* parent = nullptr);

    SliderSettingsType id() const { return id_; }
    const QString& labelText() const { return labelText_; }
    void setLabelText(const QString& text);

    // Single tap.
    void selectChip();
    // Double tap.
    void toggleChipLock();

    // What the chip draws now.
    bool isHighlighted() const;
    QColor textColor() const;
    bool lockDotVisible() const;
    static QColor highlightColor();
    QFont labelFont() const;

    TapGestureRecognizer* singleTapRecognizer() const { return singleTap_; }
    TapGestureRecognizer* doubleTapRecognizer() const { return doubleTap_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SliderSettingsType id_;
    QString labelText_;
    Binding<LockSettings> lockedSettings_;
    DisplaySettingsSliderStateManager& displaySettingsAdjustmentsManager_;
    Binding<bool> disabled_;
    TapGestureRecognizer* doubleTap_ = nullptr;
    TapGestureRecognizer* singleTap_ = nullptr;
};

// The strip of the four chips (shutter, ISO, focus, white balance) under a thin divider, on black.
// Drawn from the values, lock-state, open-dial and dial models; redrawn one turn after any of them
// changes. Every chip is disabled while the dial is dragged.
class ManualCameraMessageBar : public QWidget {
    Q_OBJECT
  public:
    ManualCameraMessageBar(ManualCameraSettingsValuesModel& valuesViewModel,
                           ManualCameraLockedStatesViewModel& lockedStatesViewModel,
                           DisplaySettingsSliderStateManager& displaySliderManager,
                           ManualCameraSettingSliderViewModel& manualSliderSettingsViewModel,
                           QWidget* parent = nullptr);
    ~ManualCameraMessageBar() override;

    static QColor dividerColor() { return {25, 25, 25}; }

    const std::vector<ManualCameraMessageBarItem*>& chips() const { return chips_; }
    ManualCameraMessageBarItem* chip(SliderSettingsType id) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void scheduleRefresh();
    void refresh();

    ManualCameraSettingsValuesModel& valuesViewModel_;
    ManualCameraLockedStatesViewModel& lockedStatesViewModel_;
    DisplaySettingsSliderStateManager& displaySliderManager_;
    ManualCameraSettingSliderViewModel& manualSliderSettingsViewModel_;
    std::vector<ManualCameraMessageBarItem*> chips_;
    bool refreshScheduled_ = false;
    std::vector<Subscription> subscriptions_;
};
