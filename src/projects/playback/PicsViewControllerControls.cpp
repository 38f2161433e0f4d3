// The bars, the scrubber, the loop toggle, swipes and taps of PicsViewController.
#include "projects/playback/PicsViewController.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/CustomSlider.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/gestures/GestureRecognizers.h"
#include "projects/playback/PlaybackArtwork.h"
#include "projects/playback/PlaybackSpeedButton.h"

#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace {

// The factory hands back the button and puts the bar item that carries it into the list passed in.
// The button takes the click, the accessible name and the size, while the item is what a toolbar
// holds, so the item is returned. Both get the same object name. The list must have an item after
// the call, since first() needs one.
BarButtonItem* fauxItem(const QString& imageName, const QString& name, const QString& accessibleName,
                        QObject* owner, const std::function<void()>& action, QSize size = {}) {
    QList<BarButtonItem*> one;
    FauxBarButtonItem* button = FauxBarButtonItem::createFauxBarButtonItemWithImage(imageName, one, owner);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    // A default QSize is invalid, so leaving the argument out keeps the size the factory gave.
    if (size.isValid())
        button->setFixedSize(size);
    // With the owner as context the connection ends when the owner is destroyed, so an action that
    // captured the screen is not run after it.
    QObject::connect(button, &QAbstractButton::clicked, owner, action);
    one.first()->setObjectName(name);
    return one.first();
}

} // namespace

// --- Navigation bar ---

void PicsViewController::makeNavigationBarItems() {
    BarButtonItem* info = BarButtonItem::withSymbol(
        QStringLiteral("info.circle"), QStringLiteral("Photo Info"), [this] { showPhotoInfo(); }, this);
    info->setObjectName(QStringLiteral("photoInfo"));
    navigationItem()->setLeftBarButtonItem(info);

    // The toggle is a child of this view and not an item of the navigation bar. Hiding the bar
    // therefore does not hide it, and hideNavBar and showNavBar switch both.
    infinity_ = new FauxBarButtonItem(QRect(), this);
    infinity_->setImageName(PlaybackArtwork::INFINITY_IMAGE);
    infinity_->setObjectName(QStringLiteral("infinity"));
    infinity_->setAccessibleName(QStringLiteral("Loop Playback"));
    infinity_->setFixedSize(40, 40);
    connect(infinity_, &QAbstractButton::clicked, this, [this] { toggleInfinitePlayback(); });

    BarButtonItem* trash = BarButtonItem::withSymbol(
        QStringLiteral("trash"), QStringLiteral("Delete Frame"), [this] { deleteCurrentImage(); }, this);
    trash->setObjectName(QStringLiteral("deleteFrame"));
    navigationItem()->setRightBarButtonItem(trash);
    // This comes after infinity_ is set, because the update returns early while there is no
    // toggle. It gives the new button the alpha that fits the project's current setting.
    updateInfiniteButtonAlpha();
}

// Full alpha means looping is on. Half alpha stands for looping off and also for having no
// project.
void PicsViewController::updateInfiniteButtonAlpha() {
    Project* project = currentProject();
    if (!infinity_)
        return; // a screen without the loop toggle (the voice-over recorder)
    infinity_->setAlpha(project && project->loopPlayback() ? 1.0 : 0.5);
}

