#pragma once

// What the Wi-Fi fuzz targets serve: a real store in a throw-away home with the Model on its
// main context, a current project of a few small frames stored as the camera stores them (one of
// them raw) and a movie, the routes following that project. Made once per process, on the thread
// that runs the inputs (the main thread of its application object).

#include "platform/net/HttpResponse.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class Project;
class Snapshot;

namespace wififuzz {

class Store {
  public:
    static Store& shared();

    // The frames' object ids as the companion gets them ("photo-capture::<id>#####<extension>").
    const std::vector<std::string>& encodedIds() const { return encodedIds_; }
    const std::vector<Snapshot*>& frames() const { return frames_; }
    // The texts "@F1@" ... stand for the frames' encoded ids: the fuzzer cannot guess a store's id.
    std::string withIds(std::string text) const;

    // Aborts when a response would send a file from outside the folders the routes serve: the
    // pages, the frames' files and the project's movies.
    void expectServedInside(const std::shared_ptr<HttpResponse>& response) const;
    // Runs what the routes and handlers queued for the main thread.
    static void runMainThreadWork();

  private:
    Store();

    QTemporaryDir home_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::unique_ptr<ManagedObjectContext> context_;
    Project* project_ = nullptr;
    std::vector<Snapshot*> frames_;
    std::vector<std::string> encodedIds_;
    std::vector<std::filesystem::path> servedFolders_;
};

} // namespace wififuzz
