/*
 * Lets the user choose how often the video repeats, either as a four-digit number on wheels or by
 * looping to the end of the audio. The views are built by setup on the first appearance, and until
 * then the methods that use them return early. updateDisplay shows either the wheels with their
 * HTML text or the audio labels, depending on the switch and on whether the project has audio.
 * While the wheels are in use, refreshing the display also writes their number into the project;
 * saveChanges writes both settings and saves them. The switch reports through a notification, on
 * which the screen saves and refreshes.
 */
#include "render/settings/MovieExportLoops.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/WebPanel.h"
#include "render/settings/RenderSettingsTexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

Project* current() {
    return Model::sharedModel()->currentProject();
}

} // namespace

ToggleLoopAudioTable::ToggleLoopAudioTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ToggleLoopAudioTable"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 8, 15, 8);
    auto* label = new QLabel(QStringLiteral("Loop to End of Audio"), this);
    QFont bold = label->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    label->setFont(bold);
    audioLoopSwitch_ = new QCheckBox(this);
    audioLoopSwitch_->setObjectName(QStringLiteral("audioLoopSwitch"));
    audioLoopSwitch_->setAccessibleName(QStringLiteral("Loop to End of Audio"));
    audioLoopSwitch_->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: 28px; height: 28px; }"
                       "QCheckBox::indicator:checked { background: rgb(33, 39, 48);"
                       " border-radius: 6px; }"));
    label->setBuddy(audioLoopSwitch_);
    // The stretch of 1 gives the label all the spare width, which pushes the switch to the far end
    // of the row.
    row->addWidget(label, 1);
    row->addWidget(audioLoopSwitch_);
    connect(audioLoopSwitch_, &QCheckBox::toggled, this, [this](bool on) { changeLoopToEndOfAudio(on); });
}

void ToggleLoopAudioTable::setVideoShouldLoop(bool loop) {
    videoShouldLoop_ = loop;
    // toggled fires for changes made in code as well. Without the blocker, setting the stored
    // state during setup would go through changeLoopToEndOfAudio and make the observer save the
    // project.
    const QSignalBlocker quiet(audioLoopSwitch_);
    audioLoopSwitch_->setChecked(loop);
}

void ToggleLoopAudioTable::changeLoopToEndOfAudio(bool on) {
    // Stored before posting, because the observer's saveChanges reads the state from this table
    // and not from the notification.
    videoShouldLoop_ = on;
    NotificationCenter::defaultCenter().post(EVT_TOGGLE_LOOP_TO_END_AUDIO, this);
}

MovieExportLoops::MovieExportLoops(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("MovieExportLoops"));
}

MovieExportLoops::~MovieExportLoops() {
    // The observer added in setup captures this pointer, so it must not outlive the screen.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MovieExportLoops::setup() {
    if (isSetUp_)
        return;
    // Raised ahead of the updateDisplay call that ends this method, which would return at once
    // while the flag is still false.
    isSetUp_ = true;
    // Drawn in the tint of the bar it sits in, light or dark.
    auto* info = BarButtonItem::withSymbol(
        QStringLiteral("info.circle"), QStringLiteral("More Info"), [this] { showInfo(); }, this);
    info->setObjectName(QStringLiteral("infoButton"));
    navigationItem()->setRightBarButtonItem(info);
    setBackgroundColor(Qt::white);
    setTitle(QStringLiteral("Video Render Loops"));

    loopLimitPicker_ = new WheelPicker(this);
    loopLimitPicker_->setObjectName(QStringLiteral("loopLimitPicker"));
    loopLimitPicker_->setAccessibleName(QStringLiteral("Video Render Loops"));
    const QStringList places{QStringLiteral("Thousands"), QStringLiteral("Hundreds"), QStringLiteral("Tens"),
                             QStringLiteral("Units")};
    loopLimitPicker_->setDelegate(this);
    for (int i = 0; i < 4; ++i)
        loopLimitPicker_->setComponentAccessibleName(i, places[i]);
    // The wheels must carry the project's number before updateDisplay runs below. That call can
    // write getLoopValue() back into the project, so wheels left at their starting rows would
    // overwrite the stored number.
    if (Project* project = current())
        setLoopValue(project->movieExportNumberOfLoops());

    settingsDisplay_ = new WebPanel(this);
    settingsDisplay_->setObjectName(QStringLiteral("settingsDisplay"));
    settingsDisplay_->setUserInteractionEnabled(false);
    settingsDisplay_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));

    settingsDisplay2_ = new QWidget(this);
    settingsDisplay2_->setObjectName(QStringLiteral("settingsDisplay2"));
    // Every label is aligned to its top edge, and updatePickerAndTableSizeAndPosition relies on
    // this when it overlaps their boxes.
    auto makeLabel = [this](const QString& name, int size) {
        auto* label = new QLabel(settingsDisplay2_);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont font = label->font();
        font.setPixelSize(size);
        label->setFont(font);
        return label;
    };
    mainLabel_ = makeLabel(QStringLiteral("settingsDisplay2MainLabel"), 28);
    mainLabel_->setWordWrap(true);
    audioTitle_ = makeLabel(QStringLiteral("audioTitle"), 18);
    audioTime_ = makeLabel(QStringLiteral("audioTime"), 17);

    table_ = new ToggleLoopAudioTable(this);
    NotificationCenter::defaultCenter().addObserver(
        ToggleLoopAudioTable::EVT_TOGGLE_LOOP_TO_END_AUDIO, table_,
        [this](const Notification&) {
            saveChanges();
            updateDisplay();
        },
        this);
    // Like the wheels, the switch takes its state from the project before the first updateDisplay,
    // which picks the layout by it.
    if (Project* project = current())
        table_->setVideoShouldLoop(project->movieExportLoopToEndOfAudio());
    updateDisplay();
}

