#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <QString>

#include <atomic>
#include <memory>

class ActivityIndicatorView;
class ButtonForOverlay;
class QLabel;
class Window;

// The modal overlay that watches one long job: a title, a spinner, the progress text, a details
// text and "CANCEL" over the dimmed screen.
//
// The starting screen creates it, sets the title (and details), allows the job to run in the
// background when it may, binds it with setTarget(job) before the job posts anything, observes
// ProgressEvent::CANCEL with the overlay as object to stop the job, presents it (not animated)
// and starts the job. The overlay follows only its job's BEGIN / UPDATE / END / CANCEL, and every
// DETAILS notice.
//
// The overlay asks the job to stop (ProgressEvent::CANCEL, the overlay as object) when the user
// taps "CANCEL", when the battery runs low, or when the app becomes inactive and the job may not
// run in the background. After "CANCEL" or low battery it stays up showing "OPERATION CANCELLED"
// until the job answers with END or its own CANCEL; only inactivity closes it at once (and then
// tells the user why). It closes exactly once, whatever arrives twice.
//
// Jobs post from any thread: the handlers run on the posting thread and touch only atomic flags
// and the battery check there; every change of the screen happens on the main thread. While an
// overlay is open the screen is kept awake.
class ProgressView : public ViewController {
    Q_OBJECT
  public:
    static inline const QString CANCEL_TITLE = QStringLiteral("CANCEL");
    static inline const QString OPERATION_CANCELLED = QStringLiteral("OPERATION CANCELLED");
    static inline const QString INTERRUPTED_MESSAGE =
        QStringLiteral("This process was interrupted because FrameDesk was closed (by you, or as the "
                       "computer shut down or logged you out). Avoid this interruption in the future by "
                       "keeping FrameDesk open until important processes have finished.");

    // Runs setup. Main thread.
    explicit ProgressView(QWidget* parent = nullptr);
    ~ProgressView() override;

    // Binds the overlay to the job (compared by identity only, never dereferenced) and starts
    // listening. Call once, before the job posts anything.
    void setTarget(const void* job);
    const void* target() const;

    QLabel* infoTitle() const { return infoTitle_; }
    QLabel* details() const { return details_; }
    QLabel* progressValueLabel() const { return progressValueLabel_; }
    ActivityIndicatorView* spinner() const { return spinner_; }
    ButtonForOverlay* cancel() const { return cancel_; }
    QWidget* infoContainer() const { return infoContainer_; }

    // The progress text, at once (main thread).
    void setMessage(const QString& message);

    bool processIsAllowedToRunInBackground() const;
    void setProcessIsAllowedToRunInBackground(bool allowed);
    bool operationIsNotBatteryCritical() const;
    void setOperationIsNotBatteryCritical(bool notCritical);

    // Closes the overlay once: the first call schedules the close on the main thread; later
    // calls do nothing. Any thread.
    void dismiss();
    // The cancel path of the button and of the battery rule (main thread): "OPERATION
    // CANCELLED", no more touches, and one cancel request to the job.
    void cancelOperation();

    // Shows the overlay straight in the window, over everything (the store migration screen);
    // closing takes it out again and deletes it.
    void presentInWindow(QWidget* window);

    bool isOperationCancelled() const;
    bool hasBeenDismissed() const;
    bool isCancelledDueToInactivity() const;
    bool hasToldAboutBattery() const;
    // The close has run on the main thread.
    bool isClosed() const;

    // Overlays open now (the screen stays awake while there is one).
    static int openOverlayCount();

  signals:
    void closed();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void viewDidAppear(bool animated) override;

  private:
    struct State;

    void setup();
    void layoutContainer();
    void configureListeners();
    void dismissOnMainThread();
    void cancelButtonDown();
    void cancelButtonTapped();
    static void applyBatteryRule(const std::shared_ptr<State>& state);
    static void handleSystemBecomingInactive(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    QWidget* infoContainer_ = nullptr;
    QLabel* infoTitle_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* progressValueLabel_ = nullptr;
    ActivityIndicatorView* spinner_ = nullptr;
    ButtonForOverlay* cancel_ = nullptr;
    bool closed_ = false;
    bool inWindow_ = false;
    bool countedOpen_ = false;
};
