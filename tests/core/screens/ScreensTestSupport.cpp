#include "ScreensTestSupport.h"

#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "render/engine/ExportManager.h"

#include "../../platform/media/MediaTestSupport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace screenstest {

// The guard is asked after the base class has run, so the count reflects whatever state the base
// call leaves behind. The other two overrides keep the same order.
void TestFrameScreen::viewWillAppear(bool animated) {
    AbstractPrevGenerationAndExport::viewWillAppear(animated);
    if (shouldProceedWithWillAndDidAppearRoutines())
        ++willAppearWork;
}

void TestFrameScreen::viewDidAppear(bool animated) {
    AbstractPrevGenerationAndExport::viewDidAppear(animated);
    if (shouldProceedWithWillAndDidAppearRoutines())
        ++didAppearWork;
}

// Disappearing has a guard of its own, so this count can differ from the two appear counts.
void TestFrameScreen::viewWillDisappear(bool animated) {
    AbstractPrevGenerationAndExport::viewWillDisappear(animated);
    if (shouldProceedWithWillAndDidDisppearRoutines())
        ++disappearWork;
}

// The answer is stored before the notice goes out, because an observer may ask
// userWantsToProceedWithExport() while post() is still running. Dismissing comes last, so the
// screen is still presented when observers hear of it.
void FakeMovieExportSettings::close(bool beginRender) {
    proceed = beginRender;
    NotificationCenter::defaultCenter().post(FrameScreenServices::EVT_MOVIE_EXPORT_SETTINGS_COMPLETE, this);
    dismissViewController(true);
}

void FrameScreenTest::SetUp() {
    ProjectsFixture::SetUp();
    // Clears away a manager and services an earlier test may have left, before anything here can
    // reach them.
    SharedInstance<CloningManager>::destroyForTesting();
    FrameScreenServices::resetAll();
    tracker = std::make_shared<RecordingTracker>();
    Tracker::setService(tracker);
    // Starts from the hooks now in place and replaces one, so the others keep working. Setting a
    // new Hooks object would drop them.
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    hooks.photosAuthorizationStatus = [] { return 3; };
    GlobalFunctions::setHooks(hooks);

    trip = newProject(QStringLiteral("Trip"));
    trip->setPlaybackSpeed(12);
    other = newProject(QStringLiteral("Other"));
    Model::sharedModel()->saveAllData();
    frames = addFrames(trip, 3);
    // A fatal failure here ends SetUp before the window exists and skips the test body, but
    // GoogleTest still calls TearDown, which therefore has to cope with a null window.
    ASSERT_EQ(frames.size(), 3);
    Model::sharedModel()->setCurrentProject(trip);

    window = std::make_unique<Window>();
    GlobalFunctions::setMainApplicationWindow(window.get());
    screen = AbstractPrevGenerationAndExport::make<TestFrameScreen>();
    screen->setObjectName(QStringLiteral("FrameScreen"));
    navigation = new NavigationController(screen);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // The base version is named because settle(int) in this class hides it. It runs before
    // clearAlerts(), so alerts raised while the screen first appears fall below the mark and are
    // not counted against the test.
    ProjectsFixture::settle();
    clearAlerts();
}

// The order matters: renders and copies end first, then alerts go, then the window with its
// screens, and one round of events handles what their going has queued. The services and the
// tracker are dropped while the fixture is still alive, since the fake engines' lambdas hold a
// pointer to it.
void FrameScreenTest::TearDown() {
    settle(0);
    dismissAllAlerts();
    window.reset();
    QCoreApplication::processEvents();
    // existing() gives null if the test never used the manager, which avoids creating one merely
    // to destroy it. If there is one, its copies must end before it is destroyed.
    if (CloningManager* cloning = SharedInstance<CloningManager>::existing())
        cloning->waitUntilIdle();
    SharedInstance<CloningManager>::destroyForTesting();
    FrameScreenServices::resetAll();
    Tracker::setService(nullptr);
    GlobalFunctions::setMainApplicationWindow(nullptr);
    ProjectsFixture::TearDown();
}

