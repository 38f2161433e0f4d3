/*
 * Runs the whole app on synthetic cameras and lets a test work its settings screens by section and
 * row. launch() clears the stored data, hands the cameras to the next capture engine, starts the
 * app and stops at the summary with a new current project; the open helpers go on from there. The
 * row helpers act on whichever settings screen is on top, so the same calls serve the project's
 * settings and the defaults. Other helpers read the database and the preferences file directly, to
 * compare what was written with what is shown. shutDown() undoes a launch and must come before
 * another one.
 */
#include "SettingsScreenFixture.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/TableViewCell.h"

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTest>

namespace settingstest {

namespace {

// Gives null for an unknown id. Callers use the result at once, so the id has to be one of the
// standard cameras.
std::shared_ptr<CaptureDevice> standardLens(const QString& uniqueID) {
    for (const auto& lens : SyntheticCamera::standardCameras())
        if (lens->uniqueID() == uniqueID)
            return lens;
    return nullptr;
}

} // namespace

// A changed copy of the standard back camera, and the only one in the list, so there is no front
// camera to switch to. The number is cast unchecked and must be a valid prioritization.
std::vector<std::shared_ptr<CaptureDevice>> Cameras::oneWithoutFlash(int maxQualityPriority) {
    CaptureDevice::Description back = standardLens(QStringLiteral("synthetic:back-wide"))->description();
    back.hasFlash = false;
    back.hasTorch = false;
    back.maxPhotoQualityPrioritization = PhotoQualityPrioritization(maxQualityPriority);
    return {std::make_shared<SyntheticCamera>(back, SyntheticCamera::Optics{})};
}

// Both cameras have a flash but only the back one a torch, so a test can tell rows that depend on
// one from rows that depend on the other.
std::vector<std::shared_ptr<CaptureDevice>> Cameras::frontAndBackTorchAtTheBack() {
    CaptureDevice::Description back = standardLens(QStringLiteral("synthetic:back-wide"))->description();
    back.hasFlash = true;
    back.hasTorch = true;
    CaptureDevice::Description front = standardLens(QStringLiteral("synthetic:front-wide"))->description();
    front.hasFlash = true;
    front.hasTorch = false;
    return {std::make_shared<SyntheticCamera>(back, SyntheticCamera::Optics{}),
            std::make_shared<SyntheticCamera>(front, SyntheticCamera::Optics{})};
}

// Does not start the app: each test first chooses its cameras and then calls launch().
void SettingsScreenTest::SetUp() {
    AlertLog::shared().clear();
    tracker = std::make_shared<RecordingTracker>();
}

void SettingsScreenTest::TearDown() {
    // Comes first, so the tracker is still in place while the app terminates.
    shutDown();
    Tracker::setService(nullptr);
}

void SettingsScreenTest::launch(std::vector<std::shared_ptr<CaptureDevice>> cameras) {
    // Every launch starts from an empty store and empty project folders.
    QDir(AppPaths::documents()).removeRecursively();
    QDir(AppPaths::library() + QStringLiteral("/allprojectfiles")).removeRecursively();
    // An engine another test left behind has other cameras.
    destroyEngine();
    // The registry is picked up by the next session to be created, which is why an existing engine
    // had to go first; it would have kept its own cameras.
    CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
        CaptureDeviceRegistry::Backend::Synthetic, std::move(cameras)));
    app = std::make_unique<Application>();
    composition = std::make_unique<AppComposition>();
    app->setDelegate(&composition->delegate());
    app->finishLaunching({});
    QCoreApplication::processEvents();
    // In place of the analytics the launch wired.
    Tracker::setService(tracker);
    root = composition->delegate().topLevelView();
    ASSERT_NE(root, nullptr);
    settings = dynamic_cast<SettingsView*>(root->projectSettings());
    defaults = dynamic_cast<DefaultSettingsView*>(root->defaultProjectSettings());
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(defaults, nullptr);
    project = Model::sharedModel()->createNewProject(QStringLiteral("Meadow"));
    ASSERT_NE(project, nullptr);
    Model::sharedModel()->setCurrentProject(project);
    root->pushViewController(root->summary(), false);
}

void SettingsScreenTest::destroyEngine() {
    // Asks for an existing engine only, so that none is created just to be stopped.
    if (CaptureSessionManager* engine = SharedInstance<CaptureSessionManager>::existing()) {
        engine->stopSession();
        SharedInstance<CaptureSessionManager>::destroyForTesting();
    }
    QCoreApplication::processEvents();
}

void SettingsScreenTest::shutDown() {
    // Nothing was launched, or a test has already shut down by itself; TearDown() can then call
    // this again without effect.
    if (!app)
        return;
    testsupport::dismissAllAlerts();
    app->terminate();
    QCoreApplication::processEvents();
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<LegacyHandler>::destroyForTesting();
    composition.reset();
    app.reset();
    // The camera screens are gone: the next launch gets an engine on its own cameras.
    destroyEngine();
    CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
    // These pointed into the objects just destroyed.
    root = nullptr;
    project = nullptr;
    settings = nullptr;
    defaults = nullptr;
}

// The right position alone is not enough: the session may already name the new lens while the
// switch is still under way, so both conditions must hold.
bool SettingsScreenTest::waitForCamera(bool front) {
    const CaptureDevicePosition wanted = front ? CaptureDevicePosition::Front : CaptureDevicePosition::Back;
    return testsupport::waitUntil(
        [&] {
            CaptureSessionManager* session = CaptureSessionManager::sharedCaptureSession();
            const std::shared_ptr<CaptureDevice> lens = session->currentVideoDevice();
            return lens && lens->position() == wanted &&
                   !session->captureDevices()->currentlySwitchingBetweenHardwareCameras();
        },
        20000);
}

