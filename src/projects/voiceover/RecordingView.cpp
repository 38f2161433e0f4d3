/*
 * Runs the voice-over recorder as a small state machine on top of an inherited flip-book. Button
 * slots and the frame timer move currentMode_ between idle, recording, previewing and their paused
 * forms, and updateUI then derives toolbar, title, mark style and trash button from it. A take
 * goes into a temporary file; completeRecording stops the recorder, moves the file to its final
 * place and builds player and waveform from there. setup must run before anything calls updateUI,
 * since it makes the bar and the title label. Recording also needs startUp, because the recorder
 * is made only after the microphone is granted.
 */
#include "projects/voiceover/RecordingView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
#include "core/global/UserPermissionMessages.h"
#include "core/navigation/NavigationNames.h"
#include "core/widgets/CameraCaptureButton.h"
#include "core/widgets/CustomSlider.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/FileMove.h"
#include "platform/media/MicrophonePermission.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Screen.h"
#include "projects/voiceover/AudioSignalGraph.h"
#include "projects/voiceover/RecordingViewBottomInfoAndControl.h"
#include "projects/voiceover/VoiceOverArtwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>

namespace {
constexpr const char* kLog = "voiceover";
// Applied to both sides of the round buttons when the vertical size class is compact; the product
// is cut to whole pixels, so a side of 66 would give 47.52 and end as 47.
constexpr double kCompactScale = 0.72;

// Wraps a plain message in an application error, so that failures without an Error of their own
// reach the same handler as those that bring one.
void reportError(const QString& text) {
    GlobalFunctions::handleProgramError(Error(ErrorDomain::App, 1, text));
}
} // namespace

RecordingView::RecordingView(QWidget* parent) : PicsViewController(parent) {}

// The observer goes first because its callback holds a bare this pointer; a notification arriving
// later would call into a destroyed view. The player is stopped before its release so that no
// preview sound outlives the screen.
RecordingView::~RecordingView() {
    NotificationCenter::defaultCenter().removeObserver(this);
    destroyPlayer();
    recorder_.reset();
}

// One fixed name for every take, whatever the project: the recorder writes here and
// moveLatestAudioFileToFinalLocation reads here, so both must keep using this function.
QString RecordingView::temporaryRecordingPath() {
    return QDir(AppPaths::tmp()).filePath(QStringLiteral("temporaryuserrecordedaudio/tempaudio.caf"));
}

QString RecordingView::finalizedRecordingPathForCurrentProject() {
    return VoiceOverFile::finalizedRecordingPathForCurrentProject();
}

bool RecordingView::userRecordingExistsForCurrentProject() {
    return VoiceOverFile::userRecordingExistsForCurrentProject();
}

QString RecordingView::getAudioFileDescriptionForCurrentProject() {
    return VoiceOverFile::getAudioFileDescriptionForCurrentProject();
}

void RecordingView::track(const QString& action) {
    Tracker::trackEventWithCategory(TRACKER_CATEGORY, action);
}

// --- Set-up ---

void RecordingView::setup() {
    VoiceOverArtwork::registerSymbols();
    PicsViewController::setup();
    // The screen takes the keyboard focus (for its keys), so it carries a name.
    setAccessibleName(QStringLiteral("Voice-Over Recorder"));
    // Until this line has run bottomBar_ is null, which is why resizeEvent and updateSlider test
    // it; the other users rely on setup having been called.
    bottomBar_ = PicsViewControlAndInfo::make<RecordingViewBottomInfoAndControl>(this);
    bottomBar_->setObjectName(QStringLiteral("recordingBottomBar"));
    bottomBar_->setMessageBarHidden(true);
    bottomBar_->setGeometry(rect());
    navigationItem()->setHidesBackButton(true);
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("recordingTitle"));
    titleLabel_->setAlignment(Qt::AlignCenter);
    QPalette pal = titleLabel_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    titleLabel_->setPalette(pal);
    navigationItem()->setTitleView(titleLabel_);
    // Made once and kept for the life of the view. updateUI shows or hides it by handing over
    // either this item or null, so it must not be deleted with the toolbar's items, which are
    // rebuilt.
    trashButton_ = BarButtonItem::withSymbol(
        QStringLiteral("trash"), QStringLiteral("Delete Recording"), [this] { deleteRecording(); }, this);
    trashButton_->setObjectName(QStringLiteral("deleteRecording"));
}

