/*
 * Carries photos from a picker into a project as frames. displayPhotoPicker keeps the screen, the
 * project's id and its store; either route then ends in a list of picks, and captureTarget copies
 * the kept values into a Target for the worker. The worker opens its own context on that store,
 * sends photos one at a time through storePhoto, then runs endImport and showNewFrames. The atomic
 * cancel flag serves both as the user's stop request and as the worker's mark of a failed import,
 * so it decides whether success is posted. Progress steps and end events block the worker until
 * the main thread has handled them.
 */
#include "projects/import/PhotoImportManager.h"

#include "core/analytics/BuildSettings.h"
#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/progress/ProgressEvent.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imaging/ImageFile.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"
#include "projects/import/LumoImagePicker.h"
#include "projects/import/PhotoImportPixelHelper.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>
#include <thread>

const QString PhotoImportManager::DISCLAIMER_MESSAGE = QStringLiteral(
    "Importing large numbers of photos via\u00a03rd party services (Google Drive, Dropbox, etc.) can "
    "sometimes "
    "be buggy. These services are created by 3rd party developers and are outside of our control.\n\nPLEASE, "
    "PLEASE don't leave FrameDesk a bad review if you encounter issues.\n\nVisit our FAQ to get help "
    "resolving "
    "bugs: tap 'Get Tips & Learn More'");

const QString PhotoImportManager::FILE_ERROR_MESSAGE = QStringLiteral(
    "This error was reported by the system.\n\nIf you are attempting to import a large number of images all "
    "at "
    "once, try batch importing your images in a series of smaller chunks.\n\nIf all else fails, first save "
    "the "
    "images to your Pictures folder and then import them into FrameDesk from there.");

namespace {

constexpr double DiskRatio = 0.05;

// Guards both picker slots. The present methods copy a slot under the lock and call the copy after
// releasing it, so a picker that sets a slot itself does not deadlock on this non-recursive mutex.
std::mutex& pickerMutex() {
    static std::mutex m;
    return m;
}
// An empty slot is the normal state and means the built-in dialog.
PhotoImportManager::FilePicker& filePickerSlot() {
    static PhotoImportManager::FilePicker picker;
    return picker;
}
PhotoImportManager::LibraryPicker& libraryPickerSlot() {
    static PhotoImportManager::LibraryPicker picker;
    return picker;
}

// The desktop's file dialog for several image files; answers once, an empty list on cancel.
void showFileDialog(ViewController* viewController, std::function<void(const QStringList&)> done) {
    auto* dialog =
        new QFileDialog(viewController ? viewController->window() : nullptr, QStringLiteral("Import Photos"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->setNameFilter(QStringLiteral("Images (%1)")
                              .arg(PhotoImportManager::importableFilePatterns().join(QLatin1Char(' '))));
    // open() returns at once, so the dialog outlives this function and has to free itself when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers through the pointer; a plain bool captured by value would give each
    // lambda its own copy and the answer could go out twice.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done, answered](const QStringList& paths) {
        // exchange hands back the old value: the first signal reads false and goes on, a later one
        // reads true and returns.
        if (std::exchange(*answered, true))
            return;
        done(paths);
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done, answered] {
        if (std::exchange(*answered, true))
            return;
        done({});
    });
    // Does not block: the answer reaches done later, from the event loop.
    dialog->open();
}

// The album and photo picker, full screen over the screen; the close function takes it away.
std::function<void()> showLumoPicker(ViewController* viewController,
                                     PhotoImportManager::LibraryPickerCallbacks callbacks) {
    auto* albums = new LumoAlbumPickerController();
    auto* picker = new LumoImagePickerController(albums);
    GlobalFunctions::setStandardPropsForUINavigationBar(picker->navigationBar());
    GlobalFunctions::handleStandardPropsForToolBar(picker->toolbar());
    LumoImagePickerController::Delegate delegate;
    // Each delegate lambda holds its own copy of its callback, so the picker does not depend on
    // the callbacks argument after this function returns.
    delegate.didFinishPickingMediaWithInfo =
        [picked = callbacks.picked](LumoImagePickerController*, const QList<PhotoLibrary::Asset>& assets) {
            if (picked)
                picked(assets);
        };
    delegate.didCancel = [cancelled = callbacks.cancelled](LumoImagePickerController*) {
        if (cancelled)
            cancelled();
    };
    picker->setPickerDelegate(std::move(delegate));
    // With no screen to present it, the picker opens as a window of its own; the close function
    // below has to tell the two cases apart.
    if (viewController != nullptr)
        viewController->presentViewController(picker, true);
    else
        picker->show();
    // Turns null once the picker is destroyed, so the close function may be called late or twice.
    QPointer<LumoImagePickerController> shown(picker);
    return [shown] {
        if (!shown)
            return;
        // The close function can run from within the picker's own cancel callback, so the
        // unpresented picker is freed by deleteLater and not by an immediate delete.
        if (shown->presentingViewController() != nullptr)
            shown->dismissViewController(true);
        else
            shown->deleteLater();
    };
}

// Capturing by reference is sound because mainSync returns after the block has run. It must not be
// called while the main thread is waiting for the worker, or both would wait forever.
void postOnMainAndWait(const QString& name, const void* object) {
    Dispatch::mainSync([&] { NotificationCenter::defaultCenter().post(name, object); });
}

} // namespace

