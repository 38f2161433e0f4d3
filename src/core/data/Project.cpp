/*
 * Rules that keep a project's stored settings consistent, on top of the generic value accessors of
 * its record. Setters clamp or refuse bad input and adjust dependent values: picking one
 * soundtrack source clears the other, and losing the last auto-save target switches off deletion
 * of originals. Most setters leave the change pending; it reaches the store when a save method
 * runs on the main thread, which then turns the project into a fault. Folder names come from the
 * record's permanent id, so asking for a storage path can itself trigger a save. The base folder
 * and the music-library hook are process-wide, each behind its own mutex.
 */
#include "core/data/Project.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/FolderBookmark.h"
#include "core/data/ProjectFolders.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/media/AudioFileReader.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

QString twoDecimals(double value) {
    return QString::asprintf("%.2f", value);
}

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
// Callers hold hooksMutex() while they use the returned reference. The function-local static is
// built on first use, so start-up order doesn't matter.
Project::ServiceHooks& hooks() {
    static Project::ServiceHooks h;
    return h;
}

std::mutex& basePathMutex() {
    static std::mutex m;
    return m;
}
// Guarded by basePathMutex(); readers take a copy under the lock instead of keeping the reference.
QString& basePath() {
    static QString path;
    return path;
}

// Indexed by the Orientation value, so the order must match Auto = 0 to Square = 3. Undetermined
// (4) has no text here.
const QStringList& orientationDescriptions() {
    static const QStringList texts{QStringLiteral("Auto"), QStringLiteral("Landscape"),
                                   QStringLiteral("Portrait"), QStringLiteral("Square")};
    return texts;
}

// Length of an audio file in seconds; 0 when it cannot be read.
double audioFileSeconds(const QString& path) {
    Error error;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, AudioFormat{}, &error);
    if (!reader)
        return 0;
    // Preferred because it avoids decoding. An invalid or indefinite duration falls through to
    // reading the whole file, which is much slower for a long track.
    const MediaTime duration = reader->duration();
    if (duration.isValid() && !duration.isIndefinite())
        return std::max(0.0, duration.seconds());
    // The container does not say: count the samples.
    qint64 frames = 0;
    while (std::optional<AudioSampleBuffer> buffer = reader->readNextBuffer(1 << 16))
        frames += buffer->frameCount();
    // For example, 441000 frames at 44100 Hz give 10 seconds. The rate test avoids dividing by
    // zero.
    return reader->format().sampleRate > 0 ? double(frames) / reader->format().sampleRate : 0;
}

} // namespace

// --- Constants ---

QList<double> Project::playbackSpeedDecimals() {
    return {0.25, 0.5, 0.75};
}

// These texts serve as lookup keys: a speed is matched to its ladder step by its two-decimal form,
// so tiny floating-point differences don't matter.
QStringList Project::playbackSpeedDecimalsAsStringsToTwoFloatingPoints() {
    QStringList texts;
    for (double speed : playbackSpeedDecimals())
        texts.append(twoDecimals(speed));
    return texts;
}

// --- Name and speed ---

void Project::setName(const QString& name) {
    QString cut = name;
    if (cut.size() > MAX_NAME_CHARACTER_LENGTH) {
        // An emoji occupying units 60 and 61 is dropped whole, leaving a name of 59 units.
        qsizetype length = MAX_NAME_CHARACTER_LENGTH;
        // Never keep the first half of a surrogate pair without its second.
        if (cut.at(length - 1).isHighSurrogate())
            --length;
        cut.truncate(length);
    }
    setText(QStringLiteral("name"), cut);
}

void Project::setPlaybackSpeed(double speed) {
    const QList<double> decimals = playbackSpeedDecimals();
    const double lowest = decimals.isEmpty() ? 1.0 : decimals.first();
    // NaN compares false with everything and would slip through both range checks below, so it is
    // replaced first.
    if (std::isnan(speed))
        speed = lowest;
    if (speed > MAX_SPEED)
        speed = 200;
    if (speed < lowest)
        speed = lowest;
    setValue(QStringLiteral("playbackSpeed"), speed);
}

// One step up the ladder: 0.5 goes to 0.75, 0.75 to 1, 2.5 to 3. At 200 the sum is 201, which
// setPlaybackSpeed clamps back to 200. A speed below 1 that matches no step gives index -1 and
// stays unchanged.
void Project::iterativeIncreasePlayback() {
    const double speed = playbackSpeed();
    if (speed < 1) {
        const int index =
            int(playbackSpeedDecimalsAsStringsToTwoFloatingPoints().indexOf(twoDecimals(speed)));
        const QList<double> decimals = playbackSpeedDecimals();
        if (index == decimals.size() - 1)
            setPlaybackSpeed(1);
        else if (index >= 0)
            setPlaybackSpeed(decimals.at(index + 1));
        return;
    }
    setPlaybackSpeed(std::floor(speed) + 1);
}

