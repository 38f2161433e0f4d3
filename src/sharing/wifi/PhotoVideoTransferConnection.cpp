#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include "core/analytics/BuildSettings.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HostCheck.h"
#include "platform/net/MimeTypes.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "sharing/wifi/MyHTTPFileResponse.h"
#include "sharing/wifi/MyWebSocket.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "sharing/wifi/WiFiTransferResources.h"
#include "sharing/wifi/WiFiTransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// --- The state all connections share ---

// One frame of the list, as values read on the main thread when the list was taken.
struct ListedFrame {
    ManagedObjectID id;
    QString uri;
    std::filesystem::path thumbnail; // retina thumbnail
    std::filesystem::path preview;   // retina preview
};

// The frames numbered for the clients, fixed until cleanUpAndShutdown.
struct FrameList {
    ManagedObjectID project;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::vector<ListedFrame> frames;
};

// The project the routes serve (the model's current project) and its store, as the main thread
// last set them: the routes read the store through contexts of their own and never wait for the
// main thread, which may be busy storing a large frame.
struct ServedProject {
    ManagedObjectID project;
    std::weak_ptr<PersistentStoreCoordinator> coordinator;
};

struct SharedState {
    std::mutex lock; // guards the four below; never held while waiting for the main thread
    std::shared_ptr<const FrameList> frames;
    std::uint64_t generation = 0; // counts clean-ups, so a list taken before one is not kept
    std::weak_ptr<MyWebSocket> currentWebSocket;
    ServedProject served;
};

SharedState& shared() {
    static SharedState state;
    return state;
}

// Frames announced to the companion -> their project, until it asked for their deletion.
struct AnnouncedFrames {
    std::mutex lock;
    QHash<ManagedObjectID, ManagedObjectID> projects;
};

AnnouncedFrames& announced() {
    static AnnouncedFrames frames;
    return frames;
}

std::optional<ManagedObjectID> announcedProject(const ManagedObjectID& frame) {
    AnnouncedFrames& all = announced();
    std::lock_guard guard(all.lock);
    const auto found = all.projects.constFind(frame);
    return found == all.projects.constEnd() ? std::nullopt : std::optional<ManagedObjectID>(*found);
}

// --- Frames deleted while the server runs ---

// Every frame whose deletion a context of this process saved (object-id URIs; row ids are never
// reused, so an entry stays true). Filled from the store's save notification, on the saving thread,
// before the save returns: a listed frame is never served again once its deletion is saved.
struct DeletedFrames {
    std::mutex lock;
    QSet<QString> uris;
};

DeletedFrames& deletedFrames() {
    static DeletedFrames* frames = new DeletedFrames; // heard until the very end of the process
    return *frames;
}

void observeFrameDeletions() {
    static std::once_flag once;
    std::call_once(once, [] {
        NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::DidSaveNotification, nullptr, [](const Notification& notification) {
                const QStringList deleted =
                    notification.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toStringList();
                const QString frameEntity = QLatin1Char('/') + Snapshot::ENTITY + QLatin1Char('/');
                DeletedFrames& frames = deletedFrames();
                std::lock_guard guard(frames.lock);
                for (const QString& uri : deleted) {
                    if (uri.contains(frameEntity))
                        frames.uris.insert(uri);
                }
            });
    });
}

bool isDeleted(const ListedFrame& frame) {
    DeletedFrames& frames = deletedFrames();
    std::lock_guard guard(frames.lock);
    return frames.uris.contains(frame.uri);
}

// The main context's coordinator (main thread).
std::shared_ptr<PersistentStoreCoordinator> mainCoordinator() {
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (context == nullptr || context->persistentStoreCoordinator() == nullptr)
        return nullptr;
    return context->persistentStoreCoordinator()->shared_from_this();
}

// Main thread.
void publishCurrentProject() {
    Project* project = Model::sharedModel()->currentProject();
    ServedProject served{project != nullptr ? project->objectID() : ManagedObjectID(), mainCoordinator()};
    SharedState& state = shared();
    std::lock_guard guard(state.lock);
    state.served = std::move(served);
}