void SettingsScreenTest::openProjectSettings() {
    root->pushViewController(settings, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    ASSERT_TRUE(waitForCamera(project->usesFrontCamera()));
    // The rows that ask the camera are drawn for the camera now in place.
    QCoreApplication::processEvents();
    table()->reloadData();
}

// Works from the summary or from the project's settings, which are opened only if they are not
// already on top.
void SettingsScreenTest::openDefaultSettings() {
    if (root->topViewController() != settings)
        openProjectSettings();
    // The row is looked up by title, so it may move within section 7. A missing title gives -1 and
    // stops here instead of tapping a wrong row.
    const int row = rowTitled(7, QStringLiteral("Default Settings for New Projects"));
    ASSERT_GE(row, 0);
    tap({7, row});
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == defaults; }));
    Project* hidden = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(hidden, nullptr);
    // The camera now follows the project that holds the defaults, which may want another one than
    // the project just left.
    ASSERT_TRUE(waitForCamera(hidden->usesFrontCamera()));
    QCoreApplication::processEvents();
    table()->reloadData();
}

void SettingsScreenTest::goBackTo(ViewController* expected) {
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == expected; }));
}

// Null when another kind of screen is on top. The defaults screen counts as a SettingsView too,
// which openDefaultSettings() relies on when it reloads table().
SettingsView* SettingsScreenTest::shown() const {
    return dynamic_cast<SettingsView*>(root->topViewController());
}

TableView* SettingsScreenTest::table() const {
    SettingsView* screen = shown();
    return screen ? screen->tableView() : nullptr;
}

void SettingsScreenTest::tap(const IndexPath& indexPath) {
    TableView* view = table();
    ASSERT_NE(view, nullptr);
    // What a push queued (the scroll back to the top) runs first, as before a real tap.
    QCoreApplication::processEvents();
    view->scrollToRow(indexPath, TableView::ScrollPosition::Middle, false);
    QCoreApplication::processEvents();
    TableViewCell* row = view->cellForRowAtIndexPath(indexPath);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() / 2, row->height() / 2));
    QCoreApplication::processEvents();
}

// Scrolls the table as a side effect, and so do the helpers built on it. A settings screen must be
// on top, as table() is not checked here.
TableViewCell* SettingsScreenTest::cell(const IndexPath& indexPath) {
    QCoreApplication::processEvents();
    table()->scrollToRow(indexPath, TableView::ScrollPosition::Middle, false);
    QCoreApplication::processEvents();
    return table()->cellForRowAtIndexPath(indexPath);
}

// An empty result means either no cell or a cell without detail text.
QString SettingsScreenTest::detail(const IndexPath& indexPath) {
    TableViewCell* row = cell(indexPath);
    return row ? row->detailTextLabel()->text() : QString();
}

QStringList SettingsScreenTest::titles(int section) {
    QStringList found;
    for (int row = 0; row < table()->numberOfRowsInSection(section); ++row) {
        TableViewCell* shownCell = cell({section, row});
        // A row without a cell still adds an empty entry, so that an index in the list equals the
        // row number.
        found << (shownCell ? shownCell->textLabel()->text() : QString());
    }
    return found;
}

int SettingsScreenTest::rowTitled(int section, const QString& title) {
    // The first match wins: a title at index 2 is row 2, and -1 means none.
    return int(titles(section).indexOf(title));
}

bool SettingsScreenTest::checked(const IndexPath& indexPath) {
    return SettingsView::hasCheckMark(cell(indexPath));
}

AlertController* SettingsScreenTest::waitForAlert(const QString& title) {
    testsupport::waitUntil(
        [&] { return AlertController::topAlert() && AlertController::topAlert()->alertTitle() == title; });
    AlertController* alert = AlertController::topAlert();
    return alert && alert->alertTitle() == title ? alert : nullptr;
}

void SettingsScreenTest::screenshot(const QString& name, bool fromTop) {
    // A fixed size keeps pictures from different runs comparable.
    root->resize(390, 844);
    root->show();
    if (fromTop)
        table()->scrollToRow({0, 0}, TableView::ScrollPosition::Top, false);
    QCoreApplication::processEvents();
    // Cells and headers a reload replaced are deleted once the event loop turns; here it does not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testsupport::saveScreenshot(root, name);
}

int SettingsScreenTest::stalePixels(const QString& name) {
    return testsupport::stalePixels(root->window(), name);
}

QString SettingsScreenTest::storePath() const {
    return composition->delegate().storeURL();
}

// Reads one column straight from the database file, past the model. The project with the defaults
// is found by its flag, any other by its id; the result is empty if no row matches. The column
// name goes into the query as it stands.
QString SettingsScreenTest::stored(const QString& column, const Project* which) const {
    const QString where = which->isDefaultProjectSettings()
                              ? QStringLiteral("isDefaultProjectSettings = 1")
                              : QStringLiteral("uniqueID = '%1'").arg(which->uniqueID());
    return testsupport::sqlite3(storePath(),
                                QStringLiteral("SELECT %1 FROM Project WHERE %2;").arg(column, where))
        .value(0);
}

QStringList SettingsScreenTest::storeDump() const {
    return testsupport::sqlite3(storePath(), QStringLiteral(".dump"));
}

QString SettingsScreenTest::userDefaultsFileValue(const QString& key) const {
    // A reader of its own: what is on disk, not what the process holds.
    QSettings file(UserDefaults::standard().filePath(), QSettings::IniFormat);
    // A key that was never written gives an empty string.
    return file.value(key).toString();
}

} // namespace settingstest
