// The flip-book's clock, the speed buttons and the sound hooks of PicsViewController.
#include "projects/playback/PicsViewController.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/CustomSlider.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "projects/playback/PlaybackAudio.h"
#include "projects/playback/PlaybackSpeedButton.h"

#include <cmath>

namespace {

// One flag for the whole app: a speed button is held down.
bool gSpeedAdjustmentButtonHeld = false;

// A tick that falls on a frame's time shows that frame: the clock's reading of a due time may be
// a few hundred nanoseconds off (seconds since 1970 in a double), so the frame position is given
// this much slack, in frames.
constexpr double kFrameTolerance = 1e-4;

// The start date and the elapsed time are both taken from this one clock, in seconds, so they can
// be subtracted from each other.
double now() {
    return Clock::shared()->now();
}

} // namespace

bool PicsViewController::speedAdjustmentButtonHeld() {
    return gSpeedAdjustmentButtonHeld;
}

// The timer's existence is the playing state; there is no separate flag. Whatever sets or resets
// imageIntervalTimer_ therefore also changes what the other methods see here.
bool PicsViewController::isPlaying() const {
    return imageIntervalTimer_ != nullptr;
}

float PicsViewController::projectFramesPerSecond() const {
    Project* project = currentProject();
    return project ? float(project->playbackSpeed()) : 0.0f;
}

// In seconds: 24 frames at 12 per second take 2. Without a project or a positive rate the result
// is 0, which callers must not divide by.
float PicsViewController::timeToCompleteOneLoop() const {
    const float fps = projectFramesPerSecond();
    return fps > 0 ? float(frameCount()) / fps : 0.0f;
}

float PicsViewController::progressThroughCurrentLoop() const {
    const int count = frameCount();
    return count > 0 ? float(currentImage_) / float(count) : 0.0f;
}

// Before the clock has a start date nothing is exceeded. A loop time of 0 counts as exceeded as
// soon as the clock moves on, which ends playback that is not looping.
bool PicsViewController::animationTimeHasExceededSingleLoopTime() const {
    if (!intervalTimerStartDate_)
        return false;
    return double(timeToCompleteOneLoop()) < now() - *intervalTimerStartDate_;
}

// With 24 frames at 12 per second, frame 6 is a quarter of the way through a 2 second loop, so the
// sound belongs at 0.5 seconds.
float PicsViewController::currentProgressInSecondsForCurrentLoop() const {
    return timeToCompleteOneLoop() * progressThroughCurrentLoop();
}

int PicsViewController::calculateFrameBasedOnElapsedTime(double elapsed) const {
    const int count = frameCount();
    const double loopTime = double(timeToCompleteOneLoop());
    // Keeps the division and the remainder below from working with zero.
    if (count == 0 || loopTime <= 0)
        return 0;
    // Whole loops are dropped and the rest is scaled to frames. With 24 frames in 2 seconds, 2.75
    // seconds are 1.375 loops, and 0.375 of 24 is frame 9.
    const double loops = elapsed / loopTime;
    const double position = (loops - std::floor(loops)) * count;
    // The slack can push a position just short of the end up to the count itself. 23.99995 floors
    // to 24, and the remainder turns that into frame 0.
    return int(std::floor(position + kFrameTolerance)) % count;
}

// --- The clock ---

float PicsViewController::calculateTimerInterval() const {
    const float fps = projectFramesPerSecond();
    return fps > 0 ? 1.0f / fps : 0.0f;
}

// The clock starts where the frame shown would be at the current rate, so playback goes on from
// that frame.
void PicsViewController::adjustImagePlayBackInterval() {
    const float fps = projectFramesPerSecond();
    // At 12 frames per second, frame 6 puts the start 0.5 seconds back. At 6 per second it is 1
    // second back, and both give frame 6 again.
    intervalTimerStartDate_ = now() - (fps > 0 ? double(currentImage_) / double(fps) : 0.0);
    // Kept so that the tick can tell when the project's rate has changed since.
    imagePlaybackTimeInterval_ = calculateTimerInterval();
}

void PicsViewController::releaseTimerAndThread() {
    if (imageIntervalTimer_) {
        imageIntervalTimer_->invalidate();
        imageIntervalTimer_.reset();
    }
    intervalTimerStartDate_.reset();
}