// From now on the routes serve whichever project is current.
void followCurrentProject() {
    static std::once_flag once;
    std::call_once(once, [] {
        NotificationCenter::defaultCenter().addObserver(Model::EVT_CURRENT_PROJECT_CHANGED, nullptr,
                                                        [](const Notification&) { publishCurrentProject(); });
    });
    Dispatch::mainSync(publishCurrentProject);
}

ServedProject servedProject() {
    SharedState& state = shared();
    std::lock_guard guard(state.lock);
    return state.served;
}

// --- Store look-ups off the main thread ---

// Each server thread keeps one context of its own on the store (a context belongs to one thread).
ManagedObjectContext* threadContext(const std::shared_ptr<PersistentStoreCoordinator>& coordinator) {
    struct Slot {
        PersistentStoreCoordinator* owner = nullptr;
        std::unique_ptr<ManagedObjectContext> context;
    };
    thread_local Slot slot;
    if (coordinator == nullptr)
        return nullptr;
    if (slot.owner != coordinator.get() || !slot.context) {
        slot.context = coordinator->newBackgroundContext();
        slot.owner = coordinator.get();
    }
    return slot.context.get();
}

FetchRequest frameRequest(const ManagedObjectID& frame, const ManagedObjectID& project) {
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::objectIDIn({frame}) &&
                         Predicate::relationshipEquals(QStringLiteral("project"), project));
    return request;
}

FetchRequest framesOfProject(const ManagedObjectID& project) {
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
    return request;
}

// The thread's context for one look at the store; nothing is kept for the next (it reads afresh).
class StoreRead {
  public:
    explicit StoreRead(const std::shared_ptr<PersistentStoreCoordinator>& coordinator)
        : context_(threadContext(coordinator)) {}
    ~StoreRead() {
        if (context_ != nullptr)
            context_->reset();
    }
    StoreRead(const StoreRead&) = delete;
    StoreRead& operator=(const StoreRead&) = delete;
    ManagedObjectContext* context() const { return context_; }

  private:
    ManagedObjectContext* context_;
};

std::shared_ptr<const FrameList> takeFrameList() {
    // Listening starts before the frames are read, so no deletion saved afterwards is missed.
    observeFrameDeletions();
    auto list = std::make_shared<FrameList>();
    const ServedProject served = servedProject();
    list->coordinator = served.coordinator.lock();
    const StoreRead read(list->coordinator);
    if (read.context() == nullptr || served.project.isNull())
        return list;
    list->project = served.project;
    FetchRequest request = framesOfProject(served.project);
    request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
    for (ManagedObject* object : read.context()->executeFetchRequest(request)) {
        if (auto* frame = dynamic_cast<Snapshot*>(object))
            list->frames.push_back(
                {frame->objectID(), frame->objectID().URIRepresentation(),
                 Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame).toStdString(),
                 Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame).toStdString()});
    }
    return list;
}

// The list, taken from the current project when none is held.
std::shared_ptr<const FrameList> frameList() {
    SharedState& state = shared();
    std::uint64_t generation;
    {
        std::lock_guard guard(state.lock);
        if (state.frames)
            return state.frames;
        generation = state.generation;
    }
    std::shared_ptr<const FrameList> list = takeFrameList();
    std::lock_guard guard(state.lock);
    if (state.frames)
        return state.frames;
    if (state.generation == generation)
        state.frames = list;
    return list;
}

