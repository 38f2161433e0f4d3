#include "core/screens/FrameScreenServices.h"

#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Log.h"
#include "platform/services/AppLauncher.h"
#include "sharing/share/Sharing.h"

#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    FrameScreenServices::PhotosExport photosExport;
    FrameScreenServices::FolderExport folderExport;
    Sharing* sharing = nullptr;
    const void* photosLibrary = nullptr;
    std::function<ViewController*()> makeMovieExportSettings;
    std::function<void(ViewController*, int)> importPhotos;
    std::function<void()> tryPromptForAppStoreReview;
};

Registry& registry() {
    static Registry r;
    return r;
}

template <class T> void put(T Registry::*member, T value) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.*member = std::move(value);
}

template <class T> T get(T Registry::*member) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.*member;
}

} // namespace

void FrameScreenServices::setPhotosExport(PhotosExport part) {
    put(&Registry::photosExport, std::move(part));
}
FrameScreenServices::PhotosExport FrameScreenServices::photosExport() {
    return get(&Registry::photosExport);
}
void FrameScreenServices::setFolderExport(FolderExport part) {
    put(&Registry::folderExport, std::move(part));
}
FrameScreenServices::FolderExport FrameScreenServices::folderExport() {
    return get(&Registry::folderExport);
}
void FrameScreenServices::setSharing(Sharing* sharing) {
    put(&Registry::sharing, sharing);
}
Sharing& FrameScreenServices::sharing() {
    Sharing* sharing = get(&Registry::sharing);
    if (sharing == nullptr)
        qFatal("PROGRAMMING ERROR: no sharing is wired for the frame screens");
    return *sharing;
}
bool FrameScreenServices::hasSharing() {
    return get(&Registry::sharing) != nullptr;
}
bool FrameScreenServices::isFromSharing(const void* object) {
    Sharing* sharing = get(&Registry::sharing);
    return sharing != nullptr && object == sharing->noticeObject();
}
void FrameScreenServices::setPhotosLibrary(const void* library) {
    put(&Registry::photosLibrary, library);
}
const void* FrameScreenServices::photosLibrary() {
    return get(&Registry::photosLibrary);
}

void FrameScreenServices::setMakeMovieExportSettings(std::function<ViewController*()> make) {
    put(&Registry::makeMovieExportSettings, std::move(make));
}
std::function<ViewController*()> FrameScreenServices::makeMovieExportSettings() {
    return get(&Registry::makeMovieExportSettings);
}

void FrameScreenServices::setImportPhotos(std::function<void(ViewController*, int)> import) {
    put(&Registry::importPhotos, std::move(import));
}
std::function<void(ViewController*, int)> FrameScreenServices::importPhotos() {
    return get(&Registry::importPhotos);
}

void FrameScreenServices::setTryPromptForAppStoreReview(std::function<void()> prompt) {
    put(&Registry::tryPromptForAppStoreReview, std::move(prompt));
}
std::function<void()> FrameScreenServices::tryPromptForAppStoreReview() {
    return get(&Registry::tryPromptForAppStoreReview);
}

void FrameScreenServices::openURL(const QUrl& url) {
    AppLauncher::shared()->openWebPage(url, [url](bool opened) {
        if (!opened)
            GlobalFunctions::sendUserAlertWithTitle(
                PAGE_NOT_OPENED_TITLE,
                QStringLiteral("No web browser opened %1.").arg(url.toString(QUrl::FullyEncoded)));
    });
}

void FrameScreenServices::resetAll() {
    put(&Registry::photosExport, PhotosExport{});
    put(&Registry::folderExport, FolderExport{});
    put(&Registry::sharing, static_cast<Sharing*>(nullptr));
    put(&Registry::photosLibrary, static_cast<const void*>(nullptr));
    put(&Registry::makeMovieExportSettings, std::function<ViewController*()>{});
    put(&Registry::importPhotos, std::function<void(ViewController*, int)>{});
    put(&Registry::tryPromptForAppStoreReview, std::function<void()>{});
}

void FrameScreenServices::reportNotAvailable(const QString& what) {
    fdLog("screens", QStringLiteral("%1: not available").arg(what));
    GlobalFunctions::sendUserAlertWithTitle(NOT_AVAILABLE_TITLE,
                                            QStringLiteral("%1 is not available yet.").arg(what));
}
