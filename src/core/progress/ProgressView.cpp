/*
 * Shows one job's progress and carries cancel requests back to it. Construction builds the widgets
 * and listens for inactivity; setTarget then adds the listeners for the job. Their handlers run on
 * the posting thread, work on the shared State and queue widget changes to the main thread.
 * Cancelling and closing are separate: a cancel marks the state and asks the job to stop, while
 * the job's END or CANCEL, inactivity or a direct dismiss leads to dismissOnMainThread. One-shot
 * flags keep repeated events from asking or closing twice.
 */
#include "core/progress/ProgressView.h"

#include "core/global/DeviceBatteryLevelManager.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressEvent.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/ShrinkToFit.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int kContainerSide = 320;
constexpr int kContainerLift = 18;

// Shared by all overlays: the idle timer is reactivated only when the last one goes, not by each
// overlay as it closes.
std::atomic<int>& openOverlays() {
    static std::atomic<int> count{0};
    return count;
}

// The label lets mouse events through and shows its text literally, so markup in a job's message
// is not interpreted.
QLabel* makeTextView(QWidget* parent, int pixelSize) {
    auto* label = new QLabel(parent);
    label->setFont(Palette::font(pixelSize));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    label->setPalette(pal);
    return label;
}

} // namespace

// What the notification handlers share with the overlay. Handlers run on the jobs' threads, so
// they hold this rather than the overlay, which may go away on the main thread meanwhile; `view`
// is read on the main thread only. The flags are atomics: the jobs' threads and the main thread
// read and write them.
struct ProgressView::State {
    // Becomes null when the overlay is destroyed, so queued blocks test it before touching a
    // widget.
    QPointer<ProgressView> view;
    // The overlay's identity as the object of its cancel requests.
    const void* self = nullptr;
    // Kept only as an address to match notifications against.
    std::atomic<const void*> target{nullptr};
    std::atomic<bool> allowedInBackground{false};
    std::atomic<bool> notBatteryCritical{false};
    // Set by a tap, the battery rule or inactivity. From then on progress texts are dropped, so
    // they cannot overwrite the cancelled message.
    std::atomic<bool> cancelled{false};
    // Set when a close is requested, which may be before it has run on the main thread; closed_
    // marks the latter.
    std::atomic<bool> dismissed{false};
    std::atomic<bool> dueToInactivity{false};
    std::atomic<bool> toldAboutBattery{false};
    // The battery rule asks for one cancel, however many steps arrive before it runs.
    std::atomic<bool> batteryCancelScheduled{false};
    // Separate from cancelled because inactivity sets that flag directly and must still be able to
    // send the request.
    std::atomic<bool> cancelPosted{false};

    // self is the shared pointer to this same state. The queued block holds it, so the state
    // outlives the overlay if need be.
    void dismiss(const std::shared_ptr<State>& self) {
        if (dismissed.exchange(true))
            return;
        Dispatch::main([self] {
            if (self->view)
                self->view->dismissOnMainThread();
        });
    }
    void postCancelRequest() {
        if (!cancelPosted.exchange(true))
            NotificationCenter::defaultCenter().post(ProgressEvent::CANCEL, self);
    }
};

ProgressView::ProgressView(QWidget* parent) : ViewController(parent), state_(std::make_shared<State>()) {
    state_->view = this;
    state_->self = static_cast<const void*>(this);
    setup();
}

// The state's address is the owner key of every observer registered here, so one call removes them
// all. countedOpen_ is still true only if the overlay goes away without having closed.
ProgressView::~ProgressView() {
    NotificationCenter::defaultCenter().removeObserver(state_.get());
    // fetch_sub returns the count before the subtraction, so 1 means this was the last overlay.
    // The count drops even while the application is closing down; only the timer call is skipped
    // then.
    if (countedOpen_ && openOverlays().fetch_sub(1) == 1 && !QCoreApplication::closingDown())
        GlobalFunctions::reactivateSystemIdleTimer();
}