// The export copy of a frame of the project, made through the thread's own context; none when
// the frame is gone (or in another project) or its original cannot be read.
std::optional<std::string> exportDataForFrame(const std::shared_ptr<PersistentStoreCoordinator>& coordinator,
                                              const ManagedObjectID& frame, const ManagedObjectID& project) {
    const StoreRead read(coordinator);
    if (read.context() == nullptr)
        return std::nullopt;
    const QList<ManagedObject*> found = read.context()->executeFetchRequest(frameRequest(frame, project));
    auto* snapshot = found.size() == 1 ? dynamic_cast<Snapshot*>(found.first()) : nullptr;
    const QByteArray data = snapshot != nullptr
                                ? FileMetadataHelper::retrieveImageDataForExportWithSnapshot(snapshot).data
                                : QByteArray();
    if (data.isEmpty())
        return std::nullopt;
    return data.toStdString();
}

// What the export copy adds to the original at most (the dates and orientation in its EXIF).
constexpr qint64 kExportGrowth = 64 * 1024;

// The export copy of a frame of the project as a response; none when the frame is gone. A raw
// original is exported as taken, so it is sent from its file; any other copy is made only once the
// server has room to hold it (a burst of requests for originals is refused before the work).
std::shared_ptr<HttpResponse> exportResponse(const std::shared_ptr<PersistentStoreCoordinator>& coordinator,
                                             const ManagedObjectID& frame, const ManagedObjectID& project) {
    QString original;
    QString extension;
    bool raw = false;
    {
        const StoreRead read(coordinator);
        if (read.context() == nullptr)
            return nullptr;
        const QList<ManagedObject*> found = read.context()->executeFetchRequest(frameRequest(frame, project));
        auto* snapshot = found.size() == 1 ? dynamic_cast<Snapshot*>(found.first()) : nullptr;
        if (snapshot == nullptr)
            return nullptr;
        original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot);
        extension = snapshot->getFileExentsionForOriginal();
        raw = captureFormatIsRaw(snapshot->photoCaptureFormat());
    }
    const std::string type = mimeTypeForExtension(extension.toStdString());
    if (raw)
        return std::make_shared<HttpFileResponse>(original.toStdString(), type);
    const qint64 size = QFileInfo(original).size();
    if (size <= 0)
        return nullptr;
    return std::make_shared<HttpBuiltResponse>(
        static_cast<std::size_t>(size + kExportGrowth),
        [coordinator, frame, project] { return exportDataForFrame(coordinator, frame, project); }, type);
}

// --- Main-thread reads ---

// The frame of the main context, when it still exists in that project (main thread).
Snapshot* existingFrameOnMain(const ManagedObjectID& frame, const ManagedObjectID& project) {
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (context == nullptr || frame.isNull() || project.isNull() || frame.entityName() != Snapshot::ENTITY)
        return nullptr;
    const QList<ManagedObject*> found = context->executeFetchRequest(frameRequest(frame, project));
    return found.size() == 1 ? dynamic_cast<Snapshot*>(found.first()) : nullptr;
}

// What a Live Photo Capture id names: a frame in scope (of the current project, or announced to
// the companion), a frame of this store outside that scope, or no frame at all.
struct LiveCaptureFrame {
    enum class Kind { None, OutOfScope, InScope } kind = Kind::None;
    ManagedObjectID frame;
    ManagedObjectID project;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
};

LiveCaptureFrame liveCaptureFrame(const QString& uri) {
    const ServedProject served = servedProject();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = served.coordinator.lock();
    const StoreRead read(coordinator);
    if (read.context() == nullptr)
        return {};
    const std::optional<ManagedObjectID> id = coordinator->managedObjectIDForURIRepresentation(uri);
    if (!id || id->isNull() || id->entityName() != Snapshot::ENTITY)
        return {};
    const auto exists = [&](const ManagedObjectID& project) {
        return !project.isNull() && read.context()->countForFetchRequest(frameRequest(*id, project)) == 1;
    };
    if (const std::optional<ManagedObjectID> project = announcedProject(*id); project && exists(*project))
        return {LiveCaptureFrame::Kind::InScope, *id, *project, coordinator};
    if (exists(served.project))
        return {LiveCaptureFrame::Kind::InScope, *id, served.project, coordinator};
    if (dynamic_cast<Snapshot*>(read.context()->existingObjectWithID(*id)) != nullptr)
        return {LiveCaptureFrame::Kind::OutOfScope, *id, {}, coordinator};
    return {};
}

