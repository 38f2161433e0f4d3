/*
 * Turns touches, mouse drags, Shift + wheel steps and numbered commands into calls on one guide
 * widget. The constructor makes the guide first and then attaches two recognisers, whose callbacks
 * end in handlePinch and handleRotation; mouse and wheel events end in handleDrag and
 * handleRotation. A drag adds each small step to the guide's present transform, while a turn
 * starts from the transform stored at its Began phase and applies the total angle since then.
 * Began must therefore come before Changed or Ended in each turn. The guide's type decides whether
 * a drag or a turn acts on it.
 */
#include "capture/guides/OverlayWithManipulatableTarget.h"

#include "capture/guides/Level.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;

// The platform pinch, with the places of its two fingers.
class GuidePinchRecognizer : public PinchGestureRecognizer {
  public:
    using PinchGestureRecognizer::PinchGestureRecognizer;
    // Gives two null points when fewer than two touches are left, so the indexing stays within the
    // list.
    std::pair<QPointF, QPointF> fingers() const {
        const auto& all = touches();
        if (all.size() < 2)
            return {};
        return {all[0].position, all[1].position};
    }
};

// Two fingers turning about each other: the angle turned since they went down (radians,
// clockwise on the screen positive), followed through full turns.
class GuideRotationRecognizer : public GestureRecognizer {
  public:
    // In radians, about 2.9 degrees: fingers that turn no more than this while pinching do not
    // start a turn.
    static constexpr double HYSTERESIS = 0.05;

    using GestureRecognizer::GestureRecognizer;
    double rotation() const { return rotation_; }

  protected:
    void touchesBegan(const std::vector<GestureTouch>&) override {
        // The starting angle is taken when the second finger lands. A third finger does not change
        // it.
        if (touches().size() == 2 && state() == State::Possible) {
            lastAngle_ = angle();
            rotation_ = 0;
            tracking_ = true;
        }
    }
    void touchesMoved(const std::vector<GestureTouch>&) override {
        if (!tracking_ || touches().size() < 2)
            return;
        const double now = angle();
        // The remainder takes the shorter way round where atan2 jumps between PI and -PI. From 3.1
        // to -3.1 the plain difference is -6.2, but about +0.08 is added, so the sum can grow past
        // a full turn.
        rotation_ += std::remainder(now - lastAngle_, 2 * PI);
        lastAngle_ = now;
        // The angle is summed even below the threshold, so the first report carries the whole turn
        // and not just the part beyond 0.05.
        if (state() == State::Possible && std::abs(rotation_) <= HYSTERESIS)
            return;
        setState(state() == State::Possible ? State::Began : State::Changed);
    }
    void touchesEnded(const std::vector<GestureTouch>&) override {
        if (state() == State::Began || state() == State::Changed) {
            if (touches().size() < 2)
                setState(State::Ended);
            return;
        }
        // The turn was not recognised yet. With no finger left it fails; otherwise tracking stops
        // until a landing finger brings the count to two again and sets a new starting angle.
        if (touches().empty())
            setState(State::Failed);
        else
            tracking_ = false;
    }
    void reset() override {
        rotation_ = 0;
        tracking_ = false;
        GestureRecognizer::reset();
    }

  private:
    double angle() const {
        const QPointF d = touches()[1].position - touches()[0].position;
        return std::atan2(d.y(), d.x());
    }

    double rotation_ = 0;
    double lastAngle_ = 0;
    bool tracking_ = false;
};

// A pinch and a turn go together, as two fingers usually do both.
class Simultaneous : public GestureRecognizerDelegate {
  public:
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
};

// Holds no state, so one object can serve the recognisers of each host.
Simultaneous simultaneous;

} // namespace

