/*
 * Builds and takes down the world that the project tests run in: a fresh store with its context,
 * an initialized Model, a fixed screen profile and a fake machine whose free room and battery a
 * test can set. SetUp drops shared objects left from earlier tests before it opens the store, and
 * hands the context to the app through hooks. TearDown first lets pending events run and closes
 * alerts, then releases the shared objects before the context and coordinator. The helpers create
 * projects with distinguishable JPEG frames and read files back as hashes or mean colours.
 */
#include "ProjectsFixture.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/AppStoreSupport.h"
#ifndef FRAMEDESK_TEST_NO_WIDGETS
#include "platform/ui/AlertLog.h"
#include "support/UiTestSupport.h"
#endif

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>

namespace projectstest {

void ProjectsFixture::SetUp() {
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<SharedAppCache>::destroyForTesting();
#ifndef FRAMEDESK_TEST_NO_WIDGETS
    AlertLog::shared().clear();
#endif
    storePath = testsupport::freshStorePath(QStringLiteral("projects"));
    testsupport::AppStore store = testsupport::openAppStore(storePath);
    ASSERT_TRUE(store.ok) << store.error.description.toStdString();
    coordinator = store.coordinator;
    context = std::move(store.context);
    DeviceProfile profile;
    profile.screenSize = QSizeF(390, 844);
    profile.scale = 3;
    DeviceProfile::setCurrent(profile);
    machine = std::make_shared<FakeMachine>();
    DeviceInfo::setShared(machine);
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    GlobalFunctions::Hooks hooks;
    ManagedObjectContext* main = context.get();
    // The hook holds a plain pointer to a context the fixture owns, so TearDown clears the hooks
    // before it resets the context.
    hooks.managedObjectContext = [main] { return main; };
    GlobalFunctions::setHooks(hooks);
    Model::sharedModel()->initialize(context.get());
    // Each test starts without frame files or movies of earlier tests.
    QDir(Project::baseBathForFileStorage()).removeRecursively();
    QDir(AppPaths::documents() + QStringLiteral("/exportedvideos")).removeRecursively();
    QDir(AppPaths::documents() + QStringLiteral("/audio")).removeRecursively();
}

void ProjectsFixture::TearDown() {
    // Pending events may still use the Model or the context, so they run while both exist.
    settle();
    dismissAllAlerts();
    GlobalFunctions::setHooks({});
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<SharedAppCache>::destroyForTesting();
    // The context goes before the coordinator it was opened with.
    context.reset();
    coordinator.reset();
    DeviceInfo::setShared(nullptr);
    DeviceProfile::resetToSystem();
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    Clock::setShared(nullptr);
}

Project* ProjectsFixture::newProject(const QString& name) {
    return Model::sharedModel()->createNewProject(name);
}

QList<Snapshot*> ProjectsFixture::addFrames(Project* project, int count, int width, int height) {
    // Counts on across calls and tests, so frames of two projects differ too. Colours repeat only
    // after 360 frames, because 47 and 360 share no factor.
    static int colourNumber = 0;
    QList<Snapshot*> frames;
    for (int i = 0; i < count; ++i) {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(frameColour(colourNumber++));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 95);
        Snapshot* frame = project->addImage(bytes, {}, project->managedObjectContext());
        EXPECT_NE(frame, nullptr);
        // Returns the frames made so far, so callers that index into the list check its size
        // first.
        if (frame == nullptr)
            return frames;
        frames.append(frame);
    }
    return frames;
}

void ProjectsFixture::setBatteryLow(bool low) {
    machine->lowBattery = low;
    DeviceBatteryLevelManager::sharedDBLM()->resetUpdateStatus();
}

void ProjectsFixture::settle() {
    // Several passes, because handling one event can post another.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void ProjectsFixture::dismissAllAlerts() {
#ifndef FRAMEDESK_TEST_NO_WIDGETS
    testsupport::dismissAllAlerts();
#endif
}

QColor frameColour(int n) {
    // Well apart in hue so JPEG noise never makes two frames alike.
    return QColor::fromHsv((n * 47) % 360, 200, 220);
}

QColor meanColourOfFile(const QString& path) {
    const QImage image(path);
    // An unreadable file gives an invalid colour and avoids dividing by zero pixels below.
    if (image.isNull())
        return {};
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(image.width()) * image.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

} // namespace projectstest