// Asks for the microphone and answers through completion, which gets false before the alert is
// posted, or true before the recorder is set up. The callback may come after the view has gone,
// and completion itself could delete it, so self is tested after that call and not before.
void RecordingView::startUp(std::function<void(bool)> completion) {
    QPointer<RecordingView> self(this);
    MicrophonePermission::requestRecordPermission([self, completion](bool granted) {
        if (!granted) {
            if (completion)
                completion(false);
            AlertController::Request request;
            request.title = UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE;
            request.message = UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION;
            request.actions = {AlertAction{QStringLiteral("OK"), AlertAction::Style::Default, {}, true}};
            AlertController::post(request);
            return;
        }
        if (completion)
            completion(true);
        if (self)
            self->setupPhase2();
    });
}

// Prepares the folders and the recorder once recording is allowed. A failure at any step is
// reported or logged and the rest still runs, so the screen opens and an existing recording can
// still be previewed; record checks again whether recording really starts.
void RecordingView::setupPhase2() {
    const QString finalFolder = QFileInfo(finalizedRecordingPathForCurrentProject()).absolutePath();
    if (!QDir().mkpath(finalFolder))
        reportError(
            QStringLiteral("The folder for the voice-over (%1) could not be created.").arg(finalFolder));
    const QString temporaryFolder = QFileInfo(temporaryRecordingPath()).absolutePath();
    if (!QDir().mkpath(temporaryFolder))
        reportError(
            QStringLiteral("The folder for recording (%1) could not be created.").arg(temporaryFolder));
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_RECORD);
    recorder_ = std::make_unique<AudioRecorder>(temporaryRecordingPath());
    Error error;
    if (!recorder_->prepareToRecord(&error)) {
        fdLog(kLog, QStringLiteral("Prepare to record failed..."));
        fdLog(kLog, QStringLiteral("There was an error: %1").arg(error.description));
    }
    currentMode_ = idle;
    // Removing the earlier registration first keeps this view at one observer if the set-up runs
    // twice; otherwise a single notification would call the suspend method twice.
    NotificationCenter::defaultCenter().removeObserver(this, GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
    NotificationCenter::defaultCenter().addObserver(
        GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE, nullptr,
        [this](const Notification&) { suspendWhenAppIsBecomdingInactive(); }, this);
}

// Ends the preview sound before telling listeners that the screen is done. The sender is the
// address of the complete object: dynamic_cast to a void pointer gives the same value whichever
// base class the pointer came from, so a listener must compare against an address obtained the
// same way.
void RecordingView::operationsAreComplete() {
    destroyPlayer();
    NotificationCenter::defaultCenter().post(NavigationNames::USER_AUDIO_RECORDER_VIEW_DONE,
                                             dynamic_cast<const void*>(static_cast<ViewController*>(this)));
}

void RecordingView::suspendOperations() {
    // Pause the recording (or the preview) with the frames, so neither runs on alone.
    suspendWhenAppIsBecomdingInactive();
    PicsViewController::suspendOperations();
}

// Only running modes are touched; idle and the paused modes stay as they are. Pausing a preview
// sets previewPaused, so the second test cannot also hold, and calling this twice in a row does
// nothing the second time.
void RecordingView::suspendWhenAppIsBecomdingInactive() {
    if (currentMode_ == previewPlaying)
        pausePlayback();
    if (currentMode_ == recording)
        pauseRecording();
}

// --- Appearance ---

void RecordingView::viewWillAppear(bool animated) {
    PicsViewController::viewWillAppear(animated);
    if (userRecordingExistsForCurrentProject()) {
        // The player has to exist before the waveform is updated, because the width of the picture
        // is worked out from the player's duration.
        makePlayer(finalizedRecordingPathForCurrentProject());
        updateWaveformGraphic();
    } else {
        bottomBar_->redrawMidline();
    }
}

void RecordingView::viewDidAppear(bool animated) {
    PicsViewController::viewDidAppear(animated);
    layoutBottomBar();
    bottomBar_->positionUIElements();
    updateUI();
}