void MovieExportLoops::setLoopValue(int loops) {
    // One decimal digit goes to each wheel, thousands first: 1234 gives 1, then 234 / 100 = 2, 34
    // / 10 = 3 and 4. Numbers above 9999 show as 9999 and negative ones as 0.
    const int n = std::clamp(loops, 0, 9999);
    loopLimitPicker_->selectRow(n / 1000, 0, false);
    loopLimitPicker_->selectRow(n % 1000 / 100, 1, false);
    loopLimitPicker_->selectRow(n % 100 / 10, 2, false);
    loopLimitPicker_->selectRow(n % 10, 3, false);
}

int MovieExportLoops::getLoopValue() const {
    // The inverse of setLoopValue: rows 1, 2, 3 and 4 give 1000 + 200 + 30 + 4 = 1234. All four
    // wheels at 0 give 0, which is passed on as it is.
    return 1000 * loopLimitPicker_->selectedRowInComponent(0) +
           100 * loopLimitPicker_->selectedRowInComponent(1) +
           10 * loopLimitPicker_->selectedRowInComponent(2) + loopLimitPicker_->selectedRowInComponent(3);
}

void MovieExportLoops::saveChanges() {
    Project* project = current();
    // Before setup there are neither wheels nor a table to read from, so nothing is written. After
    // it both settings are stored, even if the wheels are hidden by the audio choice, so the
    // number survives switching back.
    if (!project || !isSetUp_)
        return;
    project->setMovieExportLoopToEndOfAudio(table_->videoShouldLoop());
    project->setMovieExportNumberOfLoops(getLoopValue());
    project->saveDataChanges();
}

bool MovieExportLoops::switchShown() const {
    Project* project = current();
    return project && project->hasAudioForPlayback();
}

void MovieExportLoops::updateDisplay() {
    if (!isSetUp_)
        return;
    const bool hasAudio = switchShown();
    // The switch may be on in a project that has no audio. The wheels are then shown and used,
    // while the switch is hidden and keeps its state for when audio is there again.
    const bool loopsToAudio = table_->videoShouldLoop() && hasAudio;
    loopLimitPicker_->setVisible(!loopsToAudio);
    loopLimitPicker_->setEnabled(!loopsToAudio);
    mainLabel_->setVisible(loopsToAudio);
    table_->setVisible(hasAudio);
    updateSettingsDisplayLabel();
}