// Any earlier timer goes first, so one clock runs at a time. The start date must be set before
// ticks arrive. Until the new timer is assigned, isPlaying is false, so the steps before that
// still see a screen at rest.
void PicsViewController::makeImageIntervalTimer() {
    releaseTimerAndThread();
    adjustImagePlayBackInterval();
    hideNavBar();
    makePlaybackToolBar();
    if (slider_)
        slider_->hide();
    playAudio();
    QPointer<PicsViewController> self(this);
    // The tick length does not depend on the frame rate. Each tick works out the frame from the
    // elapsed time, so a late tick skips frames and does not slow the film down.
    imageIntervalTimer_ = Timer::scheduled(CLOCK_TICK, true, [self](Timer&) {
        if (self)
            self->handleImageIntervalTimerEvent();
    });
    // From now on the frames ahead are the ones the clock reaches, not the neighbours.
    prefetchAround();
}

void PicsViewController::handleImageIntervalTimerEvent() {
    Project* project = currentProject();
    const bool loops = project && project->loopPlayback();
    if (!loops && animationTimeHasExceededSingleLoopTime()) {
        // Once through without looping: rest on the first frame with the sound rewound.
        rewindAndResetAudioPlayback();
        // Stopping displays the frame that is still current, so the first frame is set and
        // displayed after it.
        killImageIntervalTimer();
        currentImage_ = 0;
        displayCurrentImage();
        return;
    }
    // An exact comparison works here because both values come from the same calculation, and an
    // unchanged rate gives an identical result.
    if (imagePlaybackTimeInterval_ != calculateTimerInterval()) {
        // The rate changed: on from the frame shown at the new rate.
        adjustImagePlayBackInterval();
        return;
    }
    if (!intervalTimerStartDate_)
        return;
    const int frame = calculateFrameBasedOnElapsedTime(now() - *intervalTimerStartDate_);
    if (frame == currentImage_)
        return;
    const qint64 previous = currentImage_;
    currentImage_ = frame;
    // The frame number falls when the film wraps, for example from 23 to 0. currentImage_ is
    // already the new frame, so the restarted sound begins at the right place.
    if (frame < previous)
        nowBeginningNewLoop();
    displayCurrentImage();
}

// The timer is released near the start, so isPlaying is already false when the toolbar, the
// scrubber and the frame are updated.
void PicsViewController::killImageIntervalTimer() {
    destroySpeedAdjustmentTimer();
    releaseTimerAndThread();
    makePausedToolBar();
    showNavBar();
    if (slider_ && !currentProjectSnapshots_.isEmpty())
        slider_->show();
    setNavBarTitle();
    updateSlider();
    // The idle timer stays suspended while some other operation still needs it off.
    if (!currentlyPerformingOpsThatRequireSysIdleTimerOff_)
        GlobalFunctions::reactivateSystemIdleTimer();
    displayCurrentImage();
    pauseAudio();
    // Speed steps change the project without calling saveDataChanges themselves; the call here
    // follows once playback stops.
    if (Project* project = currentProject())
        project->saveDataChanges();
}

void PicsViewController::beginPlayback() {
    if (currentProjectSnapshots_.isEmpty())
        return;
    GlobalFunctions::suspendSystemIdleTimer();
    displayCurrentImage();
    makeImageIntervalTimer();
}

void PicsViewController::touchesEnded(int tapCount) {
    // Comes before the tap count is tested, so a press that was no tap also ends a running speed
    // repeat.
    destroySpeedAdjustmentTimer();
    if (tapCount < 1)
        return;
    if (isPlaying())
        killImageIntervalTimer();
    else
        makeImageIntervalTimer();
}

void PicsViewController::nowBeginningNewLoop() {
    Project* project = currentProject();
    if (project && project->loopPlayback() && isPlaying())
        restartAudioForNewLoop();
}

// --- Speed ---

void PicsViewController::increaseSpeed() {
    stepSpeed(true);
}

void PicsViewController::decreaseSpeed() {
    stepSpeed(false);
}