// A resize can arrive before setup has made the bar, hence the early return. The toolbar is
// rebuilt because the size of its round button depends on the size class, but only once the screen
// has appeared.
void RecordingView::resizeEvent(QResizeEvent* event) {
    PicsViewController::resizeEvent(event);
    if (!bottomBar_)
        return;
    layoutBottomBar();
    bottomBar_->doRefreshForResize();
    if (appearanceState() == AppearanceState::Appeared)
        updateToolBar();
}

void RecordingView::layoutBottomBar() {
    bottomBar_->setGeometry(rect());
    // The order of the two raises matters: the bar covers the whole view, so the slider has to be
    // lifted after it or the bar would take its mouse events.
    bottomBar_->raise();
    if (slider())
        slider()->raise();
}

// --- What the screen shows ---

void RecordingView::updateUI() {
    updateToolBar();
    updateBottomMessage();
    updateScrubberStyle();
    const bool showTrash =
        userRecordingExistsForCurrentProject() &&
        (currentMode_ == idle || currentMode_ == previewPlaying || currentMode_ == previewPaused);
    navigationItem()->setRightBarButtonItem(showTrash ? trashButton_ : nullptr);
}

// Builds a camera-style button and its toolbar item, both under the same object name. With onPress
// the action fires as the button goes down, otherwise on a completed click.
BarButtonItem* RecordingView::roundButton(const QString& image, const QString& name,
                                          const QString& accessibleName, bool onPress,
                                          void (RecordingView::*action)()) {
    CameraCaptureButton* button = CameraCaptureButton::getButton(image);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::StrongFocus);
    if (verticalSizeClass() == Screen::SizeClass::Compact)
        button->setFixedSize(int(CameraCaptureButton::WIDTH * kCompactScale),
                             int(CameraCaptureButton::HEIGHT * kCompactScale));
    else
        button->setFixedSize(CameraCaptureButton::WIDTH, CameraCaptureButton::HEIGHT);
    if (onPress)
        connect(button, &QAbstractButton::pressed, this, action);
    else
        connect(button, &QAbstractButton::clicked, this, action);
    auto* item = new BarButtonItem(button, this);
    item->setObjectName(name);
    return item;
}

// The factory returns the button and puts its toolbar item into the list passed to it; that item
// is what the toolbar needs, so the first entry is returned after the button has been named and
// connected.
BarButtonItem* RecordingView::imageButton(const QString& image, const QString& name,
                                          const QString& accessibleName, void (RecordingView::*action)()) {
    QList<BarButtonItem*> one;
    FauxBarButtonItem* button = FauxBarButtonItem::createFauxBarButtonItemWithImage(image, one, this);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    connect(button, &QAbstractButton::clicked, this, action);
    one.first()->setObjectName(name);
    return one.first();
}

QList<BarButtonItem*> RecordingView::makeBeginningToolbar() {
    QList<BarButtonItem*> items{
        imageButton(QStringLiteral("chevron.left"), QStringLiteral("back"), QStringLiteral("Back"),
                    &RecordingView::operationsAreComplete),
        BarButtonItem::flexibleSpace(this),
        roundButton(VoiceOverArtwork::RECORD, QStringLiteral("record"), QStringLiteral("Record"), false,
                    &RecordingView::testForExistingRecordingAndBeginRecording),
        BarButtonItem::flexibleSpace(this),
    };
    // Without a recording, a fixed space takes the place of the play button, so the record button
    // between the two flexible spaces has something on its right to balance the back button.
    if (userRecordingExistsForCurrentProject()) {
        items.append(imageButton(VoiceOverArtwork::PLAY, QStringLiteral("play"),
                                 QStringLiteral("Play Recording"), &RecordingView::playPreview));
    } else {
        BarButtonItem* space = BarButtonItem::fixedSpace(int(FIXED_SPACE_PLAY), this);
        space->setObjectName(QStringLiteral("playSpace"));
        items.append(space);
    }
    return items;
}

QList<BarButtonItem*> RecordingView::makeRecordingToolbar() {
    return {
        BarButtonItem::flexibleSpace(this),
        roundButton(VoiceOverArtwork::RECORD_ON, QStringLiteral("pauseRecording"),
                    QStringLiteral("Pause Recording"), false, &RecordingView::pauseRecording),
        BarButtonItem::flexibleSpace(this),
    };
}

