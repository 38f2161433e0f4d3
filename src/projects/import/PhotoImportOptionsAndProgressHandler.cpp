/*
 * Ties one screen to the shared import manager: it opens a picker for the screen and puts up a
 * progress overlay when the import commences. The handler listens from construction on and reacts
 * only if its screen is the one the manager is working for. Import end, success or a cancel leads
 * to destroy(), which stops listening at once and deletes the object later. It must therefore be
 * created with new, and its creator must not delete it or rely on the pointer afterwards.
 */
#include "projects/import/PhotoImportOptionsAndProgressHandler.h"

#include "core/data/Model.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "projects/import/PhotoImportManager.h"

#include <QLabel>

#include <atomic>

namespace {
// Counts down in the destructor, so a handler waiting out its delay in destroy() is still
// included.
std::atomic<int> liveHandlers{0};
// Main thread: the handlers still listening.
QList<PhotoImportOptionsAndProgressHandler*>& listening() {
    static QList<PhotoImportOptionsAndProgressHandler*> handlers;
    return handlers;
}
} // namespace

PhotoImportOptionsAndProgressHandler::PhotoImportOptionsAndProgressHandler(
    ViewController* targetViewController)
    : targetViewController_(targetViewController) {
    ++liveHandlers;
    // A handler whose picker was cancelled never hears an end; a new import replaces it.
    for (PhotoImportOptionsAndProgressHandler* earlier : QList(listening()))
        if (!earlier->progressView_)
            earlier->destroy();
    // destroy() removes entries from this list, which is why the loop above walks a copy.
    listening().append(this);
    PhotoImportManager* manager = PhotoImportManager::sharedImportManager();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // All observers are registered under this, so a single removeObserver(this) drops them
    // together.
    center.addObserver(
        PhotoImportManager::EVT_IMPORT_COMMENCED, manager,
        [this](const Notification&) { importPhotosProcessCommenced(); }, this);
    center.addObserver(
        PhotoImportManager::EVT_MEMORY_WARNING, manager,
        [this](const Notification&) { photoImportMemoryWarning(); }, this);
    center.addObserver(
        PhotoImportManager::EVT_IMPORT_SUCCESS, manager, [this](const Notification&) { destroy(); }, this);
    // An import that ended by an error lets the handler go too, so a later import from the same
    // screen is watched by one overlay only.
    center.addObserver(
        ProgressEvent::END, manager, [this](const Notification&) { destroy(); }, this);
}

PhotoImportOptionsAndProgressHandler::~PhotoImportOptionsAndProgressHandler() {
    NotificationCenter::defaultCenter().removeObserver(this);
    listening().removeAll(this);
    --liveHandlers;
}

int PhotoImportOptionsAndProgressHandler::liveCount() {
    return liveHandlers.load();
}

void PhotoImportOptionsAndProgressHandler::importPhotosFromCameraRoll(int source) {
    PhotoImportManager::sharedImportManager()->displayPhotoPicker(
        targetViewController_.data(), Model::sharedModel()->currentProject(), source);
}

void PhotoImportOptionsAndProgressHandler::importPhotosProcessCommenced() {
    PhotoImportManager* manager = PhotoImportManager::sharedImportManager();
    // The separate null test matters: if both screens are gone, the two null pointers would
    // compare equal.
    if (destroying_ || manager->currentViewController() != targetViewController_.data() ||
        !targetViewController_)
        return;
    auto* overlay = new ProgressView();
    progressView_ = overlay;
    // Bound to this overlay, so a cancel from another one is not heard here.
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::CANCEL, overlay, [this](const Notification&) { cancelAllPhotoImports(); }, this);
    overlay->setProcessIsAllowedToRunInBackground(true);
    QWidget* window = GlobalFunctions::getMainApplicationWindow();
    overlay->presentInWindow(window ? window : targetViewController_->window());
    overlay->infoTitle()->setText(OVERLAY_TITLE);
    overlay->setTarget(manager);
}

void PhotoImportOptionsAndProgressHandler::photoImportMemoryWarning() {
    PhotoImportManager* manager = PhotoImportManager::sharedImportManager();
    if (manager->currentViewController() != targetViewController_.data() || !progressView_)
        return;
    progressView_->details()->setText(MEMORY_WARNING_TEXT);
}

void PhotoImportOptionsAndProgressHandler::cancelAllPhotoImports() {
    // The worker sees the flag at its next check, so the current photo may still be finished.
    PhotoImportManager::sharedImportManager()->setCancelAllPhotoImport(true);
    destroy();
}

void PhotoImportOptionsAndProgressHandler::destroy() {
    // END and success both call this after a completed import; without the guard the object would
    // be deleted twice.
    if (std::exchange(destroying_, true))
        return;
    // The overlay closes on the import's own END; the handler only stops listening.
    NotificationCenter::defaultCenter().removeObserver(this);
    listening().removeAll(this);
    // destroy() runs inside this object's own observer callbacks, so deleting at once would pull
    // the object from under them.
    Dispatch::after(DESTROY_DELAY, [this] { delete this; });
}
