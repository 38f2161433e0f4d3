/*
 * Shows the form for a new reminder: a name field and, below it, either a date picker or a repeat
 * interval screen, chosen with a segmented control. Loading the view builds the controls once, and
 * later changes of size just lay them out again. The first appearance fills in a suggested name
 * and the earliest time. Save and Cancel end in the same delegate call, so the reminderWasSet_
 * flag is what tells them apart. The form itself stores no reminder.
 */
#include "settings/reminders/CreateNewReminderView.h"

#include "core/data/Model.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WheelPicker.h"
#include "settings/engine/RemindersManager.h"
#include "settings/reminders/RepeatIntervalPicker.h"

#include <QFocusEvent>
#include <QLineEdit>

CreateNewReminderView::CreateNewReminderView(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("CreateNewReminderView"));
}

CreateNewReminderView::~CreateNewReminderView() = default;

// The delegate is kept twice, as its interface and as a QObject, and delegate() answers null
// unless the QObject side is set. A delegate that is not a QObject is therefore never called.
void CreateNewReminderView::setDelegate(CreateNewReminderViewDelegate* delegate) {
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

CreateNewReminderViewDelegate* CreateNewReminderView::delegate() const {
    return delegateObject_ ? delegate_ : nullptr;
}

void CreateNewReminderView::viewDidLoad() {
    ViewController::viewDidLoad();
    setup();
}

void CreateNewReminderView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The first values once; coming back to the form keeps what the user typed.
    if (firstValuesSet_)
        return;
    firstValuesSet_ = true;
    // With two reminders on the project the suggested name is "Reminder 3".
    const qsizetype count =
        RemindersManager::getAllRemindersForProject(Model::sharedModel()->currentProject()).size();
    reminderNameLabel_->setText(QStringLiteral("Reminder %1").arg(count + 1));
    // One instant serves as both the lower limit and the starting value, so the picker opens on
    // the earliest time it allows.
    const QDateTime earliest = Clock::shared()->currentDateTime().addSecs(MINIMUM_LEAD_SECONDS);
    datePicker_->setMinimumDateTime(earliest);
    datePicker_->setDate(earliest);
}

// The name field doubles as the sign that the controls exist, so a repeated call changes nothing.
void CreateNewReminderView::setup() {
    if (reminderNameLabel_)
        return;
    setBackgroundColor(Qt::white);
    setTitle(QStringLiteral("Create New Reminder"));

    reminderNameLabel_ = new QLineEdit(this);
    reminderNameLabel_->setObjectName(QStringLiteral("reminderName"));
    reminderNameLabel_->setAccessibleName(QStringLiteral("Reminder Name"));
    reminderNameLabel_->setAlignment(Qt::AlignCenter);
    QFont font = reminderNameLabel_->font();
    font.setBold(true);
    font.setPixelSize(22);
    reminderNameLabel_->setFont(font);
    reminderNameLabel_->setStyleSheet(
        QStringLiteral("QLineEdit { color: black; background: white; border: 1px solid rgb(195, 195, 195); "
                       "border-radius: 10px; }"));
    reminderNameLabel_->installEventFilter(this);
    connect(reminderNameLabel_, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(); });

    datePicker_ = new DatePicker(this);
    datePicker_->setObjectName(QStringLiteral("reminderDatePicker"));
    datePicker_->setAccessibleName(QStringLiteral("Begin Time"));
    datePicker_->setMode(DatePicker::Mode::DateAndTime);

    repeatIntervalPicker_ = new RepeatIntervalPicker(this);
    repeatIntervalPicker_->loadViewIfNeeded();
    repeatIntervalPicker_->setup();
    // Put at the back because it fills the whole form and would otherwise cover the name field and
    // take its clicks.
    repeatIntervalPicker_->lower();

    // The order matters: creating the segmented control already shows and hides the two pickers,
    // and updateUI then moves the segmented control, so each step needs the ones before it.
    createSegmentedControl();
    makeToolbar();
    updateUI();
}

void CreateNewReminderView::makeToolbar() {
    auto* cancel = new BarButtonItem(
        BarButtonItem::SystemItem::Cancel, [this] { reminderWasCancelled(); }, this);
    cancel->setObjectName(QStringLiteral("cancelReminder"));
    auto* save = new BarButtonItem(
        BarButtonItem::SystemItem::Save, [this] { reminderWasSetNowClose(); }, this);
    save->setObjectName(QStringLiteral("saveReminder"));
    setToolbarItems({cancel, BarButtonItem::flexibleSpace(this), save}, true);
}

