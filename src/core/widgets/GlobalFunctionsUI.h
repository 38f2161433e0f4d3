#pragma once

#include "core/global/GlobalFunctions.h"
#include "platform/ui/AlertController.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class NavigationBar;
class NavigationController;
class TableViewCell;
class TableViewController;
class Toolbar;
class ViewController;
class Window;

// The empty sheet object a controller hears with the tapped button: it carries nothing, so a
// controller with several sheets tells them apart by its own state.
class ActionSheetDelegate;
struct ActionSheet {
    QString title;
    QStringList buttonTitles;
    ActionSheetDelegate* delegate = nullptr;
};

// A screen that offers choices through GlobalFunctions' action sheets and alerts. Buttons are
// numbered 0..n-1 in the order given, the cancel button n.
class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) = 0;
};

// Hears the dismissal of an alert shown with sendUserAlertWithTitle(title, body, delegate).
class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertView(AlertController* alertView, int didDismissWithButtonIndex) = 0;
};

// A frame screen whose status bar the sharing screens may force hidden.
class ForcedStatusBarHiding {
  public:
    virtual ~ForcedStatusBarHiding() = default;
    virtual void setForceStatusBarHidden(bool hidden) = 0;
    virtual void setNeedsStatusBarAppearanceUpdate() = 0;
};

// The half of GlobalFunctions that needs widgets (the other half, in core/global, needs none):
// alerts with a delegate, action sheets, the window and the root controller, the idle timer and
// the work at application-state changes, and the looks of bars and tables.
namespace GlobalFunctions {

// --- Alerts ---

// Main thread. Shows the alert now; the delegate hears index 0 when "OK" closes it.
AlertController* sendUserAlertWithTitle(const QString& title, const QString& messageBody,
                                        AlertViewDelegate* delegate);

// --- Action sheets ---

AlertController* addActionSheetPresentationPopupWithActions(const QStringList& actions, const QString& title,
                                                            const QString& cancelButtonTitle,
                                                            ViewController* controller,
                                                            const QList<int>& denoteDestructives);
// Builds and presents an alert or sheet on controller (which must be an ActionSheetDelegate to
// hear the tapped index). cancelButtonTitle empty: no cancel button.
AlertController* addAlertControllerWithActions(const QStringList& actions, const QString& title,
                                               const QString& cancelButtonTitle, ViewController* controller,
                                               const QList<int>& denoteDestructives,
                                               AlertController::Style andPreferredStyle);

// --- Window and root controller ---

void setMainApplicationWindow(Window* window);
Window* getMainApplicationWindow();
NavigationController* getTopLevelView();
void forceToolBarHideForSharingOrExport(bool hide);

// --- Idle timer and application state (main thread) ---

void suspendSystemIdleTimer();
void reactivateSystemIdleTimer();
void suspendAllOperations();
void suspendAllOperationsToBecomeInactive();
void suspendAllOperationsToTerminate();
void reinitializeOperationsToBecomeActiveFromBackground();
void prepareAppForHardLaunch();

// --- Looks ---

inline QColor standardBarColor() {
    return QColor(33, 39, 48);
}
void setStandardPropsForUINavigationBar(NavigationBar* bar, const QColor& usingColor);
void setStandardPropsForUINavigationBar(NavigationBar* bar);
void setStandardPropsForTranslucentUINavigationBar(NavigationBar* bar);
void handleStandardPropsForToolBar(Toolbar* bar, const QColor& usingColor);
void handleStandardPropsForToolBar(Toolbar* bar);
void standardTableProperties(TableViewController* controller);
void setTableCellDisclosureIndicator(TableViewCell* cell);

} // namespace GlobalFunctions