void PicsViewController::hideNavBar() {
    if (NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    if (infinity_)
        infinity_->hide();
}

void PicsViewController::showNavBar() {
    if (NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false, false);
    if (infinity_)
        infinity_->show();
    // Laid out last, when the bar and the toggle have both been switched back on.
    layoutOverlays();
}

// The loop setting lives in the project, not in this screen. The button's look and the playback
// tick both read it from there, so nothing else has to be kept in step.
void PicsViewController::toggleInfinitePlayback() {
    Project* project = currentProject();
    if (!project)
        return;
    project->setLoopPlayback(!project->loopPlayback());
    // Read back after the flip, so the toast names the new state: with looping off before the
    // click, it says that looping is on.
    showToast(project->loopPlayback() ? QStringLiteral("Loop Playback On")
                                      : QStringLiteral("Loop Playback Off"),
              1.5);
    updateInfiniteButtonAlpha();
    track(QStringLiteral("Toggle Loop Playback Playback Screen"));
}

// The modal case is tested first, so a screen with both a presenter delegate and a navigation
// controller is dismissed and not popped. With neither, the call does nothing.
void PicsViewController::exitOutOfScreen() {
    if (modalPresenterDelegate()) {
        dismissViewController(true);
    } else if (NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

// --- Toolbars ---

void PicsViewController::makePausedToolBar() {
    // The items are built on the first call and kept. Later switches between paused and playing
    // put the same list back.
    if (pausedItems_.isEmpty()) {
        // The order matters beyond the layout: the code below takes the first item as the exit and
        // the last as the export. The exit must come from fauxItem, because its custom view is
        // used as a FauxBarButtonItem. Its image is left empty here and set further down.
        pausedItems_ = {
            fauxItem(QString(), QStringLiteral("exit"), QStringLiteral("Back"), this,
                     [this] { exitOutOfScreen(); }),
            BarButtonItem::flexibleSpace(this),
            fauxItem(PlaybackArtwork::FRAME_BACKWARD, QStringLiteral("previousFrame"),
                     QStringLiteral("Previous Frame"), this, [this] { previousImage(); }),
            BarButtonItem::flexibleSpace(this),
            fauxItem(PlaybackArtwork::PLAY, QStringLiteral("play"), QStringLiteral("Play"), this,
                     [this] { beginPlayback(); }),
            BarButtonItem::flexibleSpace(this),
            fauxItem(PlaybackArtwork::FRAME_FORWARD, QStringLiteral("nextFrame"),
                     QStringLiteral("Next Frame"), this, [this] { nextImage(); }),
            BarButtonItem::flexibleSpace(this),
            new BarButtonItem(
                BarButtonItem::SystemItem::Action, [this] { displayExportActionSheet(); }, this),
        };
        pausedItems_.last()->setObjectName(QStringLiteral("export"));
        pausedItems_.last()->setAccessibleName(QStringLiteral("Export"));
    }
    // The exit closes a modal presentation, else goes back.
    auto* exit = qobject_cast<FauxBarButtonItem*>(pausedItems_.first()->customView());
    // Worked out on every call, not just when the items are built, so that the kept exit button
    // matches the way the screen is presented now.
    const bool modal = modalPresenterDelegate() != nullptr;
    exit->setImageName(modal ? QStringLiteral("xmark") : QStringLiteral("chevron.left"));
    exit->setAccessibleName(modal ? QStringLiteral("Close") : QStringLiteral("Back"));
    setToolbarItems(pausedItems_, false);
}

void PicsViewController::makePlaybackToolBar() {
    if (playingItems_.isEmpty()) {
        // The title sides mirror each other: after the image here, before the image on the other
        // button. With pause between the two, both titles lie on the side towards the middle.
        rewind_ =
            new PlaybackSpeedButton(PlaybackArtwork::REWIND, PlaybackSpeedButton::TitleSide::AfterImage);
        rewind_->setObjectName(QStringLiteral("rewind"));
        rewind_->setAccessibleName(QStringLiteral("Slower"));
        fastForward_ = new PlaybackSpeedButton(PlaybackArtwork::FAST_FORWARD,
                                               PlaybackSpeedButton::TitleSide::BeforeImage);
        fastForward_->setObjectName(QStringLiteral("fastForward"));
        fastForward_->setAccessibleName(QStringLiteral("Faster"));
        for (PlaybackSpeedButton* button : {rewind_, fastForward_}) {
            // Return, space and the bus's press are a short tap: one step.
            QPointer<PlaybackSpeedButton> guard(button);
            // The guard covers an action that outlives its button, in which case it does nothing.
            Accessibility::makeButton(button, button->accessibleName(), [guard] {
                if (!guard)
                    return;
                // The order of the two signals makes this a single step. touchDown changes the
                // speed once and marks the button as held, then touchEnded clears that mark, so
                // the delayed repeat finds nothing held and does not start. The other way round,
                // the mark would stay set and the repeat would run.
                emit guard->touchDown();
                emit guard->touchEnded();
            });
            connect(button, &PlaybackSpeedButton::touchDown, this,
                    [this, button] { makeSpeedAdjustmentTimer(button); });
            connect(button, &PlaybackSpeedButton::touchEnded, this,
                    [this] { speedAdjustmentTimerButtonReleased(); });
        }
        // Fixed spaces as wide as the paused toolbar's outer buttons keep the three centred.
        const int side = FauxBarButtonItem::SIDE_WIDTH + 15;
        playingItems_ = {
            BarButtonItem::fixedSpace(side, this),
            BarButtonItem::flexibleSpace(this),
            new BarButtonItem(rewind_, this),
            BarButtonItem::flexibleSpace(this),
            fauxItem(
                PlaybackArtwork::PAUSE, QStringLiteral("pause"), QStringLiteral("Pause"), this,
                [this] { killImageIntervalTimer(); }, QSize(50, 45)),
            BarButtonItem::flexibleSpace(this),
            new BarButtonItem(fastForward_, this),
            BarButtonItem::flexibleSpace(this),
            BarButtonItem::fixedSpace(side, this),
        };
    }
    setToolbarItems(playingItems_, false);
}

// --- Scrubber ---

PicsViewControllerSliderPositionProps PicsViewController::getSliderPositionProps() const {
    return {60, 10, 20};
}

void PicsViewController::setSliderProperties() {
    slider_->setActiveAlpha(0.7f);
    slider_->setInactiveAlpha(0.2f);
    slider_->setKnobShrinkScale(0.75f);
}

// Builds the scrubber once; a later call just lays out the overlays again. The inset is taken off
// both sides: with an inset of 50 in a view 400 wide, the scrubber starts at 50 and is 300 wide.
void PicsViewController::makeSlider() {
    if (!slider_) {
        const PicsViewControllerSliderPositionProps props = getSliderPositionProps();
        slider_ = new CustomSlider(QRect(int(props.sideInset), int(height() - props.height),
                                         int(width() - 2 * props.sideInset), int(props.height)),
                                   this);
        slider_->setObjectName(QStringLiteral("scrubber"));
        slider_->setAccessibleName(QStringLiteral("Frame"));
        // One arrow key, one frame.
        slider_->setStep(1.0f);
        // Read as the title reads: "12 of 40".
        slider_->setValueText([this](float value) {
            return QStringLiteral("%1 of %2").arg(qint64(std::floor(value + 0.5f)) + 1).arg(frameCount());
        });
        setSliderProperties();
        connect(slider_, &CustomSlider::valueChanged, this, [this] { handleSliderEvent(); });
        connect(slider_, &CustomSlider::touchDown, this, [this] { sliderPress(); });
        connect(slider_, &CustomSlider::touchUp, this, [this] { sliderRelease(); });
        // The scrubber starts out hidden during playback or when there are no frames.
        // killImageIntervalTimer shows it when playback stops, again only if there are frames.
        if (!isPlaying() && !currentProjectSnapshots_.isEmpty())
            slider_->show();
        else
            slider_->hide();
    }
    layoutOverlays();
}

// From here until sliderRelease the flag keeps updateSlider from moving the knob and handleSwipe
// from changing the frame. Each press needs its release, or both stay blocked.
void PicsViewController::sliderPress() {
    slider_->setActive(true);
    sliderIsBeingUsed_ = true;
}

// Turns the knob's position into the nearest frame, so 3.4 gives 3 and 3.5 gives 4. The sound is
// not moved along here; sliderRelease does that once, for the frame where the drag ended.
void PicsViewController::handleSliderEvent() {
    // Only a finger or the mouse holds the scrubber (touchDown to touchUp): a key or a screen
    // reader's step is over at once, and the scrubber follows the frames again.
    currentImage_ = qint64(std::floor(slider_->value() + 0.5f));
    displayCurrentImage();
}

void PicsViewController::sliderRelease() {
    track(QStringLiteral("Scrub Pics Playback"));
    slider_->setActive(false);
    // Cleared before the frame is displayed, so that from here on updateSlider may set the knob
    // again. A knob let go at 3.4 can then settle on 3.
    sliderIsBeingUsed_ = false;
    displayCurrentImage();
    // The audio position is worked out from currentImage_, which the drag has already set.
    scrubAudio();
}

void PicsViewController::updateSlider() {
    // While the knob is held it stays where the hand put it. Setting it to the whole frame number
    // would make it jump during the drag.
    if (slider_ && !sliderIsBeingUsed_)
        slider_->setValue(float(currentImage_));
}

// --- Swipes and taps ---

void PicsViewController::createSwipeRecognizers() {
    // Each direction gets a recognizer of its own. They share one handler, which asks the
    // recognizer for its direction.
    for (int direction : {SwipeGestureRecognizer::Right, SwipeGestureRecognizer::Left,
                          SwipeGestureRecognizer::Up, SwipeGestureRecognizer::Down}) {
        auto* swipe = new SwipeGestureRecognizer(
            [this](GestureRecognizer& recognizer) {
                // Other states of the gesture are passed over, so one swipe moves one frame. The
                // cast below holds because this callback is given to swipe recognizers alone.
                if (recognizer.state() == GestureRecognizer::Recognized)
                    handleSwipe(static_cast<SwipeGestureRecognizer*>(&recognizer));
            },
            this);
        swipe->setDirection(direction);
        swipe->addToView(this);
        swipeRecognizers_.append(swipe);
    }
}

// Swipes step through frames only at rest. During playback the clock sets the frame, and during a
// drag the scrubber does. Left and up go forward, right and down go back.
void PicsViewController::handleSwipe(SwipeGestureRecognizer* recognizer) {
    if (isPlaying() || sliderIsBeingUsed_ || recognizer == nullptr)
        return;
    const int direction = recognizer->direction();
    if (direction == SwipeGestureRecognizer::Left || direction == SwipeGestureRecognizer::Up)
        nextImage();
    else if (direction == SwipeGestureRecognizer::Right || direction == SwipeGestureRecognizer::Down)
        previousImage();
}

// Clicks that no control takes reach the screen itself. A press that travelled (a swipe) is no tap.
void PicsViewController::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        AbstractViewForPics::mousePressEvent(event);
        return;
    }
    // Marks that the press began on this view. A left release without that mark goes to the base
    // class and is not taken for a tap.
    pressed_ = true;
    pressPosition_ = event->position();
    // Accepting the press below makes this widget the one that gets the matching release.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void PicsViewController::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        AbstractViewForPics::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    const QPointF travel = event->position() - pressPosition_;
    // The straight distance between press and release decides: 3 across and 4 down count as 5. A
    // distance equal to the limit is still a tap.
    const bool tap = std::hypot(travel.x(), travel.y()) <= TapGestureRecognizer::ALLOWABLE_MOVEMENT;
    // A press that travelled is reported as zero taps, not dropped, because touchesEnded also
    // stops a running speed repeat. With zero taps it does that and leaves playback as it is.
    touchesEnded(tap ? 1 : 0);
    event->accept();
}