// --- Types and pickers ---

QList<PhotoImportManager::FileType> PhotoImportManager::importableFileTypes() {
    const auto type = [](const char* identifier, std::initializer_list<const char*> extensions) {
        FileType t{QString::fromLatin1(identifier), {}};
        for (const char* e : extensions)
            t.extensions.append(QString::fromLatin1(e));
        return t;
    };
    // An extension may stand under several identifiers, such as "tif" under two, "raw" under two
    // and "orf" under three; importableFilePatterns drops the repeats.
    return {
        type("public.jpeg", {"jpg", "jpeg", "jpe"}),
        type("public.png", {"png"}),
        type("com.compuserve.gif", {"gif"}),
        type("com.canon.tif-raw-image", {"tif"}),
        type("com.adobe.raw-image", {"dng"}),
        type("com.dxo.raw-image", {"dxo"}),
        type("com.canon.cr2-raw-image", {"cr2"}),
        type("com.canon.cr3-raw-image", {"cr3"}),
        type("com.leafamerica.raw-image", {"mos"}),
        type("com.hasselblad.fff-raw-image", {"fff"}),
        type("com.hasselblad.3fr-raw-image", {"3fr"}),
        type("com.nikon.raw-image", {"nef"}),
        type("com.nikon.nrw-raw-image", {"nrw"}),
        type("com.pentax.raw-image", {"pef", "ptx"}),
        type("com.samsung.raw-image", {"srw"}),
        type("com.sony.raw-image", {"srf"}),
        type("com.sony.sr2-raw-image", {"sr2"}),
        type("com.sony.arw-raw-image", {"arw"}),
        type("com.epson.raw-image", {"erf"}),
        type("com.kodak.raw-image", {"dcr", "kdc", "dcs"}),
        type("public.tiff", {"tif", "tiff"}),
        type("public.jpeg-2000", {"jp2", "j2k", "jpf", "jpx"}),
        type("public.heic", {"heic"}),
        type("public.heics", {"heics"}),
        type("public.heif", {"heif", "hif"}),
        type("com.canon.crw-raw-image", {"crw"}),
        type("com.fuji.raw-image", {"raf"}),
        type("com.panasonic.raw-image", {"raw"}),
        type("com.panasonic.rw2-raw-image", {"rw2"}),
        type("com.leica.raw-image", {"raw"}),
        type("com.leica.rwl-raw-image", {"rwl"}),
        type("com.konicaminolta.raw-image", {"mrw"}),
        type("com.olympus.sr-raw-image", {"orf"}),
        type("com.olympus.or-raw-image", {"orf"}),
        type("com.olympus.raw-image", {"orf"}),
        type("com.phaseone.raw-image", {"iiq"}),
    };
}

