/*
 * Builds the surroundings the projects list tests run in and gives them helpers to fill the list
 * and read it back. SetUp installs the process-wide hooks before it makes the list, and showList
 * then puts that list on the window. Frames are drawn as JPEG landscapes, and results are read
 * from the table's cells rather than from the model. Because the hooks outlive a test, TearDown
 * takes things down in order: observers and alerts first, then the screens, then the hooks.
 */
#include "ListTestSupport.h"

#include "support/TestSupport.h"

#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationNames.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "projects/list/CameraAuthorization.h"
#include "projects/list/SocialUtil.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace listtest {

// Paints the picture in memory and encodes it as JPEG at quality 90, so a test needs no picture
// files. The same seed and size paint the same scene.
QByteArray sceneJpeg(int seed, QSize size) {
    // Sky colours, sun colour and hill colours per seed.
    static const QColor skies[][2] = {{{40, 90, 170}, {250, 180, 120}},
                                      {{20, 30, 70}, {240, 110, 90}},
                                      {{90, 170, 230}, {210, 235, 250}},
                                      {{60, 40, 90}, {250, 200, 140}},
                                      {{30, 110, 120}, {200, 240, 220}}};
    static const QColor hills[][2] = {{{40, 100, 60}, {20, 60, 40}},
                                      {{70, 50, 60}, {30, 25, 40}},
                                      {{90, 150, 70}, {50, 110, 50}},
                                      {{120, 70, 60}, {60, 40, 50}},
                                      {{30, 80, 90}, {20, 50, 60}}};
    // Brings the seed into 0 to 4 even when it is negative, as % keeps the sign in C++: -1 gives
    // -1 + 5 = 4, and 7 gives 2. Without the second step a negative seed would index before the
    // tables.
    const int s = ((seed % 5) + 5) % 5;
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, skies[s][0]);
    sky.setColorAt(1, skies[s][1]);
    p.fillRect(image.rect(), sky);
    const qreal w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 200));
    // The sun moves with the seed too, so seeds that share colours still differ. At 320 by 240,
    // seed 7 puts it at x = 320 * 0.55 = 176 and y = 240 * 0.35 = 84.
    p.drawEllipse(QPointF(w * (0.25 + 0.1 * (seed % 4)), h * (0.3 + 0.05 * (seed % 3))), h * 0.09, h * 0.09);
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hill;
        hill.moveTo(0, h);
        // The second hill starts lower and is painted over the first: at a height of 240 the bases
        // are 148.8 and 182.4.
        const qreal base = h * (0.62 + 0.14 * layer);
        hill.lineTo(0, base);
        hill.cubicTo(w * 0.3, base - h * (0.22 - 0.05 * layer) - seed % 3 * 4, w * 0.6, base + h * 0.1, w,
                     base - h * 0.08);
        hill.lineTo(w, h);
        hill.closeSubpath();
        p.setBrush(hills[s][layer]);
        p.drawPath(hill);
    }
    // The painter must be done with the image before the image is read for saving.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The hooks come before the list, so that the list already finds them when it is constructed and
// set up. The list is not on the window yet; a test can add projects before it calls showList.
void ListTest::SetUp() {
    ProjectsFixture::SetUp();
    // The first engine of the program runs on the synthetic phone cameras (back and front).
    CaptureSessionManager::useDeviceRegistryForNextSession(
        std::make_shared<CaptureDeviceRegistry>(CaptureDeviceRegistry::Backend::Synthetic));
    CameraAuthorization::setSource([] { return CameraAuthorization::Status::Authorized; });
    tracker = std::make_shared<RecordingTracker>();
    Tracker::setService(tracker);
    ProjectsList::setNeighbours({});
    requests.clear();

    window = std::make_unique<Window>();
    GlobalFunctions::setMainApplicationWindow(window.get());
    // A plain pointer whose owner depends on the test: showList hands the list to the navigation
    // controller, otherwise TearDown deletes it.
    list = new ProjectsList;
    list->setup();
    // Listens only for requests posted with this list as their object. The observers are
    // registered under the fixture, so one removeObserver(this) drops them together.
    for (const QString& name : {NavigationNames::SHOW_PROFILE_DETAILS, NavigationNames::SHOW_QUELP_INFO,
                                NavigationNames::SNAP_PHOTOS_NOW, NavigationNames::ADJUST_SETTINGS_NOW})
        NotificationCenter::defaultCenter().addObserver(
            name, static_cast<const void*>(list), [this](const Notification& n) { requests.append(n.name); },
            this);
}

void ListTest::showList() {
    nav = new NavigationController(list);
    window->setRootViewController(nav);
    window->resize(Window::DefaultSize);
    window->makeKeyAndVisible();
    settle();
}

// Observers go first, so that nothing posted during the rest of the teardown reaches the fixture.
void ListTest::TearDown() {
    NotificationCenter::defaultCenter().removeObserver(this);
    settle();
    dismissAllAlerts();
    // Without showList no controller took the list over, so it is deleted here; with it, deleting
    // here would free the list twice.
    if (!nav)
        delete list;
    // The global pointer is cleared before the window it points to is destroyed.
    GlobalFunctions::setMainApplicationWindow(nullptr);
    window.reset();
    list = nullptr;
    nav = nullptr;
    CameraAuthorization::setSource({});
    ProjectsList::setNeighbours({});
    FrameScreenServices::setImportPhotos({});
    SocialUtil::setOpener({});
    Tracker::setService(nullptr);
    ProjectsFixture::TearDown();
}

// Uses the seeds firstSeed, firstSeed + 1 and so on. It stops at the first frame that cannot be
// added, so the result can be shorter than count; callers check its size.
QList<Snapshot*> ListTest::addSceneFrames(Project* project, int count, int firstSeed) {
    QList<Snapshot*> frames;
    for (int i = 0; i < count; ++i) {
        Snapshot* frame = project->addImage(sceneJpeg(firstSeed + i), {}, project->managedObjectContext());
        EXPECT_NE(frame, nullptr);
        if (!frame)
            break;
        frames.append(frame);
    }
    return frames;
}

QStringList ListTest::rowNames() {
    QStringList names;
    TableView* table = list->tableView();
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
        // Brings the row into view before asking for its cell. As a side effect the table is left
        // scrolled to its last row.
        table->scrollToRow(IndexPath(0, row), TableView::ScrollPosition::None, false);
        TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath(0, row));
        names.append(cell ? cell->textLabel()->text() : QStringLiteral("<no cell>"));
    }
    return names;
}

// Waits up to three seconds for an alert with this title to be on top. If it does not come,
// nothing is answered and the result is false, so an alert with another title is left alone.
bool ListTest::answerAlert(const QString& title, const QString& button) {
    const bool up = testsupport::waitUntil(
        [&] { return AlertController::topAlert() && AlertController::topAlert()->alertTitle() == title; },
        3000);
    return up && AlertController::answerTopAlert(button);
}

QString ListTest::screenshot(const QString& name) {
    return testsupport::saveScreenshot(window.get(), name);
}

} // namespace listtest
