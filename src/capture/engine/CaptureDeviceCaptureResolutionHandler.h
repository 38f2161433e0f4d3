#pragma once

#include "platform/media/capture/CaptureTypes.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class CameraCaptureDevices;
class CaptureDevice;
class CapturePhotoOutput;

// The eight resolution presets a project can shoot at (the index is stored in projects), the
// switching between them with a fixed fallback when the lens refuses one, the still-photo output,
// which special capture formats (HEIF, RAW, Apple ProRAW) the lenses can shoot at which presets
// (learnt once per launch by the census), and a cache of each lens's pixel dimensions per preset.
//
// Every operation that changes the session runs on the capture devices' serial queue (the
// caller waits for it); the questions may be asked from any thread.
class CaptureDeviceCaptureResolutionHandler {
  public:
    // Preset table indices.
    enum {
        LowPhotoPreset = 0,
        MaxPhotoPreset = 1,
        Preset540p = 2,
        Preset720p = 3,
        Preset1080p = 4,
        SquarePreset = 5,
        MaxSquarePreset = 6,
        Preset4K = 7,
        PresetCount = 8,
    };

    // Entry keys of possiblePresetResolutions().
    static inline const QString SETTING_KEY = QStringLiteral("setting");
    static inline const QString NAME_KEY = QStringLiteral("name");
    static inline const QString CUSTOM_ID_KEY = QStringLiteral("customID");
    // Keys of a ResolutionDescription.
    static inline const QString DESCRIPTION_NAME_KEY = QStringLiteral("name");
    static inline const QString DESCRIPTION_RESOLUTION_KEY = QStringLiteral("resolution");
    static inline const QString DESCRIPTION_INDEX_KEY = QStringLiteral("setResolutionViaInt");
    // SpecialCaptureFormatResolutions: {"front"/"back": {"HEIF"/"RAW"/"Apple ProRAW": [preset names]}}.
    static inline const QString FRONT_KEY = QStringLiteral("front");
    static inline const QString BACK_KEY = QStringLiteral("back");

    static QString EVT_CDCRH_RESOLUTION_CHANGED() { return QStringLiteral("EVT_CDCRH_RESOLUTION_CHANGED"); }

    explicit CaptureDeviceCaptureResolutionHandler(CameraCaptureDevices* devices);
    ~CaptureDeviceCaptureResolutionHandler();

    CameraCaptureDevices* captureDevices() const { return m_devices; }
    CapturePhotoOutput* stillImageOutput() const { return m_output.get(); }
    static const QList<QVariantMap>& possiblePresetResolutions();
    // The current preset entry; none until the first preset is set.
    std::optional<QVariantMap> currentResolutionSettingsDictionary() const;
    // None before the census began.
    std::optional<QVariantMap> savedAvailableResesForSpecialCaptureFormats() const;
    QVariantMap cameraDimensionsSettings() const;

    // Setting presets.
    bool setCameraResolutionViaDictionary(const QVariantMap& entry);
    void setCapturePressetWithIntValue(int index);
    void setClosestAppropriateResolution(int index);
    void cycleToNextResolution(int index);
    void cycleToNextResolution();

    // Questions about presets.
    bool currentResolutionIsOneXOneSquare() const;
    static bool resolutionIntValueIsOneXOneSquareSetting(int index);
    // The current entry's index; -1 when there is none.
    int currentPresetAssociatedIntValue() const;
    QString descriptionForCurrentPreset() const;
    static int getIntValueForShootingResolution(const QString& sessionPreset, bool isSquare);
    std::optional<int> getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera() const;
    static QSize widthAndHeightResolutionForPreset(const QVariantMap& entry);
    std::optional<QString> photoResolutionForCurrentPreset();
    double getRawPortraitShootingAspectRatioNoSquareOfCurrentCaptureResolution() const;
    // {"name", "resolution", "setResolutionViaInt"} of every preset the current lens accepts.
    QList<QVariantMap> allAvailableResolutionDescriptionsForCurrentCamera();

    // The dimension cache.
    QString
    assembleKeyForSavedCameraDimensionDictionaryUsingVideoDevice(const std::shared_ptr<CaptureDevice>& lens,
                                                                 const QString& sessionPreset,
                                                                 std::optional<int> customID) const;
    QString getKeyForCurrentDeviceAndRes() const;
    bool cachePhotoResolutionInfoForPreset(const QVariantMap& entry, const QString& key);
    void cacheResolutionInfoForCurrrentProjectWithResolution(const QString& resolution, const QString& key);
    void updateCacheForIdenticalResolutionsForOriginal(QSize original, QSize square,
                                                       const QString& sessionPreset);

    // Capture formats (CaptureFormat numbers; labels "JPG", "HEIF", "TIFF", "RAW", "Apple ProRAW").
    bool HEVCShootingSupportedForCurrentDevice() const;
    std::optional<std::uint32_t>
    RAWFormatForShootingSupportedForRawTypeForCurrentDevice(int captureFormat) const;
    void updateAppleProRawEnabledFlag();
    bool captureFormatSupportedOnCurrentCamera(int captureFormat) const;
    bool currentCameraSupportsCurrentResolutionWithResSettingName(const QString& presetName,
                                                                  const QString& formatName) const;
    bool captureFormatIsSupportedOnAtLeastOneDeviceCamera(int captureFormat) const;
    int iterateCaptureFormatStartingFromFormat(int captureFormat) const;
    QStringList allsupportedCaptureFormatsForAllDeviceCameras() const;

    // The census of the special capture formats, once per launch. It runs as one job on the
    // capture devices' serial queue and leaves the session on the camera and preset wanted when
    // it ends.
    void beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
    void continuallyPopulateCaptureResolutionsAndAvailableCaptureFormats();
    bool specialCaptureFormatsDictionarIsComplete() const;
    void populateResolutionsAndFormatsDictionaries(const QString& positionKey);
    void forcePopulateResolutionsCacheForCurrentSetting();

    // Posts EVT_CDCRH_RESOLUTION_CHANGED with this handler as object, on the calling thread.
    void fireResolutionChangeNotification();

  private:
    bool setEntry(int index);
    void cycleFrom(int index);
    bool canTake(int index) const;
    void setCurrentIndex(std::optional<int> index);
    std::optional<int> currentIndex() const;
    std::optional<QString> cachedText(const QString& key) const;
    std::shared_ptr<CaptureDevice> sessionLens() const;
    void runCensus();

    CameraCaptureDevices* m_devices;
    std::unique_ptr<CapturePhotoOutput> m_output;
    mutable std::mutex m_mutex;
    std::optional<int> m_current;
    QVariantMap m_dimensions;
    std::optional<QVariantMap> m_census;
    std::atomic<bool> m_censusQueued{false};
};