QStringList PhotoImportManager::importableFilePatterns() {
    QStringList patterns;
    for (const FileType& type : importableFileTypes()) {
        for (const QString& extension : type.extensions) {
            // The desktop's dialog matches case-sensitively: both spellings are offered.
            for (const QString& spelling : {extension, extension.toUpper()}) {
                const QString pattern = QStringLiteral("*.") + spelling;
                // "tif" from an earlier type has already added *.tif and *.TIF, so public.tiff
                // adds just *.tiff and *.TIFF. The order of first appearance is kept.
                if (!patterns.contains(pattern))
                    patterns.append(pattern);
            }
        }
    }
    return patterns;
}

// Takes effect the next time the picker is presented; a dialog already open keeps the answer
// function it was given.
void PhotoImportManager::setFilePicker(FilePicker picker) {
    std::lock_guard lock(pickerMutex());
    filePickerSlot() = std::move(picker);
}

void PhotoImportManager::setLibraryPicker(LibraryPicker picker) {
    std::lock_guard lock(pickerMutex());
    libraryPickerSlot() = std::move(picker);
}

QUrl PhotoImportManager::importHelpURL() {
    return QUrl(BuildSettings::importHelpURL());
}

ViewController* PhotoImportManager::currentViewController() const {
    return currentViewController_.data();
}

// --- Start ---

void PhotoImportManager::displayPhotoPicker(ViewController* viewController, Project* project, int option) {
    currentViewController_ = viewController;
    // The id is kept and not the object, because the worker has to find the project again in its
    // own context. A null project still lets the picker open; captureTarget refuses it once photos
    // are picked.
    currentProjectId_ = project ? project->objectID() : ManagedObjectID();
    ManagedObjectContext* context = project ? project->managedObjectContext() : nullptr;
    // Shared ownership keeps the store alive for an import that outlasts the screen or the
    // project's context.
    currentStore_ = context && context->persistentStoreCoordinator()
                        ? context->persistentStoreCoordinator()->shared_from_this()
                        : nullptr;
    // The screen, project and store above are replaced even when option matches neither source and
    // no picker opens.
    if (option == SOURCE_FILES)
        showDisclaimerAndThenPresentDocumentPicker();
    else if (option == SOURCE_PHOTOS_LIBRARY)
        presentCameraRollPickers();
}

// Copies the main-thread fields so the worker need not touch them; a later displayPhotoPicker call
// cannot redirect an import already started. The target is filled in even when the result is
// false, so callers must check the result.
bool PhotoImportManager::captureTarget(Target* target) const {
    target->projectId = currentProjectId_;
    target->store = currentStore_;
    target->presenter = currentViewController_;
    // The worker looks the project up by id through the store, so without a lasting id and a store
    // there is nothing to import into.
    if (target->projectId.isNull() || target->projectId.isTemporaryID() || !target->store) {
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("No Project"), QStringLiteral("Choose a project to import photos into first."));
        return false;
    }
    return true;
}

// --- The file route ---

void PhotoImportManager::showDisclaimerAndThenPresentDocumentPicker() {
    if (UserDefaults::standard().boolForKey(EXTERNAL_SOURCE_POPUP_FLAG)) {
        presentUIDocumentPicker();
        return;
    }
    // The first two buttons lead on to the file picker; the tips button opens the help page and
    // leaves the import there.
    auto* alert = new AlertController(DISCLAIMER_TITLE, DISCLAIMER_MESSAGE);
    alert->addAction({GOT_IT, AlertAction::Style::Default, [this] { presentUIDocumentPicker(); }});
    alert->addAction({DONT_SHOW_AGAIN, AlertAction::Style::Default, [this] {
                          UserDefaults::standard().setValue(EXTERNAL_SOURCE_POPUP_FLAG, true);
                          UserDefaults::standard().synchronize();
                          presentUIDocumentPicker();
                      }});
    alert->addAction(
        {GET_TIPS, AlertAction::Style::Default, [] { FrameScreenServices::openURL(importHelpURL()); }});
    alert->show(currentViewController_.data());
}

