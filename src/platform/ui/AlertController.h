#pragma once

#include "platform/ui/ViewController.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QBoxLayout;
class QLineEdit;
class QVBoxLayout;

// One button of an alert or action sheet. A plain value: it may be built on any thread.
struct AlertAction {
    enum class Style { Default, Cancel, Destructive };

    QString title;
    Style style = Style::Default;
    // Runs on the main thread after the alert has gone.
    std::function<void()> handler;
    bool enabled = true;
};

// An alert (a card in the middle of the window) or an action sheet (buttons rising from the
// bottom, the cancel button apart).
//
// Alerts queue: only one is on screen at a time, the others wait in the order they were asked
// for and show when the one before is dismissed. Every alert shown is recorded in AlertLog.
// With no presenter an alert goes over the key window's top screen, or stands alone when the
// app has no window.
class AlertController : public ViewController {
    Q_OBJECT
  public:
    enum class Style { Alert, ActionSheet };

    // What a worker thread hands over to have an alert shown.
    struct Request {
        QString title;
        QString message;
        Style style = Style::Alert;
        QList<AlertAction> actions;
    };

    AlertController(const QString& title, const QString& message, Style style = Style::Alert,
                    QWidget* parent = nullptr);
    ~AlertController() override;

    // Buttons numbered 0..n-1 in the order given, then the cancel button (when cancelTitle is not
    // empty) numbered n; the indices in destructiveIndices get the destructive look. onButton
    // hears the tapped button's number.
    static AlertController* withButtons(const QString& title, const QString& message, Style style,
                                        const QStringList& buttonTitles, const QString& cancelTitle,
                                        const QList<int>& destructiveIndices,
                                        std::function<void(int)> onButton);

    // Shows an alert from any thread, always later, on the main queue.
    static void post(Request request);
    // The same for the common case: a title, a message and one "OK" button.
    static void post(const QString& title, const QString& message);
    // Makes the alerts and questions of code without screens (UserAlerts) show here, through post.
    static void presentUserAlerts();

    QString alertTitle() const { return title_; }
    QString message() const { return message_; }
    Style preferredStyle() const { return style_; }
    void addAction(const AlertAction& action);
    QList<AlertAction> actions() const { return actions_; }
    QStringList buttonTitles() const;
    QLineEdit* addTextField(const std::function<void(QLineEdit*)>& configure = {});
    QList<QLineEdit*> textFields() const { return textFields_; }

    // Queues the alert over presenter (nullptr: the key window's top screen). Main thread.
    void show(ViewController* presenter = nullptr);
    // Taps the button with this title / at this position; false when there is none or the alert
    // is not on screen.
    bool tapButton(const QString& title);
    bool tapButtonAt(int index);
    // Takes the alert away without any button's handler (also while it still waits its turn).
    void dismissAlert();
    bool isShown() const { return shown_; }

    // The alert on screen, or nullptr.
    static AlertController* topAlert();
    // Alerts waiting behind the one on screen.
    static int queuedAlertCount();
    // Taps the button titled buttonTitle on the alert on screen; false when there is no such
    // alert or button.
    static bool answerTopAlert(const QString& buttonTitle);

    // The default button: the cancel button, else the only one (-1: none). The focus starts there
    // (or in the first text field) and Escape answers with it.
    int defaultActionIndex() const;
    // Escape answers with the default button (nothing when the alert has none).
    bool escapePressed() override;

  signals:
    // The alert came on screen (after those queued before it).
    void appeared();

  protected:
    void viewWillAppear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    friend class ViewController;
    static void enqueue(AlertController* alert, ViewController* presenter, Completion completion);
    static void showNextIfIdle();
    void showNow(ViewController* presenter, const Completion& completion);
    void finish();
    void buildCard();
    void layoutCard();
    void arrangeButtonPair(int cardWidth);
    QWidget* makeButton(int index, bool inSheet);

    QString title_;
    QString message_;
    Style style_;
    QList<AlertAction> actions_;
    QList<QLineEdit*> textFields_;
    QWidget* card_ = nullptr;
    QWidget* cancelCard_ = nullptr;
    // Two buttons of an alert: side by side or stacked, with the line between them.
    QBoxLayout* pairLayout_ = nullptr;
    QWidget* pairLine_ = nullptr;
    bool shown_ = false;
    bool standalone_ = false;
    bool finished_ = false;
    int logId_ = 0;
};