QList<BarButtonItem*> RecordingView::makeRecordingPausedToolbar() {
    // An empty button keeps the round button centred.
    auto* placeholder = new QWidget;
    placeholder->setFixedSize(FauxBarButtonItem::SIDE_WIDTH, FauxBarButtonItem::SIDE_WIDTH);
    auto* empty = new BarButtonItem(placeholder, this);
    empty->setObjectName(QStringLiteral("placeholder"));
    return {
        imageButton(VoiceOverArtwork::CHAPTER_BACK, QStringLiteral("finishRecording"),
                    QStringLiteral("Finish Recording"),
                    &RecordingView::promptForRecordingCompletionConfirmationBeforeReachingEnd),
        BarButtonItem::flexibleSpace(this),
        roundButton(VoiceOverArtwork::RECORD_OFF, QStringLiteral("resumeRecording"),
                    QStringLiteral("Resume Recording"), true, &RecordingView::resumeRecording),
        BarButtonItem::flexibleSpace(this),
        empty,
    };
}

// No control for stopping is offered while the preview runs, only pause; the way back to the start
// appears in the paused toolbar. The leading fixed space balances the pause button at the other
// end.
QList<BarButtonItem*> RecordingView::makePlaybackAudioPreviewToolBar() {
    return {
        BarButtonItem::fixedSpace(int(FIXED_SPACE_PLAY), this),
        BarButtonItem::flexibleSpace(this),
        BarButtonItem::fixedSpace(int(FIXED_SPACE_CENTRE), this),
        BarButtonItem::flexibleSpace(this),
        imageButton(VoiceOverArtwork::PAUSE, QStringLiteral("pausePreview"),
                    QStringLiteral("Pause Recording Playback"), &RecordingView::pausePlayback),
    };
}

QList<BarButtonItem*> RecordingView::makePlaybackPausedToolbar() {
    return {
        imageButton(VoiceOverArtwork::CHAPTER_BACK, QStringLiteral("stopPreview"),
                    QStringLiteral("Back to Start"), &RecordingView::stopPreviewForNow),
        BarButtonItem::flexibleSpace(this),
        BarButtonItem::fixedSpace(int(FIXED_SPACE_CENTRE), this),
        BarButtonItem::flexibleSpace(this),
        imageButton(VoiceOverArtwork::PLAY, QStringLiteral("play"), QStringLiteral("Play Recording"),
                    &RecordingView::playPreview),
    };
}

// Builds a new set of items for the mode on each call and keeps it in toolbarItems_, so that the
// next call can release it. Every mode without a case of its own, idle included, gets the
// beginning toolbar.
void RecordingView::updateToolBar() {
    QList<BarButtonItem*> items;
    switch (currentMode_) {
    case recording:
        items = makeRecordingToolbar();
        break;
    case recordingPaused:
        items = makeRecordingPausedToolbar();
        break;
    case previewPlaying:
        items = makePlaybackAudioPreviewToolBar();
        break;
    case previewPaused:
        items = makePlaybackPausedToolbar();
        break;
    default:
        items = makeBeginningToolbar();
        break;
    }
    // The new items are installed before the old ones are released, so the bar is not left
    // pointing at items on their way out.
    setToolbarItems(items, false);
    // The bar no longer shows the old items: let them go.
    for (BarButtonItem* old : std::as_const(toolbarItems_)) {
        // Deletion is deferred because this often runs inside the click of one of these very
        // buttons: pausing, for example, goes from the button's signal through updateUI to here.
        // An immediate delete would destroy the sender while its signal is still being delivered.
        // Items without a custom view have no widget to release.
        if (QWidget* view = old->customView())
            view->deleteLater();
        old->deleteLater();
    }
    toolbarItems_ = items;
}

QString RecordingView::getIntroText() const {
    if (!userRecordingExistsForCurrentProject())
        return QStringLiteral("Click Record To Begin");
    return QStringLiteral("Current Audio Recorded %1").arg(getAudioFileDescriptionForCurrentProject());
}