void PhotoImportManager::presentUIDocumentPicker() {
    // Clears what an earlier cancel or failure left behind; otherwise the new worker would stop
    // before its first file.
    cancelAllPhotoImport_ = false;
    FilePicker picker;
    {
        std::lock_guard lock(pickerMutex());
        picker = filePickerSlot();
    }
    // An empty list is how a picker reports a cancel, so both outcomes arrive through this one
    // function.
    auto answer = [this](const QStringList& paths) {
        if (paths.isEmpty())
            documentPickerWasCancelled();
        else
            documentPicker(paths);
    };
    if (picker)
        picker(currentViewController_.data(), answer);
    else
        showFileDialog(currentViewController_.data(), answer);
}

// Starts no worker and posts no event. The flag stays raised until the file picker is presented
// again or a library selection is accepted.
void PhotoImportManager::documentPickerWasCancelled() {
    cancelAllPhotoImport_ = true;
}

// Orders by file name alone, not by folder. The comparison walks both names side by side and
// returns a negative, zero or positive number, like a classic string compare.
QStringList PhotoImportManager::sortedByFileName(const QStringList& paths) {
    // Case-insensitive, with each run of digits compared by its value (img2 before IMG10); the
    // same in every locale.
    const auto compare = [](const QString& a, const QString& b) {
        qsizetype i = 0;
        qsizetype j = 0;
        while (i < a.size() && j < b.size()) {
            // Digit runs are compared as text and not converted to integers, so a run of any
            // length cannot overflow. For img2 and IMG10 the letters match after case folding,
            // then the runs "2" and "10" are compared.
            if (a.at(i).isDigit() && b.at(j).isDigit()) {
                qsizetype ei = i;
                qsizetype ej = j;
                while (ei < a.size() && a.at(ei).isDigit())
                    ++ei;
                while (ej < b.size() && b.at(ej).isDigit())
                    ++ej;
                QStringView da = QStringView(a).mid(i, ei - i);
                QStringView db = QStringView(b).mid(j, ej - j);
                // Leading zeros go but the last digit stays, so "007" becomes "7" and "000"
                // becomes "0" instead of an empty run.
                while (da.size() > 1 && da.front() == QLatin1Char('0'))
                    da = da.mid(1);
                while (db.size() > 1 && db.front() == QLatin1Char('0'))
                    db = db.mid(1);
                // Without leading zeros the longer run is the larger number: "2" has one digit and
                // "10" has two, so img2 comes first. Runs of equal length can be compared digit by
                // digit.
                if (da.size() != db.size())
                    return da.size() < db.size() ? -1 : 1;
                if (const int c = da.compare(db); c != 0)
                    return c;
                // Equal values such as "007" and "7" may differ in length, so each index jumps to
                // the end of its own run.
                i = ei;
                j = ej;
                continue;
            }
            const QChar ca = a.at(i).toCaseFolded();
            const QChar cb = b.at(j).toCaseFolded();
            if (ca != cb)
                return ca < cb ? -1 : 1;
            ++i;
            ++j;
        }
        // At least one name is used up here; the one with characters left sorts later, so "a"
        // comes before "a1".
        if (i < a.size() || j < b.size())
            return i < a.size() ? 1 : -1;
        return 0;
    };
    QStringList sorted = paths;
    // Names that compare equal, such as img7 and img007 or the same name from two folders, keep
    // the order in which they were picked.
    std::stable_sort(sorted.begin(), sorted.end(), [&compare](const QString& a, const QString& b) {
        return compare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
    });
    return sorted;
}

void PhotoImportManager::documentPicker(const QStringList& didPickDocumentsAtPaths) {
    if (didPickDocumentsAtPaths.isEmpty())
        return;
    Target target;
    if (!captureTarget(&target))
        return;
    const QStringList paths = sortedByFileName(didPickDocumentsAtPaths);
    Tracker::trackEventWithCategory(Tracker::RenderExportImport,
                                    QStringLiteral("Import Photos External Source"),
                                    {{QStringLiteral("value"), int(paths.size())}});
    // Set before the event goes out, so a listener that asks isImporting() gets true.
    importing_ = true;
    // Posted before the worker is queued, so no progress step can come ahead of it.
    NotificationCenter::defaultCenter().post(EVT_IMPORT_COMMENCED, this);
    // The lambda owns copies of the list and the target, since this method returns long before the
    // import ends.
    Dispatch::global([this, paths, target] { importFiles(paths, target); });
}

