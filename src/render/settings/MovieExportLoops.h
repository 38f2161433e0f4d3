#pragma once

#include "core/navigation/NavigationScreens.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WheelPicker.h"

class QCheckBox;
class QLabel;
class WebPanel;

// The one-row table of the loops screen: the "Loop to End of Audio" switch. A change posts
// EVT_TOGGLE_LOOP_TO_END_AUDIO with the row as object.
class ToggleLoopAudioTable : public QWidget {
    Q_OBJECT
  public:
    static inline const QString EVT_TOGGLE_LOOP_TO_END_AUDIO = QStringLiteral("evtToggleLoopEndOfAudio");
    static constexpr int WIDTH = 300;
    static constexpr int HEIGHT = 80;

    explicit ToggleLoopAudioTable(QWidget* parent = nullptr);

    bool videoShouldLoop() const { return videoShouldLoop_; }
    void setVideoShouldLoop(bool loop);
    QCheckBox* audioLoopSwitch() const { return audioLoopSwitch_; }

  private:
    void changeLoopToEndOfAudio(bool on);

    QCheckBox* audioLoopSwitch_ = nullptr;
    bool videoShouldLoop_ = false;
};

// How often the frames of the current project repeat in its movie: four digit wheels (0 to
// 9999 loops), written into the project as they move, or, with a soundtrack and the switch on,
// the movie as long as the soundtrack. Made anew per visit; the creator runs setup once.
class MovieExportLoops : public ViewController, public PreparedScreen, private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr int PICKER_TOP = 75;

    explicit MovieExportLoops(QWidget* parent = nullptr);
    ~MovieExportLoops() override;

    void setup() override;
    void setLoopValue(int loops);
    int getLoopValue() const;
    // Writes the switch and the wheels into the current project and saves it.
    void saveChanges();
    void updateDisplay();
    void updateSettingsDisplayLabel();
    void setTextForBottomSettings();
    void showInfo();
    // While set, leaving the screen writes nothing (the render sheet cancelling has put the
    // stored values back).
    void setSkipsSaveOnDisappear(bool skip) { skipsSaveOnDisappear_ = skip; }

    WheelPicker* loopLimitPicker() const { return loopLimitPicker_; }
    ToggleLoopAudioTable* table() const { return table_; }
    WebPanel* settingsDisplay() const { return settingsDisplay_; }
    QWidget* settingsDisplay2() const { return settingsDisplay2_; }
    QLabel* settingsDisplay2MainLabel() const { return mainLabel_; }
    QLabel* audioTitle() const { return audioTitle_; }
    QLabel* audioTime() const { return audioTime_; }

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int pickerNumberOfComponents(WheelPicker*) override { return 4; }
    int pickerNumberOfRows(WheelPicker*, int) override { return 10; }
    QString pickerTitleForRow(WheelPicker*, int row, int) override { return QString::number(row); }
    int pickerWidthForComponent(WheelPicker*, int) override { return 40; }
    void pickerDidSelectRow(WheelPicker*, int, int) override { updateSettingsDisplayLabel(); }
    void updatePickerAndTableSizeAndPosition();
    bool switchShown() const;

    WheelPicker* loopLimitPicker_ = nullptr;
    ToggleLoopAudioTable* table_ = nullptr;
    WebPanel* settingsDisplay_ = nullptr;
    QWidget* settingsDisplay2_ = nullptr;
    QLabel* mainLabel_ = nullptr;
    QLabel* audioTitle_ = nullptr;
    QLabel* audioTime_ = nullptr;
    bool isSetUp_ = false;
    bool skipsSaveOnDisappear_ = false;
};
