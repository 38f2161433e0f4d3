#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QVariantMap>

class BlackoutPeriodsTable;
class DatePicker;
class Project;
class QLabel;
class SegmentedControl;

// The screen on which the user adds one blackout period: "Time of Day Based" or "Date Based",
// a begin and an end wheel (one shown at a time), the period as chosen in a label under a strip
// of the bar colour, Cancel and Save in the toolbar. Shown in a navigation controller of its own
// by the blackout periods table, which hears isDismissing when it closes.
//
// A period is a map of exactly "type" ("timeofday" or "date"), "begin" and "end" (dates); a
// project keeps at most MAX_PERIODS of them, in the order they were added.
class BlackoutPeriodPickerViewController : public ViewController {
    Q_OBJECT
  public:
    static inline const QString TYPE_TIME_OF_DAY = QStringLiteral("timeofday");
    static inline const QString TYPE_DATE = QStringLiteral("date");
    static constexpr int MAX_PERIODS = 10;
    // A "date" period ends at least this long after it begins.
    static constexpr int MIN_DATE_PERIOD_SECONDS = 30;
    // The label's bold font never shrinks below this (then it elides).
    static constexpr int MIN_LABEL_POINT_SIZE = 8;

    explicit BlackoutPeriodPickerViewController(QWidget* parent = nullptr);
    ~BlackoutPeriodPickerViewController() override;

    BlackoutPeriodsTable* delegate() const;
    void setDelegate(BlackoutPeriodsTable* delegate);

    // "<begin> - <end>" in the user's locale: short times for a "timeofday" period, short dates
    // and times for any other.
    static QString getBlackoutPeriodDisplayTextForDictionary(const QVariantMap& period);
    // "None" without a project or periods, else their number.
    static QString getBlackoutPeriodsCountForProject(const Project* project);

    void showInfo();
    void makeToolbar();
    void addPickers();
    void createSegmentedControls();
    void segmentedControlValueChange();
    void updateBlackoutPeriodTextDisplay();
    void updateUI();
    bool verticalSizeIsVerySmall() const;
    QVariantMap createCurrentBOSettingsDict() const;
    void save();
    void dismiss();
    // Escape cancels, as the Cancel button does.
    bool escapePressed() override {
        dismiss();
        return true;
    }

    SegmentedControl* typeControl() const { return typeControl_; }
    SegmentedControl* beginEndControl() const { return beginEndControl_; }
    DatePicker* beginPicker() const { return beginPicker_; }
    DatePicker* endPicker() const { return endPicker_; }
    QLabel* displayLabel() const { return displayLabel_; }
    QWidget* strip() const { return strip_; }

  protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;

  private:
    static void resetPickerScaleAndPosition(DatePicker* picker);
    static void shrinkPickerForCompact(DatePicker* picker);
    QWidget* mainWindow() const;

    QPointer<BlackoutPeriodsTable> delegate_;
    SegmentedControl* typeControl_ = nullptr;
    SegmentedControl* beginEndControl_ = nullptr;
    DatePicker* beginPicker_ = nullptr;
    DatePicker* endPicker_ = nullptr;
    QLabel* displayLabel_ = nullptr;
    QWidget* strip_ = nullptr;
    bool laying_ = false;
};
