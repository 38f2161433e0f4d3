/*
 * Builds the pictures, files and engine state that the render tests work on, and runs a render
 * while recording what the manager posts. SetUp opens a new SQLite store, starts Model on it and
 * makes one project current; a test then adds frames, which are JPEG-encoded on the way in, and
 * calls render(). That call registers observers under `this`, starts the export, pumps the event
 * loop until the manager is idle and hands back the tallies. Model, ExportManager and the stamp
 * helper are process-wide, so TearDown waits for a running render before it resets them and lets
 * go of the store.
 */
#include "EngineTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageCodec.h"
#include "render/engine/ExportManager.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>

namespace rendertest {

// The mask wraps any index into the table, so 4 gives red again and -1 gives yellow.
QColor quadrantColour(int quadrant) {
    static const QColor colours[4] = {QColor(230, 30, 30), QColor(30, 200, 40), QColor(30, 40, 230),
                                      QColor(240, 230, 30)};
    return colours[quadrant & 3];
}

// The right and bottom parts take the remainder, so odd sizes are covered too: 5 x 3 splits into
// widths 2 and 3 and heights 1 and 2. Full cover matters because a new QImage holds undefined
// pixels.
QImage quadrants(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const int hw = width / 2;
    const int hh = height / 2;
    painter.fillRect(0, 0, hw, hh, quadrantColour(0));
    painter.fillRect(hw, 0, width - hw, hh, quadrantColour(1));
    painter.fillRect(0, hh, hw, height - hh, quadrantColour(2));
    painter.fillRect(hw, hh, width - hw, height - hh, quadrantColour(3));
    return image;
}

int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Fractions are cut off and the result is held inside the picture, so x = 320.0 in a 320 wide
// image reads column 319. The image must not be empty, since the clamp needs an upper bound of at
// least 0.
QColor pixel(const QImage& image, double x, double y) {
    const int px = std::clamp(int(x), 0, image.width() - 1);
    const int py = std::clamp(int(y), 0, image.height() - 1);
    return QColor(image.pixel(px, py));
}

// An orientation outside 1..8 leaves the field at its default. A failed encoding comes back as an
// empty array, which a caller has to notice for itself.
QByteArray jpeg(const QImage& image, int exifOrientation, double quality) {
    ExifFields fields;
    if (exifOrientation >= 1 && exifOrientation <= 8)
        fields.orientation = exifOrientation;
    Result<QByteArray> bytes = ImageCodec::encodeJPEG(image, quality, fields);
    return bytes ? *bytes : QByteArray();
}

// Replaces a file already at the path, but does not make a missing folder. A short write counts as
// failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Rows are read as QRgb, so the image must have a 32-bit format. A pixel counts when its brightest
// channel is strictly above the threshold.
QRect inkBounds(const QImage& image, int threshold) {
    // The edges start inside out, so the first pixel found sets all four, and a right edge still
    // at -1 means nothing was found.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The two-point constructor takes both corners as inside, so ink in columns 10 to 20 gives
    // right() == 20. With no ink the rectangle is null.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Gives 0, which is no EXIF orientation, for a stored number the table does not know.
int exifTagForStoredOrientation(int storedOrientation) {
    return FileMetadataHelper::getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
               storedOrientation)
        .value_or(0);
}

// A fatal failure here makes GoogleTest skip the test body but still run TearDown, which therefore
// has to cope with a context that was not made.
void EngineTest::SetUp() {
    alerts = std::make_unique<testsupport::UserAlertRecorder>();
    SharedInstance<Model>::destroyForTesting();
    // Counts through the whole process, so two tests of one run do not share a store file.
    static int counter = 0;
    const QString folder = AppPaths::documents() + QStringLiteral("/stores");
    AppPaths::ensureDir(folder);
    const QString path = QStringLiteral("%1/render-%2.sqlite").arg(folder).arg(++counter);
    storePath = path;
    coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator->addPersistentStore(path, &error)) << qPrintable(error.description);
    context = std::make_unique<ManagedObjectContext>(coordinator);
    Model::sharedModel()->initialize(context.get());
    project = Model::sharedModel()->createNewProject(QStringLiteral("Solid Colours %1").arg(counter));
    ASSERT_NE(project, nullptr);
    Model::sharedModel()->setCurrentProject(project);

