// Alerts, error reports, action sheets, the window, the root controller and the main context.
#include "core/global/GlobalFunctions.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <mutex>

namespace {

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

GlobalFunctions::Hooks& hooksSlot() {
    static GlobalFunctions::Hooks h;
    return h;
}

QPointer<Window>& windowSlot() {
    static QPointer<Window> w;
    return w;
}

const QString kOK = QStringLiteral("OK");

} // namespace

void GlobalFunctions::setHooks(Hooks hooks) {
    std::lock_guard lock(hooksMutex());
    hooksSlot() = std::move(hooks);
}

GlobalFunctions::Hooks GlobalFunctions::hooks() {
    std::lock_guard lock(hooksMutex());
    return hooksSlot();
}

// --- Alerts and errors ---

void GlobalFunctions::sendUserAlertWithTitle(const QString& title, const QString& messageBody) {
    UserAlerts::post(title, messageBody);
}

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

void GlobalFunctions::handleProgramError(const Error& error) {
    UserAlerts::postError(error);
}

QString GlobalFunctions::photoPermissionsDeniedMessage() {
    return QStringLiteral("It appears Quelp! may not have permissions to access your device Photos. Photos "
                          "access is required to "
                          "complete the requested operation. You can adjust Photos permissions by opening "
                          "your iOS Settings App and "
                          "navigating to: \n\nPrivacy & Security > Photos > Quelp!\n\nChoose 'Read and "
                          "Write'.\n\nIf 'Read and Write' "
                          "is not available, choose 'Add Photos Only'.");
}

bool GlobalFunctions::testAndNotifyForCamerRollPermissions() {
    const auto status = hooks().photosAuthorizationStatus;
    // Without a photo library in use nothing has been asked yet: not determined.
    const int value = status ? status() : 0;
    if (value == 1 || value == 2) {
        sendUserAlertWithTitle(QStringLiteral("iOS Photos Access Denied"), photoPermissionsDeniedMessage());
        return false;
    }
    return true;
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

// --- Window, root controller and main context ---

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

ManagedObjectContext* GlobalFunctions::getMainManagedObjectContext() {
    ManagedObjectContext* context = nullptr;
    // The main thread owns the context; a worker waits for it to answer. A block that the main
    // thread itself waits for must never get here, or both wait for ever.
    Dispatch::mainSync([&context] {
        const auto source = hooks().managedObjectContext;
        context = source ? source() : nullptr;
    });
    return context;
}

ManagedObject* GlobalFunctions::getManagedObjectfromURLOnMainThread(const QString& uri) {
    if (!Dispatch::isMainThread()) {
        fdLog("core",
              QStringLiteral("ERROR: You cannot use getManagedObjectfromURLOnMainThread from a thread other "
                             "than the main one"));
        return nullptr;
    }
    ManagedObjectContext* context = getMainManagedObjectContext();
    if (!context || !context->persistentStoreCoordinator())
        return nullptr;
    // Only the store's own URI form names a record; anything else answers nothing.
    const auto id = context->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri);
    if (!id)
        return nullptr;
    return context->existingObjectWithID(*id);
}
