#pragma once

#include "core/navigation/NavigationScreens.h"
#include "core/screens/AbstractViewForPics.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>

#include <memory>
#include <optional>

class BarButtonItem;
class CustomSlider;
class FauxBarButtonItem;
class PlaybackAudio;
class PlaybackFrameLoader;
class PlaybackImageView;
class PlaybackSpeedButton;
class PlaybackTimeStampLabel;
class Project;
class Snapshot;
class SwipeGestureRecognizer;
class Timer;

// Where the scrubber sits: its first height, its bottom above the bottom of the safe area, and
// its inset from the safe area's sides.
struct PicsViewControllerSliderPositionProps {
    double height = 0;
    double bottomOffset = 0;
    double sideInset = 0;
};

// The full-screen flip-book of the current project. Paused it is a frame viewer (title "i of N",
// step buttons, swipes, the scrubber); playing, it shows the frames at the project's rate from
// their previews, driven by a clock that maps the time elapsed since its start to a frame, with
// the project's sound and the live date/time stamp. The rate buttons walk the project's speed
// ladder while playing; pausing saves the project.
//
// Time comes from the shared Clock (tests use a SimulatedClock); pictures come from a
// PlaybackFrameLoader that decodes the frames the clock will need next on worker threads.
// The voice-over recorder derives from this screen and replaces the hooks marked below.
// Made with AbstractPrevGenerationAndExport::make<PicsViewController>(). Main thread only.
class PicsViewController : public AbstractViewForPics, public PlaybackScreen {
    Q_OBJECT
  public:
    // Analytics category of the playback screen.
    static constexpr int TRACKER_CATEGORY = 11;
    static constexpr double CLOCK_TICK = 1.0 / 60.0;
    static constexpr double SPEED_REPEAT_DELAY = 0.25;
    static constexpr double SPEED_REPEAT_INTERVAL = 0.1;
    static inline const QString SPEED_KEY = QStringLiteral("speed");
    static inline const QString SPEED_INCREASE = QStringLiteral("increase");
    static inline const QString SPEED_DECREASE = QStringLiteral("decrease");

    explicit PicsViewController(QWidget* parent = nullptr);
    ~PicsViewController() override;

    // --- Set before the screen appears ---
    qint64 currentImage() const { return currentImage_; }
    void setCurrentImage(int index) override { currentImage_ = index; }
    void setCurrentImageIndex(qint64 index) { currentImage_ = index; }
    bool autoplay() const { return autoplay_; }
    void setAutoplay(bool autoplay) override { autoplay_ = autoplay; }
    PicsViewControllerModalPresenterDelegate* modalPresenterDelegate() const;
    // Held weakly: the presenter must be a QObject, and once it is gone the screen has none.
    void setModalPresenterDelegate(PicsViewControllerModalPresenterDelegate* delegate) override;

    // --- Hooks of the frame screens' base ---
    void setup() override;
    // The app's work is suspended: pause.
    void suspendOperations() override;
    void createPreviewImages() override;
    void imagePreviewGenerationEnded() override;
    // The frame on screen stays on screen; one deleted gives way to the next, as when deleted
    // here. Playing goes on.
    void framesDeletedElsewhere() override;

    // --- State ---
    const QList<Snapshot*>& currentProjectSnapshots() const { return currentProjectSnapshots_; }
    PlaybackImageView* imageView() const { return imageView_; }
    CustomSlider* slider() const { return slider_; }
    FauxBarButtonItem* infinity() const { return infinity_; }
    PlaybackSpeedButton* fastForward() const { return fastForward_; }
    PlaybackSpeedButton* rewind() const { return rewind_; }
    PlaybackTimeStampLabel* timeStampLabel() const { return timeStampLabel_; }
    PlaybackFrameLoader* frameLoader() const { return frameLoader_.get(); }
    // The clock runs.
    bool isPlaying() const;
    bool sliderIsBeingUsed() const { return sliderIsBeingUsed_; }
    bool currentlyPerformingOpsThatRequireSysIdleTimerOff() const {
        return currentlyPerformingOpsThatRequireSysIdleTimerOff_;
    }
    void setCurrentlyPerformingOpsThatRequireSysIdleTimerOff(bool on) {
        currentlyPerformingOpsThatRequireSysIdleTimerOff_ = on;
    }
    // A speed button is held down (one flag for the whole app).
    static bool speedAdjustmentButtonHeld();

    // Frame count / project FPS: seconds of one loop.
    float timeToCompleteOneLoop() const;
    // currentImage / frame count.
    float progressThroughCurrentLoop() const;
    // One loop's time has passed since the clock's start (strictly).
    bool animationTimeHasExceededSingleLoopTime() const;
    // Where the sound of the frame shown is: loop time x progress.
    float currentProgressInSecondsForCurrentLoop() const;
    // The frame the clock shows e seconds after its start.
    int calculateFrameBasedOnElapsedTime(double elapsed) const;

