#pragma once

#include "core/data/Record.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/Predicate.h"

#include <QList>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class DynamicCameraZoom;
class QImage;
class ImageOverlayManager;
class ManagedObjectContext;
class SavedCameraSettings;
class Snapshot;

// One photo project and every setting of it. Created only through Model::createNewProject.
class Project : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("Project");

    static constexpr double MAX_SPEED = 200.0;
    static constexpr int MAX_NAME_CHARACTER_LENGTH = 60;
    // The three speeds below 1 frame per second, in ladder order.
    static QList<double> playbackSpeedDecimals();
    // The same, each written with two decimals ("0.25", "0.50", "0.75").
    static QStringList playbackSpeedDecimalsAsStringsToTwoFloatingPoints();

    // ProjectOrientation; 4 is "not yet known" while Auto decides.
    enum Orientation { Auto = 0, Landscape = 1, Portrait = 2, Square = 3, Undetermined = 4 };

    // --- Stored attributes ---
    QString name() const { return stringValue(QStringLiteral("name")); }
    // Keeps the first MAX_NAME_CHARACTER_LENGTH UTF-16 units, never half of a surrogate pair.
    void setName(const QString& name);
    QString uniqueID() const { return stringValue(QStringLiteral("uniqueID")); }
    void setUniqueID(const QString& id) { setText(QStringLiteral("uniqueID"), id); }
    QDateTime dateCreated() const { return dateValue(QStringLiteral("dateCreated")); }
    void setDateCreated(const QDateTime& date) { setValue(QStringLiteral("dateCreated"), date); }
    int originalOrderIndex() const { return intValue(QStringLiteral("originalOrderIndex")); }
    void setOriginalOrderIndex(int v) { setValue(QStringLiteral("originalOrderIndex"), v); }
    int reorderedOrderIndex() const { return intValue(QStringLiteral("reorderedOrderIndex")); }
    void setReorderedOrderIndex(int v) { setValue(QStringLiteral("reorderedOrderIndex"), v); }
    bool isDefaultProjectSettings() const { return boolValue(QStringLiteral("isDefaultProjectSettings")); }
    void setIsDefaultProjectSettings(bool v) { setValue(QStringLiteral("isDefaultProjectSettings"), v); }

    // Frames per second of playback and render.
    double playbackSpeed() const { return doubleValue(QStringLiteral("playbackSpeed")); }
    // Clamps to 0.25 ... MAX_SPEED and stores.
    void setPlaybackSpeed(double speed);
    bool loopPlayback() const { return boolValue(QStringLiteral("loopPlayback")); }
    void setLoopPlayback(bool v) { setValue(QStringLiteral("loopPlayback"), v); }

    // The stored Orientation (absent reads as Auto).
    int projectOrientation() const { return intValue(QStringLiteral("projectOrientation")); }
    void setProjectOrientation(int v) { setValue(QStringLiteral("projectOrientation"), v); }
    // Whether the effective orientation is Landscape. The stored legacy flag is only read raw.
    bool isLandscape() const { return getEffectiveProjectOrientationEnum() == Landscape; }
    // The stored legacy flag as it is (absent: invalid QVariant); -1 once converted.
    QVariant primitiveIsLandscape() const { return value(QStringLiteral("isLandscape")); }
    void setIsLandscape(int raw) { setValue(QStringLiteral("isLandscape"), raw); }

    bool usesFrontCamera() const { return boolValue(QStringLiteral("usesFrontCamera")); }
    void setUsesFrontCamera(bool v) { setValue(QStringLiteral("usesFrontCamera"), v); }
    // CaptureFormat of new photos.
    int photoCaptureFormat() const { return intValue(QStringLiteral("photoCaptureFormat")); }
    void setPhotoCaptureFormat(int v) { setValue(QStringLiteral("photoCaptureFormat"), v); }
    // The CaptureResolutionPreset of the camera (the attribute keeps an older name).
    int capturesHighestResImages() const { return intValue(QStringLiteral("capturesHighestResImages")); }
    void setCapturesHighestResImages(int v) { setValue(QStringLiteral("capturesHighestResImages"), v); }
    // 1 speed, 2 balanced, 3 quality.
    int photoQualityPrioritization() const { return intValue(QStringLiteral("photoQualityPrioritization")); }
    void setPhotoQualityPrioritization(int v) { setValue(QStringLiteral("photoQualityPrioritization"), v); }
    bool photoBurstEnabled() const { return boolValue(QStringLiteral("photoBurstEnabled")); }
    void setPhotoBurstEnabled(bool v) { setValue(QStringLiteral("photoBurstEnabled"), v); }
    // 0 off, 1 on, 2 auto, 3 torch.
    int flashSetting() const { return intValue(QStringLiteral("flashSetting")); }
    void setFlashSetting(int v) { setValue(QStringLiteral("flashSetting"), v); }

    // Timed shoot: seconds between shots, seconds before the first, number of shots (0: no limit).
    double snapshotIntervalForTimer() const {
        return doubleValue(QStringLiteral("snapshotIntervalForTimer"));
    }
    void setSnapshotIntervalForTimer(double v) { setValue(QStringLiteral("snapshotIntervalForTimer"), v); }
    double delayIntervalForTimer() const { return doubleValue(QStringLiteral("delayIntervalForTimer")); }
    void setDelayIntervalForTimer(double v) { setValue(QStringLiteral("delayIntervalForTimer"), v); }
    int timerPhotoLimit() const { return intValue(QStringLiteral("timerPhotoLimit")); }
    void setTimerPhotoLimit(int v) { setValue(QStringLiteral("timerPhotoLimit"), v); }
    bool darkenScreenForTimer() const { return boolValue(QStringLiteral("darkenScreenForTimer")); }
    void setDarkenScreenForTimer(bool v) { setValue(QStringLiteral("darkenScreenForTimer"), v); }
    // BlackoutPeriod dictionaries (at most 10).
    QVariantList blackoutPeriodsForTimedShoot() const {
        return value(QStringLiteral("blackoutPeriodsForTimedShoot")).toList();
    }
    void setBlackoutPeriodsForTimedShoot(const QVariantList& periods) {
        setValue(QStringLiteral("blackoutPeriodsForTimedShoot"),
                 periods.isEmpty() ? QVariant() : QVariant(periods));
    }

    // Soundtrack: a music-library song (persistent id) or an imported file (its name).
    std::optional<qint64> audioFileID() const { return optionalInteger(QStringLiteral("audioFileID")); }
    // A present id first drops (and deletes) an imported file.
    void setAudioFileID(std::optional<qint64> id);
    QString audioFileTitle() const { return stringValue(QStringLiteral("audioFileTitle")); }
    void setAudioFileTitle(const QString& title) { setText(QStringLiteral("audioFileTitle"), title); }
    QString audioFileExternalPath() const { return stringValue(QStringLiteral("audioFileExternalPath")); }
    // Deletes the current imported file (inside this project's imported-audio folder only, and
    // not when the name stays the same), then stores the name; a present name clears the
    // music-library id, none clears the file. Only a bare file name is taken: a name with "/",
    // ".", ".." or an empty name is refused (false, nothing changes).
    bool setAudioFileExternalPath(const std::optional<QString>& fileName);
    void removeAllReferencesToAudio();
    bool movieExportLoopToEndOfAudio() const {
        return boolValue(QStringLiteral("movieExportLoopToEndOfAudio"));
    }
    void setMovieExportLoopToEndOfAudio(bool v) {
        setValue(QStringLiteral("movieExportLoopToEndOfAudio"), v);
    }
    int movieExportNumberOfLoops() const { return intValue(QStringLiteral("movieExportNumberOfLoops")); }
    void setMovieExportNumberOfLoops(int v) { setValue(QStringLiteral("movieExportNumberOfLoops"), v); }
    // Render quality 0 ... 1.
    double videoExportQuality() const { return doubleValue(QStringLiteral("videoExportQuality")); }
    void setVideoExportQuality(double v) { setValue(QStringLiteral("videoExportQuality"), v); }
    // DateTimeStampSettings; empty for no stamp.
    QVariantMap dateTimeStamp() const { return value(QStringLiteral("dateTimeStamp")).toMap(); }
    void setDateTimeStamp(const QVariantMap& stamp) {
        setValue(QStringLiteral("dateTimeStamp"), stamp.isEmpty() ? QVariant() : QVariant(stamp));
    }

    // Auto-save: above 0 each new frame goes to the Photos library (2: and is deleted afterwards).
    int autoExportPicsToCamerRoll() const { return intValue(QStringLiteral("autoExportPicsToCamerRoll")); }
    void setAutoExportPicsToCamerRoll(int v);
    // The folder bookmark (FolderBookmark data); empty: saving to a folder is off.
    QByteArray autoExportPicsToDirectoryURL() const {
        return dataValue(QStringLiteral("autoExportPicsToDirectoryURL"));
    }
    void setAutoExportPicsToDirectoryURL(const QByteArray& bookmark);
    bool autoExportDeleteOriginals() const { return boolValue(QStringLiteral("autoExportDeleteOriginals")); }
    void setAutoExportDeleteOriginals(bool v) { setValue(QStringLiteral("autoExportDeleteOriginals"), v); }
    bool thumbsAreRetinaResolution() const { return boolValue(QStringLiteral("thumbsAreRetinaResolution")); }
    void setThumbsAreRetinaResolution(bool v) { setValue(QStringLiteral("thumbsAreRetinaResolution"), v); }
    // Read on the default-settings project only.
    bool suppressCameraErrors() const { return boolValue(QStringLiteral("suppressCameraErrors")); }
    void setSuppressCameraErrors(bool v) { setValue(QStringLiteral("suppressCameraErrors"), v); }

    // --- Relationships ---
    // Unordered; Model::getCurrentSnapshotsOrderedForProject gives frame order.
    QList<Snapshot*> snapshots() const;
    QList<DynamicCameraZoom*> cameraZoomsForTimer() const;
    ImageOverlayManager* imageOverlayManager() const;
    void setImageOverlayManager(ImageOverlayManager* manager);
    SavedCameraSettings* savedCameraSettings() const;
    void setSavedCameraSettings(SavedCameraSettings* settings);

    // --- Transient members (per record object, not stored) ---
    // The main context, given by Model each time its list loads; saveDataChanges saves it.
    ManagedObjectContext* context() const { return m_context; }
    void setContext(ManagedObjectContext* context) { m_context = context; }
    // The latest frame, kept to number the next one; dropped when the record turns into a fault.
    Snapshot* lastSnapShotAdded() const { return m_lastSnapShotAdded; }
    void setLastSnapShotAdded(Snapshot* snapshot) { m_lastSnapShotAdded = snapshot; }

    // --- Orientation ---
    // {"value": n, "description": "Auto" | "Landscape" | "Portrait" | "Square"} for 0 ... 3, else empty.
    static QVariantMap getInfoForOrientationSettingFor(int orientation);
    int getEffectiveProjectOrientationEnum() const;
    // 1, 2 or 3 from the first frame's size, 4 when there is no frame (or its size is unknown).
    int getAutomaticDeterminationOfProjectOrientation() const;
    // The orientation a frame size dictionary ("width", "height") gives.
    static int orientationForFrameSize(const QVariantMap& size);
    QString getEffectiveDynamicOrientationDescription() const;
    QString getOrientationDescription() const;
    void setProjectOrientationWithEnum(int orientation);
    void cycleProjectOrientationSettingWithoutSaving();

    // --- Playback speed ladder: 0.25, 0.5, 0.75, 1, 2, ... 200 ---
    void iterativeIncreasePlayback();
    void iterativeDecreasePlayback();
    // Row of the current speed in the speed picker; -1 for a speed below 1 that is not on the ladder.
    int getPlaybackPickerTickerNumberForValue() const;
    QString playbackSpeedNumberDisplay() const;

    // Render quality 0 ... 1 shown as 1 ... 100.
    static int projectVideoExportQualityDisplayValue(double quality);
    // Planned seconds of a timed shoot; -1 when the shoot has no frame limit.
    static double getShootDurationInSecondsForProject(const Project* project);

    // --- Soundtrack ---
    bool hasMusicLibraryIDOfAudioFile() const;
    bool hasAudioForPlayback() const;
    // A song of the music library as the soundtrack sees it.
    struct MusicLibraryItem {
        QUrl assetURL;
        double playbackDuration = 0; // seconds
        // Its sound is encrypted and cannot be used in a movie.
        bool hasProtectedContent = false;
    };
    // The music library's answer for a persistent id (the first item found), or none.
    static std::optional<MusicLibraryItem> getMediaQueryBasedOnMediaItemID(qint64 persistentID);
    // The song's asset URL, or the imported file in Documents/audio/importedaudio/<uniqueID>/; empty when
    // none.
    QUrl getAudioFileForPlaybackURL() const;
    // Whole seconds; 0 without a soundtrack or when it cannot be read.
    int currentAudioFileDuration();
    // Documents/audio/importedaudio/<uniqueID> (empty without a uniqueID).
    QString importedAudioFolder() const;

    // Set by the composition root for the area that owns the music library; while unset, no song
    // is found (and a missing song gets the "Missing Audio" handling).
    struct ServiceHooks {
        std::function<std::optional<MusicLibraryItem>(qint64 persistentID)> musicLibraryItem;
    };
    static void setServiceHooks(ServiceHooks hooks);
    static ServiceHooks serviceHooks();
    // "Missing Audio", then the project (if any) forgets its soundtrack and saves.
    static void handleAudioRefNotLocated(Project* project);
    static inline const QString MISSING_AUDIO_TITLE = QStringLiteral("Missing Audio");
    static inline const QString MISSING_AUDIO_MESSAGE =
        QStringLiteral("The audio file associated with this project can no longer be located. This "
                       "can sometime occur after your music library has been erased and/or "
                       "re-synced.");

    // --- Auto-save ---
    bool autoExportTurnedOffForBothCloudStorageAndiOSPhotos() const;
    // No folder and no Photos auto-save: delete-originals goes off.
    void testAutoExportOptionsAndIfNoneSetAutoDeleteOfPhotosToFalse();
    // Stores a bookmark of the chosen folder; an empty URL clears it. A folder that cannot be
    // bookmarked is logged and the previous bookmark stays.
    void setURLToBeSavedInPersistentStorage(const QUrl& folder);
    // The bookmarked folder; empty when there is none or it cannot be read.
    QUrl getURLForCloudProviderAutoExportDirectory() const;
    // The bookmarked folder exists and can be written to now.
    bool autoExportURLIsAccessible() const;

    // --- Dynamic Zoom ---
    QList<DynamicCameraZoom*> getSortedDynamicCameraZoomObjects() const;
    void addDynamicCameraZoomsObject(DynamicCameraZoom* zoom);
    // Removes the records and deletes them from the project's context.
    void removeDynamicCameraZoomObjects(const QList<DynamicCameraZoom*>& zooms);

    // --- Saving (main thread only; elsewhere nothing happens) ---
    // Saves the context member, then turns the project into a fault (only when the save worked).
    bool saveDataChanges();
    // Saves the context the project lives in, then turns the project into a fault.
    bool cleanUpMemory();

    // --- Storage keys and folders ---
    // Library/allprojectfiles, set once by Model::initialize.
    static void setBaseBathForFileStorage(const QString& path);
    static QString baseBathForFileStorage();
    // The record's object-id URI after "://" with "/" made "_" (store-id_Entity_p12). A record not
    // yet saved is saved first; empty when it still has no permanent id.
    static QString getUniqueStringIdentifierforManagedObject(ManagedObject* object);
    // The same key for a permanent id (the id a record being saved will have).
    static QString storageKeyForObjectID(const ManagedObjectID& id);
    // "<base>/<project key>/"; empty without a key.
    static QString getProjectStorageBasePath(Project* project);

    // --- Frame counts and lookups ---
    // The cached frame count, else the number of frame ids in `snapshots` (then cached).
    static int snapshotsCountForProject(Project* project);
    // The latest frame (orderingIndex, then dateCreated, both descending) in context, else in the
    // project's own context; none without frames.
    static Snapshot* getMostRecentSnapshotForProject(Project* project,
                                                     ManagedObjectContext* context = nullptr);

    // --- Frames and their files (defined in core/frames) ---
    // A new frame with `image` (none: no file yet) as its original; dictionary: the
    // PhotoInfoDictionary keys. context: else the context member. Null when the battery is too
    // low, or when the frame could not be saved or its original not written (nothing is left behind).
    // The original is written and flushed first and put in place inside the save's transaction,
    // so a kill at any moment leaves no saved frame without its original.
    Snapshot* addImage(const QByteArray& image, const QVariantMap& dictionary = {},
                       ManagedObjectContext* context = nullptr);
    // Any thread, no store access: the files of a frame not stored yet (file name and data; empty
    // data is skipped) written and flushed into a new folder inside the project's folder
    // (getProjectStorageBasePath). The folder, or empty when a file could not be written
    // (nothing is left behind).
    static QString stageFrameFiles(const QString& projectFolder,
                                   const QList<QPair<QString, QByteArray>>& files, Error* error = nullptr);
    static void discardStagedFrameFiles(const QString& stagedFolder);
    // At start, before anything stages: staged folders a killed process left in the projects'
    // folders never became frames; they go. Returns how many went.
    static int discardAbandonedStagedFrames();
    // addImage with its files already staged: the staged folder becomes the frame's folder in the
    // save's transaction (before the commit). Null as addImage; the staged folder is gone either way
    // (out of descriptors it may stay, under its hidden name, until discardAbandonedStagedFrames).
    Snapshot* addImageFromStagedFiles(const QString& stagedFolder, const QVariantMap& dictionary = {},
                                      ManagedObjectContext* context = nullptr);
    // The file name the original of a frame added with this dictionary gets.
    QString originalFileNameForNewFrame(const QVariantMap& dictionary) const;
    // Removes the frame from the project and its context (the caller saves); its folder goes once
    // the deletion is saved. Refused (error 2005) for a frame of another context, and for the main
    // context off the main thread.
    void deleteSnapshot(Snapshot* snapshot);
    // Writes one file into the frame folder (temporary file, then renamed); true when written or
    // already there.
    static bool saveImageDataForSnapshot(Snapshot* snapshot, const QByteArray& data, const QString& fileName);
    static bool saveImageDataForSnapshot(Snapshot* snapshot, const QByteArray& data,
                                         int snapshotImageDataType);
    // "<base>/<project key>/<frame key>/"; empty without keys.
    static QString getBasePathForSnapshotFileStorage(Snapshot* snapshot);
    // Frame order: orderingIndex, then dateCreated, both ascending.
    static QList<SortDescriptor> sortDescriptorsArrayForSnapshots();
    void updateValueForLastSnapshotAdded();

    static QByteArray generateThumbImageDataWithImage(const QImage& image, int pixelDimension);
    static QByteArray generatePreviewImageDataWithImage(const QImage& image, QSize size, double quality);
    static QSize getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(QSize size);
    // Makes the missing preview files of one frame in the thread of the frame's context; an
    // original that cannot be decoded gives its error (the frame stays flagged).
    std::optional<Error> createPreviewImagesForSnapshot(Snapshot* snapshot, bool forceThruOnLowBattery);
    static void updateNeedsPreviewGenerationFlagForSnapshot(Snapshot* snapshot);
    void updateCurrentSnapshotsThatNeedPreviewGeneration();
    // Worker thread: previews of the listed frames in a context of its own, with progress (object: this).
    void createAllThumbsAndPreviewImages();
    void saveSnapShotUpdates(Snapshot* snapshot);
    void cleanUpMemoryOnSnapshot(Snapshot* snapshot);
    // Stop flag of a running batch; any thread.
    bool imageCreationShouldBeAborted() const { return m_imageCreationShouldBeAborted; }
    void setImageCreationShouldBeAborted(bool abort) { m_imageCreationShouldBeAborted = abort; }
    // The flagged frames found by updateCurrentSnapshotsThatNeedPreviewGeneration, by id.
    QList<ManagedObjectID> currentSnapshotsThatNeedPreviewGeneration() const;

  protected:
    void awakeFromInsert() override { setDateCreated(Clock::shared()->currentDateTime()); }
    void didTurnIntoFault() override { m_lastSnapShotAdded = nullptr; }

  private:
    ManagedObjectContext* m_context = nullptr;
    Snapshot* m_lastSnapShotAdded = nullptr;
    std::atomic<bool> m_imageCreationShouldBeAborted{false};
    mutable std::mutex m_previewListMutex;
    QList<ManagedObjectID> m_currentSnapshotsThatNeedPreviewGeneration;
};