OverlayWithManipulatableTarget::OverlayWithManipulatableTarget(int type, TargetFactory factory,
                                                               QWidget* parent)
    : QWidget(parent), type_(type) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The factory has to return a guide: the lines below, the resize handler and the gesture
    // callbacks all call straight into it. It is made before the recognisers for the same reason.
    manipTarget_ = factory(this);
    manipTarget_->setGeometry(rect());
    manipTarget_->setup();

    auto* pinch = new GuidePinchRecognizer();
    pinch->addTarget([this, pinch](GestureRecognizer& recognizer) {
        PinchInput input;
        switch (recognizer.state()) {
        case GestureRecognizer::State::Began:
            input.phase = PinchInput::Began;
            break;
        case GestureRecognizer::State::Changed:
            input.phase = PinchInput::Changed;
            break;
        case GestureRecognizer::State::Ended:
        // A cancelled pinch reaches the guide as an ended one.
        case GestureRecognizer::State::Cancelled:
            input.phase = PinchInput::Ended;
            break;
        default:
            return;
        }
        input.scale = pinch->scale();
        const auto [first, second] = pinch->fingers();
        // The recogniser's positions are global, while the guide's pinch input is in host
        // coordinates. With fewer than two touches left these points mean nothing, and only the
        // phase and scale can be used.
        input.touch0 = mapFromGlobal(first);
        input.touch1 = mapFromGlobal(second);
        handlePinch(input);
    });
    pinch->setDelegate(&simultaneous);
    pinch->addToView(this);

    auto* rotation = new GuideRotationRecognizer();
    rotation->addTarget([this, rotation](GestureRecognizer& recognizer) {
        switch (recognizer.state()) {
        case GestureRecognizer::State::Began:
            // Began only stores the starting transform. The angle already turned while passing the
            // threshold follows at once as a Changed, or it would not show until the next move.
            handleRotation(GesturePhase::Began, 0);
            handleRotation(GesturePhase::Changed, rotation->rotation());
            break;
        case GestureRecognizer::State::Changed:
            handleRotation(GesturePhase::Changed, rotation->rotation());
            break;
        case GestureRecognizer::State::Ended:
            handleRotation(GesturePhase::Ended, rotation->rotation());
            break;
        // A cancelled turn makes no call, so the guide keeps the angle last applied.
        default:
            break;
        }
    });
    rotation->setDelegate(&simultaneous);
    rotation->addToView(this);
}

void OverlayWithManipulatableTarget::resizeEvent(QResizeEvent*) {
    updateSubViewSizing();
}

void OverlayWithManipulatableTarget::updateSubViewSizing() {
    manipTarget_->setGeometry(rect());
    manipTarget_->updateSizeAndPosForDisplay();
}

void OverlayWithManipulatableTarget::performTargetManipulation(unsigned command) {
    switch (command) {
    case ResetTransformations:
        manipTarget_->resetTransformations();
        break;
    case ZoomIn:
        manipTarget_->zoomIn();
        break;
    case ZoomOut:
        manipTarget_->zoomOut();
        break;
    case AlphaUp:
        manipTarget_->alphaUp();
        break;
    case AlphaDown:
        manipTarget_->alphaDown();
        break;
    case APVariableUp:
        manipTarget_->APVariableUp();
        break;
    case APVariableDown:
        manipTarget_->APVariableDown();
        break;
    default:
        break;
    }
}

void OverlayWithManipulatableTarget::setCurrentTargetSize(QSizeF size) {
    manipTarget_->setBoundsSize(size);
}

bool OverlayWithManipulatableTarget::isOutSideOfRotationRange(const QTransform& transform) const {
    const float maxDegrees = manipTarget_->maxRotationAngleDegrees();
    const float minDegrees = manipTarget_->minRotationAngleDegrees();
    // Two zero limits mean that the guide may turn freely, not that it is fixed at 0.
    if (maxDegrees == 0 && minDegrees == 0)
        return false;
    // The angle is read from the matrix, so it lies between -180 and 180 degrees. With limits of
    // -45 and 45, a transform turned by 50 degrees is outside and one turned by exactly 45 is not.
    const float angle = std::atan2(float(transform.m12()), float(transform.m11()));
    const double degrees = angle * 180.0 / PI;
    return degrees > maxDegrees || degrees < minDegrees;
}