void RecordingView::updateBottomMessage() {
    QString text;
    double size = 16;
    if (currentMode_ == recording) {
        text = QStringLiteral("NOW RECORDING");
    } else if (currentMode_ == recordingPaused) {
        text = QStringLiteral("RECORDING PAUSED");
    } else {
        // Idle and both preview modes share the intro text. The description of an existing
        // recording is longer than the plain prompt, so it starts at 12 points instead of 16.
        text = getIntroText().toUpper();
        size = userRecordingExistsForCurrentProject() ? 12 : 16;
    }
    // Shrunk half a point at a time until it fits the bar less 80 points.
    double barWidth = width();
    // The title sits in the navigation bar, so that bar's width is the one to fit; the view's own
    // width serves when there is no navigation controller.
    if (NavigationController* navigation = navigationController())
        barWidth = navigation->navigationBar()->width();
    QFont font = Palette::font(12);
    font.setWeight(QFont::Normal);
    // With a bar of 400 the text may take 320: if it measures 330 at 12 points, 11.5 is tried
    // next. The floor of 1 point ends the loop even when the bar is narrower than 80 and no size
    // could fit.
    for (;;) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font).horizontalAdvance(text) <= barWidth - 80 || size <= 1)
            break;
        size -= 0.5;
    }
    titleLabel_->setFont(font);
    titleLabel_->setText(text);
    titleLabel_->setAccessibleName(text);
    titleLabel_->adjustSize();
    navigationItem()->setTitle(text);
}

QString RecordingView::titleText() const {
    return titleLabel_ ? titleLabel_->text() : QString();
}

double RecordingView::titlePointSize() const {
    return titleLabel_ ? titleLabel_->font().pointSizeF() : 0;
}

// Paused modes keep the mark of their running mode, so it does not vanish on pause; style 2 draws
// no mark at all.
void RecordingView::updateScrubberStyle() {
    unsigned style = 2;
    if (currentMode_ == recording || currentMode_ == recordingPaused)
        style = 1;
    else if (currentMode_ == previewPlaying || currentMode_ == previewPaused)
        style = 0;
    bottomBar_->setScrubberStyle(style);
    // The invisible scrubber over the waveform moves only a preview; otherwise it is no control
    // (no Tab stop, nothing for assistive technology to find).
    if (slider())
        slider()->setEnabled(sliderIsActive());
}

void RecordingView::updateWaveformGraphic() {
    if (!userRecordingExistsForCurrentProject()) {
        // Nothing to draw (no recording was ever finished): an empty strip, not an error.
        bottomBar_->clearWaveFormGraph();
        return;
    }
    const float loop = timeToCompleteOneLoop();
    // The recording fills only its share of the loop: 3 seconds of sound in a loop of 4 gives
    // 0.75, so the picture covers three quarters of the strip. Without a player, or with a loop of
    // zero length, the division is skipped and the factor stays as it was.
    if (player_ && loop > 0)
        bottomBar_->setProportionFactor(player_->duration() / double(loop));
    bottomBar_->setAudioURL(finalizedRecordingPathForCurrentProject());
}

// --- The player of the finished recording ---

void RecordingView::makePlayer(const QString& path) {
    destroyPlayer();
    if (!QFileInfo(path).isFile())
        return;
    Error error;
    player_ = AudioPlayer::make(path, &error);
    if (!player_)
        fdWarn(kLog, QStringLiteral("the recording cannot be played: %1").arg(error.description));
}

void RecordingView::destroyPlayer() {
    if (player_)
        player_->stop();
    player_.reset();
}

void RecordingView::playPreview() {
    // On the last frame there is nothing left to play, so the preview rewinds to idle instead:
    // with 24 frames, index 23 meets the test. The user then presses play again to start from
    // frame 0.
    if (currentImage() >= frameCount() - 1) {
        stopPreviewForNow();
        return;
    }
    if (!player_) {
        AlertController::Request request;
        request.title = QStringLiteral("Error");
        request.message = QStringLiteral("There was a problem initializing audio playback: 3001");
        request.actions = {AlertAction{QStringLiteral("OK"), AlertAction::Style::Default, {}, true}};
        AlertController::post(request);
        return;
    }
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_PLAYBACK);
    // A recording may be shorter than the loop. With 2 seconds of sound and the frames standing at
    // 3, the frames run on in silence rather than the sound starting at the wrong place.
    if (player_->duration() >= double(currentProgressInSecondsForCurrentLoop()))
        player_->play();
    track(QStringLiteral("Play User Recording"));
    // The mode is set before the frames start, because displayCurrentImage and the timer hook read
    // it to decide whether to move the mark and how to end the loop.
    currentMode_ = previewPlaying;
    updateUI();
    beginPlayback();
}

