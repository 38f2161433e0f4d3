#include "core/screens/FrameScreenServices.h"

#include <mutex>

namespace {

using Parts = FrameScreenServices::Parts;

struct Registry {
    std::mutex mutex;
    Parts parts;
};

Registry& registry() {
    static Registry r;
    return r;
}

template <class T> void put(T Parts::*member, T value) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.parts.*member = std::move(value);
}

template <class T> T get(T Parts::*member) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.parts.*member;
}

} // namespace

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
void FrameScreenServices::setSharing(Sharing part) {
    put(&Parts::sharing, std::move(part));
}
FrameScreenServices::Sharing FrameScreenServices::sharing() {
    return get(&Parts::sharing);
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

void FrameScreenServices::setOpenURL(std::function<void(const QUrl&)> open) {
    put(&Parts::openURL, std::move(open));
}

void FrameScreenServices::openURL(const QUrl& url) {
    get (&Parts::openURL)(url);
}

void FrameScreenServices::resetAll() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.parts = Parts{};
}