void PhotoImportManager::importFiles(const QStringList& paths, const Target& target) {
    std::unique_ptr<ManagedObjectContext> context = target.store->newBackgroundContext();
    // Null when the project no longer exists or the id belongs to another kind of object; the loop
    // reports that at the first file.
    auto* project = dynamic_cast<Project*>(context->existingObjectWithID(target.projectId));
    const long long total = paths.size();
    for (long long i = 0; i < total; ++i) {
        if (cancelAllPhotoImport_.load())
            break;
        const QString& path = paths.at(i);
        Result<QByteArray> bytes = ImageFile::read(path);
        // Posted after the read and counted from 1, so the first of five files gives 1 and 5. The
        // wait gives the main thread a chance to handle a cancel, which the next check picks up.
        postProgressAndWait(i + 1, total);
        // The user may have cancelled while the file was read: no error for what they left.
        if (cancelAllPhotoImport_.load())
            break;
        if (!bytes || project == nullptr) {
            // The error text is taken only when the read failed; a successful result has no error
            // to describe.
            fdWarn("import",
                   QStringLiteral("cannot read %1: %2")
                       .arg(path, bytes ? QStringLiteral("the project is gone") : bytes.error().description));
            // The number is the place in the sorted list, not in the order of picking: a failure
            // at i = 2 is reported as image 3.
            GlobalFunctions::sendUserAlertWithTitle(FILE_ERROR_TITLE.arg(i + 1), FILE_ERROR_MESSAGE);
            // Besides stopping the loop, the flag keeps endImport from posting success.
            cancelAllPhotoImport_ = true;
            break;
        }
        // The capture format comes from the file's extension. The null date means there is no
        // fallback: a file without a valid EXIF date gets no date set here.
        const Stored stored =
            storePhoto(*bytes, Snapshot::getFileFormatTypeForExtension(QFileInfo(path).suffix()), QDateTime(),
                       project, context.get());
        // storePhoto leaves the flag alone for an unreadable photo because the library route goes
        // on after one; this route stops, so it raises the flag itself.
        if (stored == Stored::Unreadable) {
            GlobalFunctions::sendUserAlertWithTitle(FILE_ERROR_TITLE.arg(i + 1), FILE_ERROR_MESSAGE);
            cancelAllPhotoImport_ = true;
        }
        if (stored != Stored::Frame)
            break;
    }
    // Reached on each way out of the loop, so frames stored before a cancel or an error are still
    // saved.
    endImport(context.get(), target);
    // Cleared after the end events, so their listeners still see the import as running.
    importing_ = false;
    showNewFrames(target);
}

// Takes one photo through the steps both routes share. Stop means the cancel flag is raised and
// the loop must end; Unreadable leaves it to the caller whether to go on.
PhotoImportManager::Stored PhotoImportManager::storePhoto(const QByteArray& bytes,
                                                          std::optional<int> captureFormat,
                                                          const QDateTime& fallbackDate, Project* project,
                                                          ManagedObjectContext* context) {
    if (cancelAllPhotoImport_.load())
        return Stored::Stop;
    // Asks for room for twice the photo's size, so a photo of 10,000,000 bytes needs 20,000,000.
    // The check is repeated per photo because the frames already stored use up the disk.
    if (!GlobalFunctions::checkIfBytesCanBeStored(2.0 * double(bytes.size()), DiskRatio)) {
        GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace();
        cancelAllPhotoImport_ = true;
        return Stored::Stop;
    }
    Result<ImportedPhoto> photo = PhotoImportPixelHelper::prepareImportedPhoto(bytes, captureFormat);
    if (!photo) {
        fdWarn("import", QStringLiteral("a photo is refused: %1").arg(photo.error().description));
        return Stored::Unreadable;
    }
    const QString projectFolder = Project::getProjectStorageBasePath(project);
    // The files are staged in the project's folder before the frame is created. No folder or a
    // failed staging gives an empty path, which then ends like a frame that could not be added.
    const QString staged =
        projectFolder.isEmpty() ? QString() : Project::stageFrameFiles(projectFolder, photo->files);
    Snapshot* snapshot =
        staged.isEmpty() ? nullptr : project->addImageFromStagedFiles(staged, photo->info, context);
    if (snapshot == nullptr) {
        // The battery is too low, or the frame could not be written: nothing of it is kept.
        cancelAllPhotoImport_ = true;
        return Stored::Stop;
    }
    // The photo's own EXIF date wins over the caller's. A library photo without one takes the
    // asset's creation date; if neither is valid, the date the snapshot already has stays.
    const QDateTime date = photo->exifDate.isValid() ? photo->exifDate : fallbackDate;
    if (date.isValid())
        snapshot->setDateCreated(date);
    project->createPreviewImagesForSnapshot(snapshot, false);
    project->saveSnapShotUpdates(snapshot);
    return Stored::Frame;
}