// previewPlaying is entered only with a player present, so the early return does not leave a
// running preview behind. The player keeps its position, from which playPreview goes on.
void RecordingView::pausePlayback() {
    if (!player_)
        return;
    player_->pause();
    track(QStringLiteral("Pause User Recording Playback"));
    killImageIntervalTimer();
    currentMode_ = previewPaused;
    updateUI();
}

// Serves both the user's return to the start and the natural end of a preview. The timer is
// stopped first so that no tick moves the frame after the reset, and the sound goes back to 0
// along with the frames so that the next play starts them together.
void RecordingView::stopPreviewForNow() {
    killImageIntervalTimer();
    if (player_) {
        player_->stop();
        player_->setCurrentTime(0);
    }
    setCurrentImageIndex(0);
    displayCurrentImage();
    currentMode_ = idle;
    updateUI();
}

// --- Recording ---

void RecordingView::testForExistingRecordingAndBeginRecording() {
    if (!userRecordingExistsForCurrentProject()) {
        beginRecording();
        return;
    }
    // The alert is answered later, possibly after this view has been destroyed, so its action
    // holds a guarded pointer and does nothing when that has become null.
    QPointer<RecordingView> self(this);
    AlertController::Request request;
    request.title = QStringLiteral("Overwrite Current Audio?");
    request.message = QStringLiteral(
        "This will erase your current audio recording and begin a new recording session. Proceed?");
    request.actions = {
        AlertAction{QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}, true},
        AlertAction{QStringLiteral("RECORD"), AlertAction::Style::Default,
                    [self] {
                        if (!self)
                            return;
                        self->track(QStringLiteral("Overwrite User Recording"));
                        self->beginRecording();
                    },
                    true},
    };
    AlertController::post(request);
}

// Starts a fresh take from frame 0. The finished recording on disk is not touched here; it is
// replaced only when the new take is completed.
void RecordingView::beginRecording() {
    bottomBar_->clearWaveFormGraph();
    setCurrentImageIndex(0);
    record();
}

// Shared by a new take and a resumed one; resumeRecording comes here without resetting the frame,
// so the pictures go on from where they were paused. The frames start only if the recorder did. A
// missing recorder or a failed start leads to idle, with a warning logged in the second case.
void RecordingView::record() {
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_RECORD);
    Error error;
    if (recorder_ && recorder_->record(&error)) {
        currentMode_ = recording;
        beginPlayback();
    } else {
        if (recorder_)
            fdWarn(kLog, QStringLiteral("the recorder did not start: %1").arg(error.description));
        currentMode_ = idle;
    }
    updateUI();
}

void RecordingView::pauseRecording() {
    // Stops the frames before the recorder, and the mode changes before updateUI so that the
    // toolbar offers finish and resume.
    killImageIntervalTimer();
    if (recorder_)
        recorder_->pause();
    currentMode_ = recordingPaused;
    updateUI();
    track(QStringLiteral("Pause User Recording"));
}

void RecordingView::resumeRecording() {
    track(QStringLiteral("Resume User Recording"));
    record();
}

// Offered while a recording is paused. Cancel changes nothing, so the take can still be resumed;
// only the confirmed action goes on to completeRecording.
void RecordingView::promptForRecordingCompletionConfirmationBeforeReachingEnd() {
    QPointer<RecordingView> self(this);
    AlertController::Request request;
    request.title = QStringLiteral("Finalize Recording?");
    request.message = QStringLiteral("This will finalize your current recording session. Proceed?");
    request.actions = {
        AlertAction{QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}, true},
        AlertAction{QStringLiteral("FINALIZE"), AlertAction::Style::Default,
                    [self] {
                        if (self)
                            self->completeRecording();
                    },
                    true},
    };
    AlertController::post(request);
}

