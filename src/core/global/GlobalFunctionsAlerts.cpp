// Alerts through UserAlerts, error reports, the Photos permission, the hooks and the main context.
#include "core/global/GlobalFunctions.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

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

// --- Main context ---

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
