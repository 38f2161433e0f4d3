/*
 * Builds the surroundings of the playback tests and takes them down again: a new SQLite store with
 * one current project, and a simulated clock, recorded audio, full battery and phone profile
 * installed as the shared ones. Frames are painted in a colour worked out from their index, and
 * the centre pixel of the picture on screen is later turned back into that index, so both
 * directions must go on using frameColour(). Simulated time moves through advance(), while
 * settle() runs queued work and leaves the time alone.
 */
#include "PlaybackTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "projects/playback/PicsViewController.h"
#include "projects/playback/PlaybackImageView.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimeZone>

#include <algorithm>

namespace playbacktest {

// Reads the index as three base-4 digits, lowest first, for red, green and blue. Index 27 is 3 +
// 2*4 + 1*16, which gives (255, 170, 85). The index must not be negative, or the remainder would
// reach outside the array.
QColor frameColour(int index) {
    // Four levels a channel, 64 colours at least 85 apart in one channel.
    const int levels[] = {0, 85, 170, 255};
    return QColor(levels[index % 4], levels[(index / 4) % 4], levels[(index / 16) % 4]);
}

void PlaybackTest::SetUp() {
    // Dropped first, so that the Model used further down is a new one and takes this test's
    // context.
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<SharedAppCache>::destroyForTesting();
    AlertLog::shared().clear();
    // Lives as long as the process, so every test gets its own store file. The project's name
    // below carries the same number.
    static int counter = 0;
    const QString folder = AppPaths::documents() + QStringLiteral("/stores");
    AppPaths::ensureDir(folder);
    coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    // A failure here ends SetUp at once and the test body is skipped, but TearDown still runs and
    // has to cope with members that are still null.
    ASSERT_TRUE(coordinator->addPersistentStore(
        QStringLiteral("%1/playback-%2.sqlite").arg(folder).arg(++counter), &error))
        << qPrintable(error.description);
    context = std::make_unique<ManagedObjectContext>(coordinator);

    DeviceProfile profile;
    profile.screenSize = QSizeF(390, 844);
    profile.scale = 3;
    DeviceProfile::setCurrent(profile);
    DeviceInfo::setShared(std::make_shared<FullBattery>());
    // Dropped once the new DeviceInfo is in place, so no manager made under an earlier battery
    // lives on.
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();

    clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    audio = std::make_shared<RecordingAudio>();
    PlaybackAudio::setShared(audio);

    Model::sharedModel()->initialize(context.get());
    project = Model::sharedModel()->createNewProject(QStringLiteral("Playback %1").arg(counter));
    ASSERT_NE(project, nullptr);
    project->setPlaybackSpeed(10);
    project->setLoopPlayback(true);
    project->saveDataChanges();
    Model::sharedModel()->setCurrentProject(project);
    // A fixed UTC date, together with the fixed locale and time zone below, keeps time stamp texts
    // independent of the machine running the tests.
    firstDate = QDateTime(QDate(2024, 5, 17), QTime(9, 41), QTimeZone::utc());

    VideoPlaybackTimeStampHelper* stamp = VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
    stamp->setLocaleIdentifier(QStringLiteral("en_US_POSIX"));
    stamp->setTimeZoneIdentifier(QStringLiteral("UTC"));
}

void PlaybackTest::TearDown() {
    // The window and its screens go while the model, context and clock still exist, and settle()
    // runs what they left queued before those are taken away.
    window.reset();
    settle();
    PlaybackAudio::setShared(nullptr);
    VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper()->setCurrentSettings({}, {});
    // The model was given a bare pointer to the context, so it has to go before the context does.
    SharedInstance<Model>::destroyForTesting();
    context.reset();
    coordinator.reset();
    Clock::setShared(nullptr);
    DeviceInfo::setShared(nullptr);
    DeviceProfile::resetToSystem();
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    AlertLog::shared().clear();
}

// Answers null when encoding, adding or making the previews fails. In the last case the frame is
// already saved and stays in the store.
Snapshot* PlaybackTest::addFrame(const QImage& picture, const QDateTime& date, int storedOrientation) {
    Result<QByteArray> jpeg = ImageCodec::encodeJPEG(picture, 0.95);
    if (!jpeg)
        return nullptr;
    Snapshot* frame = project->addImage(*jpeg, {{PhotoInfoDictionary::UIImageOrientation, storedOrientation}},
                                        context.get());
    if (frame == nullptr)
        return nullptr;
    frame->setDateCreated(date);
    context->save();
    // The result counts as true when making the previews failed, the reverse of the usual reading.
    if (project->createPreviewImagesForSnapshot(frame, true))
        return nullptr;
    return frame;
}

// Gives up at the first failure with an empty list, though frames added before it remain in the
// project. Callers therefore check the size first.
QList<Snapshot*> PlaybackTest::addFrames(int count, QSize size) {
    QList<Snapshot*> frames;
    for (int i = 0; i < count; ++i) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(frameColour(i));
        Snapshot* frame = addFrame(picture, firstDate.addSecs(60 * i));
        if (frame == nullptr)
            return {};
        frames.append(frame);
    }
    return frames;
}

PicsViewController* PlaybackTest::showPlayback(int frame, bool autoplay) {
    window = std::make_unique<Window>();
    navigation = new NavigationController(new ViewController);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    settle();
    screen = AbstractPrevGenerationAndExport::make<PicsViewController>();
    // Frame and autoplay are set before the push, so they are in place when the screen appears.
    screen->setCurrentImage(frame);
    screen->setAutoplay(autoplay);
    // The bars as the root navigation dresses them for the frame screens.
    GlobalFunctions::handleStandardPropsForToolBar(navigation->toolbar(), Qt::black);
    navigation->setBackgroundColor(Qt::black);
    navigation->setToolbarHidden(false);
    navigation->pushViewController(screen, false);
    settle();
    return screen;
}

int PlaybackTest::frameOnScreen() const {
    if (!screen)
        return -1;
    const QImage image = screen->imageView()->image();
    if (image.isNull())
        return -1;
    const QColor shown = image.pixelColor(image.width() / 2, image.height() / 2);
    int nearest = -1;
    // Levels lie 85 apart, so a distance below 40 can fit one colour at most. A pixel of (90, 3,
    // 250) is 5 away from (85, 0, 255), frame 49, and at least 80 from any other.
    int nearestDistance = 40;
    // Stops at 64, where the colours start again, and at the project's own frame count, so a
    // colour belonging to no frame of the project gives -1.
    for (int i = 0; i < std::min<qsizetype>(64, screen->currentProjectSnapshots().size()); ++i) {
        const QColor expected = frameColour(i);
        const int distance =
            std::max({std::abs(shown.red() - expected.red()), std::abs(shown.green() - expected.green()),
                      std::abs(shown.blue() - expected.blue())});
        if (distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void PlaybackTest::advance(double seconds) {
    clock->advance(seconds);
    QCoreApplication::processEvents();
}

// Several passes, so that work queued by earlier work gets its turn too.
void PlaybackTest::settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace playbacktest