// Reached from the confirmed prompt and from the timer when the loop is over. The order is strict:
// the recorder must close the file before it is moved, the player is made from the moved file, and
// the waveform needs the player's duration. An error from stopping is reported but does not end
// the method, as the move checks the file for itself.
void RecordingView::completeRecording() {
    killImageIntervalTimer();
    setCurrentImageIndex(0);
    displayCurrentImage();
    if (recorder_) {
        Error error;
        if (!recorder_->stop(&error))
            GlobalFunctions::handleProgramError(error);
    }
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_AMBIENT);
    moveLatestAudioFileToFinalLocation();
    makePlayer(finalizedRecordingPathForCurrentProject());
    updateWaveformGraphic();
    currentMode_ = idle;
    updateUI();
    track(QStringLiteral("Record User Audio Complete"));
}

// The new recording replaces the old one in one rename, and only when there is something to put
// in its place: the old recording is never removed first.
void RecordingView::moveLatestAudioFileToFinalLocation() {
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_AMBIENT);
    const QString temporary = temporaryRecordingPath();
    const QString finished = finalizedRecordingPathForCurrentProject();
    const QFileInfo recorded(temporary);
    // A file of zero bytes counts as no recording, just like a missing one. After this return
    // completeRecording still builds the player and waveform, from the earlier recording if there
    // is one.
    if (!recorded.isFile() || recorded.size() == 0) {
        fdLog(kLog, QStringLiteral("temp file was not copied!!"));
        reportError(userRecordingExistsForCurrentProject()
                        ? QStringLiteral("Nothing was recorded. The previous recording was kept.")
                        : QStringLiteral("Nothing was recorded."));
        return;
    }
    QDir().mkpath(QFileInfo(finished).absolutePath());
    Error error;
    if (!replaceFileAtomically(temporary, finished, &error)) {
        fdLog(kLog, QStringLiteral("temp file was not copied!!"));
        GlobalFunctions::handleProgramError(error);
    }
}

void RecordingView::deleteRecording() {
    // A running preview is paused before the question is asked, so it does not play on behind the
    // alert. After Cancel it stays paused.
    if (currentMode_ == previewPlaying)
        pausePlayback();
    if (!userRecordingExistsForCurrentProject()) {
        fdLog(kLog, QStringLiteral("File does not exist and therefore could not be deleted"));
        return;
    }
    QPointer<RecordingView> self(this);
    AlertController::Request request;
    request.title = QStringLiteral("Delete?");
    request.message = QStringLiteral("This will delete your current recording. Proceed?");
    request.actions = {
        AlertAction{QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}, true},
        AlertAction{
            QStringLiteral("DELETE"), AlertAction::Style::Destructive,
            [self] {
                if (!self)
                    return;
                // The preview is stopped and its player released before the file is removed, so
                // nothing here is still using it. A failed removal is reported, and since updateUI
                // asks the disk again, the trash button then remains.
                self->stopPreviewForNow();
                self->destroyPlayer();
                QFile file(finalizedRecordingPathForCurrentProject());
                if (!file.remove())
                    reportError(
                        QStringLiteral("The recording could not be deleted: %1").arg(file.errorString()));
                self->bottomBar_->clearWaveFormGraph();
                self->bottomBar_->graph()->setAudioURL(QString());
                self->updateUI();
                self->track(QStringLiteral("Delete User Recording"));
            },
            true},
    };
    AlertController::post(request);
}

// The one test that decides whether the invisible slider may act; the press, release and move
// handlers and its enabled state all use it, so recording and idle cannot be scrubbed.
bool RecordingView::sliderIsActive() const {
    return currentMode_ == previewPlaying || currentMode_ == previewPaused;
}

// --- Hooks of the flip-book ---

