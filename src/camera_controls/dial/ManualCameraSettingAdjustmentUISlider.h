#pragma once

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"

#include "platform/foundation/Published.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/Haptics.h"

#include <QPointer>
#include <QScrollArea>
#include <QScroller>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class DialTickRulerView;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class Timer;

// The horizontal ruler under the camera preview with which the user sets the open manual value.
// The centre of the visible width reads the ruler: the first tick at offset 0, the last at the
// largest offset. A drag writes the value read there; an outside change while nobody touches the
// dial scrolls the ruler, animated, to the value. ISO and shutter move stop by stop (the value is
// always a stop); focus, white balance and exposure bias follow the offset linearly.
//
// Drags: a mouse or touch drag (QScroller, with deceleration), a run of wheel events (a drag that
// ends when the wheel rests), and the arrow keys (a one-step drag to the neighbouring stop or
// mark). Made once per setting, lens and orientation: stops, labels and ruler never change.
class ManualCameraSettingAdjustmentUISlider : public QScrollArea {
    Q_OBJECT
  public:
    // The two-way bindings and the visible width the dial is made with.
    struct Parent {
        Binding<double> sliderValue;
        Binding<double> sliderMin;
        Binding<double> sliderMax;
        Binding<bool> isModifyingSlider;
        Binding<SliderSettingsType> activeViewTypeID;
        std::optional<double> tickersTotalWidth;
    };

    // The dial's logic: stops, offsets and values, haptics and the touch state.
    class Coordinator {
      public:
        explicit Coordinator(Parent parent);

        static constexpr double tickSpacing = 12;
        static constexpr double tickWidth = 2;
        // A haptic tick every this many points of travel.
        static constexpr double feedbackDistance = 20;
        static const std::vector<int>& defaultShutterDenominators();

        Parent parent;
        QPointer<QScrollArea> scrollView;
        std::optional<std::vector<MediaTime>> shutterTimes;
        std::vector<int> shutterDenominators = defaultShutterDenominators();
        std::optional<std::vector<double>> isoTimes;
        double innerDialWidth = 0;
        SelectionFeedbackGenerator feedbackGenerator;
        double lastFeedbackOffsetX = 0;

        void configureScrollView(QScrollArea* view);
        void buildShutterTimes();
        void buildISOTimes();
        void selectionFeedbackIfNeeded(double x);
        void updateValueFromScrollOffset(double x);
        void beginModifying();
        void endModifyingAfterDrag(bool willDecelerate);
        void endModifyingAfterDeceleration();

        // The stops and marks as the dial builds them.
        static std::vector<double> isoStops(double lo, double hi);
        static std::vector<MediaTime> shutterStops(double lo, double hi,
                                                   const std::vector<int>& denominators);
        static std::vector<double> steppedValues(double min, double max, double step);

        SliderSettingsType type() const { return type_; }
        bool isStepped() const;
        // The values along the ruler (stops in seconds for the shutter) and their labels.
        std::vector<double> rulerValues() const;
        QStringList labels() const;
        // The label of a value as the dial's type writes it.
        QString labelForValue(double value) const;
        double offsetForValue(double value) const;
        // The value read at a content offset (clamped to the bounds); none without stops.
        std::optional<double> valueForOffset(double x) const;

      private:
        SliderSettingsType type_;
    };

    explicit ManualCameraSettingAdjustmentUISlider(Parent parent, QWidget* parentWidget = nullptr);
    ~ManualCameraSettingAdjustmentUISlider() override;

    Coordinator& coordinator() { return *coordinator_; }
    const Coordinator& coordinator() const { return *coordinator_; }
    DialTickRulerView* ruler() const { return ruler_; }
    QScroller* scroller() const;
    // The horizontal content offset.
    int contentOffset() const;
    // 0 until the dial has scrolled to its first value, then fading to 1.
    double opacity() const;
    // True once the first scroll has run.
    bool hasAppeared() const { return appeared_; }
    // Seconds a wheel must rest before its drag ends.
    static constexpr double wheelRestInterval = 0.25;

    // Update from outside: scrolls to the value, animated, unless the user is touching the dial.
    void updateView(double value);

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void scrollToOffset(double offset, bool animated);
    void scrollerStateChanged(QScroller::State state);
    void stepBy(int direction);
    void moveToValueAsOneStepDrag(double value);
    void appear();
    void makeAccessible();

    std::unique_ptr<Coordinator> coordinator_;
    DialTickRulerView* ruler_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QPointer<QPropertyAnimation> scrollAnimation_;
    QScroller::State scrollerState_ = QScroller::Inactive;
    bool scrollerDragging_ = false;
    bool wheelDragging_ = false;
    bool appeared_ = false;
    std::shared_ptr<Timer> wheelRest_;
    Subscription valueSubscription_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