void MovieExportLoops::updateSettingsDisplayLabel() {
    if (!isSetUp_)
        return;
    // The views are placed even without a project; in that case the method ends below and leaves
    // the texts and the choice of panel as they were.
    updatePickerAndTableSizeAndPosition();
    Project* project = current();
    if (!project)
        return;
    // The same test as loopsToAudio in updateDisplay, repeated because traitCollectionDidChange
    // calls this method directly. The two must stay alike, or the wheels could appear together
    // with the audio labels.
    if (table_->videoShouldLoop() && project->hasAudioForPlayback()) {
        const int seconds = RenderSettingsTexts::movieSecondsWithLoopToEndOfAudio(project, true);
        mainLabel_->setText(QStringLiteral("Loop to End of Audio"));
        audioTitle_->setText(project->audioFileTitle());
        audioTime_->setText(QStringLiteral("Video Duration: %1")
                                .arg(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(seconds)));
        settingsDisplay2_->setVisible(true);
        settingsDisplay_->setVisible(false);
    } else {
        // The project follows the wheels at once.
        project->setMovieExportNumberOfLoops(getLoopValue());
        // Follows the write above because the text is built from the project, not from the wheels.
        setTextForBottomSettings();
        settingsDisplay2_->setVisible(false);
        settingsDisplay_->setVisible(true);
    }
}

void MovieExportLoops::setTextForBottomSettings() {
    settingsDisplay_->loadHTMLString(
        RenderSettingsTexts::loopsHTML(current(), verticalSizeClass() == Screen::SizeClass::Compact));
}

void MovieExportLoops::updatePickerAndTableSizeAndPosition() {
    const int w = width();
    const bool compact = verticalSizeClass() == Screen::SizeClass::Compact;
    // As the height shrinks by a quarter, the eighth added to the top keeps the centre in place
    // and the 62 then raises it by 62 pixels.
    if (compact)
        loopLimitPicker_->setGeometry(0, PICKER_TOP + WheelPicker::STANDARD_HEIGHT / 8 - 62, w,
                                      WheelPicker::STANDARD_HEIGHT * 3 / 4);
    else
        loopLimitPicker_->setGeometry(0, PICKER_TOP, w, WheelPicker::STANDARD_HEIGHT);
    settingsDisplay2_->setGeometry(0, compact ? 45 : 125, w, 160);
    // The three boxes overlap on purpose of their top alignment: the lines start at 0, 30 and 58
    // within settingsDisplay2_, and the lowest box ends at 158, inside its height of 160.
    mainLabel_->setGeometry(0, 0, w, 100);
    // Below a width of 20 the margins would make the width negative, so it stops at 0.
    audioTitle_->setGeometry(10, 30, std::max(w - 20, 0), 100);
    audioTime_->setGeometry(10, 58, std::max(w - 20, 0), 100);
    table_->setGeometry((w - ToggleLoopAudioTable::WIDTH) / 2, compact ? -12 : 0, ToggleLoopAudioTable::WIDTH,
                        ToggleLoopAudioTable::HEIGHT);
    settingsDisplay_->setGeometry(0, compact ? 205 : 307, w, 76);
}

void MovieExportLoops::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Video Render Loops"),
        QStringLiteral(
            "The number of Video Render Loops you choose indicates the number of times your full frame "
            "sequence will be repeated in the finalized video. Choosing 'Loop to End of Audio' "
            "indicates you would like your photo sequence to loop repeatedly until the end of the "
            "audio is reached."));
}

void MovieExportLoops::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Builds the views the first time and returns at once later, so on a further appearance the
    // wheels and the switch keep their state and are not read from the project again here.
    setup();
    Tracker::trackScreenView(QStringLiteral("Video Render Loops"));
    updateDisplay();
}

void MovieExportLoops::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Repeats the layout and the texts with the size the view has once it is on screen.
    updateDisplay();
}

void MovieExportLoops::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // With the flag set, the final save is left out. The number on the wheels may be in the
    // project object all the same, since updateSettingsDisplayLabel puts it there without saving.
    if (!skipsSaveOnDisappear_)
        saveChanges();
}

void MovieExportLoops::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    // A new size class changes the HTML text as well as the positions, so the whole label update
    // runs and not just the placement.
    updateSettingsDisplayLabel();
}

void MovieExportLoops::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // Resizes can come before the first appearance, when the views that would be placed are not
    // yet made.
    if (isSetUp_)
        updatePickerAndTableSizeAndPosition();
}