    // --- Hooks the voice-over recorder replaces ---
    virtual void track(const QString& action);
    virtual void makeNavigationBarItems();
    virtual void setNavBarTitle();
    virtual void makePausedToolBar();
    virtual void makePlaybackToolBar();
    // A swipe while paused: left or up steps forward, right or down back.
    virtual void handleSwipe(SwipeGestureRecognizer* recognizer);
    virtual void deleteCurrentImage();
    virtual void prepareAudioForPlayback();
    virtual void playAudio();
    virtual void scrubAudio();
    virtual PicsViewControllerSliderPositionProps getSliderPositionProps() const;
    virtual void setSliderProperties();
    virtual void sliderPress();
    virtual void sliderRelease();
    virtual void handleSliderEvent();
    virtual void updateSlider();
    virtual void displayCurrentImage();
    virtual void makeImageIntervalTimer();
    virtual void handleImageIntervalTimerEvent();
    // A tap on the screen (not on a control): stops the speed repeat, then plays or pauses.
    virtual void touchesEnded(int tapCount);

    // --- The screen's own operations ---
    void beginPlayback();
    void killImageIntervalTimer();
    void initiateUserSession();
    void prepareForPlayback();
    void nextImage();
    void previousImage();
    void showNavBar();
    void hideNavBar();
    void sizeImageView();
    void exitOutOfScreen();
    void toggleInfinitePlayback();
    void updateInfiniteButtonAlpha();
    void increaseSpeed();
    void decreaseSpeed();
    void makeSpeedAdjustmentTimer(PlaybackSpeedButton* button);
    void createSpeedAdjustmentTimerOnDelay(const QVariantMap& info);
    void handleSpeedAdjustmentTimerEvent(const QVariantMap& info);
    void speedAdjustmentTimerButtonReleased();
    void destroySpeedAdjustmentTimer();
    void stopAndResetAudio();
    void pauseAudio();
    void rewindAndResetAudioPlayback();
    void restartAudioForNewLoop();
    void nowBeginningNewLoop();
    void cleanUpMemory();
    void deactivateForDisappear();
    void makeSlider();
    void currentProfileChanged();
    // The frame's information (the bar's info button).
    virtual void showPhotoInfo();
    // "Photo Info" of a frame: created, dimensions and format, the original's and the folder's
    // room on disk.
    static QString photoInfoText(Snapshot* snapshot);
    // The paused Action item: share this frame, render, or save all frames.
    void displayExportActionSheet() override;
    void createShareImageActionSheet();
    // The frame shown, shared through the sharing mediator by the share sheet's row.
    void shareCurrentImageTo(int choice);
    // The name a shared frame's file gets: "<project>_<number>", the project's name made safe
    // for a file name.
    QString sharedFrameBaseName() const;
    void deleteCurrentImageConfirmed();
    void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) override;
    void handleRequestFromMovieExportSettings(const Notification& notification) override;

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    Project* currentProject() const;
    int frameCount() const { return int(currentProjectSnapshots_.size()); }
    float projectFramesPerSecond() const;

  private:
    // One step up or down the speed ladder, told in a toast.
    void stepSpeed(bool faster);
    void adjustImagePlayBackInterval();
    float calculateTimerInterval() const;
    void releaseTimerAndThread();
    void insertImageIntoMainImageViewForSnapshot(Snapshot* snapshot);
    void layoutImageView();
    void layoutOverlays();
    // The project's frames read again, with the slider's range.
    void loadFrameList();
    void loadFrameSources();
    QSize pictureTargetSize() const;
    void prefetchAround();
    void replaceToolbar(QList<BarButtonItem*>& items, const QList<BarButtonItem*>& fresh);
    void createSwipeRecognizers();

    qint64 currentImage_ = 0;
    bool autoplay_ = false;
    QPointer<QObject> modalPresenterObject_;
    PicsViewControllerModalPresenterDelegate* modalPresenterDelegate_ = nullptr;
    QList<Snapshot*> currentProjectSnapshots_;
    // Read once per load, so that playing touches no frame record.
    QList<QDateTime> frameDates_;
    // The first frame's size as the movie sees it ("width", "height" of its size dictionary).
    QSizeF firstFrameSize_;

    PlaybackImageView* imageView_ = nullptr;
    // What sizeImageView worked out: the picture's size and its centre's offset from the view's.
    QSizeF imageViewSize_;
    QPointF imageViewCentreOffset_;
    PlaybackTimeStampLabel* timeStampLabel_ = nullptr;
    CustomSlider* slider_ = nullptr;
    FauxBarButtonItem* infinity_ = nullptr;
    PlaybackSpeedButton* fastForward_ = nullptr;
    PlaybackSpeedButton* rewind_ = nullptr;
    QList<BarButtonItem*> pausedItems_;
    QList<BarButtonItem*> playingItems_;
    QList<SwipeGestureRecognizer*> swipeRecognizers_;

    // The clock: its start (seconds on the shared Clock; none while paused), the frame interval it
    // was based on, and its ticking timer (set exactly while playing).
    std::optional<double> intervalTimerStartDate_;
    float imagePlaybackTimeInterval_ = 0;
    std::shared_ptr<Timer> imageIntervalTimer_;
    std::shared_ptr<Timer> adjustFrameRateTimer_;
    QList<std::shared_ptr<Timer>> speedRepeatDelays_;
    bool sliderIsBeingUsed_ = false;
    bool currentlyPerformingOpsThatRequireSysIdleTimerOff_ = false;
    std::unique_ptr<PlaybackFrameLoader> frameLoader_;
    QPointF pressPosition_;
    bool pressed_ = false;
};
