#include "WifiTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/services/DeviceInfo.h"
#ifndef FRAMEDESK_TEST_NO_WIDGETS
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#endif
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferResources.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace wifitest {

namespace {

// A machine on mains power with room on its disk: the battery guard never stops a photo.
class SteadyMachine : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override { return {0.9f, PowerSupply::State::Charging}; }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override {
        return 100'000'000'000ULL;
    }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }
};

// Stops at the first entry that fails and leaves what was copied so far. QFile::copy never
// overwrites, so the target has to be a new folder.
bool copyFolder(const QString& from, const QString& to) {
    QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& info : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir() ? !copyFolder(info.absoluteFilePath(), target)
                         : !QFile::copy(info.absoluteFilePath(), target))
            return false;
    }
    return true;
}

// One real movie made once per program, copied for each test.
QString sampleMovie() {
    // The static keeps a failure too: without ffmpeg, or when it wrote nothing, the path stays
    // empty for the whole program and addMovie falls back to filler bytes.
    static const QString path = [] {
        const QString out = testsupport::homeDir() + QStringLiteral("/sample.mov");
        if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            QProcess::execute(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=96x64:rate=10"), QStringLiteral("-t"),
                               QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                               out});
        }
        return QFile::exists(out) ? out : QString();
    }();
    return path;
}

} // namespace

// The seed sets both the background hue and the number drawn, so different seeds give different
// pictures. Seed 8 gives hue 376 % 360 = 16. Seeds must not be negative, or the hue leaves its
// range.
QByteArray photoJPEG(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 47) % 360, 200, 220));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

QString sha256(const QByteArray& bytes) {
    // Only the first 16 hex digits are kept, 64 bits of the hash: enough to compare files in a
    // test, but not equal to a full SHA-256 string.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

#ifdef FRAMEDESK_TEST_NO_WIDGETS
// The routes' programs show no alerts: UserAlerts has no presenter there, and logs them.
int answerAlerts() {
    // TearDown calls this in either build, so a version without widgets has to exist.
    return 0;
}
#else
// Answers the alerts that are up or still queued and returns how many. Each round handles events
// first, since the next alert may appear only after that. A round without an alert does not end
// the loop; the limit of 20 does.
int answerAlerts() {
    int answered = 0;
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
        if (AlertController::topAlert() == nullptr)
            continue;
        // An alert that cannot be answered with OK would stay on top in each further round, so the
        // loop gives up.
        if (!AlertController::answerTopAlert(QStringLiteral("OK")))
            break;
        ++answered;
    }
    return answered;
}

// Searches the whole stack, not just its top, so an assistant screen covered by another one still
// counts as open.
bool assistantScreenOnStack(NavigationController* navigation) {
    const QList<ViewController*> stack = navigation->viewControllers();
    return std::any_of(stack.begin(), stack.end(),
                       [](ViewController* screen) { return dynamic_cast<WiFiTransferScreen*>(screen); });
}
#endif

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WifiTest::SetUp() {
    // Shared by all tests in the program, so each gets its own names, such as resources-2 and
    // wifi-2.sqlite. The copy below depends on that, as it cannot replace existing files.
    static int counter = 0;
    ++counter;
    DeviceInfo::setShared(std::make_shared<SteadyMachine>());
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
#ifndef FRAMEDESK_TEST_NO_WIDGETS
    AlertLog::shared().clear();
#endif
    tracker = std::make_shared<RecordingTracker>();
    Tracker::setService(tracker);

    // Each test starts with no frame or movie files (the folders outlive a test in one program).
    QDir(AppPaths::library() + QStringLiteral("/allprojectfiles")).removeRecursively();
    QDir(ProjectFolders::exportedVideosBase()).removeRecursively();

    // The pages, copied so that a test can put links and neighbours around them.
    resourcesRoot = QStringLiteral("%1/resources-%2").arg(testsupport::homeDir()).arg(counter);
    ASSERT_TRUE(copyFolder(QStringLiteral(FRAMEDESK_SOURCE_DIR "/resources/WiFiTransfer"),
                           resourcesRoot + QStringLiteral("/WiFiTransfer")));
    // Names the folder that holds WiFiTransfer, not WiFiTransfer itself.
    qputenv(WiFiTransferResources::ENVIRONMENT_VARIABLE, resourcesRoot.toUtf8());

    const QString folder = AppPaths::documents() + QStringLiteral("/stores");
    AppPaths::ensureDir(folder);
    storePath = QStringLiteral("%1/wifi-%2.sqlite").arg(folder).arg(counter);
    coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator->addPersistentStore(storePath, &error)) << error.description.toStdString();
    context = std::make_unique<ManagedObjectContext>(coordinator);

    // Dropped before sharedModel() is called below, so that the model is a new one, initialised
    // with this test's context.
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<PersistentWifiCoordinator>::destroyForTesting();
    SharedInstance<PhotoDeletionAfterExportManager>::destroyForTesting();
    PhotoVideoTransferConnection::cleanUpAndShutdown();

#ifndef FRAMEDESK_TEST_NO_WIDGETS
    navigation = new NavigationController();
    gallery = new ViewController();
    camera = new ViewController();
    navigation->setViewControllers({gallery, camera}, false);
