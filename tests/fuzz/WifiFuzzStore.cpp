/*
 * Builds the data that Wi-Fi transfer fuzz inputs run against and checks what the routes hand
 * back. The constructor points the process at a temporary home, opens a store there, makes a
 * project with three JPEG frames, one raw frame and a movie file, then attaches the routes and
 * notes which folders they may serve. Its order matters: the environment comes before any path
 * lookup, and the current project before the routes. Afterwards an input's markers become real
 * frame ids through withIds, expectServedInside judges a response, and runMainThreadWork delivers
 * what was queued meanwhile. A setup step found to have failed aborts the process.
 */
#include "WifiFuzzStore.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/net/HttpServer.h"
#include "platform/services/DeviceInfo.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferResources.h"
#include "sharing/wifi/WiFiTransferText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

namespace wififuzz {

namespace {

// Mains power and room on the disk: the battery guard never refuses a frame.
class SteadyMachine : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override { return {0.9f, PowerSupply::State::Charging}; }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override {
        return 100'000'000'000ULL;
    }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("fuzz-machine"); }
};

// The seed picks the hue, so frames differ in content: seeds 0, 1 and 2 give hues 0, 67 and 134.
QByteArray smallJPEG(int seed) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 67) % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// An encoder failure comes back as an empty array; the abort, if any, is left to the caller's
// check of the stored frame.
QByteArray smallDNG() {
    RawImage raw;
    raw.size = QSize(64, 48);
    raw.bitsPerSample = 14;
    raw.samples.assign(raw.expectedSampleCount(), 0);
    // The modulus keeps samples within 14 bits (0 to 16383): sample 442 is 16354, and sample 443
    // would be 16391, so it wraps to 7.
    for (std::size_t i = 0; i < raw.samples.size(); ++i)
        raw.samples[i] = std::uint16_t((i * 37) % 16384);
    const Result<QByteArray> dng = ImageCodec::writeDNG(raw, QImage(64, 48, QImage::Format_RGB32), {});
    return dng ? *dng : QByteArray();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "wifi fuzz store: %s\n", what);
    std::abort();
}

// Purely lexical, so both paths must already be canonical. For folder /a/b, the path /a/b/c gives
// "c" and is inside, while /a/bc gives "../bc" and is not, although a plain prefix comparison
// would accept it. The folder itself gives "." and counts as inside. An empty result means no
// relative path exists.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

// The instance is never deleted, so the raw pointers handed out by frames() and captured by the
// hook below stay usable until the process ends.
Store& Store::shared() {
    static Store* store = new Store;
    return *store;
}

Store::Store() {
    if (!home_.isValid())
        fail("no home folder");
    // Set ahead of the application object and the first AppPaths call, so whatever reads these
    // variables later sees the temporary folder.
    qputenv("FRAMEDESK_HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/.config")).toUtf8());
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps references to argc and argv for its whole life, hence the
        // statics. It is created only when the process has none, because Qt allows a single one.
        static int argc = 1;
        static char name[] = "wifi_fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    // Alerts of the coordinator would only be logged, once per input.
    UserAlerts::setPresenter([](const QString&, const QString&, const std::function<void()>&) {});
    DeviceInfo::setShared(std::make_shared<SteadyMachine>());

    const QString folder = AppPaths::documents() + QStringLiteral("/stores");
    AppPaths::ensureDir(folder);
    coordinator_ = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    if (!coordinator_->addPersistentStore(folder + QStringLiteral("/fuzz.sqlite"), &error))
        fail("no store");
    context_ = std::make_unique<ManagedObjectContext>(coordinator_);
    GlobalFunctions::Hooks hooks;
    ManagedObjectContext* main = context_.get();
    hooks.managedObjectContext = [main] { return main; };
    GlobalFunctions::setHooks(hooks);
    Model* model = Model::sharedModel();
    model->initialize(context_.get());
    // The name holds markup characters and both kinds of quote, so a page that prints it is
    // exercised with text that needs escaping.
    project_ = model->createNewProject(QStringLiteral("Fuzz <b>&'\""));
    if (project_ == nullptr)
        fail("no project");
    model->setCurrentProject(project_);

    for (int i = 0; i < 3; ++i) {
        Snapshot* frame = project_->addImage(smallJPEG(i), {{QStringLiteral("UIImageOrientation"), i}});
        // The preview call reports trouble through a result that tests true, so here true means
        // failure.
        if (frame == nullptr || project_->createPreviewImagesForSnapshot(frame, true))
            fail("no frame");
        frames_.push_back(frame);
    }
    Snapshot* raw = project_->addImage(smallDNG(), {{QStringLiteral("captureFormat"), 3}});
    if (raw == nullptr)
        fail("no raw frame");
    frames_.push_back(raw);
    // Entry i belongs to frames_[i], which lets marker numbers address both lists; the raw frame
    // is the fourth, "@F4@".
    for (Snapshot* frame : frames_)
        encodedIds_.push_back(
            WiFiTransferText::percentEncodedForURLHost(frame->objectID().URIRepresentation()).toStdString());

    const QString movies = ProjectFolders::exportedVideosFolder(project_->uniqueID());
    QDir().mkpath(movies);
    QFile movie(movies + QStringLiteral("/clip.mov"));
    // Comparing the count also catches a short write, not just an error.
    if (!movie.open(QIODevice::WriteOnly) || movie.write(QByteArray(70000, 'm')) != 70000)
        fail("no movie");
    movie.close();

    // The routes follow the current project from here on.
    HttpServer unused;
    PhotoVideoTransferConnection::attachToServer(unused);

    // Canonical form resolves symbolic links, so these folders compare correctly with the
    // canonical file path in expectServedInside even if the temporary home lies behind a link.
    for (const QString& served :
         {AppPaths::library() + QStringLiteral("/allprojectfiles"), ProjectFolders::exportedVideosBase()})
        servedFolders_.push_back(std::filesystem::weakly_canonical(served.toStdString()));
    servedFolders_.push_back(std::filesystem::weakly_canonical(WiFiTransferResources::folder()));
}

// Markers count from 1, so "@F1@" becomes encodedIds_[0]; a number beyond the last frame stays as
// it is. The search resumes at the start of the inserted id, so it ends only while no id contains
// its own marker.
std::string Store::withIds(std::string text) const {
    for (std::size_t i = 0; i < encodedIds_.size(); ++i) {
        const std::string marker = "@F" + std::to_string(i + 1) + "@";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
            text.replace(at, marker.size(), encodedIds_[i]);
    }
    return text;
}

// Only file responses are checked. The cast yields null for a null pointer or another kind of
// response, and both pass.
void Store::expectServedInside(const std::shared_ptr<HttpResponse>& response) const {
    const auto* file = dynamic_cast<const HttpFileResponse*>(response.get());
    if (file == nullptr)
        return;
    const std::filesystem::path path = std::filesystem::weakly_canonical(file->path());
    for (const auto& folder : servedFolders_) {
        if (isInside(path, folder))
            return;
    }
    std::fprintf(stderr, "served from outside its folders: %s\n", path.c_str());
    std::abort();
}

// Delivers events already posted to the calling thread, so it has to be called on the main thread.
// It does not wait, and it does not poll sockets.
void Store::runMainThreadWork() {
    QCoreApplication::sendPostedEvents();
}

} // namespace wififuzz