void RecordingView::handleImageIntervalTimerEvent() {
    // A tick that lands exactly on the loop's end would show frame 0 as a new loop (and move the
    // preview's sound back to its start): the one loop is over there already.
    const bool loopDone =
        loopStart_ && Clock::shared()->now() - *loopStart_ >= double(timeToCompleteOneLoop());
    // The comparison includes equality: in a loop of 2 seconds a tick at exactly 2.0 already
    // counts as the end. A preview then rewinds, and a recording is completed without asking. In
    // other modes a tick beyond the loop is dropped without showing another frame.
    if (animationTimeHasExceededSingleLoopTime() ||
        (loopDone && (currentMode_ == recording || currentMode_ == previewPlaying))) {
        if (currentMode_ == previewPlaying)
            stopPreviewForNow();
        else if (currentMode_ == recording)
            completeRecording();
        return;
    }
    PicsViewController::handleImageIntervalTimerEvent();
}

void RecordingView::displayCurrentImage() {
    PicsViewController::displayCurrentImage();
    // Moves the mark along with the frames while something runs. In the paused modes and idle,
    // showing a frame does not by itself update the slider from here.
    if (currentMode_ == recording || currentMode_ == previewPlaying)
        updateSlider();
}

void RecordingView::updateSlider() {
    PicsViewController::updateSlider();
    if (!bottomBar_ || !slider())
        return;
    // Frame 0 leaves the mark where it is while running. Both stopPreviewForNow and
    // completeRecording show frame 0 before they change the mode, so at the end of a loop the mark
    // does not jump back to the left edge.
    if ((currentMode_ == recording || currentMode_ == previewPlaying) && currentImage() == 0)
        return;
    // The mark takes a share of the width: value 6 of a maximum of 23 gives about 0.26. A maximum
    // of zero would mean dividing by zero, so the mark then goes to the left edge.
    const float maximum = slider()->maximumValue();
    bottomBar_->setScrubberLocation(maximum > 0 ? double(slider()->value() / maximum) : 0.0);
}

void RecordingView::makeImageIntervalTimer() {
    PicsViewController::makeImageIntervalTimer();
    // Where the clock's loop began: as the base counts it, from the frame shown.
    const float fps = projectFramesPerSecond();
    // Set back by the time the frames already shown stand for, so that a resumed run ends with the
    // loop and not one full loop later. At 12 frames a second, starting from frame 6 puts the
    // start 0.5 seconds ago; a loop of 2 seconds is then over after 1.5. A rate of zero counts
    // from now.
    loopStart_ = Clock::shared()->now() - (fps > 0 ? double(currentImage()) / double(fps) : 0.0);
    showNavBar();
    if (slider())
        slider()->show();
}

// Brings the sound to the time of the frame now shown, so that the next play continues from there.
// Without this the player would resume at the place where it was paused.
void RecordingView::scrubAudio() {
    if (!player_)
        return;
    player_->setCurrentTime(double(currentProgressInSecondsForCurrentLoop()));
    track(QStringLiteral("Scrub User Recording"));
}

// On this screen the inherited delete command applies to the recording and not to a frame; it goes
// through the same confirmation as the trash button.
void RecordingView::deleteCurrentImage() {
    deleteRecording();
}

PicsViewControllerSliderPositionProps RecordingView::getSliderPositionProps() const {
    return {60, 22, 0};
}

// The base sets its own values first, so these must follow it. Zero opacity hides the slider but
// leaves the widget in place to take the mouse, while the waveform and mark beneath it are what
// the user sees.
void RecordingView::setSliderProperties() {
    PicsViewController::setSliderProperties();
    // An invisible touch area over the waveform.
    slider()->setActiveAlpha(0);
    slider()->setInactiveAlpha(0);
    slider()->setKnobAlpha(0);
    slider()->setKnobShrinkScale(3);
}

// Presses outside a preview are swallowed, so touching the strip during a recording does not reach
// the base's scrubbing.
void RecordingView::sliderPress() {
    if (sliderIsActive())
        PicsViewController::sliderPress();
}

void RecordingView::sliderRelease() {
    if (sliderIsActive())
        PicsViewController::sliderRelease();
}

// The preview is paused before the base handles the move, so the timer does not advance frames
// against the user's hand. Pausing sets previewPaused, in which the slider is still active, so the
// rest of the drag keeps working.
void RecordingView::handleSliderEvent() {
    if (!sliderIsActive())
        return;
    if (currentMode_ == previewPlaying)
        pausePlayback();
    PicsViewController::handleSliderEvent();
}
