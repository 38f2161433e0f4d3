#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;
class WheelPicker;

// What a wheel picker shows and whom it tells: the number of components (wheels side by side),
// their rows, row titles and widths, and the row the user stopped a wheel on.
class WheelPickerDelegate {
  public:
    virtual ~WheelPickerDelegate() = default;
    virtual int pickerNumberOfComponents(WheelPicker* picker) = 0;
    virtual int pickerNumberOfRows(WheelPicker* picker, int component) = 0;
    virtual QString pickerTitleForRow(WheelPicker* picker, int row, int component) = 0;
    // 0: the components share the picker's width evenly.
    virtual int pickerWidthForComponent(WheelPicker*, int) { return 0; }
    // The user moved a wheel to row (not called for selectRow).
    virtual void pickerDidSelectRow(WheelPicker*, int, int) {}
};

class WheelColumn;

// The phone's spinning wheels: one column per component, the selected rows in a light band
// across the middle (the selection indicator). A wheel turns by dragging, the mouse wheel, a
// click on a row above or below the band, or the keys (Up/Down, Page Up/Down, Home/End) while
// it has the focus; Tab visits each wheel. Assistive technology sees every wheel as a slider
// named by the picker and the component, valued by its row, reading the row's title.
class WheelPicker : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ROW_HEIGHT = 36;
    static constexpr int STANDARD_HEIGHT = 216;
    static constexpr int COMPONENT_SPACING = 5;

    explicit WheelPicker(QWidget* parent = nullptr);
    ~WheelPicker() override;

    // The data source and delegate (not owned); reloads.
    void setDelegate(WheelPickerDelegate* delegate);
    WheelPickerDelegate* delegate() const { return delegate_; }
    // Asks the delegate again for everything; a selected row beyond the new rows is clamped.
    void reloadAllComponents();
    void reloadComponent(int component);

    int numberOfComponents() const { return int(columns_.size()); }
    int numberOfRowsInComponent(int component) const;
    QString titleForRow(int row, int component) const;
    // -1 when the component does not exist or has no rows.
    int selectedRowInComponent(int component) const;
    // Selects row (clamped to the component's rows) without telling the delegate; animated turns
    // the wheel there instead of jumping. The selection itself changes at once.
    void selectRow(int row, int component, bool animated);
    // Assistive technology names a wheel "<accessible name of the picker>, <component name>".
    void setComponentAccessibleName(int component, const QString& name);
    // The word shown beside a wheel after its number ("FPS"): assistive technology reads the
    // wheel's value as its row's title followed by it ("12 FPS").
    void setComponentUnit(int component, const QString& unit);
    // The wheel of component (a focusable widget), or nullptr.
    QWidget* componentView(int component) const;
    // Where the band of selected rows lies, in the picker's coordinates.
    QRect selectionIndicatorRect() const;

    QFont rowFont() const { return rowFont_; }
    void setRowFont(const QFont& font);
    // The font a row's title is drawn in on a wheel with `width` for its text: the row font,
    // made smaller for a title that is wider, so a long row shows whole.
    QFont fittedRowFont(const QString& title, int width) const;

    QSize sizeHint() const override;
    // Lays the picker on the part of place (in its parent's coordinates) that lies inside its
    // parent: in a short window the wheel is shorter rather than cut by the parent's edges.
    void setGeometryInParent(const QRect& place);

  signals:
    // A wheel stopped on row after the user moved it (the delegate hears it first).
    void rowSelected(int row, int component);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class WheelColumn;
    void layoutColumns();
    void userSelected(int row, int component);

    WheelPickerDelegate* delegate_ = nullptr;
    QList<WheelColumn*> columns_;
    QStringList componentNames_;
    QStringList componentUnits_;
    QFont rowFont_;
};

// A date and time chooser on the wheels, on the Gregorian calendar, in the user's locale: the
// time-only mode shows the hour and minute (and AM/PM where the locale's time has it); the
// date-and-time mode puts the day before them ("Today" for today). The wheels show no
// seconds: those of a date set by the app stay as they are. With a minimum date the day wheel
// starts at its day, and wheels turned to an earlier moment turn back to it.
class DatePicker : public WheelPicker, private WheelPickerDelegate {
    Q_OBJECT
  public:
    enum class Mode { Time, DateAndTime };

    explicit DatePicker(QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    // The chosen moment (local time); in the time-only mode the day is the one last set.
    QDateTime date() const;
    void setDate(const QDateTime& date, bool animated = false);
    // The first and last day the day wheel offers (2000-01-01 to 2099-12-31).
    static QDate minimumDate();
    static QDate maximumDate();
    // The earliest moment that may be chosen (invalid: none). A date set before it becomes it.
    void setMinimumDateTime(const QDateTime& minimum);
    QDateTime minimumDateTime() const { return minimum_; }
    bool uses12HourClock() const { return twelveHour_; }

  signals:
    // The user changed the date.
    void valueChanged();

  private:
    int pickerNumberOfComponents(WheelPicker*) override;
    int pickerNumberOfRows(WheelPicker*, int component) override;
    QString pickerTitleForRow(WheelPicker*, int row, int component) override;
    int pickerWidthForComponent(WheelPicker*, int component) override;
    void pickerDidSelectRow(WheelPicker*, int row, int component) override;

    enum class Part { Day, Hour, Minute, AmPm };
    Part partOf(int component) const;
    void selectFromDate(bool animated);
    void nameComponents();
    // The day of the day wheel's first row.
    QDate firstDay() const;

    Mode mode_ = Mode::Time;
    QDateTime minimum_;
    bool twelveHour_ = false;
    QDateTime date_;
};