void Project::iterativeDecreasePlayback() {
    const double speed = playbackSpeed();
    const QList<double> decimals = playbackSpeedDecimals();
    // Covers everything from 1 up to but not including 2, so 1.5 also drops to 0.75. Without this
    // case, the last branch would yield 0 and be clamped to 0.25, skipping two steps.
    if (std::floor(speed) == 1) {
        setPlaybackSpeed(decimals.last());
    } else if (speed < 1) {
        const int index =
            int(playbackSpeedDecimalsAsStringsToTwoFloatingPoints().indexOf(twoDecimals(speed)));
        // Index 0 is already the slowest step and -1 is off the ladder; both leave the speed as it
        // is.
        if (index > 0)
            setPlaybackSpeed(decimals.at(index - 1));
    } else {
        setPlaybackSpeed(std::floor(speed) - 1);
    }
}

// The three fractional speeds take rows 0 to 2, so whole speeds are shifted by 2: speed 1 is row 3
// and speed 200 is row 202. The shift must change if the number of fractional speeds does.
int Project::getPlaybackPickerTickerNumberForValue() const {
    const double speed = playbackSpeed();
    if (speed < 1)
        return int(playbackSpeedDecimalsAsStringsToTwoFloatingPoints().indexOf(twoDecimals(speed)));
    return int(speed) + 2;
}

QString Project::playbackSpeedNumberDisplay() const {
    const double speed = playbackSpeed();
    if (speed < 1) {
        const QStringList texts = playbackSpeedDecimalsAsStringsToTwoFloatingPoints();
        const QString text = twoDecimals(speed);
        // The first and last steps need both decimals (0.25, 0.75); 0.5 is shown with one.
        if (text == texts.first() || text == texts.last())
            return text;
        return QString::asprintf("%.1f", speed);
    }
    return QString::asprintf("%i", int(speed));
}

int Project::projectVideoExportQualityDisplayValue(double quality) {
    return int(std::lround((quality * 0.99 + 0.01) * 100));
}

double Project::getShootDurationInSecondsForProject(const Project* project) {
    const int limit = project->timerPhotoLimit();
    if (limit < 1)
        return -1;
    // With 10 shots every 5 seconds, a 3-second delay gives 9 * 5 + 3 = 48 seconds; no delay gives
    // 10 * 5 = 50.
    const double delay = project->delayIntervalForTimer();
    const double interval = project->snapshotIntervalForTimer();
    // The first shot comes when the delay ends; without a delay, one interval after the start.
    return delay > 0 ? (limit - 1) * interval + delay : limit * interval + delay;
}

// --- Orientation ---

QVariantMap Project::getInfoForOrientationSettingFor(int orientation) {
    if (orientation < Auto || orientation > Square)
        return {};
    return {{QStringLiteral("value"), orientation},
            {QStringLiteral("description"), orientationDescriptions().at(orientation)}};
}

// Missing or non-numeric sides give Undetermined rather than a guess. Equal sides count as Square
// before the landscape test, so 0 by 0 is Square too.
int Project::orientationForFrameSize(const QVariantMap& size) {
    const QVariant w = size.value(QStringLiteral("width"));
    const QVariant h = size.value(QStringLiteral("height"));
    bool okW = false;
    bool okH = false;
    const float width = w.toFloat(&okW);
    const float height = h.toFloat(&okH);
    if (!okW || !okH || std::isnan(width) || std::isnan(height))
        return Undetermined;
    if (width == height)
        return Square;
    return width > height ? Landscape : Portrait;
}

void Project::setProjectOrientationWithEnum(int orientation) {
    if (orientation >= Auto && orientation <= Square)
        setProjectOrientation(orientation);
}

// Steps Auto, Landscape, Portrait, Square and back to Auto. The new value stays pending until a
// later save.
void Project::cycleProjectOrientationSettingWithoutSaving() {
    setProjectOrientation((projectOrientation() + 1) % 4);
}

// --- Soundtrack ---

void Project::setServiceHooks(ServiceHooks newHooks) {
    std::lock_guard lock(hooksMutex());
    hooks() = std::move(newHooks);
}

// The alert is posted even without a project. Clearing the references before saving makes the loss
// permanent, so the same missing song isn't looked up again.
void Project::handleAudioRefNotLocated(Project* project) {
    UserAlerts::post(MISSING_AUDIO_TITLE, MISSING_AUDIO_MESSAGE);
    if (!project)
        return;
    project->removeAllReferencesToAudio();
    project->saveDataChanges();
}

