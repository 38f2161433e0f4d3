/*
 * Makes pictures whose orientation can be told from four colours, and drives photo imports through
 * a real screen with fake pickers. An upright picture is turned into the pixels a camera would
 * store and encoded with the matching EXIF tag; after the import the same colours are looked for
 * at the quadrant centres of what is read back. The fixture observes the import manager before a
 * test starts an import, and the notices fill counters that the waiting helpers poll. Tear-down
 * waits for the import first, since the observers and the picker callback point into the fixture.
 */
#include "ImportTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageOps.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "projects/gallery/SnapshotThumbLoaderForTable.h"
#include "projects/import/PhotoImportManager.h"
#include "projects/import/PhotoImportOptionsAndProgressHandler.h"
#include "projects/playback/PlaybackFrameLoader.h"
#include "render/engine/ExportManager.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>

namespace importtest {

// The order is the index order that uprightQuadrants paints and showsUpright samples. Two
// different colours are at least 190 apart in one channel, so a swapped quadrant cannot pass the
// tolerance of 40.
QList<QColor> quadrantColours() {
    return {QColor(230, 30, 30), QColor(30, 200, 30), QColor(30, 30, 230), QColor(240, 220, 20)};
}

QImage uprightQuadrants(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const QList<QColor> colours = quadrantColours();
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, colours.at(0));
    // The right and bottom parts take the remainder of an odd size: a width of 5 splits into 2 and
    // 3. QImage starts with uninitialised pixels, so a gap would show random colours.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, colours.at(1));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, colours.at(2));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, colours.at(3));
    return image;
}

QImage storedForOrientation(const QImage& upright, int orientation) {
    // Every orientation is its own inverse but the two quarter turns, which undo each other.
    const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    // For tag 6 the pixels get the turn of tag 8, so a 160x96 picture is stored as 96x160 and a
    // reader applying 6 gets 160x96 back.
    return ImageOps::applyExifOrientation(upright, inverse);
}