// Changes the project's rate and leaves the clock alone. A running clock notices the new interval
// on its next tick and carries on from the frame shown.
void PicsViewController::stepSpeed(bool faster) {
    Project* project = currentProject();
    if (!project)
        return;
    if (faster)
        project->iterativeIncreasePlayback();
    else
        project->iterativeDecreasePlayback();
    showToast(QStringLiteral("%1 FPS").arg(project->playbackSpeedNumberDisplay()), 0.3);
}

void PicsViewController::makeSpeedAdjustmentTimer(PlaybackSpeedButton* button) {
    // Set before the delay is scheduled, because the delay looks at this flag to decide whether
    // the press has become a hold.
    gSpeedAdjustmentButtonHeld = true;
    const bool faster = button == fastForward_;
    stepSpeed(faster);
    const QVariantMap info{{SPEED_KEY, faster ? SPEED_INCREASE : SPEED_DECREASE}};
    QPointer<PicsViewController> self(this);
    std::shared_ptr<Timer> delay = Timer::scheduled(SPEED_REPEAT_DELAY, false, [self, info](Timer& timer) {
        if (!self)
            return;
        // A delay that has fired takes itself out of the list. Quick presses can leave several
        // waiting at once, hence a list and not a single pointer.
        self->speedRepeatDelays_.removeIf(
            [&timer](const std::shared_ptr<Timer>& t) { return t.get() == &timer; });
        self->createSpeedAdjustmentTimerOnDelay(info);
    });
    speedRepeatDelays_.append(delay);
}

void PicsViewController::createSpeedAdjustmentTimerOnDelay(const QVariantMap& info) {
    // The button was let go before the delay ran out, so the press stays a single step.
    if (!gSpeedAdjustmentButtonHeld)
        return;
    // Replaces a repeat that is already running, so that two do not change the speed together.
    if (adjustFrameRateTimer_) {
        adjustFrameRateTimer_->invalidate();
        adjustFrameRateTimer_.reset();
    }
    if (Toast* shown = toast())
        shown->setKeepVisible(true);
    QPointer<PicsViewController> self(this);
    adjustFrameRateTimer_ = Timer::scheduled(SPEED_REPEAT_INTERVAL, true, [self, info](Timer&) {
        if (self)
            self->handleSpeedAdjustmentTimerEvent(info);
    });
}

void PicsViewController::handleSpeedAdjustmentTimerEvent(const QVariantMap& info) {
    const QString speed = info.value(SPEED_KEY).toString();
    if (speed != SPEED_INCREASE && speed != SPEED_DECREASE)
        return;
    // Holding moves the speed two steps per interval, where the press itself moved it one.
    for (int step = 0; step < 2; ++step)
        stepSpeed(speed == SPEED_INCREASE);
}

void PicsViewController::speedAdjustmentTimerButtonReleased() {
    // Clearing the flag deals with delays still waiting, while the next call stops a repeat
    // already running. Both are needed.
    gSpeedAdjustmentButtonHeld = false;
    destroySpeedAdjustmentTimer();
    track(QStringLiteral("Real Time FPS Change"));
}

void PicsViewController::destroySpeedAdjustmentTimer() {
    // After a short tap no repeat exists, so the toast is left to its own duration.
    if (!adjustFrameRateTimer_)
        return;
    if (Toast* shown = toast())
        shown->setKeepVisible(false);
    adjustFrameRateTimer_->invalidate();
    adjustFrameRateTimer_.reset();
}

// --- Sound ---

void PicsViewController::prepareAudioForPlayback() {
    PlaybackAudio::shared()->setAudioForCurrentProject();
}

void PicsViewController::playAudio() {
    PlaybackAudio::shared()->play(currentProgressInSecondsForCurrentLoop());
}

void PicsViewController::scrubAudio() {
    PlaybackAudio::shared()->scrubToAudio(currentProgressInSecondsForCurrentLoop());
}

void PicsViewController::stopAndResetAudio() {
    PlaybackAudio::shared()->stopAndEndAudioPlayback();
}

void PicsViewController::pauseAudio() {
    PlaybackAudio::shared()->pause();
}

void PicsViewController::rewindAndResetAudioPlayback() {
    PlaybackAudio::shared()->rewindAndResetAudioPlayback();
}

// Both calls work out the position from currentImage_, so the caller must have set the new loop's
// frame first.
void PicsViewController::restartAudioForNewLoop() {
    scrubAudio();
    playAudio();
}