Project::ServiceHooks Project::serviceHooks() {
    std::lock_guard lock(hooksMutex());
    return hooks();
}

std::optional<Project::MusicLibraryItem> Project::getMediaQueryBasedOnMediaItemID(qint64 persistentID) {
    // The hook is copied under the lock but called after its release, so a slow lookup doesn't
    // block other threads and a hook that itself uses the service hooks can't deadlock. An unset
    // hook means no song.
    std::function<std::optional<MusicLibraryItem>(qint64)> lookup;
    {
        std::lock_guard lock(hooksMutex());
        lookup = hooks().musicLibraryItem;
    }
    return lookup ? lookup(persistentID) : std::nullopt;
}

bool Project::hasMusicLibraryIDOfAudioFile() const {
    // A stored 0 counts as no song, just like an absent id.
    const std::optional<qint64> id = audioFileID();
    return id && *id != 0;
}

// Tests the stored references without looking for the song or file, so true doesn't guarantee that
// playback will find anything.
bool Project::hasAudioForPlayback() const {
    return hasMusicLibraryIDOfAudioFile() || !audioFileExternalPath().isEmpty();
}

QList<SortDescriptor> Project::sortDescriptorsArrayForSnapshots() {
    return {{QStringLiteral("orderingIndex"), true}, {QStringLiteral("dateCreated"), true}};
}

QString Project::importedAudioFolder() const {
    return ProjectFolders::importedAudioFolder(uniqueID());
}

// A music-library id takes precedence: if its song isn't found the result is empty, with no
// fallback to an imported file. For an imported file the URL is built from the name without
// checking that the file exists.
QUrl Project::getAudioFileForPlaybackURL() const {
    if (hasMusicLibraryIDOfAudioFile()) {
        const std::optional<MusicLibraryItem> item = getMediaQueryBasedOnMediaItemID(*audioFileID());
        return item ? item->assetURL : QUrl();
    }
    const QString fileName = audioFileExternalPath();
    const QString folder = importedAudioFolder();
    if (fileName.isEmpty() || folder.isEmpty() || !ProjectFolders::isPlainComponent(fileName))
        return {};
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName);
}

// Not a plain getter: a missing library song raises the alert, clears the soundtrack and attempts
// a save. Fractions are cut off, so 61.9 seconds gives 61.
int Project::currentAudioFileDuration() {
    if (hasMusicLibraryIDOfAudioFile()) {
        const std::optional<MusicLibraryItem> item = getMediaQueryBasedOnMediaItemID(*audioFileID());
        if (item)
            return int(item->playbackDuration);
        handleAudioRefNotLocated(this);
        return 0;
    }
    const QUrl url = getAudioFileForPlaybackURL();
    if (url.isLocalFile())
        return int(audioFileSeconds(url.toLocalFile()));
    return 0;
}

bool Project::setAudioFileExternalPath(const std::optional<QString>& fileName) {
    // Only a bare file name is kept: a path, ".", ".." or an empty name is refused.
    if (fileName && !ProjectFolders::isPlainComponent(*fileName))
        return false;
    // From here an absent name is an empty string, which differs from any current name and
    // therefore leads to deletion of the old file.
    const QString name = fileName.value_or(QString());
    // Must be read before the new name is stored, since it identifies the file to delete.
    const QString current = audioFileExternalPath();
    // Re-importing under the same name: the new copy is already in place, keep it.
    if (!current.isEmpty() && current != name) {
        const QString folder = importedAudioFolder();
        const QString path = folder + QLatin1Char('/') + current;
        // The stored name is checked again before deletion, so a value that is not a plain name,
        // or a path outside the imported-audio folder, never reaches the remove call.
        if (!folder.isEmpty() && ProjectFolders::isPlainComponent(current) &&
            ProjectFolders::isInside(path, folder))
            QFile::remove(path);
    }
    // Written directly instead of through setAudioFileID, which works the other way round and
    // clears the file. With no file name the id is left alone, so clearing the file doesn't drop a
    // song.
    if (fileName)
        setValue(QStringLiteral("audioFileID"), QVariant());
    setText(QStringLiteral("audioFileExternalPath"), name);
    return true;
}

void Project::setAudioFileID(std::optional<qint64> id) {
    // Passing no id clears the id and leaves an imported file in place; removeAllReferencesToAudio
    // therefore clears both separately.
    if (id)
        setAudioFileExternalPath(std::nullopt);
    setOptional(QStringLiteral("audioFileID"), id);
}