void ProgressView::setup() {
    setObjectName(QStringLiteral("progressView"));
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    // The screen behind shows through the dimming paintEvent draws.
    setBackgroundColor(Qt::transparent);
    // The handler captures the state and not the overlay, because it can run on another thread
    // while the overlay is being destroyed.
    std::shared_ptr<State> state = state_;
    NotificationCenter::defaultCenter().addObserver(
        GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE, nullptr,
        [state](const Notification&) { handleSystemBecomingInactive(state); }, state.get());

    infoContainer_ = new QWidget(this);
    infoContainer_->setObjectName(QStringLiteral("infoContainer"));
    infoContainer_->setAttribute(Qt::WA_TranslucentBackground);
    infoContainer_->resize(kContainerSide, kContainerSide);

    infoTitle_ = new QLabel(infoContainer_);
    infoTitle_->setObjectName(QStringLiteral("infoTitle"));
    infoTitle_->setGeometry(25, 20, 270, 40);
    infoTitle_->setFont(Palette::font(28, QFont::Bold));
    infoTitle_->setAlignment(Qt::AlignCenter);
    infoTitle_->setTextFormat(Qt::PlainText);
    infoTitle_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = infoTitle_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    infoTitle_->setPalette(pal);
    ShrinkToFit::install(infoTitle_, 28);

    cancel_ = new ButtonForOverlay(infoContainer_);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(CANCEL_TITLE);
    // Centred near the bottom of the 320-pixel box: x is (320 - 180) / 2 = 70 and y is 320 - 50 -
    // 25 = 245.
    cancel_->setGeometry((kContainerSide - 180) / 2, kContainerSide - 50 - 25, 180, 50);
    connect(cancel_, &QAbstractButton::pressed, this, &ProgressView::cancelButtonDown);
    connect(cancel_, &QAbstractButton::clicked, this, &ProgressView::cancelButtonTapped);
    // Let go outside the button: it goes back to its normal look.
    connect(cancel_, &QAbstractButton::released, this, [this] {
        if (!cancel_->underMouse())
            cancel_->setAsHighlighted(false);
    });

    spinner_ = new ActivityIndicatorView(infoContainer_);
    spinner_->setObjectName(QStringLiteral("spinner"));
    spinner_->move((kContainerSide - ActivityIndicatorView::SIDE) / 2, 80);
    spinner_->startAnimating();

    // The spinner sits at y 80 and is 20 high, so the progress text starts at 100.
    const int progressTop = spinner_->y() + spinner_->height();
    progressValueLabel_ = makeTextView(infoContainer_, 21);
    progressValueLabel_->setObjectName(QStringLiteral("progressValueLabel"));
    progressValueLabel_->setGeometry(0, progressTop, kContainerSide, 60);

    details_ = makeTextView(infoContainer_, 16);
    details_->setObjectName(QStringLiteral("details"));
    // Starts at 140, overlapping the last 20 pixels of the progress label, and ends at 240, just
    // above the button at 245.
    details_->setGeometry(0, progressTop + 60 - 20, kContainerSide, 100);
    // Above the details, so nothing covers the button.
    cancel_->raise();

    resize(Window::DefaultSize);
    layoutContainer();

    // Counted from construction, not from presentation: an overlay that is never shown still keeps
    // the screen awake until it is closed or destroyed.
    openOverlays().fetch_add(1);
    countedOpen_ = true;
    GlobalFunctions::suspendSystemIdleTimer();
}

void ProgressView::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    layoutContainer();
}

// In a 1000 by 700 view the box goes to x (1000 - 320) / 2 = 340 and y (700 - 320) / 2 - 18 = 172.
void ProgressView::layoutContainer() {
    // Centred on the view with flexible margins, then lifted a little.
    infoContainer_->move((width() - kContainerSide) / 2, (height() - kContainerSide) / 2 - kContainerLift);
}

void ProgressView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Alpha 204 of 255 is 80 percent black.
    p.fillRect(rect(), QColor(0, 0, 0, 204));
}

void ProgressView::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // An appearance that arrives after the close must not start the spinner again.
    if (!closed_)
        spinner_->startAnimating();
}

