#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>

class CreateNewReminderView;
class DatePicker;
class QLineEdit;
class RepeatIntervalPicker;
class SegmentedControl;
class WheelPicker;

// Told when the user saves or cancels the reminder form.
class CreateNewReminderViewDelegate {
  public:
    virtual ~CreateNewReminderViewDelegate() = default;
    virtual void reminderCreationComplete(CreateNewReminderView* view) = 0;
};

// The form of a new reminder ("Create New Reminder"): its name ("Reminder <n>" at first, emptied
// when the field takes the focus), and under the segments "Begin Time" and "Repeats" the first date
// (date and time wheels, nothing earlier than one minute after the form opened) and the repeat
// wheel; Cancel and Save in the toolbar. The delegate hears both and reads reminderWasSet.
class CreateNewReminderView : public ViewController {
    Q_OBJECT
  public:
    static constexpr int DATE_PICKER_TOP = 95;
    static constexpr int SEGMENTS_TOP = 75;
    // Seconds from opening to the earliest first date.
    static constexpr int MINIMUM_LEAD_SECONDS = 60;

    explicit CreateNewReminderView(QWidget* parent = nullptr);
    ~CreateNewReminderView() override;

    // The delegate must be a QObject (it is watched, not owned).
    void setDelegate(CreateNewReminderViewDelegate* delegate);
    CreateNewReminderViewDelegate* delegate() const;

    void setup();
    void makeToolbar();
    void createSegmentedControl();
    void segmentedControlValueChange();
    void updateUI();
    void resetPickerScaleAndPosition(WheelPicker* picker, int top);
    bool verticalSizeIsVerySmall() const;
    void reminderWasSetNowClose();
    void reminderWasCancelled();
    bool textFieldShouldReturn();
    bool escapePressed() override {
        reminderWasCancelled();
        return true;
    }

    bool reminderWasSet() const { return reminderWasSet_; }
    QLineEdit* reminderNameLabel() const { return reminderNameLabel_; }
    DatePicker* datePicker() const { return datePicker_; }
    RepeatIntervalPicker* repeatIntervalPicker() const { return repeatIntervalPicker_; }
    SegmentedControl* segmentedControl() const { return segmentedControl_; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CreateNewReminderViewDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    QLineEdit* reminderNameLabel_ = nullptr;
    DatePicker* datePicker_ = nullptr;
    RepeatIntervalPicker* repeatIntervalPicker_ = nullptr;
    SegmentedControl* segmentedControl_ = nullptr;
    bool reminderWasSet_ = false;
    bool firstValuesSet_ = false;
};