void PhotoImportManager::showNewFrames(const Target& target) {
    // The screen that showed the picker appears anew, so it shows the new frames.
    QPointer<ViewController> presenter = target.presenter;
    // Queued without waiting, as nothing in the worker depends on it.
    Dispatch::main([presenter] {
        if (presenter && presenter->isVisible()) {
            // A full disappear and appear pair without animation runs the screen's appearance
            // handling again while it stays in place.
            presenter->beginAppearanceTransition(false, false);
            presenter->endAppearanceTransition();
            presenter->beginAppearanceTransition(true, false);
            presenter->endAppearanceTransition();
        }
    });
}

// Waiting for delivery keeps the worker from running ahead of the display and piling up steps on
// the main thread.
void PhotoImportManager::postProgressAndWait(long long position, long long total) {
    Dispatch::mainSync([&] { ProgressEvent::postStep(this, position, total); });
}

// The order matters: save first, then refresh the main context, then post the events, so listeners
// that read the project find the new frames.
void PhotoImportManager::endImport(ManagedObjectContext* context, const Target& target) {
    Error error;
    // A failed save is logged and the rest still runs, because listeners rely on END to finish up.
    if (context->hasChanges() && !context->save(&error))
        fdWarn("import", QStringLiteral("the imported frames could not be saved: %1").arg(error.description));
    const ManagedObjectID projectId = target.projectId;
    Dispatch::mainSync([projectId] {
        // The main context is fetched and used inside the block, since it belongs to the main
        // thread; just the id crosses over from the worker.
        ManagedObjectContext* main = GlobalFunctions::getMainManagedObjectContext();
        ManagedObject* project = main ? main->existingObjectWithID(projectId) : nullptr;
        if (project == nullptr)
            return;
        main->refreshObject(project, true);
        // The first and last frames cached for the project may have changed with the import.
        SharedAppCache::sharedCache()->clearFirstAndLastSnapshotsForProject(project);
    });
    // Sent for stopped imports too, and ahead of success.
    postOnMainAndWait(ProgressEvent::END, this);
    if (!cancelAllPhotoImport_.load())
        postOnMainAndWait(EVT_IMPORT_SUCCESS, this);
}

// --- The library route ---

void PhotoImportManager::presentCameraRollPickers() {
    if (!GlobalFunctions::testAndNotifyForCamerRollPermissions())
        return;
    PhotoLibrary* library = PhotoLibrary::shared();
    switch (library->authorizationStatus()) {
    case PhotoLibrary::AuthorizationStatus::Authorized:
        break;
    case PhotoLibrary::AuthorizationStatus::NotDetermined:
        // The answer may come on another thread, hence the hop to the main one. The status passed
        // in is ignored because the second call reads it afresh: a grant goes on to the picker, a
        // refusal ends in the default case.
        library->requestAuthorization([this](PhotoLibrary::AuthorizationStatus) {
            Dispatch::main([this] { presentCameraRollPickers(); });
        });
        return;
    default:
        return;
    }
    LibraryPicker picker;
    {
        std::lock_guard lock(pickerMutex());
        picker = libraryPickerSlot();
    }
    if (!picker)
        picker = showLumoPicker;
    // Closes a picker that is still open. It has to come before the assignment below, which would
    // overwrite the old close function and leave that picker without one.
    dismissPicker();
    LibraryPickerCallbacks callbacks;
    callbacks.picked = [this](const QList<PhotoLibrary::Asset>& assets) {
        lumoImagePickerControllerDidFinishPicking(assets);
    };
    callbacks.cancelled = [this] { lumoImagePickerControllerDidCancel(); };
    closeLibraryPicker_ = picker(currentViewController_.data(), std::move(callbacks));
}