struct FrameValues {
    bool needsPreview = false;
    int orientation = 0;
    QString extension;
};

// The listed frames that still exist, with their current values.
QHash<ManagedObjectID, FrameValues> frameValues(const FrameList& list) {
    QHash<ManagedObjectID, FrameValues> values;
    const StoreRead read(list.coordinator);
    if (read.context() == nullptr || list.project.isNull())
        return values;
    for (ManagedObject* object : read.context()->executeFetchRequest(framesOfProject(list.project))) {
        if (auto* frame = dynamic_cast<Snapshot*>(object))
            values.insert(frame->objectID(), {frame->needsPreviewImageGeneration(), frame->imageOrientation(),
                                              frame->getFileExentsionForOriginal()});
    }
    return values;
}

struct CurrentProject {
    QString name;
    QString uniqueID;
};

// The current project's name and uniqueID, as stored.
CurrentProject currentProject() {
    const ServedProject served = servedProject();
    const StoreRead read(served.coordinator.lock());
    if (read.context() == nullptr || served.project.isNull())
        return {};
    auto* project = dynamic_cast<Project*>(read.context()->existingObjectWithID(served.project));
    return project != nullptr ? CurrentProject{project->name(), project->uniqueID()} : CurrentProject{};
}

// --- Movies ---

struct Movie {
    QString path;
    QDateTime created;
    qint64 size = 0;
    QDateTime modified;
};

std::vector<Movie> moviesOfProject(const QString& uniqueID) {
    std::vector<Movie> movies;
    const QString folder = ProjectFolders::exportedVideosFolder(uniqueID);
    if (folder.isEmpty())
        return movies;
    // Regular files only (no folders, no links); hidden ones are writes still under way.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isSymLink() || !info.isFile())
            continue;
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.lastModified();
        movies.push_back({info.absoluteFilePath(), created, info.size(), info.lastModified()});
    }
    std::stable_sort(movies.begin(), movies.end(),
                     [](const Movie& a, const Movie& b) { return a.created < b.created; });
    return movies;
}

QString movieLabel(const Movie& movie, const QString& format) {
    return WiFiTransferText::formatDate(movie.created, format) + QStringLiteral(".mov");
}

// --- Pages ---

std::shared_ptr<HttpResponse> shellPage(const QString& content) {
    const std::filesystem::path folder = WiFiTransferResources::folder();
    if (folder.empty())
        return nullptr;
    return std::make_shared<HttpTemplateResponse>(
        folder / "shell.html", std::map<std::string, std::string>{{"content", content.toStdString()}}, "%%",
        "text/html; charset=utf-8");
}

std::shared_ptr<HttpResponse> emptyShellPage() {
    return shellPage({});
}

