/*
 * Lets the user set one begin and end time and appends the result to the current project's
 * blackout periods. The controls themselves hold the state: createCurrentBOSettingsDict reads them
 * afresh, both for the label and for saving. A change of segment or wheel leads to
 * updateBlackoutPeriodTextDisplay, while a change of size leads to updateUI, which places
 * everything from the top down. The views are made in viewDidLoad, in an order that later steps
 * depend on.
 */
#include "capture/timer/BlackoutPeriodPickerViewController.h"

#include "capture/engine/TimedShoot.h"
#include "capture/timer/BlackoutPeriodsTable.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InfoButton.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WheelPicker.h"

#include <QFontMetrics>
#include <QLabel>

namespace {
// Top edge of both wheels at full size; shrinkPickerForCompact also works out its position from
// it.
constexpr int kPickerTop = 115;
// Pixel sizes at which the label starts before updateBlackoutPeriodTextDisplay shrinks it to fit.
constexpr int kLargeLabelSize = 28;
constexpr int kSmallLabelSize = 16;
} // namespace

BlackoutPeriodPickerViewController::BlackoutPeriodPickerViewController(QWidget* parent)
    : ViewController(parent) {
    setObjectName(QStringLiteral("BlackoutPeriodPickerViewController"));
}

BlackoutPeriodPickerViewController::~BlackoutPeriodPickerViewController() = default;

BlackoutPeriodsTable* BlackoutPeriodPickerViewController::delegate() const {
    return delegate_;
}

void BlackoutPeriodPickerViewController::setDelegate(BlackoutPeriodsTable* delegate) {
    // Held through a QPointer, so the table is not owned here and the pointer turns null if the
    // table is destroyed first.
    delegate_ = delegate;
}

QString
BlackoutPeriodPickerViewController::getBlackoutPeriodDisplayTextForDictionary(const QVariantMap& period) {
    return TimedShoot::blackoutPeriodDisplayText(period);
}

QString BlackoutPeriodPickerViewController::getBlackoutPeriodsCountForProject(const Project* project) {
    const qsizetype count = project ? project->blackoutPeriodsForTimedShoot().size() : 0;
    return count == 0 ? QStringLiteral("None") : QString::number(count);
}

void BlackoutPeriodPickerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(QStringLiteral("New Blackout Period"));
    setBackgroundColor(Qt::white);
    auto* info = new InfoButton();
    connect(info, &QAbstractButton::clicked, this, [this] { showInfo(); });
    navigationItem()->setRightBarButtonItem(new BarButtonItem(info, this));
    makeToolbar();

    // Under the bar, in its colour, so that bar and strip read as one band.
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("blackoutStrip"));
    // A plain child widget does not paint its palette's Window colour unless this is set.
    strip_->setAutoFillBackground(true);
    QPalette stripPalette = strip_->palette();
    stripPalette.setColor(QPalette::Window, GlobalFunctions::standardBarColor());
    strip_->setPalette(stripPalette);
    // The height stays 0 until updateUI can derive it from the type control.
    strip_->setGeometry(0, -1, width(), 0);

    displayLabel_ = new QLabel(this);
    displayLabel_->setObjectName(QStringLiteral("blackoutPeriodLabel"));
    displayLabel_->setAttribute(Qt::WA_TranslucentBackground);
    displayLabel_->setStyleSheet(QStringLiteral("color: black;"));
    displayLabel_->setAlignment(Qt::AlignCenter);

    // The label and the pickers must exist before createSegmentedControls, whose last step shows
    // one picker and writes the period into the label.
    addPickers();
    createSegmentedControls();
}

void BlackoutPeriodPickerViewController::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Time of Day vs. Date"),
        QStringLiteral(
            "\nTime of Day:\n'Time of Day' blackout periods cause shooting to pause every day at the "
            "specified times.\n\nDate:\n'Date' blackout periods cause shooting to pause only between "
            "the beginning and ending dates specified."));
}

