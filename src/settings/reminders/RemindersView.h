#pragma once

#include "core/widgets/AlertViews.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/ui/TableViewController.h"
#include "settings/reminders/CreateNewReminderView.h"

#include <QList>
#include <QPointer>

class QLabel;

// The current project's reminders, one row each: the alert body, and under it the first date
// ("MMM dd, yyyy h:mm a" in the user's locale) and how it repeats. "No Reminders\nCurrently Set"
// while there is none. The toolbar adds one (through the reminder form) and, while there are rows,
// edits the list; a row deleted by swipe or in edit mode cancels that reminder. Made anew for each
// visit; it redraws when a reminder fires while the app is in front.
class RemindersView : public TableViewController, public CreateNewReminderViewDelegate {
    Q_OBJECT
  public:
    static inline const QString EMPTY_TEXT = QStringLiteral("No Reminders\nCurrently Set");
    static inline const QString SCREEN_NAME = QStringLiteral("Reminders");

    explicit RemindersView(TableView::Style style = TableView::Style::Grouped, QWidget* parent = nullptr);
    ~RemindersView() override;

    void setup();
    void updateTableData();
    void updatePeripheralElementsVisibility();
    void makeToolbar();
    // The add button: the form, once notifications are permitted and under the limit.
    void createReminder();
    void reminderCreationComplete(CreateNewReminderView* view) override;
    static QString getNotificationRepeateDescription(const LocalNotification& notification);
    static QString getDetailsTextForNotification(const LocalNotification& notification);

    const QList<LocalNotification>& data() const { return data_; }
    QLabel* noRemindersLabel() const { return noRemindersLabel_; }
    CreateNewReminderView* reminderView() const { return reminderView_; }
    PresentingNavControllerLightStatusBar* navController() const { return navController_; }

    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int) override { return int(data_.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView*, const IndexPath&) override { return true; }
    // A reminder's row is known by the reminder's identifier.
    QString identifierForRowAtIndexPath(TableView*, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                            const IndexPath& indexPath) override;
    bool shouldHighlightRowAtIndexPath(TableView*, const IndexPath&) override { return false; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeLabel();
    QList<LocalNotification> data_;
    QLabel* noRemindersLabel_ = nullptr;
    QPointer<CreateNewReminderView> reminderView_;
    QPointer<PresentingNavControllerLightStatusBar> navController_;
    BarButtonItem* addItem_ = nullptr;
    BarButtonItem* spaceItem_ = nullptr;
    ObserverToken firedObserver_;
    // Work queued for later checks this before it touches the screen.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
