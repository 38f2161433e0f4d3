#pragma once

#include "core/navigation/NavigationScreens.h"
#include "projects/playback/PicsViewController.h"

#include <QPointer>

#include <memory>
#include <optional>

class AudioPlayer;
class AudioRecorder;
class BarButtonItem;
class QLabel;
class RecordingViewBottomInfoAndControl;

// The voice-over recorder: the project's frames play as a flip-book while the microphone records
// one pass of them (one loop) into the project's voice-over file; it also previews the recording
// against the frames, shows its waveform and deletes it. A PicsViewController whose toolbars,
// title, sound and scrubber are its own; made with AbstractPrevGenerationAndExport::make.
//
// The recording goes to a temporary file and replaces the finished one (VoiceOverFile) in one
// rename when it is finished; a finish that produced nothing, or whose rename fails, leaves the
// previous recording in place.
class RecordingView : public PicsViewController, public VoiceOverRecorderScreen {
    Q_OBJECT
  public:
    enum RecordingMode : unsigned {
        idle = 0,
        recording = 1,
        recordingPaused = 2,
        previewPlaying = 3,
        previewPaused = 4
    };
    static constexpr int TRACKER_CATEGORY = 8;
    static constexpr double FIXED_SPACE_PLAY = 36;
    static constexpr double FIXED_SPACE_CENTRE = 90;

    explicit RecordingView(QWidget* parent = nullptr);
    ~RecordingView() override;

    // The recording in progress: <tmp>/temporaryuserrecordedaudio/tempaudio.caf.
    static QString temporaryRecordingPath();

    // --- The finished recording of the current project (VoiceOverFile) ---
    static QString finalizedRecordingPathForCurrentProject();
    static bool userRecordingExistsForCurrentProject();
    static QString getAudioFileDescriptionForCurrentProject();

    void startUp(std::function<void(bool)> completion) override;
    void setupPhase2();
    void setup() override;
    // The app's work is suspended: pause what runs, like the app becoming inactive.
    void suspendOperations() override;
    void operationsAreComplete();
    void suspendWhenAppIsBecomdingInactive();
    QString getIntroText() const;
    void track(const QString& action) override;
    void updateUI();
    void updateToolBar();
    void updateBottomMessage();
    void updateScrubberStyle();
    void updateWaveformGraphic();
    QList<BarButtonItem*> makeBeginningToolbar();
    QList<BarButtonItem*> makeRecordingToolbar();
    QList<BarButtonItem*> makeRecordingPausedToolbar();
    QList<BarButtonItem*> makePlaybackAudioPreviewToolBar();
    QList<BarButtonItem*> makePlaybackPausedToolbar();
    void makePlayer(const QString& path);
    void destroyPlayer();
    void playPreview();
    void pausePlayback();
    void stopPreviewForNow();
    void testForExistingRecordingAndBeginRecording();
    void beginRecording();
    void record();
    void pauseRecording();
    void resumeRecording();
    void promptForRecordingCompletionConfirmationBeforeReachingEnd();
    void completeRecording();
    void moveLatestAudioFileToFinalLocation();
    void deleteRecording();
    bool sliderIsActive() const;

    // --- Hooks of the flip-book ---
    void handleImageIntervalTimerEvent() override;
    void displayCurrentImage() override;
    void updateSlider() override;
    void makeImageIntervalTimer() override;
    void scrubAudio() override;
    void deleteCurrentImage() override;
    PicsViewControllerSliderPositionProps getSliderPositionProps() const override;
    void setSliderProperties() override;
    void sliderPress() override;
    void sliderRelease() override;
    void handleSliderEvent() override;
    void setNavBarTitle() override {}
    void playAudio() override {}
    void prepareAudioForPlayback() override {}
    void makePausedToolBar() override {}
    void makePlaybackToolBar() override {}
    void handleSwipe(SwipeGestureRecognizer*) override {}
    void makeNavigationBarItems() override {}
    void touchesEnded(int) override {}

    // --- State ---
    unsigned currentMode() const { return currentMode_; }
    AudioRecorder* recorder() const { return recorder_.get(); }
    AudioPlayer* player() const { return player_.get(); }
    RecordingViewBottomInfoAndControl* bottomBar() const { return bottomBar_; }
    BarButtonItem* trashButton() const { return trashButton_; }
    // The title shown and its point size.
    QString titleText() const;
    double titlePointSize() const;

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    BarButtonItem* roundButton(const QString& image, const QString& name, const QString& accessibleName,
                               bool onPress, void (RecordingView::*action)());
    BarButtonItem* imageButton(const QString& image, const QString& name, const QString& accessibleName,
                               void (RecordingView::*action)());
    void setMode(unsigned mode) { currentMode_ = mode; }
    void layoutBottomBar();

    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<AudioPlayer> player_;
    RecordingViewBottomInfoAndControl* bottomBar_ = nullptr;
    BarButtonItem* trashButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    unsigned currentMode_ = idle;
    QList<BarButtonItem*> toolbarItems_;
    std::optional<double> loopStart_;
};
