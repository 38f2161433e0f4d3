// Alerts with a delegate, action sheets, the window and the root controller.
#include "core/widgets/GlobalFunctionsUI.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QPointer>

namespace {

QPointer<Window>& windowSlot() {
    static QPointer<Window> w;
    return w;
}

const QString kOK = QStringLiteral("OK");

} // namespace

// --- Alerts ---

AlertController* GlobalFunctions::sendUserAlertWithTitle(const QString& title, const QString& messageBody,
                                                         AlertViewDelegate* delegate) {
    auto* alert = new AlertController(title, messageBody, AlertController::Style::Alert);
    // A delegate that is a QObject may go away while the alert is up; then nobody is told.
    QPointer<QObject> guard = dynamic_cast<QObject*>(delegate);
    const bool guarded = guard != nullptr;
    QPointer<AlertController> alertRef = alert;
    alert->addAction({kOK, AlertAction::Style::Cancel, [delegate, guard, guarded, alertRef] {
                          if (!delegate || (guarded && !guard))
                              return;
                          delegate->alertView(alertRef.data(), 0);
                      }});
    alert->show(nullptr);
    return alert;
}

// --- Action sheets ---

AlertController* GlobalFunctions::addActionSheetPresentationPopupWithActions(
    const QStringList& actions, const QString& title, const QString& cancelButtonTitle,
    ViewController* controller, const QList<int>& denoteDestructives) {
    return addAlertControllerWithActions(actions, title, cancelButtonTitle, controller, denoteDestructives,
                                         AlertController::Style::ActionSheet);
}

AlertController* GlobalFunctions::addAlertControllerWithActions(const QStringList& actions,
                                                                const QString& title,
                                                                const QString& cancelButtonTitle,
                                                                ViewController* controller,
                                                                const QList<int>& denoteDestructives,
                                                                AlertController::Style andPreferredStyle) {
    QPointer<ViewController> target = controller;
    // Each tap hands the controller a fresh, empty sheet object with the tapped index.
    auto deliver = [target](int index) {
        if (!target)
            return;
        if (auto* delegate = dynamic_cast<ActionSheetDelegate*>(target.data())) {
            ActionSheet sheet;
            sheet.delegate = delegate;
            delegate->actionSheet(&sheet, index);
        }
    };
    AlertController* alert = AlertController::withButtons(title, QString(), andPreferredStyle, actions,
                                                          cancelButtonTitle, denoteDestructives, deliver);
    // On the phone a sheet on a large screen hangs from a popover anchored to the controller's
    // view; here every sheet rises over the controller's window, so no anchor is needed.
    if (controller)
        controller->presentViewController(alert, true);
    else
        alert->show(nullptr);
    return alert;
}

// --- Window and root controller ---

void GlobalFunctions::setMainApplicationWindow(Window* window) {
    windowSlot() = window;
}

Window* GlobalFunctions::getMainApplicationWindow() {
    return windowSlot().data();
}

NavigationController* GlobalFunctions::getTopLevelView() {
    const auto root = hooks().topLevelView;
    return root ? root() : nullptr;
}

void GlobalFunctions::forceToolBarHideForSharingOrExport(bool hide) {
    NavigationController* root = getTopLevelView();
    if (!root)
        return;
    if (auto* screen = dynamic_cast<ForcedStatusBarHiding*>(root->visibleViewController())) {
        screen->setForceStatusBarHidden(hide);
        screen->setNeedsStatusBarAppearanceUpdate();
    }
}