void OverlayWithManipulatableTarget::handleDrag(QPointF previous, QPointF current) {
    if (type_ == OverlayGrid || type_ == OverlayOnionSkin)
        return;
    const auto dx = float(current.x() - previous.x());
    const auto dy = float(current.y() - previous.y());
    ManipulatableTarget* target = manipTarget_;
    if (type_ == OverlayLevel) {
        // The cast relies on the factory having made a Level whenever the type is OverlayLevel.
        auto* level = static_cast<Level*>(target);
        const QTransform t = level->transform();
        const QSizeF s = level->superviewSize();
        double value = 0;
        // The level takes its place as a fraction of half the host's side: at offset 50 in a
        // height of 400, a drag of 10 gives 60 / 200 = 0.3. Orientation 1 measures down the
        // height, the others across the width, and 3 runs the opposite way. A side of zero returns
        // early to avoid the division.
        if (level->currentOrientation() == 1) {
            if (s.height() <= 0)
                return;
            value = (t.dy() + dy) / (s.height() / 2);
        } else {
            if (s.width() <= 0)
                return;
            value = (t.dx() + dx) / (s.width() / 2);
            if (level->currentOrientation() == 3)
                value = -value;
        }
        level->setAllPurposeVariable(float(value));
        return;
    }
    // Multiplying on the right moves the guide along the host's axes, so a turned guide still
    // follows the pointer.
    QTransform moved = target->transform() * QTransform::fromTranslate(dx, dy);
    // The longer side sets the range for both axes: a guide of 150 by 25 may be shifted from -750
    // to 900 each way.
    const double length = std::max(target->boundsSize().width(), target->boundsSize().height());
    const double tx = std::clamp(moved.dx(), -5 * length, 6 * length);
    const double ty = std::clamp(moved.dy(), -5 * length, 6 * length);
    moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(), tx, ty,
                    moved.m33());
    target->setTransform(moved);
}

void OverlayWithManipulatableTarget::handleRotation(GesturePhase phase, double radians) {
    if (type_ == OverlayOnionSkin || type_ == OverlayLevel)
        return;
    if (phase == GesturePhase::Began) {
        storedTransFormForEyeRotation_ = manipTarget_->transform();
        originalTx_ = storedTransFormForEyeRotation_.dx();
        originalTy_ = storedTransFormForEyeRotation_.dy();
    }
    // Ending at angle 0 would only put the stored transform back, so nothing is done.
    if (phase == GesturePhase::Ended && radians == 0)
        return;
    // The angle is the total since Began and is applied to the stored transform, so repeated calls
    // do not add up. A result beyond the limits is dropped, not clamped, and the guide stays at
    // the last angle accepted. Without the shift to the origin and back, a quarter turn would
    // carry a guide at (30, 40) to (-40, 30).
    const QTransform rotation = QTransform().rotateRadians(radians);
    if (isOutSideOfRotationRange(storedTransFormForEyeRotation_ * rotation))
        return;
    // Turn about the guide's own centre, keeping its place.
    manipTarget_->setTransform(storedTransFormForEyeRotation_ *
                               QTransform::fromTranslate(-originalTx_, -originalTy_) * rotation *
                               QTransform::fromTranslate(originalTx_, originalTy_));
}

void OverlayWithManipulatableTarget::handlePinch(const PinchInput& pinch) {
    manipTarget_->handlePinch(pinch);
}

void OverlayWithManipulatableTarget::mousePressEvent(QMouseEvent* event) {
    // The first move measures its step from here.
    lastDragPoint_ = event->position();
}

void OverlayWithManipulatableTarget::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF current = event->position();
    handleDrag(lastDragPoint_, current);
    lastDragPoint_ = current;
}

void OverlayWithManipulatableTarget::wheelEvent(QWheelEvent* event) {
    // An ignored wheel event goes on to the parent widget, so plain scrolling still works over the
    // guide.
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    // Some platforms report a Shift scroll as horizontal, so x is used when y is zero.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0)
        return;
    // Only the sign counts: a delta of 15 and one of 120 both turn by 2 degrees.
    const double step = (delta > 0 ? 1 : -1) * WHEEL_ROTATION_DEGREES * PI / 180;
    // Each wheel event is a whole turn of its own, so it starts from the guide's present angle. At
    // 44 degrees with a limit of 45, a step to 46 is refused and the guide stays at 44.
    handleRotation(GesturePhase::Began, 0);
    handleRotation(GesturePhase::Changed, step);
    handleRotation(GesturePhase::Ended, step);
    event->accept();
}
