/*
 * Decides when the rating card is due, shows it, acts on the answer and hands feedback mail to the
 * mail program. The decision rests on three stored values: a start date, a count of actions and a
 * stop flag. A due card appears after a one-second delay, and a tap on it only sets a number on
 * the shared coordinator. The coordinator's signal is queued to handleReviewButtonTap, which
 * closes the card and then restarts the waiting period or sets the stop flag, and so changes what
 * the next check reads.
 */
#include "settings/feedback/FeedbackManager.h"

#include "core/analytics/BuildSettings.h"
#include "core/analytics/Tracker.h"
#include "core/app/Const.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ReviewRequester.h"
#include "platform/ui/Window.h"

namespace {

// The window the card and the mail are shown over: the main window while it is shown.
QWidget* keyWindowRootViewController() {
    // Null when there is no key window or it is hidden. presentReviewPrompt makes the result the
    // card's parent; presentFeedbackEmail only checks that a window is on show.
    Window* window = Window::keyWindow();
    return window && window->isVisible() ? window : nullptr;
}

void track(const QString& action) {
    Tracker::trackEventWithCategory(Tracker::RatingsReviews, action, {});
}

} // namespace

// Built on the first call and never deleted. The thread of that first call becomes the object's
// thread, and the queued tap handling runs on its event loop.
FeedbackManager* FeedbackManager::shared() {
    static FeedbackManager* manager = new FeedbackManager();
    return manager;
}

// The coordinator must exist before subscribeToReviewButtonTaps connects to it. It belongs to the
// manager, not to a card, so one connection serves each card shown later.
FeedbackManager::FeedbackManager()
    : reviewRequesCoordinator_(new ReviewRequestCoordinator(this)), settings_(buildSettings()) {
    subscribeToReviewButtonTaps();
}

FeedbackManager::Settings FeedbackManager::buildSettings() {
    return {Const::applicationAppleId(), BuildSettings::appStoreLinkPrefix(), BuildSettings::contactEmail()};
}

// The order is tied to the switch in handleReviewButtonTap: 0 rates, 1 postpones, 2 reports a
// problem, 3 stops the prompts. Escape on the card also sends 1, so a new order has to be made in
// all these places together.
QStringList FeedbackManager::buttonLabels() {
    return {QStringLiteral("Rate 5 Stars"), QStringLiteral("Maybe Later"), QStringLiteral("I have a problem"),
            QStringLiteral("Don't Bother Me Again")};
}

// The pointer is kept but not owned: the object has to outlive its use here, or be replaced with
// nullptr first.
void FeedbackManager::setUserDefaults(UserDefaults* defaults) {
    defaults_ = defaults;
}

void FeedbackManager::setSettings(Settings settings) {
    settings_ = std::move(settings);
}

