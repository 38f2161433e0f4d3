#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include "core/analytics/BuildSettings.h"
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

struct SharedState {
    std::mutex lock; // guards the three below; never held while waiting for the main thread
    std::shared_ptr<const FrameList> frames;
    std::uint64_t generation = 0; // counts clean-ups, so a list taken before one is not kept
    std::weak_ptr<MyWebSocket> currentWebSocket;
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

std::shared_ptr<const FrameList> takeFrameList() {
    // Listening starts before the frames are read, so no deletion saved afterwards is missed.
    observeFrameDeletions();
    auto list = std::make_shared<FrameList>();
    Dispatch::mainSync([&] {
        Model* model = Model::sharedModel();
        Project* project = model->currentProject();
        list->coordinator = mainCoordinator();
        if (project == nullptr || list->coordinator == nullptr)
            return;
        list->project = project->objectID();
        for (Snapshot* frame : model->getCurrentSnapshotsOrderedForProject(project)) {
            list->frames.push_back(
                {frame->objectID(), frame->objectID().URIRepresentation(),
                 Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame).toStdString(),
                 Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame).toStdString()});
        }
    });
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

// The export data of a frame of the project, read through the thread's own context; empty when
// the frame is gone (or in another project) or its original cannot be read.
struct ExportData {
    QByteArray data;
    QString extension;
};
ExportData exportDataForFrame(const std::shared_ptr<PersistentStoreCoordinator>& coordinator,
                              const ManagedObjectID& frame, const ManagedObjectID& project) {
    ManagedObjectContext* context = threadContext(coordinator);
    if (context == nullptr)
        return {};
    ExportData out;
    const QList<ManagedObject*> found = context->executeFetchRequest(frameRequest(frame, project));
    if (auto* snapshot = found.size() == 1 ? dynamic_cast<Snapshot*>(found.first()) : nullptr) {
        out.data = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(snapshot).data;
        out.extension = snapshot->getFileExentsionForOriginal();
    }
    // Nothing is kept between requests: the next one reads the store afresh.
    context->reset();
    return out;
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

// What a Live Photo Capture id names (main thread): a frame in scope (of the current project, or
// announced to the companion), a frame of this store outside that scope, or no frame at all.
struct LiveCaptureFrame {
    enum class Kind { None, OutOfScope, InScope } kind = Kind::None;
    ManagedObjectID frame;
    ManagedObjectID project;
};

LiveCaptureFrame liveCaptureFrameOnMain(const QString& uri) {
    const std::shared_ptr<PersistentStoreCoordinator> coordinator = mainCoordinator();
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (coordinator == nullptr || context == nullptr)
        return {};
    const std::optional<ManagedObjectID> id = coordinator->managedObjectIDForURIRepresentation(uri);
    if (!id || id->isNull() || id->entityName() != Snapshot::ENTITY)
        return {};
    if (const std::optional<ManagedObjectID> project = announcedProject(*id);
        project && existingFrameOnMain(*id, *project))
        return {LiveCaptureFrame::Kind::InScope, *id, *project};
    if (Project* current = Model::sharedModel()->currentProject();
        current && existingFrameOnMain(*id, current->objectID()))
        return {LiveCaptureFrame::Kind::InScope, *id, current->objectID()};
    if (dynamic_cast<Snapshot*>(context->existingObjectWithID(*id)) != nullptr)
        return {LiveCaptureFrame::Kind::OutOfScope, *id, {}};
    return {};
}

struct FrameValues {
    bool needsPreview = false;
    int orientation = 0;
    QString extension;
};

// The listed frames that still exist, with their current values (main thread).
QHash<ManagedObjectID, FrameValues> frameValuesOnMain(const FrameList& list) {
    QHash<ManagedObjectID, FrameValues> values;
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (context == nullptr || list.project.isNull())
        return values;
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), list.project));
    for (ManagedObject* object : context->executeFetchRequest(request)) {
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

// The current project's name and uniqueID (waits for the main thread).
CurrentProject currentProject() {
    CurrentProject out;
    Dispatch::mainSync([&] {
        if (Project* project = Model::sharedModel()->currentProject()) {
            out.name = project->name();
            out.uniqueID = project->uniqueID();
        }
    });
    return out;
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
    QString name;
    QStringList labels;
    QHash<ManagedObjectID, FrameValues> values;
    QString uniqueID;
    Dispatch::mainSync([&] {
        if (Project* project = Model::sharedModel()->currentProject()) {
            name = project->name();
            uniqueID = project->uniqueID();
        }
        values = frameValuesOnMain(list);
    });
    for (const Movie& movie : moviesOfProject(uniqueID))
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
         {{"toolName", QStringLiteral("Quelp! %1").arg(QStringLiteral("WiFi Assistant")).toStdString()},
          {"assistantName", assistant},
          {"downloadUrl", PhotoVideoTransferConnection::downloadAddress().toStdString()},
          {"connectionIDName", "Quelp! Connection ID"},
          {"iosVersion", 1.4},
          {"quelpVersion", 2}}},
        {"socketPath", PhotoVideoTransferConnection::WEB_SOCKET_PATH},
    };
    // Names are the user's own text: invalid UTF-8 is replaced rather than refused.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QString photoListContent(const FrameList& list) {
    QHash<ManagedObjectID, FrameValues> values;
    Dispatch::mainSync([&] { values = frameValuesOnMain(list); });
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
        return shellPage(QStringLiteral("To use %1, download the %1 from <a href='http://%2'>%2</a>")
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
        ExportData exported = exportDataForFrame(list->coordinator, frame->id, list->project);
        if (exported.data.isEmpty())
            return nullptr;
        return std::make_shared<HttpDataResponse>(exported.data.toStdString(),
                                                  mimeTypeForExtension(exported.extension.toStdString()));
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
    ManagedObjectID frame;
    ManagedObjectID project;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    bool deleteAfterTransfer = false;
    Dispatch::mainSync([&] {
        if (const LiveCaptureFrame named = liveCaptureFrameOnMain(*id);
            named.kind == LiveCaptureFrame::Kind::InScope) {
            frame = named.frame;
            project = named.project;
            coordinator = mainCoordinator();
            deleteAfterTransfer =
                PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted();
        }
    });
    if (frame.isNull())
        return nullptr;
    ExportData exported = exportDataForFrame(coordinator, frame, project);
    if (exported.data.isEmpty())
        return nullptr;
    auto response = std::make_shared<HttpDataResponse>(
        exported.data.toStdString(), mimeTypeForExtension(exported.extension.toStdString()));
    if (deleteAfterTransfer) {
        // The transfer counts once the bytes are out, not when they were asked for.
        response->setOnComplete([frame, project](bool sent) {
            if (!sent)
                return;
            Dispatch::main([frame, project] {
                if (Snapshot* snapshot = existingFrameOnMain(frame, project))
                    PhotoDeletionAfterExportManager::shared()->requestDeletionForSnapshot(
                        snapshot, static_cast<int>(ExportedPhotoDeletionFlags::wifiTransfer));
            });
        });
    }
    return response;
}