void ProgressView::setTarget(const void* job) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::shared_ptr<State> state = state_;
    // When a job was bound before, its four listeners are removed, and the DETAILS one with them,
    // since configureListeners adds it again and each notice would otherwise be handled twice. The
    // inactivity listener from setup stays.
    if (const void* previous = state->target.exchange(job)) {
        for (const QString& name :
             {ProgressEvent::BEGIN, ProgressEvent::UPDATE, ProgressEvent::END, ProgressEvent::CANCEL})
            center.removeObserver(state.get(), name, previous);
        center.removeObserver(state.get(), ProgressEvent::DETAILS);
    }
    configureListeners();
}

void ProgressView::configureListeners() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::shared_ptr<State> state = state_;
    // Read from the state, so setTarget must store the job before calling this.
    const void* job = state->target;
    const void* owner = state.get();

    // Checking at BEGIN lets a low battery cancel the job before its first step.
    center.addObserver(
        ProgressEvent::BEGIN, job, [state](const Notification&) { applyBatteryRule(state); }, owner);
    center.addObserver(
        ProgressEvent::UPDATE, job,
        [state](const Notification& n) {
            applyBatteryRule(state);
            // Tested here to avoid queuing useless work, and again on the main thread because the
            // flag can change in between.
            if (state->cancelled)
                return;
            const QVariant payload = n.userInfo.value(ProgressEvent::KEY);
            if (!payload.canConvert<ProgressEvent>())
                return;
            const QString text = payload.value<ProgressEvent>().progressValueString;
            Dispatch::main([state, text] {
                // A cancel may have come in while this was on its way.
                if (!state->view || state->cancelled)
                    return;
                // If the idle timer is found enabled while a job allowed in the background is
                // still stepping, it is suspended again.
                if (!Application::shared()->isIdleTimerDisabled() && state->allowedInBackground)
                    GlobalFunctions::suspendSystemIdleTimer();
                state->view->setMessage(text);
            });
        },
        owner);
    // END and the job's own CANCEL both close the overlay. The overlay's cancel request carries a
    // different object, so it does not come back here and close it early.
    const auto end = [state](const Notification&) { state->dismiss(state); };
    center.addObserver(ProgressEvent::END, job, end, owner);
    center.addObserver(ProgressEvent::CANCEL, job, end, owner);
    center.addObserver(
        ProgressEvent::DETAILS, nullptr,
        [state](const Notification& n) {
            if (!n.userInfo.contains(ProgressEvent::DETAILS_TEXT_KEY))
                return;
            const QString text = n.userInfo.value(ProgressEvent::DETAILS_TEXT_KEY).toString();
            Dispatch::main([state, text] {
                if (state->view) {
                    state->view->details()->setText(text);
                    Accessibility::announce(state->view->details(), text);
                }
            });
        },
        owner);
}

const void* ProgressView::target() const {
    return state_->target;
}

// Runs on the thread that posted the step. The cancelled flag is set only once the queued cancel
// runs, so further steps can get past the first test meanwhile; the two one-shot flags keep them
// from repeating the notice or the cancel.
void ProgressView::applyBatteryRule(const std::shared_ptr<State>& state) {
    if (state->notBatteryCritical || state->cancelled)
        return;
    if (!DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow())
        return;
    if (!state->toldAboutBattery.exchange(true))
        GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
    if (!state->batteryCancelScheduled.exchange(true)) {
        // cancelOperation changes widgets, so it has to run on the main thread.
        Dispatch::main([state] {
            if (state->view)
                state->view->cancelOperation();
        });
    }
}

void ProgressView::handleSystemBecomingInactive(const std::shared_ptr<State>& state) {
    if (state->allowedInBackground || state->dismissed)
        return;
    // Both flags are set before the close is requested: the first stops late progress texts, and
    // the second is what dismissOnMainThread reads to decide whether to tell the user.
    state->cancelled = true;
    state->dueToInactivity = true;
    const auto showCancelled = [state] {
        if (state->view)
            state->view->setMessage(OPERATION_CANCELLED);
    };
    // On the main thread the message is set directly, without waiting for a queued block.
    if (Dispatch::isMainThread())
        showCancelled();
    else
        Dispatch::main(showCancelled);
    state->dismiss(state);
    // Sends nothing if a tap or the battery rule has already asked the job to stop.
    state->postCancelRequest();
}