QByteArray jpegWithOrientation(int orientation, const QString& dateTimeOriginal) {
    ExifFields exif;
    exif.orientation = orientation;
    // Without a date the field keeps its default instead of a parsed value.
    if (!dateTimeOriginal.isEmpty())
        exif.dateTimeOriginal =
            QDateTime::fromString(dateTimeOriginal, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    Result<QByteArray> bytes =
        ImageCodec::encodeJPEG(storedForOrientation(uprightQuadrants(), orientation), 0.95, exif);
    // A failed encode comes back as an empty array, not as a test failure here.
    return bytes ? *bytes : QByteArray();
}

::testing::AssertionResult showsUpright(const QImage& picture) {
    // Checked first, as a null picture has no pixels to sample.
    if (picture.isNull())
        return ::testing::AssertionFailure() << "no picture";
    const int w = picture.width();
    const int h = picture.height();
    // Sampling at the centres keeps clear of the edges, where JPEG loss and scaling mix the
    // colours. A 160x96 picture is read at (40,24), (120,24), (40,72) and (120,72), in the order
    // of quadrantColours.
    const QList<QPoint> centres = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    const QList<QColor> colours = quadrantColours();
    for (int i = 0; i < 4; ++i) {
        const QColor seen = picture.pixelColor(centres.at(i));
        const QColor want = colours.at(i);
        // Each channel may be off by up to 40, which leaves room for lossy encoding.
        if (std::abs(seen.red() - want.red()) > 40 || std::abs(seen.green() - want.green()) > 40 ||
            std::abs(seen.blue() - want.blue()) > 40)
            return ::testing::AssertionFailure()
                   << "quadrant " << i << " of a " << w << "x" << h << " picture is "
                   << seen.name().toStdString() << ", not " << want.name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Uses EXPECT throughout, so one wrong reader does not hide the result of the next.
void expectUprightEverywhere(Snapshot* frame) {
    for (int kind :
         {SnapshotImageKindOriginal, SnapshotImageKindRetinaPreview, SnapshotImageKindRetinaThumbnail})
        EXPECT_TRUE(showsUpright(Snapshot::getUIImageForSnapshot(frame, kind))) << "file kind " << kind;
    // The gallery and playback loaders get a file path and the frame's orientation and decode for
    // themselves, so each is checked apart from getUIImageForSnapshot.
    const QString thumb = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame);
    EXPECT_TRUE(showsUpright(SnapshotThumbLoaderForTable::generateImage(thumb, frame->imageOrientation(), 0)))
        << "gallery";
    const QString preview = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame);
    EXPECT_TRUE(
        showsUpright(PlaybackFrameLoader::decode({preview, frame->imageOrientation()}, QSize()).image))
        << "playback";
    // The movie frame has the upright picture's shape, so the quadrants fill it as they are.
    const QImage movieFrame = ExportManager::sharedExportManager()->pixelBufferFromSnapshot(
        ExportManager::renderFrameFor(frame), QSizeF(uprightQuadrants().size()), 0);
    EXPECT_TRUE(showsUpright(movieFrame)) << "movie frame";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure too, since write returns the number of bytes taken, or -1 on
    // error.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void ImportFixture::SetUp() {
    ProjectsFixture::SetUp();
    ASSERT_TRUE(picked.isValid());
    project = newProject(QStringLiteral("Imports"));
    Model::sharedModel()->setCurrentProject(project);
    window = new Window();
    screen = new ViewController();
    window->setRootViewController(screen);
    window->show();
    GlobalFunctions::setMainApplicationWindow(window);
    UserDefaults::standard().setValue(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG, true);
    // Answers inside the call itself, with no dialog. The list is read when the picker is asked,
    // so pickerAnswer must be set before the import starts.
    PhotoImportManager::setFilePicker([this](ViewController*, std::function<void(const QStringList&)> done) {
        ++pickerShown;
        done(pickerAnswer);
    });
    PhotoImportManager* manager = PhotoImportManager::sharedImportManager();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The observers are registered with this as their owner, which lets TearDown drop them with
    // one call.
    center.addObserver(
        ProgressEvent::UPDATE, manager,
        [this](const Notification& n) {
            const QString step =
                n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
            {
                // The lock covers the append alone. onStep runs after it is released, so a
                // callback may take the mutex to read steps without a deadlock.
                std::lock_guard lock(mutex);
                steps.append(step);
            }
            if (onStep)
                onStep(step);
        },
        this);
    center.addObserver(
        ProgressEvent::END, manager, [this](const Notification&) { ++ends; }, this);
    center.addObserver(
        PhotoImportManager::EVT_IMPORT_SUCCESS, manager, [this](const Notification&) { ++successes; }, this);
    center.addObserver(
        PhotoImportManager::EVT_IMPORT_COMMENCED, manager, [this](const Notification&) { ++commenced; },
        this);
}

void ImportFixture::TearDown() {
    // Comes before the observers go, so the notices of a running import still find a live fixture.
    waitForImportEnd();
    NotificationCenter::defaultCenter().removeObserver(this);
    // The file picker captured this fixture and is held statically, so it must not outlast the
    // test.
    PhotoImportManager::setFilePicker({});
    PhotoImportManager::setLibraryPicker({});
    // The manager is shared between tests; a cancel requested by one would otherwise carry over to
    // the next.
    PhotoImportManager::sharedImportManager()->setCancelAllPhotoImport(false);
    UserDefaults::standard().removeObjectForKey(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG);
    // Drivers go 3 s after their import; none may outlive the test's screen. One whose import
    // never began (a cancelled picker, "Get Tips") stays until the next import replaces it.
    if (commenced.load() > 0)
        testsupport::waitUntil([] { return PhotoImportOptionsAndProgressHandler::liveCount() == 0; }, 20000);
    // Cleared before the window is deleted, so the global pointer never dangles.
    GlobalFunctions::setMainApplicationWindow(nullptr);
    // The reading context goes before the base class takes down its store.
    reader.reset();
    delete window;
    ProjectsFixture::TearDown();
}

void ImportFixture::startFileImport(const QStringList& paths) {
    pickerAnswer = paths;
    (new PhotoImportOptionsAndProgressHandler(screen))
        ->importPhotosFromCameraRoll(PhotoImportManager::SOURCE_FILES);
}

void ImportFixture::importFiles(const QStringList& paths) {
    // Taken before the start, because the end notice may arrive early. Comparing with the earlier
    // count lets one test run several imports.
    const int before = ends.load();
    startFileImport(paths);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends.load() > before; }, 120000));
    waitForImportEnd();
}

void ImportFixture::waitForImportEnd() {
    testsupport::waitUntil([] { return !PhotoImportManager::sharedImportManager()->isImporting(); }, 120000);
    // Gives queued notices a chance to be delivered after the manager has gone idle.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QList<Snapshot*> ImportFixture::framesInStore() {
    // The context stays in a member because the returned frames come from it. The next call
    // replaces it, so frames from an earlier call must not be used after that.
    reader = freshContext();
    auto* stored = dynamic_cast<Project*>(reader->existingObjectWithID(project->objectID()));
    // A project missing from the store gives an empty list, which a caller sees as a wrong frame
    // count.
    if (stored == nullptr)
        return {};
    QList<Snapshot*> frames = stored->snapshots();
    std::sort(frames.begin(), frames.end(),
              [](Snapshot* a, Snapshot* b) { return a->orderingIndex() < b->orderingIndex(); });
    return frames;
}

} // namespace importtest