// Each fake does its work inside the call, so its notices have been posted by the time the call
// returns. The int members serve as posters by address alone; their values play no part, but each
// needs its own address so that observers can tell the engines apart.
void FrameScreenTest::registerFakeEngines() {
    FrameScreenServices::PhotosExport photos;
    photos.engine = &photosEngine;
    const void* photosPoster = &photosEngine;
    // Progress begins and ends before the success notice, so an observer sees the progress closed
    // when the result arrives.
    photos.exportAllImages = [this, photosPoster] {
        engineCalls.append(QStringLiteral("photos.exportAllImages"));
        ProgressEvent::postBegin(photosPoster);
        ProgressEvent::postEnd(photosPoster);
        NotificationCenter::defaultCenter().post(FrameScreenServices::EVT_ALL_IMAGE_EXPORT_SUCCESS,
                                                 photosPoster);
    };
    // Logs the type, so type 2 gives "photos.exportImage 2". No progress is posted for a single
    // image. The snapshot travels as a void pointer, and a receiver must read it back as that same
    // type.
    photos.exportImage = [this, photosPoster](Snapshot* snapshot, int type, const QVariantMap&) {
        engineCalls.append(QStringLiteral("photos.exportImage %1").arg(type));
        NotificationCenter::defaultCenter().post(
            FrameScreenServices::EVT_SINGLE_IMAGE_EXPORT_SUCCESS, photosPoster,
            {{QStringLiteral("snapshot"), QVariant::fromValue<void*>(snapshot)}});
    };
    FrameScreenServices::setPhotosExport(photos);

    FrameScreenServices::FolderExport folder;
    folder.manager = &folderManager;
    const void* folderPoster = &folderManager;
    // Calls began, posts the progress pair, then calls complete, all before returning. Both
    // callbacks are called unchecked, so the caller must pass real functions. Three snapshots
    // numbered 1, 2 and 3 are logged as "folder.export 3 frames 1,2,3".
    folder.chooseExternalTargetExportDirectoryAndBeginExport =
        [this, folderPoster](ViewController*, const QList<Snapshot*>& snaps, const QList<int>& numbers,
                             std::function<void()> began, std::function<void()> complete) {
            QStringList n;
            for (int i : numbers)
                n.append(QString::number(i));
            engineCalls.append(
                QStringLiteral("folder.export %1 frames %2").arg(snaps.size()).arg(n.join(QLatin1Char(','))));
            began();
            ProgressEvent::postBegin(folderPoster);
            ProgressEvent::postEnd(folderPoster);
            complete();
        };
    // The flag is logged as a number: true gives "folder.cancel 1", false gives "folder.cancel 0".
    folder.setCancelExport = [this](bool cancel) {
        engineCalls.append(QStringLiteral("folder.cancel %1").arg(cancel));
    };
    FrameScreenServices::setFolderExport(folder);

    FrameScreenServices::Sharing sharing;
    sharing.mediator = &mediator;
    // Reads the member at each call, so a test can change sharingOperation after registering.
    sharing.currentSharingOperation = [this] { return sharingOperation; };
    // Makes one logging function for each channel that takes a path and options. The name is
    // captured by copy, because the returned function outlives the argument it was made from.
    auto logShare = [this](const QString& what) {
        return [this, what](const QString& path, const QVariantMap& options) {
            engineCalls.append(QStringLiteral("share.%1").arg(what));
            lastShare = {{QStringLiteral("path"), path}, {QStringLiteral("options"), options}};
        };
    };
    sharing.shareVideoToInstagram = logShare(QStringLiteral("instagram"));
    sharing.shareVideoToTikTok = logShare(QStringLiteral("tiktok"));
    sharing.emailVideo = logShare(QStringLiteral("email"));
    // This channel gets an album in place of options, so lastShare has the keys "path" and
    // "album". The "more" channel below has "options" alone.
    sharing.saveVideoToiOSLibrary = [this](const QString& path, const QString& album) {
        engineCalls.append(QStringLiteral("share.photos"));
        lastShare = {{QStringLiteral("path"), path}, {QStringLiteral("album"), album}};
    };
    sharing.shareVideoToThirdPartyApps = [this](const QVariantMap& options) {
        engineCalls.append(QStringLiteral("share.more"));
        lastShare = {{QStringLiteral("options"), options}};
    };
    FrameScreenServices::setSharing(sharing);

    FrameScreenServices::setPhotosLibrary(&photosLibrary);
    // Each call makes a new settings screen and the fixture keeps no pointer to it, so a test
    // finds it through the presented screen.
    FrameScreenServices::setMakeMovieExportSettings([this]() -> ViewController* {
        engineCalls.append(QStringLiteral("settings.made"));
        return new FakeMovieExportSettings();
    });
    FrameScreenServices::setImportPhotos(
        [this](ViewController*, int source) { engineCalls.append(QStringLiteral("import %1").arg(source)); });
    FrameScreenServices::setTryPromptForAppStoreReview(
        [this] { engineCalls.append(QStringLiteral("review.prompt")); });
    // Keeps the last address opened and adds nothing to engineCalls.
    FrameScreenServices::setOpenURL([this](const QUrl& url) { openedURL = url.toString(); });
}