// Both items end in dismiss, but save gets there only once the period has passed its check.
void BlackoutPeriodPickerViewController::makeToolbar() {
    auto* cancel = new BarButtonItem(
        BarButtonItem::SystemItem::Cancel, [this] { dismiss(); }, this);
    cancel->setObjectName(QStringLiteral("cancelBlackoutPeriod"));
    auto* saveItem = new BarButtonItem(
        BarButtonItem::SystemItem::Save, [this] { save(); }, this);
    saveItem->setObjectName(QStringLiteral("saveBlackoutPeriod"));
    setToolbarItems({cancel, BarButtonItem::flexibleSpace(this), saveItem});
}

// The period starts out as midnight to six in the morning of the current day. Both wheels take the
// same place, and segmentedControlValueChange decides which one is seen.
void BlackoutPeriodPickerViewController::addPickers() {
    const QDate today = QDate::currentDate();
    beginPicker_ = new DatePicker(this);
    beginPicker_->setObjectName(QStringLiteral("blackoutBeginPicker"));
    beginPicker_->setAccessibleName(QStringLiteral("Begin"));
    beginPicker_->setDate(QDateTime(today, QTime(0, 0)));
    endPicker_ = new DatePicker(this);
    endPicker_->setObjectName(QStringLiteral("blackoutEndPicker"));
    endPicker_->setAccessibleName(QStringLiteral("End"));
    endPicker_->setDate(QDateTime(today, QTime(6, 0)));
    for (DatePicker* picker : {beginPicker_, endPicker_}) {
        picker->setGeometry(0, kPickerTop, width(), WheelPicker::STANDARD_HEIGHT);
        // Connected after the dates are set, because the handler reads typeControl_, which does
        // not exist until createSegmentedControls runs.
        connect(picker, &DatePicker::valueChanged, this, [this] { updateBlackoutPeriodTextDisplay(); });
    }
}

void BlackoutPeriodPickerViewController::createSegmentedControls() {
    typeControl_ =
        new SegmentedControl({QStringLiteral("Time of Day Based"), QStringLiteral("Date Based")}, this);
    typeControl_->setObjectName(QStringLiteral("blackoutTypeControl"));
    typeControl_->setAccessibleName(QStringLiteral("Blackout Period Type"));
    // White titles on the dark strip; the selected one black on white.
    typeControl_->setTintColor(Qt::white);
    typeControl_->setSelectedTitleColor(Qt::black);
    typeControl_->setFillColor(Qt::transparent);
    beginEndControl_ = new SegmentedControl({QStringLiteral("Begin"), QStringLiteral("End")}, this);
    beginEndControl_->setObjectName(QStringLiteral("blackoutBeginEndControl"));
    beginEndControl_->setAccessibleName(QStringLiteral("Begin or End"));
    beginEndControl_->setTintColor(GlobalFunctions::standardBarColor());
    for (SegmentedControl* control : {typeControl_, beginEndControl_}) {
        control->setSelectedSegmentIndex(0);
        control->resize(control->sizeHint());
        // Only a provisional place, the same for both controls; updateUI later moves the type
        // control to the top and the other below the label.
        control->move((width() - control->width()) / 2, 20);
        connect(control, &SegmentedControl::valueChanged, this, [this] { segmentedControlValueChange(); });
    }
    // Called once by hand so that the wheels and the label match the first segments before the
    // user touches anything.
    segmentedControlValueChange();
}

// Serves both controls, so it works out the whole state each time instead of asking which one
// changed. The mode is set on the hidden wheel too, so that switching between Begin and End never
// shows a wheel of the other type.
void BlackoutPeriodPickerViewController::segmentedControlValueChange() {
    const DatePicker::Mode mode =
        typeControl_->selectedSegmentIndex() == 0 ? DatePicker::Mode::Time : DatePicker::Mode::DateAndTime;
    for (DatePicker* picker : {beginPicker_, endPicker_}) {
        picker->hide();
        picker->setMode(mode);
    }
    (beginEndControl_->selectedSegmentIndex() == 0 ? beginPicker_ : endPicker_)->show();
    updateBlackoutPeriodTextDisplay();
}