std::shared_ptr<HttpResponse> PhotoVideoTransferConnection::liveCaptureDeletion(const std::string& uri) {
    // A request that names no frame (no id, or one that is not a frame's) is answered as done.
    const std::optional<QString> id = WiFiTransferText::liveCaptureIdInURI(uri);
    LiveCaptureFrame named;
    if (id)
        Dispatch::mainSync([&] { named = liveCaptureFrameOnMain(*id); });
    // Another project's frame, never announced, stays and is not found.
    if (named.kind == LiveCaptureFrame::Kind::OutOfScope)
        return nullptr;
    // A frame that is not there is as good as deleted: the companion hears so, nothing changes.
    if (named.kind == LiveCaptureFrame::Kind::None)
        return shellPage(QStringLiteral("Photo Deleted"));
    NotificationCenter::defaultCenter().post(EVT_REMOTE_PHOTO_DELETION, this);
    Dispatch::main([named] {
        {
            AnnouncedFrames& all = announced();
            std::lock_guard guard(all.lock);
            all.projects.remove(named.frame);
        }
        if (Snapshot* snapshot = existingFrameOnMain(named.frame, named.project))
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
        sendToCurrentWebSocket(MyWebSocket::MOVIE_DOWNLOAD_STARTED);
        response->setCompletionBlock([] { sendToCurrentWebSocket(MyWebSocket::MOVIE_DOWNLOAD_ENDED); });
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
    server.setRequestHandler([](const HttpRequest& request) {
        PhotoVideoTransferConnection connection(request);
        return connection.httpResponseForMethod(request.method, request.target);
    });
    server.setWebSocketHandler(
        [](const HttpRequest& request, const std::shared_ptr<WebSocketSession>& session) {
            // A page of another site in a browser on the network must not drive the camera.
            const std::string origin = request.origin();
            if (!origin.empty() && !originMatchesHost(origin, request.host()))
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