QString homeContent() {
    const std::filesystem::path folder = WiFiTransferResources::folder();
    if (folder.empty())
        return {};
    QFile file(QString::fromStdString((folder / "index.html").string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString page = QString::fromUtf8(file.readAll());
    const QString marker = QStringLiteral("Current Project: ");
    page.replace(marker, marker + WiFiTransferText::htmlEscaped(currentProject().name));
    return page;
}

std::string projectDocument(const FrameList& list) {
    const CurrentProject current = currentProject();
    const QString& name = current.name;
    const QHash<ManagedObjectID, FrameValues> values = frameValues(list);
    QStringList labels;
    for (const Movie& movie : moviesOfProject(current.uniqueID))
        labels.append(movieLabel(movie, QStringLiteral("MM/dd/yy '-' hh:mm a")));

    nlohmann::json photos = nlohmann::json::array();
    for (std::size_t i = 0; i < list.frames.size(); ++i) {
        const auto found = values.constFind(list.frames[i].id);
        if (found == values.constEnd())
            continue; // deleted since the list was taken
        photos.push_back({{"np", found->needsPreview ? 1 : 0},
                          {"f", i + 1},
                          {"orientation", found->orientation},
                          {"fileExtension", found->extension.toStdString()}});
    }
    nlohmann::json videos = nlohmann::json::array();
    for (const QString& label : labels)
        videos.push_back(label.toStdString());
    const std::string assistant = PhotoVideoTransferConnection::ASSISTANT_NAME.toStdString();
    const nlohmann::json document = {
        {"name", name.toStdString()},
        {"totalPhotos", std::to_string(list.frames.size())},
        {"deviceName", QSysInfo::machineHostName().toStdString()},
        {"videoPath", "/mov/"},
        {"thumbPath", "/thumbnail/"},
        {"largePreviewPath", "/largepreview/"},
        {"originalPath", "/large/"},
        {"photos", photos},
        {"videos", videos},
        {"appInfo",
         {{"toolName", QStringLiteral("FrameDesk %1").arg(QStringLiteral("WiFi Assistant")).toStdString()},
          {"assistantName", assistant},
          {"downloadUrl", PhotoVideoTransferConnection::downloadAddress().toStdString()},
          {"connectionIDName", "FrameDesk Connection ID"},
          {"iosVersion", 1.4},
          {"quelpVersion", 2}}},
        {"socketPath", PhotoVideoTransferConnection::WEB_SOCKET_PATH},
    };
    // Names are the user's own text: invalid UTF-8 is replaced rather than refused.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QString photoListContent(const FrameList& list) {
    const QHash<ManagedObjectID, FrameValues> values = frameValues(list);
    QString content = QStringLiteral(
        "<h1>Photos</h1><a id='create-photos-zip' href='#'>Generate and Download Zip</a><br /><br />");
    for (std::size_t i = 0; i < list.frames.size(); ++i) {
        const auto found = values.constFind(list.frames[i].id);
        if (found == values.constEnd())
            continue;
        const int number = static_cast<int>(i + 1);
        if (found->needsPreview)
            content +=
                QStringLiteral("<a class='original' href='/original/%1.jpg'><div class='thumb-no-preview "
                               "thumb-sized'>N.P.</div></a>")
                    .arg(number);
        else
            content +=
                QStringLiteral("<a class='original' href='/original/%1.jpg'><img class='thumb thumb-sized' "
                               "src='/thumbnail/%1.jpg' /></a>")
                    .arg(number);
    }
    return content;
}

QString movieListContent() {
    const std::vector<Movie> movies = moviesOfProject(currentProject().uniqueID);
    QString content = QStringLiteral("<h1>Videos</h1>");
    if (movies.empty())
        return content + QStringLiteral(" No Current Videos");
    for (std::size_t i = 0; i < movies.size(); ++i) {
        content += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<a href='/mov/%1.mov'>%2.mov</a><br />")
                       .arg(i + 1)
                       .arg(WiFiTransferText::defaultDateDescription(movies[i].created));
    }
    return content;
}

bool contains(const std::string& uri, const char* text) {
    return uri.find(text) != std::string::npos;
}

void sendToCurrentWebSocket(const char* text) {
    if (std::shared_ptr<MyWebSocket> socket = PhotoVideoTransferConnection::currentWebSocket())
        socket->sendMessage(text);
}

} // namespace

PhotoVideoTransferConnection::PhotoVideoTransferConnection(const HttpRequest& request) : request_(request) {}

std::shared_ptr<HttpResponse> PhotoVideoTransferConnection::httpResponseForMethod(const std::string&,
                                                                                  const std::string& target) {
    const std::shared_ptr<const FrameList> list = frameList();
    // The "contains" routes and the photo number look at the path alone, so a query never names
    // another route or photo; the exact routes compare the whole target, as the companion expects.
    const std::string uri = target.substr(0, target.find('?'));
    const std::optional<int> number = WiFiTransferText::numberInURI(uri);
    // The photo the request names: a listed frame whose deletion has not been saved.
    const auto namedPhoto = [&]() -> const ListedFrame* {
        if (!number || *number < 1 || static_cast<std::size_t>(*number) > list->frames.size())
            return nullptr;
        const ListedFrame& frame = list->frames[static_cast<std::size_t>(*number) - 1];
        return isDeleted(frame) ? nullptr : &frame;
    };

    if (target == "/") {
        const QString address = downloadAddress();
        return shellPage(
            QStringLiteral("Browse the current project's photos and videos with the links above. For "
                           "Live Photo Capture, download the %1 from <a href='http://%2'>%2</a>")
                .arg(ASSISTANT_NAME, WiFiTransferText::htmlEscaped(address)));
    }
    if (target == "/home-hidden")
        return shellPage(homeContent());
    if (contains(uri, "/projectinfo.json"))
        return std::make_shared<HttpDataResponse>(projectDocument(*list), "application/json; charset=utf-8");
    if (contains(uri, "/thumbnail/")) {
        if (const ListedFrame* frame = namedPhoto())
            return std::make_shared<HttpFileResponse>(frame->thumbnail, "image/jpeg");
        return emptyShellPage();
    }
    if (contains(uri, "/original/"))
        return shellPage(QStringLiteral("<img class='large' src='/large/%1.jpg' />").arg(number.value_or(0)));
    if (contains(uri, "/largepreview/")) {
        if (const ListedFrame* frame = namedPhoto())
            return std::make_shared<MyHTTPFileResponse>(frame->preview, "image/jpeg");
        return emptyShellPage();
    }
    if (contains(uri, "/photo-capture"))
        return liveCaptureDownload(target);
    if (contains(uri, "/photo-delete"))
        return liveCaptureDeletion(target);
    if (contains(uri, "/large/")) {
        const ListedFrame* frame = namedPhoto();
        if (frame == nullptr)
            return emptyShellPage();
        return exportResponse(list->coordinator, frame->id, list->project);
    }
    if (contains(uri, "/mov/"))
        return movieDownload(uri);
    if (target == "/photos-hidden")
        return shellPage(photoListContent(*list));
    if (target == "/videos-hidden")
        return shellPage(movieListContent());
    return staticFile(uri);
}

std::shared_ptr<HttpResponse> PhotoVideoTransferConnection::liveCaptureDownload(const std::string& uri) {
    const std::optional<QString> id = WiFiTransferText::liveCaptureIdInURI(uri);
    if (!id)
        return nullptr;
    const LiveCaptureFrame named = liveCaptureFrame(*id);
    if (named.kind != LiveCaptureFrame::Kind::InScope)
        return nullptr;
    std::shared_ptr<HttpResponse> response = exportResponse(named.coordinator, named.frame, named.project);
    if (response == nullptr)
        return nullptr;
    // The transfer counts once the bytes are out, not when they were asked for; whether it asks
    // for the frame's deletion is the main thread's to know.
    response->setOnComplete([frame = named.frame, project = named.project](bool sent) {
        if (!sent)
            return;
        Dispatch::main([frame, project] {
            PhotoDeletionAfterExportManager* deletion = PhotoDeletionAfterExportManager::shared();
            if (!deletion->photosAreBeingContinuouslyAutoDeleted())
                return;
            if (Snapshot* snapshot = existingFrameOnMain(frame, project))
                deletion->requestDeletionForSnapshot(
                    snapshot, static_cast<int>(ExportedPhotoDeletionFlags::wifiTransfer));
        });
    });
    return response;
}

std::shared_ptr<HttpResponse> PhotoVideoTransferConnection::liveCaptureDeletion(const std::string& uri) {
    // A request that names no frame (no id, or one that is not a frame's) is answered as done.
    const std::optional<QString> id = WiFiTransferText::liveCaptureIdInURI(uri);
    const LiveCaptureFrame named = id ? liveCaptureFrame(*id) : LiveCaptureFrame();
    // Another project's frame, never announced, stays and is not found.
    if (named.kind == LiveCaptureFrame::Kind::OutOfScope)
        return nullptr;
    // A frame that is not there is as good as deleted: the companion hears so, nothing changes.
    if (named.kind == LiveCaptureFrame::Kind::None)
        return shellPage(QStringLiteral("Photo Deleted"));
    NotificationCenter::defaultCenter().post(EVT_REMOTE_PHOTO_DELETION, this);
    Dispatch::main([frame = named.frame, project = named.project] {
        {
            AnnouncedFrames& all = announced();
            std::lock_guard guard(all.lock);
            all.projects.remove(frame);
        }
        if (Snapshot* snapshot = existingFrameOnMain(frame, project))
            PhotoDeletionAfterExportManager::shared()->requestDeletionForSnapshot(
                snapshot, static_cast<int>(ExportedPhotoDeletionFlags::wifiDeletionRequest));
    });
    return shellPage(QStringLiteral("Photo Deleted"));
}

std::shared_ptr<HttpResponse> PhotoVideoTransferConnection::movieDownload(const std::string& uri) {
    const QString format = QStringLiteral("MMddyy'-'hhmma");
    const std::vector<Movie> movies = moviesOfProject(currentProject().uniqueID);
    const std::optional<int> position = WiFiTransferText::numberInURI(uri);
    if (!position || *position < 1 || static_cast<std::size_t>(*position) > movies.size())
        return emptyShellPage();
    const Movie& movie = movies[static_cast<std::size_t>(*position) - 1];
    auto response = std::make_shared<MyHTTPFileResponse>(movie.path.toStdString());
    response->addHTTPHeaderWithKey(
        QStringLiteral("content-disposition"),
        QStringLiteral("attachment; filename='%1'").arg(movieLabel(movie, format)));
    response->addHTTPHeaderWithKey(QStringLiteral("content-type"),
                                   QStringLiteral("application/octet-stream"));
    if (currentWebSocket()) {
        // Marks a download that starts: one refused (503) or never sent is not announced.
        auto started = std::make_shared<std::atomic<bool>>(false);
        response->setOnStart([started] {
            *started = true;
            sendToCurrentWebSocket(MyWebSocket::MOVIE_DOWNLOAD_STARTED);
        });
        response->setCompletionBlock([started] {
            if (*started)
                sendToCurrentWebSocket(MyWebSocket::MOVIE_DOWNLOAD_ENDED);
        });
    }
    return response;
}

std::shared_ptr<HttpResponse> PhotoVideoTransferConnection::staticFile(const std::string& uri) {
    const std::filesystem::path folder = WiFiTransferResources::folder();
    if (folder.empty())
        return nullptr;
    const std::optional<std::filesystem::path> file = WiFiTransferText::resolveStaticFile(folder, uri);
    if (!file)
        return nullptr;
    auto response = std::make_shared<MyHTTPFileResponse>(*file);
    if (contains(uri, ".js"))
        response->addHTTPHeaderWithKey(QStringLiteral("content-type"),
                                       QStringLiteral("application/javascript"));
    return response;
}

std::shared_ptr<MyWebSocket>
PhotoVideoTransferConnection::webSocketForURI(const std::string& uri,
                                              const std::shared_ptr<WebSocketSession>& session) {
    if (uri != WEB_SOCKET_PATH || session == nullptr)
        return nullptr;
    std::shared_ptr<MyWebSocket> socket = MyWebSocket::create(session);
    SharedState& state = shared();
    std::lock_guard guard(state.lock);
    state.currentWebSocket = socket;
    return socket;
}

std::shared_ptr<MyWebSocket> PhotoVideoTransferConnection::currentWebSocket() {
    SharedState& state = shared();
    std::lock_guard guard(state.lock);
    return state.currentWebSocket.lock();
}

void PhotoVideoTransferConnection::cleanUpAndShutdown() {
    {
        SharedState& state = shared();
        std::lock_guard guard(state.lock);
        state.frames.reset();
        ++state.generation;
    }
    AnnouncedFrames& all = announced();
    std::lock_guard guard(all.lock);
    all.projects.clear();
}

void PhotoVideoTransferConnection::frameAnnounced(Snapshot* snapshot) {
    if (snapshot == nullptr || snapshot->objectID().isNull() || snapshot->project() == nullptr)
        return;
    AnnouncedFrames& all = announced();
    std::lock_guard guard(all.lock);
    all.projects.insert(snapshot->objectID(), snapshot->project()->objectID());
}

bool PhotoVideoTransferConnection::isAnnounced(const ManagedObjectID& frame) {
    return announcedProject(frame).has_value();
}

std::variant<QString, Error> PhotoVideoTransferConnection::getIPAddress() {
    return getIPAddress(NetworkInterfaces());
}

std::variant<QString, Error> PhotoVideoTransferConnection::getIPAddress(const NetworkInterfaces& network,
                                                                        const std::string& interfaceName) {
    if (const std::optional<std::string> address = network.localIPv4Address(interfaceName))
        return QString::fromStdString(*address);
    return Error(ErrorDomain::App, 5505, QStringLiteral("Error Obtaining Local IP"));
}

QVariantMap PhotoVideoTransferConnection::getVideosArrayWithFormat(const QString& format,
                                                                   Project* withProject) {
    QVariantList files;
    QStringList labels;
    if (withProject != nullptr) {
        for (const Movie& movie : moviesOfProject(withProject->uniqueID())) {
            files.append(QVariantMap{{QStringLiteral("path"), movie.path},
                                     {QStringLiteral("attributes"),
                                      QVariantMap{{QStringLiteral("size"), movie.size},
                                                  {QStringLiteral("creationDate"), movie.created},
                                                  {QStringLiteral("modificationDate"), movie.modified}}},
                                     {QStringLiteral("creationDate"), movie.created}});
            labels.append(movieLabel(movie, format));
        }
    }
    return {{QStringLiteral("files"), files}, {QStringLiteral("labels"), labels}};
}

HttpServer::Options PhotoVideoTransferConnection::serverOptions() {
    HttpServer::Options options;
    options.port = 8080;
    options.fallbackToAnyPort = true;
    options.webSocketPath = WEB_SOCKET_PATH;
    options.serviceName = ASSISTANT_NAME.toStdString();
    options.serviceType = "_http._tcp";
    // No route takes a body, and the companion's messages are a few words each.
    options.maxBodyBytes = 0;
    options.maxWebSocketMessageBytes = 16 * 1024;
    return options;
}

void PhotoVideoTransferConnection::attachToServer(HttpServer& server) {
    followCurrentProject();
    server.setRequestHandler([](const HttpRequest& request) {
        PhotoVideoTransferConnection connection(request);
        return connection.httpResponseForMethod(request.method, request.target);
    });
    server.setWebSocketHandler(
        [](const HttpRequest& request, const std::shared_ptr<WebSocketSession>& session) {
            // A page of another site in a browser on the network must not drive the camera; with
            // two Origin headers, which page asks is open.
            const std::string origin = request.origin();
            if (request.headerCount("Origin") > 1 ||
                (!origin.empty() && !originMatchesHost(origin, request.host())))
                return false;
            PhotoVideoTransferConnection connection(request);
            return connection.webSocketForURI(request.target, session) != nullptr;
        });
    // Names that resolve to this machine only through someone else's DNS (rebinding) are refused.
    server.setHostCheck([names = localHostNames()](const HttpRequest& request) {
        return isAllowedHost(request.host(), names);
    });
}

QString PhotoVideoTransferConnection::downloadAddress() {
    const QUrl site(BuildSettings::webSiteURL());
    const QString host = site.host().isEmpty() ? BuildSettings::webSiteURL() : site.host();
    return host + QStringLiteral("/wifi/");
}