// First waits up to 60 seconds for renders and copies, then keeps handling events for the given
// time. The result of the wait is not checked, so running out of time does not itself fail the
// test.
void FrameScreenTest::settle(int milliseconds) {
    testsupport::waitUntil(
        [] {
            // Asks for managers that already exist; a missing one counts as idle and is not
            // created by the question.
            ExportManager* render = SharedInstance<ExportManager>::existing();
            CloningManager* cloning = SharedInstance<CloningManager>::existing();
            return (render == nullptr || !render->isRendering()) &&
                   (cloning == nullptr || !cloning->isBusy());
        },
        60000);
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is checked, so settle(0) still handles events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// Writes four plain pictures at 4 frames per second, one second of film. A failed write is
// reported but does not stop the function: the path is still handed to the screen and returned.
QString FrameScreenTest::makeMovie(const QString& name) {
    const QString folder = ProjectFolders::exportedVideosFolder(trip->uniqueID());
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path);
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(mediatest::solidImage(32, 24, mediatest::testColours()[size_t(i)]));
    mediatest::MovieSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.fps = 4;
    Error error;
    EXPECT_TRUE(mediatest::writeMovie(path, spec, pictures, {}, &error)) << qPrintable(error.description);
    screen->setLatestPathOfVideoToShare(path);
    return path;
}

// Relies on record ids rising: with alertMark at 3, records 1 to 3 are skipped and 4 onwards are
// listed in log order.
QStringList FrameScreenTest::alertsShown() const {
    QStringList shown;
    for (const AlertRecord& record : AlertLog::shared().records()) {
        if (record.id <= alertMark)
            continue;
        // A title of "Saved\nTrip" is cut to "Saved". value(0) gives an empty string when an
        // untitled record has no buttons either, where indexing would be out of range.
        const QString first =
            record.title.isEmpty() ? record.buttons.value(0) : record.title.section(QLatin1Char('\n'), 0, 0);
        shown.append((record.actionSheet ? QStringLiteral("sheet:") : QStringLiteral("alert:")) + first);
    }
    return shown;
}

// Dismisses before taking the mark, so the mark covers everything logged up to then. The log
// itself keeps its records.
void FrameScreenTest::clearAlerts() {
    dismissAllAlerts();
    const AlertRecord last = AlertLog::shared().last();
    alertMark = last.id;
}

QStringList FrameScreenTest::screenState() const {
    QStringList state;
    // Alerts are left out because alertsShown() reports them. A presented navigation controller is
    // replaced by its top screen, whose name says more; an empty one is listed under its own name.
    if (ViewController* presented = screen->presentedViewController();
        presented != nullptr && qobject_cast<AlertController*>(presented) == nullptr) {
        if (auto* nav = qobject_cast<NavigationController*>(presented); nav && nav->topViewController())
            presented = nav->topViewController();
        state.append(QStringLiteral("presented:") + presented->objectName());
    }
    // A toast faded to zero opacity can still count as visible, so the alpha is checked too.
    if (Toast* toast = screen->toast(); toast && toast->isVisible() && toast->alpha() > 0)
        state.append(QStringLiteral("toast:") + toast->text());
    return state;
}

// Reads through a separate context, so the result shows what was stored and not what the frames in
// memory hold. Positions match `frames`; -1 marks a frame that is gone from the store or is no
// Snapshot.
QList<int> FrameScreenTest::storedOrderingIndexes() {
    auto reader = freshContext();
    QList<int> indexes;
    for (Snapshot* frame : frames) {
        auto* stored = dynamic_cast<Snapshot*>(reader->existingObjectWithID(frame->objectID()));
        indexes.append(stored != nullptr ? stored->orderingIndex() : -1);
    }
    return indexes;
}

} // namespace screenstest