    VideoPlaybackTimeStampHelper* stamp = VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
    // Locale and time zone are fixed so that stamp texts do not depend on the machine running the
    // tests.
    stamp->setLocaleIdentifier(QStringLiteral("en_US_POSIX"));
    stamp->setTimeZoneIdentifier(QStringLiteral("UTC"));
    stamp->setCurrentSettings({}, {});
}

// The order matters: the render ends first, while its hooks and store still exist. Model goes
// before the context, whose bare pointer it was given, and the context before the coordinator.
void EngineTest::TearDown() {
    ExportManager* manager = ExportManager::sharedExportManager();
    testsupport::waitUntil([manager] { return !manager->isRendering(); }, 60000);
    manager->setHooks({});
    manager->setFrameDrawingWorkers(0);
    NotificationCenter::defaultCenter().removeObserver(this);
    alerts.reset();
    VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper()->setCurrentSettings({}, {});
    SharedInstance<Model>::destroyForTesting();
    context.reset();
    coordinator.reset();
}

// The stored orientation and the EXIF tag are set independently, so a test can make them disagree.
// Without a valid date nothing is saved here and the caller saves the context.
Snapshot* EngineTest::addFrame(const QImage& picture, int storedOrientation, const QDateTime& date,
                               int exifOrientation) {
    Snapshot* frame =
        project->addImage(jpeg(picture, exifOrientation),
                          {{PhotoInfoDictionary::UIImageOrientation, storedOrientation}}, context.get());
    if (frame == nullptr)
        return nullptr;
    if (date.isValid()) {
        frame->setDateCreated(date);
        context->save();
    }
    return frame;
}

// Follows the fixture's project, not the current one, so it stays the same when a test makes
// another project current.
QString EngineTest::movieFolder() const {
    return ProjectFolders::exportedVideosFolder(project->uniqueID());
}

// Hidden files are listed too, so a leftover dot file would show up in a test's count.
QStringList EngineTest::moviesInFolder() const {
    return QDir(movieFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Observers are in place before the export starts, so events posted from within exportMovie() are
// counted as well.
EngineTest::Outcome EngineTest::render(const std::function<void(int)>& onUpdate, int timeoutMs) {
    ExportManager* manager = ExportManager::sharedExportManager();
    // Shared with the callbacks, because after a timeout the completion can still arrive when this
    // function has returned.
    auto outcome = std::make_shared<Outcome>();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const std::pair<QString, int Outcome::*> counted[] = {
        {ProgressEvent::BEGIN, &Outcome::begins},
        {ProgressEvent::END, &Outcome::ends},
        {ExportManager::EVT_VIDEO_EXPORT_SUCCESS, &Outcome::successes},
        {ExportManager::EVT_ERROR_WRITE_ERROR, &Outcome::writeErrors}};
    for (const auto& [name, field] : counted)
        center.addObserver(
            name, manager,
            [outcome, field = field](const Notification& n) {
                ++((*outcome).*field);
                outcome->order << n.name;
            },
            this);
    center.addObserver(
        ProgressEvent::UPDATE, manager,
        [outcome, onUpdate](const Notification& n) {
            ++outcome->updates;
            outcome->progress
                << n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
            // Updates in a row make one entry: begin, 48 updates, end and success are listed as
            // four names, not 51.
            if (outcome->order.isEmpty() || outcome->order.last() != n.name)
                outcome->order << n.name;
            // Called after the update is recorded, with a count starting at 1, so a test can
            // cancel or start another export at a known point.
            if (onUpdate)
                onUpdate(outcome->updates);
        },
        this);

    manager->exportMovie(MovieRenderJob::forProject(Model::sharedModel()->currentProject()),
                         [outcome](const MovieRenderResult& result) {
                             outcome->result = result;
                             outcome->order << QStringLiteral("result");
                         });
    // An end event is required even for a refused export; without one this runs into the timeout.
    outcome->timedOut = !testsupport::waitUntil(
        [&] { return outcome->result && outcome->ends > 0 && !manager->isRendering(); }, timeoutMs);
    // Anything still on its way (a second end would show here).
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50)
        QCoreApplication::processEvents();
    center.removeObserver(this);
    return *outcome;
}

// Pending events are handled first, so alerts still queued are included.
QStringList EngineTest::alertTexts() {
    QCoreApplication::processEvents();
    QStringList texts;
    for (const testsupport::UserAlertRecorder::Alert& alert : alerts->alerts())
        texts << alert.title + QStringLiteral(" | ") + alert.message;
    return texts;
}

} // namespace rendertest