#endif

    GlobalFunctions::Hooks hooks;
    // The hook holds a plain pointer, valid until TearDown resets the context; the hooks are
    // emptied before that.
    ManagedObjectContext* main = context.get();
    hooks.managedObjectContext = [main] { return main; };
    NavigationController* root = navigation;
    hooks.topLevelView = [root] { return root; };
    hooks.trackEvent = [](int category, const QString& action, const QVariantMap& options) {
        Tracker::trackEventWithCategory(category, action, options);
    };
    GlobalFunctions::setHooks(hooks);

    Model* model = Model::sharedModel();
    model->initialize(context.get());
    // The name is full of characters special to HTML, so a page that inserts it without escaping
    // gives itself away.
    project = model->createNewProject(QStringLiteral("Trip <b>\"&'</b>"));
    ASSERT_NE(project, nullptr);
    model->setCurrentProject(project);

    // The stand-in camera stores a photo the way the camera does: frame, previews, deletion
    // after export when that is on, then the announcement to the companion.
    PersistentWifiCoordinator::Hooks cameraHooks;
#ifdef FRAMEDESK_TEST_NO_WIDGETS
    // Without screens no camera is shown and no assistant screen holds the server.
    cameraHooks.snapPhoto = [](int) { return false; };
    cameraHooks.assistantScreenOpen = [] { return false; };
#else
    cameraHooks.snapPhoto = [this](int triggerType) {
        // False tells the caller that no camera was showing. Any other trigger type than 0 answers
        // true here without storing a frame.
        if (navigation->visibleViewController() != camera)
            return false;
        if (triggerType == 0)
            addFrame(1000 + static_cast<int>(frames.size()));
        return true;
    };
    cameraHooks.assistantScreenOpen = [this] { return assistantScreenOnStack(navigation); };
#endif
    // Set before the first frame, because addFrame already calls the coordinator.
    PersistentWifiCoordinator::setHooks(cameraHooks);

    // WifiStormTest counts on exactly three: with its 15 shots it expects 18 frames.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(addFrame(i + 1), nullptr);
}

void WifiTest::TearDown() {
    // Stopped explicitly, because others may share ownership and resetting the pointer alone would
    // then leave it running. Tests that never started a server have none here.
    if (server)
        server->stop();
    server.reset();
    // Work still queued runs now, while the model, hooks and context it may use exist.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Alerts wait for the one before them: none may show up in the next test.
    answerAlerts();
    PersistentWifiCoordinator::setHooks({});
    SharedInstance<PersistentWifiCoordinator>::destroyForTesting();
    SharedInstance<PhotoDeletionAfterExportManager>::destroyForTesting();
    PhotoVideoTransferConnection::cleanUpAndShutdown();
    GlobalFunctions::setHooks({});
    // The model was initialised with the raw context pointer, so it goes before the context.
    SharedInstance<Model>::destroyForTesting();
#ifndef FRAMEDESK_TEST_NO_WIDGETS
    delete navigation;
    navigation = nullptr;
#endif
    frames.clear();
    context.reset();
    Tracker::setService(nullptr);
    DeviceInfo::setShared(nullptr);
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    qunsetenv(WiFiTransferResources::ENVIRONMENT_VARIABLE);
}

// Returns null when the photo or its previews could not be stored; such a frame is neither listed
// in frames nor announced.
Snapshot* WifiTest::addFrame(int seed) {
    Snapshot* frame =
        project->addImage(photoJPEG(320, 240, seed), {{QStringLiteral("UIImageOrientation"), 0}});
    if (frame == nullptr)
        return nullptr;
    // A true result means failure here.
    if (project->createPreviewImagesForSnapshot(frame, true))
        return nullptr;
    frames.push_back(frame);
    PhotoDeletionAfterExportManager* deletion = PhotoDeletionAfterExportManager::shared();
    if (deletion->photosAreBeingContinuouslyAutoDeleted())
        deletion->addSnapshotForDeletion(frame);
    PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->pushOriginalPhotoPath(frame);
    return frame;
}

QString WifiTest::addMovie(const QString& name) {
    const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    const QString sample = sampleMovie();
    if (!sample.isEmpty())
        QFile::copy(sample, path);
    // Distinct bytes per movie, so a download shows which file was sent.
    QFile file(path);
    // Append also creates the file when there was no sample to copy. Without one, "a.mov" becomes
    // 40,000 filler bytes plus its 5-letter name, 40,005 in all; with one, the name follows the
    // movie's own data.
    if (file.open(QIODevice::Append))
        file.write(sample.isEmpty() ? QByteArray(40000, 'm') + name.toUtf8() : name.toUtf8());
    return path;
}

int WifiTest::storedFrameCount() {
    // A second context on the same coordinator counts what reached the store, not objects that
    // exist only in the test's own context.
    auto fresh = coordinator->newBackgroundContext();
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project->objectID()));
    return static_cast<int>(fresh->countForFetchRequest(request));
}

void WifiTest::startServer() {
    startServer(PhotoVideoTransferConnection::serverOptions());
}

void WifiTest::startServer(HttpServer::Options options) {
    // These settings override the caller's. Port 0 lets the system choose a free port, so tests
    // must ask the server for the real one.
    options.port = 0;
    options.loopbackOnly = true;
    options.serviceName.clear();
    server = std::make_shared<HttpServer>(options);
    // Attached before the start, so that even the first request finds its routes.
    PhotoVideoTransferConnection::attachToServer(*server);
    Error error;
    // A failure leaves only this function: the test goes on unless it checks for it.
    ASSERT_TRUE(server->start(&error)) << error.description.toStdString();
}

} // namespace wifitest