QWidget* BlackoutPeriodPickerViewController::mainWindow() const {
    // Gives the top-level widget, or this view itself when it has no parent, so the result is not
    // null.
    return window();
}

void BlackoutPeriodPickerViewController::updateBlackoutPeriodTextDisplay() {
    // The label is made in viewDidLoad; before that there is nothing to update.
    if (!displayLabel_)
        return;
    const QString text = getBlackoutPeriodDisplayTextForDictionary(createCurrentBOSettingsDict());
    QFont font = displayLabel_->font();
    font.setBold(true);
    int size = verticalSizeIsVerySmall() ? kSmallLabelSize : kLargeLabelSize;
    // Room is measured on the window, not on this view: a window 400 wide leaves 380 for the text.
    // The lower bound of 1 keeps the width positive for a tiny window.
    const int room = std::max(1, int(mainWindow()->width() * 0.95));
    // Shrinks to fit, but only down to a legible size; past that the text is elided.
    font.setPixelSize(size);
    // Goes down one pixel at a time and ends at the first size that fits, or at the minimum even
    // if the text is still too wide.
    while (QFontMetrics(font).horizontalAdvance(text) > room && size > MIN_LABEL_POINT_SIZE) {
        --size;
        font.setPixelSize(size);
    }
    const QFontMetrics metrics(font);
    const QString shown =
        metrics.horizontalAdvance(text) > room ? metrics.elidedText(text, Qt::ElideRight, room) : text;
    displayLabel_->setFont(font);
    displayLabel_->setText(shown);
    // The tooltip and the accessible name keep the full text, even when the label shows it elided.
    displayLabel_->setToolTip(text);
    displayLabel_->setAccessibleName(text);
    // Four pixels of slack, but never more than the room: with room for 380, a text of 200 gets
    // 204 and one of 378 gets 380.
    const int w = std::min(room, metrics.horizontalAdvance(shown) + 4);
    const int h = metrics.height();
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below.
    // A strip at -1 with height 39 gives 38.
    const int stripBottom = strip_ ? strip_->geometry().bottom() + 1 : 0;
    // Centred, with a gap of half the label's height under the strip: for a strip bottom of 38 and
    // a height of 30, the label starts at 53.
    displayLabel_->setGeometry((width() - w) / 2, stripBottom + h / 2, w, h);
}

bool BlackoutPeriodPickerViewController::verticalSizeIsVerySmall() const {
    // Both conditions must hold: a compact window 349 high counts as very small, one 350 high does
    // not.
    return verticalSizeClass() == Screen::SizeClass::Compact && mainWindow()->height() < 350;
}

// Undoes shrinkPickerForCompact. Both set fixed values rather than scaling the current ones, so
// repeated layouts do not add up.
void BlackoutPeriodPickerViewController::resetPickerScaleAndPosition(DatePicker* picker) {
    QFont font = picker->rowFont();
    font.setPixelSize(21);
    picker->setRowFont(font);
    picker->setGeometryInParent(
        QRect(0, kPickerTop, picker->parentWidget()->width(), WheelPicker::STANDARD_HEIGHT));
}

void BlackoutPeriodPickerViewController::shrinkPickerForCompact(DatePicker* picker) {
    // Scaled by 0.75 about its centre, then 50 points up.
    const int h = WheelPicker::STANDARD_HEIGHT;
    // With a standard height of 200 the wheel becomes 150 high; half the difference is 25, so its
    // top lands at 115 + 25 - 50 = 90.
    const int scaled = int(h * 0.75);
    QFont font = picker->rowFont();
    font.setPixelSize(16);
    picker->setRowFont(font);
    picker->setGeometryInParent(
        QRect(0, kPickerTop + (h - scaled) / 2 - 50, picker->parentWidget()->width(), scaled));
}

