#pragma once

#include "platform/services/MailComposer.h"
#include "settings/feedback/ReviewRequestView.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class UserDefaults;

// Decides when to ask for a store rating, shows the review card and acts on its four choices.
// The app counts one review-worthy action each time it becomes active; the card is due from the
// sixth whole day after the waiting period started, once nine actions are counted, until the user
// asks never to be asked again. Main thread only.
class FeedbackManager : public QObject {
    Q_OBJECT
  public:
    // Where the manager's links and mail go (from the build unless a test sets others).
    struct Settings {
        QString appStoreId;         // "0" or empty: the app has no store page
        QString appStoreLinkPrefix; // the store's page prefix, the id follows
        QString contactEmail;       // the feedback mail's recipient
    };

    static FeedbackManager* shared();

    static constexpr int reviewWorthActionsCountThreshHold = 9;
    static constexpr int daysSinceFirstLaunchThreshold = 6;
    static QString userDefaultsKeyFirstOpenDate() {
        return QStringLiteral("FeedbackManagerUserDefaultsKeyFirstOpenDate");
    }
    static QString userDefaultsKeyReviewWorthyActionCount() {
        return QStringLiteral("FeedbackManagerUserDefaultsKeyReviewWorthyActionCount");
    }
    static QString userDefaultsKeyNeverPromptAgain() {
        return QStringLiteral("userDefaultsKeyNeverPromptAgain");
    }
    // The card's labels; a label's index is the coordinator's value for its button.
    static QStringList buttonLabels();
    // Whether the build has a store page to rate the app on; without one nothing offers a rating.
    bool hasStorePage() const { return !writeReviewURL().isEmpty(); }

    // The start of the waiting period; stored as now when absent.
    QDateTime firstOpenDate();
    int daysElapsedSinceFirstOpen();
    bool neverPromptAgain();
    qint64 reviewWorthyActionCount();
    // Offers the feedback mail to the general address.
    void presentFeedbackEmail();
    // Hands a mail to the mail program; when it cannot be opened, says so with the address to
    // write to ("Mail Not Opened").
    static void handMailToMailProgram(const MailComposer::Message& message);
    static inline const QString MAIL_NOT_OPENED_TITLE = QStringLiteral("Mail Not Opened");
    // Opens the store's write-review page (nothing without a store id).
    void openAppStoreReviewOnAppStore();
    void iterateReviewWorthyActionCount();
    // Shows the card one second later when the rule says it is due.
    void tryPromptForAppStoreReview();

    // The store's write-review address; empty without a store id or with an invalid link.
    QUrl writeReviewURL() const;

    ReviewRequestCoordinator* reviewRequesCoordinator() const { return reviewRequesCoordinator_; }
    // The card on screen, or nullptr.
    ReviewRequestView* presentedPrompt() const { return alertHostingController_; }

    // Tests: a defaults file of their own (nullptr: the standard one) and other settings.
    void setUserDefaults(UserDefaults* defaults);
    void setSettings(Settings settings);
    static Settings buildSettings();

  private:
    FeedbackManager();
    UserDefaults& defaults() const;
    void subscribeToReviewButtonTaps();
    void handleReviewButtonTap(int value);
    void presentReviewPrompt();
    void setFirstOpenDateToNow();

    ReviewRequestCoordinator* reviewRequesCoordinator_;
    QPointer<ReviewRequestView> alertHostingController_;
    UserDefaults* defaults_ = nullptr;
    Settings settings_;
};