void Project::removeAllReferencesToAudio() {
    setAudioFileID(std::nullopt);
    setAudioFileExternalPath(std::nullopt);
    setAudioFileTitle(QString());
}

// --- Auto-save ---

void Project::setAutoExportPicsToCamerRoll(int v) {
    // The new value must be stored before the check, which reads it back. The same order applies
    // in the folder setter below.
    setValue(QStringLiteral("autoExportPicsToCamerRoll"), v);
    testAutoExportOptionsAndIfNoneSetAutoDeleteOfPhotosToFalse();
}

void Project::setAutoExportPicsToDirectoryURL(const QByteArray& bookmark) {
    setData(QStringLiteral("autoExportPicsToDirectoryURL"), bookmark);
    testAutoExportOptionsAndIfNoneSetAutoDeleteOfPhotosToFalse();
}

bool Project::autoExportTurnedOffForBothCloudStorageAndiOSPhotos() const {
    return autoExportPicsToDirectoryURL().isEmpty() && autoExportPicsToCamerRoll() <= 0;
}

// Keeps the rule that originals may be deleted only while some auto-save target is set. It
// switches the flag off but never on, so enabling a target later doesn't restore it.
void Project::testAutoExportOptionsAndIfNoneSetAutoDeleteOfPhotosToFalse() {
    if (autoExportTurnedOffForBothCloudStorageAndiOSPhotos())
        setAutoExportDeleteOriginals(false);
}

void Project::setURLToBeSavedInPersistentStorage(const QUrl& folder) {
    if (folder.isEmpty()) {
        setAutoExportPicsToDirectoryURL(QByteArray());
        return;
    }
    QString error;
    const std::optional<QByteArray> bookmark = FolderBookmark::create(folder, &error);
    if (!bookmark) {
        fdWarn("project", QStringLiteral("Error creating bookmark: %1").arg(error));
        // The successful and clearing paths run this check inside the bookmark setter; a failure
        // bypasses that setter, so it is run here.
        testAutoExportOptionsAndIfNoneSetAutoDeleteOfPhotosToFalse();
        return;
    }
    setAutoExportPicsToDirectoryURL(*bookmark);
}

QUrl Project::getURLForCloudProviderAutoExportDirectory() const {
    const QByteArray bookmark = autoExportPicsToDirectoryURL();
    if (bookmark.isEmpty())
        return {};
    QString error;
    const std::optional<FolderBookmark::Resolved> resolved = FolderBookmark::resolve(bookmark, &error);
    if (!resolved) {
        fdWarn("project", QStringLiteral("Error resolving bookmark: %1").arg(error));
        return {};
    }
    // Staleness is only logged: the resolved folder is still returned and the stored bookmark
    // isn't replaced.
    if (resolved->stale)
        fdLog("project", QStringLiteral("Bookmark is stale, consider refreshing it."));
    return resolved->url;
}

bool Project::autoExportURLIsAccessible() const {
    const QUrl url = getURLForCloudProviderAutoExportDirectory();
    return !url.isEmpty() && FolderBookmark::isAccessible(url);
}

// --- Dynamic Zoom ---

QList<DynamicCameraZoom*> Project::getSortedDynamicCameraZoomObjects() const {
    QList<DynamicCameraZoom*> zooms = cameraZoomsForTimer();
    // A stable sort keeps zooms with equal positions in the order the relationship delivered them.
    std::stable_sort(zooms.begin(), zooms.end(), [](DynamicCameraZoom* a, DynamicCameraZoom* b) {
        return a->zoomPosition() < b->zoomPosition();
    });
    return zooms;
}

void Project::addDynamicCameraZoomsObject(DynamicCameraZoom* zoom) {
    addRelatedObject(QStringLiteral("cameraZoomsForTimer"), zoom);
}

void Project::removeDynamicCameraZoomObjects(const QList<DynamicCameraZoom*>& zooms) {
    for (DynamicCameraZoom* zoom : zooms) {
        removeRelatedObject(QStringLiteral("cameraZoomsForTimer"), zoom);
        // Unlinking comes first, then deletion from the context. A project without a context just
        // loses the link. Neither step saves.
        if (ManagedObjectContext* context = managedObjectContext())
            context->deleteObject(zoom);
    }
}

// --- Saving ---