void BlackoutPeriodPickerViewController::updateUI() {
    // A resize can arrive before viewDidLoad has made the controls, and the laying_ flag stops a
    // layout set off by the changes made below.
    if (!typeControl_ || laying_)
        return;
    laying_ = true;
    const bool small = verticalSizeIsVerySmall();
    for (SegmentedControl* control : {typeControl_, beginEndControl_}) {
        QFont font = control->titleFont();
        font.setPixelSize(small ? 11 : 14);
        control->setTitleFont(font);
        // Asked for after the font is set, so that the size follows the new titles.
        const QSize natural = control->sizeHint();
        control->resize(Metrics::fittedWidth(natural.width(), width(), 5),
                        small ? int(natural.height() * 0.8) : natural.height());
        // Only the horizontal place is settled here; the vertical one depends on the strip and the
        // label, which are placed further down.
        control->move((width() - control->width()) / 2, control->y());
    }
    for (DatePicker* picker : {beginPicker_, endPicker_}) {
        if (small)
            shrinkPickerForCompact(picker);
        else
            resetPickerScaleAndPosition(picker);
    }
    typeControl_->move(typeControl_->x(), 0);
    // The strip reaches past the type control: a control 28 high gives int(39.2) = 39.
    strip_->setGeometry(0, -1, width(), int(typeControl_->height() * 1.4));
    // Keeps the strip behind the type control, whose white titles are read against it.
    strip_->lower();
    // The order matters: the label is placed from the strip's bottom edge, and the begin/end
    // control from the label's new position and height. A label at 53 with height 30 puts that
    // control at 53 + 39 = 92.
    updateBlackoutPeriodTextDisplay();
    beginEndControl_->move(beginEndControl_->x(), displayLabel_->y() + int(displayLabel_->height() * 1.3));
    laying_ = false;
}

void BlackoutPeriodPickerViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    updateUI();
}

void BlackoutPeriodPickerViewController::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    updateUI();
}

QVariantMap BlackoutPeriodPickerViewController::createCurrentBOSettingsDict() const {
    // The begin and end values come from the wheels unchanged, so a time-of-day period carries a
    // date part as well; the type tells the two kinds apart.
    return {
        {QStringLiteral("type"), typeControl_->selectedSegmentIndex() == 0 ? TYPE_TIME_OF_DAY : TYPE_DATE},
        {QStringLiteral("begin"), beginPicker_->date()},
        {QStringLiteral("end"), endPicker_->date()}};
}

void BlackoutPeriodPickerViewController::save() {
    const QVariantMap period = createCurrentBOSettingsDict();
    // Only date periods are checked, so a time-of-day period from 22:00 to 06:00 is accepted.
    // secsTo is negative when the end comes first, and with a minimum of 30 a gap of 20 seconds is
    // refused too. After the alert the screen stays open with the user's choices intact.
    if (period.value(QStringLiteral("type")).toString() == TYPE_DATE &&
        period.value(QStringLiteral("begin"))
                .toDateTime()
                .secsTo(period.value(QStringLiteral("end")).toDateTime()) < MIN_DATE_PERIOD_SECONDS) {
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("Invalid Dates"),
            QStringLiteral(
                "For 'Date Based' blackout periods the 'Begin' date must be earlier than the 'End' date. "
                "Please make this change in order to proceed."));
        return;
    }
    Project* project = Model::sharedModel()->currentProject();
    if (project) {
        // The list is a copy, so the longer one has to be handed back to the project before
        // saveDataChanges is called.
        QVariantList periods = project->blackoutPeriodsForTimedShoot();
        periods.append(period);
        project->setBlackoutPeriodsForTimedShoot(periods);
        project->saveDataChanges();
    }
    dismiss();
}

// Cancel, Escape and a successful save all close the screen here, and the table is told before the
// view starts to go away.
void BlackoutPeriodPickerViewController::dismiss() {
    if (delegate_)
        delegate_->isDismissing();
    dismissViewController(true);
}