UserDefaults& FeedbackManager::defaults() const {
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

QDateTime FeedbackManager::firstOpenDate() {
    const QDateTime stored =
        QDateTime::fromString(defaults().stringForKey(userDefaultsKeyFirstOpenDate()), Qt::ISODateWithMs);
    if (stored.isValid())
        return stored;
    // Absent (or unreadable): the waiting period starts now.
    setFirstOpenDateToNow();
    // Read back instead of returning the clock's value, so the first call and later ones give the
    // same stored form: UTC, cut to milliseconds.
    return QDateTime::fromString(defaults().stringForKey(userDefaultsKeyFirstOpenDate()), Qt::ISODateWithMs);
}

void FeedbackManager::setFirstOpenDateToNow() {
    defaults().setValue(userDefaultsKeyFirstOpenDate(),
                        Clock::shared()->currentDateTime().toUTC().toString(Qt::ISODateWithMs));
}

int FeedbackManager::daysElapsedSinceFirstOpen() {
    // Whole calendar days, as a calendar counts them: a day is passed once the same time of day
    // has come again.
    const QDateTime from = firstOpenDate().toLocalTime();
    const QDateTime now = Clock::shared()->currentDateTime().toLocalTime();
    // daysTo counts midnights, so an unfinished day is taken off again. From Monday 18:00 to
    // Sunday 09:00 is 6 midnights, but Monday plus 6 days is Sunday 18:00, still ahead, so the
    // result is 5. A start date in the future is rounded towards zero in the same way.
    qint64 days = from.date().daysTo(now.date());
    if (days > 0 && from.addDays(days) > now)
        --days;
    else if (days < 0 && from.addDays(days) < now)
        ++days;
    return int(days);
}

bool FeedbackManager::neverPromptAgain() {
    return defaults().boolForKey(userDefaultsKeyNeverPromptAgain());
}

qint64 FeedbackManager::reviewWorthyActionCount() {
    return defaults().integerForKey(userDefaultsKeyReviewWorthyActionCount());
}

void FeedbackManager::subscribeToReviewButtonTaps() {
    // Taps are handled on the main loop after the tap has returned, the first value (-1) too.
    connect(reviewRequesCoordinator_, &ReviewRequestCoordinator::buttonTapValueChanged, this,
            &FeedbackManager::handleReviewButtonTap, Qt::QueuedConnection);
    // A signal does not replay a value set before the connection, so the current one is delivered
    // by hand. The value -1 reaches the default case and changes nothing stored.
    QMetaObject::invokeMethod(
        this, [this] { handleReviewButtonTap(reviewRequesCoordinator_->buttonTapValue()); },
        Qt::QueuedConnection);
}

// Closes the card before acting, whatever the value: hide() ends its modal layer through
// hideEvent, so that layer is gone before a page or mail opens. The pointer is cleared at once
// because deleteLater only deletes on a later turn of the loop.
void FeedbackManager::handleReviewButtonTap(int value) {
    if (alertHostingController_) {
        alertHostingController_->hide();
        alertHostingController_->deleteLater();
        alertHostingController_ = nullptr;
    }
    switch (value) {
    case 0:
        if (!ReviewRequester::shared()->requestReview(writeReviewURL()))
            FrameScreenServices::sayPageNotOpened(writeReviewURL());
        track(QStringLiteral("Review Prompt Rate Five Stars"));
        defaults().setValue(userDefaultsKeyNeverPromptAgain(), true);
        break;
    case 1:
        track(QStringLiteral("Review Prompt Maybe Later"));
        // Only the start date is reset; the action count stays. With nine actions already counted,
        // the next card waits just for six more whole days.
        setFirstOpenDateToNow();
        break;
    case 2:
        track(QStringLiteral("Review Prompt Have Problem"));
        presentFeedbackEmail();
        setFirstOpenDateToNow();
        break;
    case 3:
        track(QStringLiteral("Review Prompt Stop Bothering"));
        defaults().setValue(userDefaultsKeyNeverPromptAgain(), true);
        break;
    default:
        break;
    }
}

void FeedbackManager::presentFeedbackEmail() {
    const std::shared_ptr<MailComposer> composer = MailComposer::shared();
    if (!composer->canSendMail()) {
        fdLog("feedback", QStringLiteral("Cannot send email. Likely you are on Simulator"));
        return;
    }
    if (!keyWindowRootViewController())
        return;
    MailComposer::Message message;
    message.recipients = {settings_.contactEmail};
    message.subject = QStringLiteral("Issue with FrameDesk");
    handMailToMailProgram(message);
}

void FeedbackManager::handMailToMailProgram(const MailComposer::Message& message) {
    // The mail program has it from here; only a program that could not be opened is told.
    const QString address = message.recipients.join(QStringLiteral(", "));
    // The address is copied into the callback, which may run after this call has returned. Results
    // other than Failed are passed over silently.
    MailComposer::shared()->compose(message, [address](MailComposer::Result result, std::optional<Error>) {
        if (result == MailComposer::Result::Failed)
            UserAlerts::post(
                MAIL_NOT_OPENED_TITLE,
                QStringLiteral("The mail program could not be opened. You can write to %1.").arg(address));
    });
}

QUrl FeedbackManager::writeReviewURL() const {
    bool ok = false;
    // An empty or non-numeric id fails the conversion, and 0 also counts as no store page. The
    // link is built from the parsed number, so "0123" becomes "123".
    const qulonglong id = settings_.appStoreId.toULongLong(&ok);
    if (!ok || id == 0 || settings_.appStoreLinkPrefix.isEmpty())
        return {};
    // StrictMode makes a malformed prefix invalid instead of repairing it, and the scheme test
    // refuses a prefix that would give a relative address.
    const QUrl url(settings_.appStoreLinkPrefix + QString::number(id) +
                       QStringLiteral("?action=write-review"),
                   QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}

void FeedbackManager::openAppStoreReviewOnAppStore() {
    const QUrl url = writeReviewURL();
    if (url.isEmpty())
        return;
    FrameScreenServices::openURL(url);
    track(QStringLiteral("Open App Store For Review"));
}

void FeedbackManager::iterateReviewWorthyActionCount() {
    defaults().setValue(userDefaultsKeyReviewWorthyActionCount(), reviewWorthyActionCount() + 1);
}

void FeedbackManager::tryPromptForAppStoreReview() {
    // The three values are read before the test so that the log shows them all. Reading the days
    // also starts the waiting period when no date is stored, even if the stop flag is set.
    const bool never = neverPromptAgain();
    const int days = daysElapsedSinceFirstOpen();
    const qint64 count = reviewWorthyActionCount();
    fdLog("feedback", QStringLiteral("try prompt for App Store review to come. Days elapsed: %1. Actions "
                                     "elapsed: %2. never: %3")
                          .arg(days)
                          .arg(count)
                          .arg(never ? QStringLiteral("true") : QStringLiteral("false")));
    // Both thresholds are inclusive: 6 days with 9 actions pass, while 5 days with 40 actions or 6
    // days with 8 do not.
    if (never || days < daysSinceFirstLaunchThreshold || count < reviewWorthActionsCountThreshHold)
        return;
    QPointer<FeedbackManager> self(this);
    // The rule is judged now and not again after the delay; presentReviewPrompt only looks for a
    // window. The weak pointer drops the call if the manager is gone.
    Dispatch::after(1.0, [self] {
        if (self)
            self->presentReviewPrompt();
    });
}

void FeedbackManager::presentReviewPrompt() {
    if (QWidget* window = keyWindowRootViewController()) {
        // One card at a time: a new one replaces one still shown.
        if (alertHostingController_)
            alertHostingController_->deleteLater();
        // Without a store page "Rate 5 Stars" would do nothing visible and end the prompts for
        // good: it is not offered.
        QStringList labels = buttonLabels();
        // The label is emptied, not removed, so the others keep their indexes: "Maybe Later" still
        // reports 1.
        if (!hasStorePage())
            labels[0].clear();
        // The window owns the card as its parent. If the window is destroyed first, the QPointer
        // in alertHostingController_ turns null by itself.
        auto* prompt = new ReviewRequestView(reviewRequesCoordinator_, labels, window);
        alertHostingController_ = prompt;
        prompt->show();
        prompt->raise();
    }
    track(QStringLiteral("Show Preliminary Review Prompt"));
}