bool Project::saveDataChanges() {
    // The context member is assigned from outside, so a project that never received one can't save
    // this way; cleanUpMemory uses the record's own context instead.
    if (!Dispatch::isMainThread() || m_context == nullptr)
        return false;
    Error error;
    if (!m_context->save(&error)) {
        // The changes stay pending (and in memory) for the next save.
        fdWarn("project", QStringLiteral("Unresolved error %1, %2").arg(error.description).arg(error.code));
        return false;
    }
    // The saved context may differ from the one this record lives in; a record is refreshed only
    // by its own context. The refresh also drops the remembered last frame, through
    // didTurnIntoFault.
    if (managedObjectContext() == m_context)
        m_context->refreshObject(this, false);
    return true;
}

bool Project::cleanUpMemory() {
    ManagedObjectContext* context = managedObjectContext();
    if (!Dispatch::isMainThread() || context == nullptr)
        return false;
    Error error;
    // A failed save returns before the refresh, so unsaved changes are not put at risk by turning
    // the record into a fault.
    if (!context->save(&error)) {
        fdWarn("project", QStringLiteral("Unresolved error %1, %2").arg(error.description).arg(error.code));
        return false;
    }
    context->refreshObject(this, false);
    return true;
}

// --- Storage keys and folders ---

void Project::setBaseBathForFileStorage(const QString& path) {
    std::lock_guard lock(basePathMutex());
    basePath() = path;
}

QString Project::baseBathForFileStorage() {
    std::lock_guard lock(basePathMutex());
    return basePath();
}

QString Project::getUniqueStringIdentifierforManagedObject(ManagedObject* object) {
    if (object == nullptr)
        return {};
    // A temporary id would change on saving and can't name a folder. The save covers the object's
    // whole context, not just this object, and its outcome is judged by looking at the id again.
    if (object->objectID().isTemporaryID() && object->managedObjectContext() != nullptr)
        object->managedObjectContext()->save();
    if (object->objectID().isTemporaryID() || object->objectID().isNull()) {
        fdWarn("project", QStringLiteral("MAJOR PROBLEM PROJECT IS NOT SAVED!!!!>>>>>>>>>>>>>>>>>>"));
        return {};
    }
    return storageKeyForObjectID(object->objectID());
}

QString Project::storageKeyForObjectID(const ManagedObjectID& id) {
    if (id.isNull() || id.isTemporaryID())
        return {};
    const QString uri = id.URIRepresentation();
    const qsizetype start = uri.indexOf(QLatin1String("://"));
    return uri.mid(start < 0 ? 0 : start + 3).replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString Project::getProjectStorageBasePath(Project* project) {
    // May save the project's context when the project is new. Callers get an empty string, not a
    // partial path, if either part is missing, and must test for it before appending a file name.
    const QString key = getUniqueStringIdentifierforManagedObject(project);
    const QString base = baseBathForFileStorage();
    if (key.isEmpty() || base.isEmpty())
        return {};
    return QStringLiteral("%1/%2/").arg(base, key);
}

// --- Frame counts and lookups ---

int Project::snapshotsCountForProject(Project* project) {
    if (project == nullptr)
        return 0;
    std::shared_ptr<ProjectInfoCache> entry = SharedAppCache::sharedCache()->projectCache(project);
    if (entry != nullptr) {
        // The optional separates "not counted yet" from a cached 0, so an empty project isn't
        // recounted.
        if (const std::optional<int> cached = entry->snapshotCount())
            return *cached;
    }
    // Counts ids, so the frame records themselves aren't needed. The count is stored when a cache
    // entry exists, and later calls return it until that entry changes.
    const int count = int(project->objectIDsForRelationshipNamed(QStringLiteral("snapshots")).size());
    if (entry != nullptr)
        entry->setSnapshotCount(count);
    return count;
}

Snapshot* Project::getMostRecentSnapshotForProject(Project* project, ManagedObjectContext* context) {
    if (project == nullptr)
        return nullptr;
    if (context == nullptr)
        context = project->managedObjectContext();
    if (context == nullptr)
        return nullptr;
    FetchRequest request(Snapshot::ENTITY);
    // A record belongs to one context, so a search in another context matches by object id instead
    // of by the project object.
    request.setPredicate(context == project->managedObjectContext()
                             ? Predicate::relationshipEquals(QStringLiteral("project"), project)
                             : Predicate::relationshipEquals(QStringLiteral("project"), project->objectID()));
    // The reverse of sortDescriptorsArrayForSnapshots: with the limit of 1, the fetch returns just
    // the last frame in frame order. Both must change together.
    request.setSortDescriptors(
        {{QStringLiteral("orderingIndex"), false}, {QStringLiteral("dateCreated"), false}});
    request.setFetchLimit(1);
    const QList<ManagedObject*> found = context->executeFetchRequest(request);
    return found.isEmpty() ? nullptr : dynamic_cast<Snapshot*>(found.first());
}