void ProgressView::setMessage(const QString& message) {
    progressValueLabel_->setText(message);
    Accessibility::announce(progressValueLabel_, message);
}

bool ProgressView::processIsAllowedToRunInBackground() const {
    return state_->allowedInBackground;
}

void ProgressView::setProcessIsAllowedToRunInBackground(bool allowed) {
    state_->allowedInBackground = allowed;
}

bool ProgressView::operationIsNotBatteryCritical() const {
    return state_->notBatteryCritical;
}

void ProgressView::setOperationIsNotBatteryCritical(bool notCritical) {
    state_->notBatteryCritical = notCritical;
}

void ProgressView::dismiss() {
    state_->dismiss(state_);
}

void ProgressView::cancelButtonDown() {
    cancel_->setAsHighlighted(true);
}

void ProgressView::cancelButtonTapped() {
    cancelOperation();
}

// Does not close the overlay; that waits for the job's answer. If inactivity has already set the
// flag, this does nothing.
void ProgressView::cancelOperation() {
    // Once: a battery cancel that was on its way when the user tapped, or the other way round,
    // asks nothing more of the job.
    if (state_->cancelled.exchange(true))
        return;
    setMessage(OPERATION_CANCELLED);
    // The overlay still covers the screen; only its own controls stop answering.
    infoContainer_->setEnabled(false);
    state_->postCancelRequest();
}

void ProgressView::presentInWindow(QWidget* window) {
    // Remembered because closing differs for an overlay placed this way.
    inWindow_ = true;
    // Changing the parent hides a widget, so show has to come after it.
    setParent(window);
    setGeometry(window->rect());
    show();
    raise();
    // What the overlay covers is out of reach for the keyboard and assistive technology too, as
    // under any sheet; Escape stops at the overlay (its CANCEL is a decision of its own).
    Accessibility::beginModal(this, [] {});
}

// closed_ can be a plain bool because it is only touched on the main thread.
void ProgressView::dismissOnMainThread() {
    if (closed_)
        return;
    closed_ = true;
    spinner_->stopAnimating();
    if (countedOpen_) {
        // Cleared so that the destructor does not subtract this overlay a second time.
        countedOpen_ = false;
        // Another overlay still open keeps the screen awake.
        if (openOverlays().fetch_sub(1) == 1)
            GlobalFunctions::reactivateSystemIdleTimer();
    }
    if (inWindow_) {
        Accessibility::endModal(this);
        hide();
        setParent(nullptr);
        // Deletion is deferred because the rest of this method still uses the object and emits its
        // signal.
        deleteLater();
    } else if (presentingViewController()) {
        dismissViewController(false);
    } else {
        hide();
    }
    infoContainer_->setEnabled(false);
    if (state_->dueToInactivity)
        GlobalFunctions::sendUserAlertWithTitle(infoTitle_->text(), INTERRUPTED_MESSAGE);
    // Drops the inactivity listener along with those for the job, so a closed overlay no longer
    // reacts to notifications.
    NotificationCenter::defaultCenter().removeObserver(state_.get());
    // Emitted last, so slots find the close complete and the open count already lowered.
    emit closed();
}

bool ProgressView::isOperationCancelled() const {
    return state_->cancelled;
}

// True as soon as a close is requested; isClosed follows once it has run.
bool ProgressView::hasBeenDismissed() const {
    return state_->dismissed;
}

bool ProgressView::isCancelledDueToInactivity() const {
    return state_->dueToInactivity;
}

bool ProgressView::hasToldAboutBattery() const {
    return state_->toldAboutBattery;
}

bool ProgressView::isClosed() const {
    return closed_;
}

int ProgressView::openOverlayCount() {
    return openOverlays();
}