void PhotoImportManager::lumoImagePickerControllerDidFinishPicking(const QList<PhotoLibrary::Asset>& assets) {
    // Returns without closing the picker, so the user can select again.
    if (assets.isEmpty()) {
        GlobalFunctions::sendUserAlertWithTitle(NO_PHOTOS_TITLE, NO_PHOTOS_MESSAGE);
        return;
    }
    Target target;
    if (!captureTarget(&target))
        return;
    // Cleared when a selection is accepted, not when the picker opens, so opening the library
    // alone does not change the flag.
    cancelAllPhotoImport_ = false;
    importing_ = true;
    NotificationCenter::defaultCenter().post(EVT_IMPORT_COMMENCED, this);
    Tracker::trackEventWithCategory(Tracker::RenderExportImport, QStringLiteral("Import Photos"),
                                    {{QStringLiteral("value"), int(assets.size())}});
    // Nothing joins this thread. Its copies of the assets and the target, with the shared store,
    // keep what it needs alive.
    std::thread([this, assets, target] { importImagesOnBackgroundThread(assets, target); }).detach();
}

// Unlike cancelling the file picker, this leaves the cancel flag as it is.
void PhotoImportManager::lumoImagePickerControllerDidCancel() {
    dismissPicker();
}

void PhotoImportManager::dismissPicker() {
    // The member is emptied before the call, so a second or nested call finds nothing to close.
    if (std::function<void()> close = std::exchange(closeLibraryPicker_, {}))
        close();
}

void PhotoImportManager::importImagesOnBackgroundThread(const QList<PhotoLibrary::Asset>& assets,
                                                        const Target& target) {
    std::unique_ptr<ManagedObjectContext> context = target.store->newBackgroundContext();
    auto* project = dynamic_cast<Project*>(context->existingObjectWithID(target.projectId));
    const long long total = assets.size();
    // Moves on only after a stored frame. With three assets and the second unreadable, the steps
    // are 1, 2 and 2 of 3.
    long long position = 1;
    int errors = 0;
    for (const PhotoLibrary::Asset& asset : assets) {
        ProgressEvent::postDetails(QString());
        postProgressAndWait(position, total);
        // The folder library keeps no cloud copies: a file that cannot be read has no data.
        Result<QByteArray> bytes = ImageFile::read(asset.path);
        // Counted and skipped without raising the cancel flag, so one bad photo does not cost the
        // user the others.
        if (!bytes || project == nullptr) {
            ++errors;
            continue;
        }
        // The loop has no cancel check of its own; storePhoto makes it and answers Stop, so a
        // cancel takes effect after the current photo has been read.
        const Stored stored = storePhoto(
            *bytes, FileMetadataHelper::getPhotoCaptureFormatForImageUTI(asset.uniformTypeIdentifier),
            asset.creationDate, project, context.get());
        if (stored == Stored::Unreadable) {
            ++errors;
            continue;
        }
        if (stored == Stored::Stop)
            break;
        ++position;
    }
    // Skipped photos do not hold back the success event; a raised cancel flag does.
    endImport(context.get(), target);
    // The library picker stays open during the import and goes away here. Its close function is a
    // main-thread field and touches widgets, so the worker must not call it directly.
    Dispatch::mainSync([this] { dismissPicker(); });
    showNewFrames(target);
    // One summary at the end replaces an alert per photo. The first arg fills in the count and the
    // second the noun: "1 image" or "3 images".
    if (errors > 0)
        GlobalFunctions::sendUserAlertWithTitle(
            LIBRARY_ERROR_TITLE, LIBRARY_ERROR_MESSAGE.arg(errors).arg(
                                     errors == 1 ? QStringLiteral("image") : QStringLiteral("images")));
    importing_ = false;
}