void CreateNewReminderView::createSegmentedControl() {
    segmentedControl_ = new SegmentedControl({QStringLiteral("Begin Time"), QStringLiteral("Repeats")}, this);
    segmentedControl_->setObjectName(QStringLiteral("reminderSegments"));
    segmentedControl_->setAccessibleName(QStringLiteral("Begin Time or Repeats"));
    segmentedControl_->setTintColor(GlobalFunctions::standardBarColor());
    segmentedControl_->setFillColor(Qt::white);
    // Sized here once, since updateUI just moves the control and centres it by this width.
    segmentedControl_->resize(segmentedControl_->sizeHint());
    connect(segmentedControl_, &SegmentedControl::valueChanged, this,
            [this] { segmentedControlValueChange(); });
    segmentedControl_->setSelectedSegmentIndex(0);
    // Called directly so that one picker is hidden from the start, whether or not setting the
    // index sends a signal. Running it twice does no harm, as it hides both pickers before showing
    // one.
    segmentedControlValueChange();
}

void CreateNewReminderView::segmentedControlValueChange() {
    datePicker_->hide();
    repeatIntervalPicker_->hide();
    if (segmentedControl_->selectedSegmentIndex() == 0)
        datePicker_->show();
    else
        repeatIntervalPicker_->show();
}

// Both conditions must hold: a compact window 320 high counts as very small, one 375 high does
// not.
bool CreateNewReminderView::verticalSizeIsVerySmall() const {
    const QWidget* top = window();
    return verticalSizeClass() == Screen::SizeClass::Compact && top && top->height() < 350;
}

void CreateNewReminderView::resetPickerScaleAndPosition(WheelPicker* picker, int top) {
    if (!picker || !picker->parentWidget())
        return;
    const int height = verticalSizeIsVerySmall() ? 180 : WheelPicker::STANDARD_HEIGHT;
    picker->setGeometryInParent(QRect(0, top, picker->parentWidget()->width(), height));
}

void CreateNewReminderView::updateUI() {
    // A resize can arrive before setup has made the controls.
    if (!reminderNameLabel_)
        return;
    // In a form 375 wide, a field width of 280 puts the left edge at (375 - 280) / 2 = 47.
    const int nameWidth = Metrics::fittedWidth(280, width());
    reminderNameLabel_->setGeometry((width() - nameWidth) / 2, 16, nameWidth, 45);
    segmentedControl_->move((width() - segmentedControl_->width()) / 2, SEGMENTS_TOP);
    resetPickerScaleAndPosition(datePicker_, DATE_PICKER_TOP);
    // The repeat screen fills the form behind the other controls; its wheel places itself.
    repeatIntervalPicker_->setGeometry(rect());
    repeatIntervalPicker_->lower();
    repeatIntervalPicker_->updateUI();
}

void CreateNewReminderView::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    updateUI();
}

void CreateNewReminderView::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    updateUI();
}

bool CreateNewReminderView::eventFilter(QObject* watched, QEvent* event) {
    // A click into the name starts from an empty field. The keyboard's focus (also where it lands
    // when the form opens) selects the name instead, so typing replaces it and passing by keeps it.
    if (watched == reminderNameLabel_ && event->type() == QEvent::FocusIn) {
        // The filter runs before the field sees the event, so the selection is queued to follow
        // the field's own focus handling, which could otherwise undo it.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            reminderNameLabel_->clear();
        else
            QMetaObject::invokeMethod(reminderNameLabel_, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return ViewController::eventFilter(watched, event);
}

// Giving up the focus means that the next click into the name is a new focus event and clears the
// field again.
bool CreateNewReminderView::textFieldShouldReturn() {
    reminderNameLabel_->clearFocus();
    return true;
}

void CreateNewReminderView::reminderWasSetNowClose() {
    // Set before the call, so the delegate finds the outcome already in place while it handles the
    // completion.
    reminderWasSet_ = true;
    if (CreateNewReminderViewDelegate* d = delegate())
        d->reminderCreationComplete(this);
}

void CreateNewReminderView::reminderWasCancelled() {
    reminderWasSet_ = false;
    if (CreateNewReminderViewDelegate* d = delegate())
        d->reminderCreationComplete(this);
}
