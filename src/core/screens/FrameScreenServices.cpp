/*
 * Keeps one process-wide set of engines and callbacks behind a mutex and hands out copies of them.
 * Setters and getters reach the shared Parts through put and get, which take a pointer to the
 * member, so the locking is written in one place. The lock covers only the read or write of a
 * part, not the work later done with it. Opening a web page uses none of this state and ends in an
 * alert if it fails.
 */
#include "core/screens/FrameScreenServices.h"

#include "core/global/GlobalFunctions.h"
#include "platform/services/AppLauncher.h"
#include "sharing/share/Sharing.h"

#include <mutex>

namespace {

using Parts = FrameScreenServices::Parts;

struct Registry {
    std::mutex mutex;
    Parts parts;
};

// The static is built on the first call, so a setter works even during another file's static
// initialisation.
Registry& registry() {
    static Registry r;
    return r;
}

template <class T> void put(T Parts::*member, T value) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.parts.*member = std::move(value);
}

// Returns a copy, so the caller runs a callback after the mutex is released. The mutex is not
// recursive: a callback run under it could not call this class again.
template <class T> T get(T Parts::*member) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.parts.*member;
}

} // namespace

// One lock for the whole copy keeps the members consistent with each other, which separate getter
// calls would not ensure.
FrameScreenServices::Parts FrameScreenServices::parts() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.parts;
}

void FrameScreenServices::setPhotosExport(PhotosExport part) {
    put(&Parts::photosExport, std::move(part));
}
FrameScreenServices::PhotosExport FrameScreenServices::photosExport() {
    return get(&Parts::photosExport);
}
void FrameScreenServices::setFolderExport(FolderExport part) {
    put(&Parts::folderExport, std::move(part));
}
FrameScreenServices::FolderExport FrameScreenServices::folderExport() {
    return get(&Parts::folderExport);
}
void FrameScreenServices::setSharing(Sharing* sharing) {
    put(&Parts::sharing, sharing);
}
// The registry does not own the object, so it must outlive the returned reference. With none set,
// qFatal ends the process.
Sharing& FrameScreenServices::sharing() {
    Sharing* sharing = get(&Parts::sharing);
    if (sharing == nullptr)
        qFatal("PROGRAMMING ERROR: no sharing is wired for the frame screens");
    return *sharing;
}
bool FrameScreenServices::isFromSharing(const void* object) {
    Sharing* sharing = get(&Parts::sharing);
    return sharing != nullptr && object == sharing->noticeObject();
}
void FrameScreenServices::setPhotosLibrary(const void* library) {
    put(&Parts::photosLibrary, library);
}
const void* FrameScreenServices::photosLibrary() {
    return get(&Parts::photosLibrary);
}

void FrameScreenServices::setMakeMovieExportSettings(std::function<ViewController*()> make) {
    put(&Parts::makeMovieExportSettings, std::move(make));
}
std::function<ViewController*()> FrameScreenServices::makeMovieExportSettings() {
    return get(&Parts::makeMovieExportSettings);
}

void FrameScreenServices::setImportPhotos(std::function<void(ViewController*, int)> import) {
    put(&Parts::importPhotos, std::move(import));
}
std::function<void(ViewController*, int)> FrameScreenServices::importPhotos() {
    return get(&Parts::importPhotos);
}

void FrameScreenServices::setTryPromptForAppStoreReview(std::function<void()> prompt) {
    put(&Parts::tryPromptForAppStoreReview, std::move(prompt));
}
std::function<void()> FrameScreenServices::tryPromptForAppStoreReview() {
    return get(&Parts::tryPromptForAppStoreReview);
}

void FrameScreenServices::openURL(const QUrl& url) {
    // Both tests are needed: a relative address such as "help/page" is valid to QUrl but has no
    // scheme.
    if (!url.isValid() || url.scheme().isEmpty()) {
        sayPageNotOpened(url);
        return;
    }
    // The callback holds its own copy of the URL, so it does not depend on the caller's reference
    // still being alive.
    AppLauncher::shared()->openWebPage(url, [url](bool opened) {
        if (!opened)
            sayPageNotOpened(url);
    });
}

void FrameScreenServices::sayPageNotOpened(const QUrl& url) {
    const QString address = url.toString(QUrl::FullyEncoded);
    GlobalFunctions::sendUserAlertWithTitle(
        PAGE_NOT_OPENED_TITLE, url.isValid() && !url.scheme().isEmpty()
                                   ? QStringLiteral("No web browser opened %1.").arg(address)
                                   : QStringLiteral("This copy of FrameDesk has no address for this page."));
}

void FrameScreenServices::resetAll() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The old callbacks are destroyed here under the lock, so nothing they captured may call this
    // class from its destructor.
    r.parts = Parts{};
}
