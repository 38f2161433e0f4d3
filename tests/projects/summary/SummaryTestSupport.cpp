/*
 * Brings the app's root navigation up over a project store for each test and gives the tests steps
 * and readers for the summary screen. SetUp installs the shared clock, tracker and capture devices
 * before the screens are made, and TearDown withdraws them only after the window is gone. A test
 * calls openSummary first, which puts the screen on the stack; the readers then look at the live
 * toolbar, alert or specs text. Much of the work arrives through queued events, so the steps that
 * navigate or click run settleAll before they return.
 */
#include "SummaryTestSupport.h"
#include "app/AppWiring.h"

#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/navigation/TopLevelView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "projects/summary/ProjSummary.h"
#include "projects/summary/ProjSummaryImage.h"
#include "projects/summary/ProjSummaryTable.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

namespace summarytest {

void SummaryTest::SetUp() {
    ProjectsFixture::SetUp();
    clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    tracker = std::make_shared<RecordingTracker>();
    Tracker::setService(tracker);
    Screen::mainScreen()->setSafeAreaInsets({});
    CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
        CaptureDeviceRegistry::Backend::Synthetic, SyntheticCamera::standardCameras()));

    project = newProject(QStringLiteral("Meadow"));
    Model::sharedModel()->setCurrentProject(project);

    window = std::make_unique<Window>();
    window->resize(Window::DefaultSize);
    GlobalFunctions::setMainApplicationWindow(window.get());
    AppWiring::wireScreens();
    root = new TopLevelView;
    window->setRootViewController(root);
    window->show();
    root->setup();
    settle();
    summary = dynamic_cast<ProjSummary*>(root->summary());
    // A failed assertion here ends SetUp with the window already built, so TearDown has to cope
    // with a null summary.
    ASSERT_NE(summary, nullptr) << "the root makes the app's summary";
}

void SummaryTest::TearDown() {
    dismissAllAlerts();
    // The window goes while the simulated clock and the recording tracker are still installed, so
    // closing screens can use both.
    window.reset();
    GlobalFunctions::setMainApplicationWindow(nullptr);
    settle();
    // Asking for the existing instance avoids creating a capture manager only to destroy it.
    if (CaptureSessionManager* engine = SharedInstance<CaptureSessionManager>::existing()) {
        engine->stopSession();
        SharedInstance<CaptureSessionManager>::destroyForTesting();
    }
    // Withdraws the synthetic registry in case no session picked it up, so that it can't reach the
    // next test.
    CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
    ImageStreamPreviewLayer::destroyForTesting();
    QCoreApplication::processEvents();
    Tracker::setService(nullptr);
    ProjectsFixture::TearDown();
    Clock::setShared(nullptr);
}

void SummaryTest::settleAll() {
    // Handling one round of events can queue another, so a single pass may stop too early.
    for (int i = 0; i < 5; ++i)
        settle();
}

ProjSummary* SummaryTest::openSummary() {
    root->pushViewController(summary, false);
    settleAll();
    // The specs text is filled in some time after the push. EXPECT records a timeout but still
    // returns the screen.
    EXPECT_TRUE(testsupport::waitUntil(
        [this] { return !summary->mainThumbnail()->infoText()->toPlainText().isEmpty(); }));
    return summary;
}

void SummaryTest::backToSummary() {
    root->popToViewController(summary, false);
    settleAll();
    EXPECT_TRUE(testsupport::waitUntil(
        [this] { return !summary->mainThumbnail()->infoText()->toPlainText().isEmpty(); }));
}

void SummaryTest::addDatedFrames(const QList<QDateTime>& dates) {
    // One frame is made per date, and dates[i] goes to frame i.
    const QList<Snapshot*> frames =
        gallerytest::addTimeLapseFrames(project, int(dates.size()), QSize(480, 360));
    for (int i = 0; i < frames.size(); ++i)
        frames[i]->setDateCreated(dates[i]);
    project->managedObjectContext()->save();
}

QStringList SummaryTest::toolbarNames() const {
    QStringList names;
    for (BarButtonItem* item : summary->toolbarItems())
        if (!item->isSpace())
            names << item->objectName();
    return names;
}

// The first item with the name wins; null means that the toolbar has none.
BarButtonItem* SummaryTest::toolbarItem(const QString& name) const {
    for (BarButtonItem* item : summary->toolbarItems())
        if (item->objectName() == name)
            return item;
    return nullptr;
}

QString SummaryTest::topScreenClass() const {
    return TopLevelView::screenClassName(root->topViewController());
}

QString SummaryTest::topAlertText() {
    QCoreApplication::processEvents();
    AlertController* alert = AlertController::topAlert();
    // A title "Error" with message "Failed" reads "Error | Failed".
    return alert != nullptr ? alert->alertTitle() + QStringLiteral(" | ") + alert->message() : QString();
}

QStringList SummaryTest::specsRows() const {
    // Blank lines are dropped, so an index into the result counts only rows with text.
    return summary->mainThumbnail()->infoText()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SummaryTest::clickRow(int row) {
    TableViewCell* cell = summary->shootPlayTable()->tableView()->cellForRowAtIndexPath(IndexPath(0, row));
    // A missing cell ends only this helper; the calling test runs on with the failure recorded.
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    settleAll();
}

} // namespace summarytest
