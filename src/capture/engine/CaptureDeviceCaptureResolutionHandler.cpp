/*
 * Turns an index into a fixed table of picture settings into a preset on the capture session, and
 * answers which sizes and file formats the cameras offer. Changes go through runConfiguration to
 * the serial queue, where setEntry applies the preset, stores the index and posts the
 * notification; a refusal leads to cycleFrom or to the fallback lists. The index, the size texts
 * and the census are shared with other threads under m_mutex, which is held just for the lookup or
 * store and not across session calls or notifications. Size texts come from fixed sizes where
 * there are some, otherwise from measuring the lens.
 */
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CapturePhotoOutput.h"
#include "capture/engine/CustomCaptureSession.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <set>

namespace {

QVariantMap entry(CaptureSessionPreset preset, const QString& name,
                  std::optional<int> customID = std::nullopt) {
    QVariantMap e{{CaptureDeviceCaptureResolutionHandler::SETTING_KEY, captureSessionPresetName(preset)},
                  {CaptureDeviceCaptureResolutionHandler::NAME_KEY, name}};
    if (customID)
        e.insert(CaptureDeviceCaptureResolutionHandler::CUSTOM_ID_KEY, *customID);
    return e;
}

// The fixed picture sizes of the table; none for the entries whose size comes from the lens.
const QSize FIXED_SIZES[] = {{640, 480},   {},         {960, 540}, {1280, 720},
                             {1920, 1080}, {720, 720}, {},         {3840, 2160}};

// Absent and 0 must stay apart: toInt() on a missing value gives 0, which is the id of "Square
// 1:1", and every plain entry would then look square.
std::optional<int> customIDOf(const QVariantMap& e) {
    const QVariant v = e.value(CaptureDeviceCaptureResolutionHandler::CUSTOM_ID_KEY);
    return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
}

bool isSquareEntry(const QVariantMap& e) {
    const auto id = customIDOf(e);
    return id && *id < 2;
}

// Matches by name because the preset is not unique: "720p 16:9" and "Square 1:1" share one, as do
// the two Max entries. A map without a known name gives -1.
int indexOf(const QVariantMap& e) {
    const auto& table = CaptureDeviceCaptureResolutionHandler::possiblePresetResolutions();
    for (int i = 0; i < table.size(); ++i) {
        if (table[i].value(CaptureDeviceCaptureResolutionHandler::NAME_KEY) ==
            e.value(CaptureDeviceCaptureResolutionHandler::NAME_KEY))
            return i;
    }
    return -1;
}

// A setting name that cannot be read counts as Photo.
CaptureSessionPreset presetOf(const QVariantMap& e) {
    return captureSessionPresetFromName(
               e.value(CaptureDeviceCaptureResolutionHandler::SETTING_KEY).toString())
        .value_or(CaptureSessionPreset::Photo);
}

QString dimensionText(QSize size) {
    return CaptureDevicePhotoResolutionDisplayHelper::standardizedCaptureDimensionsDisplayForSize(size)
        .value_or(QString());
}

} // namespace

// The order is a contract: FIXED_SIZES, the fallback lists and the preset constants all refer to
// entries by position, so an entry added or moved here has to be added or moved there too.
const QList<QVariantMap>& CaptureDeviceCaptureResolutionHandler::possiblePresetResolutions() {
    static const QList<QVariantMap> table{
        entry(CaptureSessionPreset::Low640x480, QStringLiteral("Low Photo 4:3")),
        entry(CaptureSessionPreset::Photo, QStringLiteral("Max Photo 4:3")),
        entry(CaptureSessionPreset::IFrame960x540, QStringLiteral("540p 16:9")),
        entry(CaptureSessionPreset::HD1280x720, QStringLiteral("720p 16:9")),
        entry(CaptureSessionPreset::HD1920x1080, QStringLiteral("1080p 16:9")),
        entry(CaptureSessionPreset::HD1280x720, QStringLiteral("Square 1:1"), 0),
        entry(CaptureSessionPreset::Photo, QStringLiteral("Max Square 1:1"), 1),
        entry(CaptureSessionPreset::UHD3840x2160, QStringLiteral("4K 16:9")),
    };
    return table;
}

// Just stores the pointer: the owner passes itself from its own constructor, so nothing may be
// asked of it yet.
CaptureDeviceCaptureResolutionHandler::CaptureDeviceCaptureResolutionHandler(CameraCaptureDevices* devices)
    : m_devices(devices), m_output(std::make_unique<CapturePhotoOutput>()) {}

CaptureDeviceCaptureResolutionHandler::~CaptureDeviceCaptureResolutionHandler() = default;

std::optional<QVariantMap>
CaptureDeviceCaptureResolutionHandler::currentResolutionSettingsDictionary() const {
    const auto index = currentIndex();
    return index ? std::optional<QVariantMap>(possiblePresetResolutions()[*index]) : std::nullopt;
}

std::optional<QVariantMap>
CaptureDeviceCaptureResolutionHandler::savedAvailableResesForSpecialCaptureFormats() const {
    std::lock_guard lock(m_mutex);
    return m_census;
}

QVariantMap CaptureDeviceCaptureResolutionHandler::cameraDimensionsSettings() const {
    std::lock_guard lock(m_mutex);
    return m_dimensions;
}

std::optional<int> CaptureDeviceCaptureResolutionHandler::currentIndex() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

void CaptureDeviceCaptureResolutionHandler::setCurrentIndex(std::optional<int> index) {
    std::lock_guard lock(m_mutex);
    m_current = index;
}

// The session has no input before the first switch, during one and after a failed one; the chosen
// lens stands in then.
std::shared_ptr<CaptureDevice> CaptureDeviceCaptureResolutionHandler::sessionLens() const {
    auto lens = m_devices->captureSession()->input();
    return lens ? lens : m_devices->currentCamera();
}

// ---- setting presets

bool CaptureDeviceCaptureResolutionHandler::canTake(int index) const {
    return m_devices->captureSession()->canSetSessionPreset(presetOf(possiblePresetResolutions()[index]));
}

// The one place that changes the session preset. It needs a valid index and has to run on the
// serial queue, as its callers here see to. On false, the stored index is unchanged and nothing is
// posted.
bool CaptureDeviceCaptureResolutionHandler::setEntry(int index) {
    CustomCaptureSession* session = m_devices->captureSession();
    const CaptureSessionPreset preset = presetOf(possiblePresetResolutions()[index]);
    if (session->sessionPreset() != preset) {
        if (!session->canSetSessionPreset(preset))
            return false;
        session->beginConfiguration();
        const bool set = session->setSessionPreset(preset);
        session->commitConfiguration();
        if (!set)
            return false;
        // Stored before the notification goes out, so an observer that asks for the current index
        // gets the new one.
        setCurrentIndex(index);
        updateAppleProRawEnabledFlag();
        fireResolutionChangeNotification();
        return true;
    }
    // The session already has the preset, but the entry may differ: going from "720p 16:9" to
    // "Square 1:1" changes the index alone and is still announced. Choosing the same entry again
    // posts nothing.
    const bool changed = currentIndex() != index;
    setCurrentIndex(index);
    if (changed)
        fireResolutionChangeNotification();
    return true;
}

bool CaptureDeviceCaptureResolutionHandler::setCameraResolutionViaDictionary(const QVariantMap& e) {
    const int index = indexOf(e);
    if (index < 0)
        return false;
    bool set = false;
    // Capturing set by reference works because runConfiguration waits for the block.
    m_devices->runConfiguration([&] { set = setEntry(index); });
    return set;
}

void CaptureDeviceCaptureResolutionHandler::setCapturePressetWithIntValue(int index) {
    if (index < 0 || index >= PresetCount)
        index = LowPhotoPreset;
    m_devices->runConfiguration([&] {
        // setEntry refreshes the ProRAW flag just when the session preset changes; this call
        // covers a preset that was already in place, for example after a new lens was attached.
        if (setEntry(index))
            updateAppleProRawEnabledFlag();
        else
            cycleFrom(index);
    });
}

// Unlike setCapturePressetWithIntValue, which takes the next accepted entry in table order, this
// looks for a similar picture: a square tries the other square first, and a 16:9 entry tries other
// 16:9 entries before any 4:3 one.
void CaptureDeviceCaptureResolutionHandler::setClosestAppropriateResolution(int index) {
    if (index < 0 || index >= PresetCount)
        index = LowPhotoPreset;
    // Fallbacks in order of preference; the first that has not been refused in this request is
    // tried next (the last when all have).
    static const std::vector<int> FALLBACKS[PresetCount] = {
        {},
        {LowPhotoPreset},
        {Preset720p, Preset1080p, MaxPhotoPreset},
        {Preset1080p, Preset540p},
        {Preset720p, Preset540p},
        {MaxSquarePreset, MaxPhotoPreset},
        {SquarePreset, MaxPhotoPreset},
        {Preset1080p, Preset720p},
    };
    m_devices->runConfiguration([&] {
        std::set<int> refused;
        // Every step adds an index to the refused list, so a request tries each index at most once.
        for (int step = 0; step <= PresetCount * 2; ++step) {
            if (!refused.count(index) && canTake(index)) {
                // Already on the serial queue, so the nested runConfiguration runs inline instead
                // of waiting for itself.
                setCapturePressetWithIntValue(index);
                return;
            }
            refused.insert(index);
            const auto& options = FALLBACKS[index];
            // Low Photo alone has no fallback, so it ends the search with the preset unchanged. If
            // all are refused, 4K leads to 1080p, 720p, 540p, Max Photo and Low Photo, then stops
            // here.
            if (options.empty())
                return;
            auto next =
                std::find_if(options.begin(), options.end(), [&](int i) { return !refused.count(i); });
            index = next != options.end() ? *next : options.back();
        }
    });
}

void CaptureDeviceCaptureResolutionHandler::cycleFrom(int index) {
    // One pass over the table at most; when nothing is accepted the preset stays.
    for (int step = 1; step <= PresetCount; ++step) {
        // Starts after index and wraps round: from entry 6 it tries 7, then 0. The last step comes
        // back to index itself.
        if (setEntry((index + step) % PresetCount))
            return;
    }
}

void CaptureDeviceCaptureResolutionHandler::cycleToNextResolution(int index) {
    // Clamped because cycleFrom takes a remainder, which would be negative for a negative sum.
    m_devices->runConfiguration([&] { cycleFrom(std::clamp(index, 0, PresetCount - 1)); });
}

void CaptureDeviceCaptureResolutionHandler::cycleToNextResolution() {
    // With nothing chosen yet, counting from Max Photo makes "540p 16:9" the first one tried.
    cycleToNextResolution(currentIndex().value_or(MaxPhotoPreset));
}

// ---- questions

bool CaptureDeviceCaptureResolutionHandler::currentResolutionIsOneXOneSquare() const {
    const auto index = currentIndex();
    return index && isSquareEntry(possiblePresetResolutions()[*index]);
}

bool CaptureDeviceCaptureResolutionHandler::resolutionIntValueIsOneXOneSquareSetting(int index) {
    return index >= 0 && index < PresetCount && isSquareEntry(possiblePresetResolutions()[index]);
}

// attachInput relies on -1 to tell that there is no earlier preset to bring back.
int CaptureDeviceCaptureResolutionHandler::currentPresetAssociatedIntValue() const {
    return currentIndex().value_or(-1);
}

QString CaptureDeviceCaptureResolutionHandler::descriptionForCurrentPreset() const {
    const auto index = currentIndex();
    return index ? possiblePresetResolutions()[*index].value(NAME_KEY).toString() : QString();
}

// The first match wins. The 720p preset gives entry 3 for a plain picture, since it stands before
// the square one, and entry 5 when isSquare skips the plain entries. A preset without a match,
// such as a square 1080p, gives 0, Low Photo.
int CaptureDeviceCaptureResolutionHandler::getIntValueForShootingResolution(const QString& sessionPreset,
                                                                            bool isSquare) {
    const auto& table = possiblePresetResolutions();
    for (int i = 0; i < table.size(); ++i) {
        if (isSquare && !isSquareEntry(table[i]))
            continue;
        if (table[i].value(SETTING_KEY).toString() == sessionPreset)
            return i;
    }
    return 0;
}

std::optional<int> CaptureDeviceCaptureResolutionHandler::
    getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera() const {
    if (canTake(Preset1080p))
        return Preset1080p;
    if (canTake(Preset720p))
        return Preset720p;
    return std::nullopt;
}

// Entries sized by the lens and unknown names both give an empty size, though not the same value
// (a default QSize is -1 by -1), so test with isEmpty().
QSize CaptureDeviceCaptureResolutionHandler::widthAndHeightResolutionForPreset(const QVariantMap& e) {
    const int index = indexOf(e);
    return index >= 0 ? FIXED_SIZES[index] : QSize(0, 0);
}

// Does not measure: for the Max entries there is no text until another method has cached one under
// this key.
std::optional<QString> CaptureDeviceCaptureResolutionHandler::photoResolutionForCurrentPreset() {
    const QString key = getKeyForCurrentDeviceAndRes();
    if (auto text = cachedText(key))
        return text;
    const auto current = currentResolutionSettingsDictionary();
    if (current && cachePhotoResolutionInfoForPreset(*current, key))
        return cachedText(key);
    return std::nullopt;
}

double
CaptureDeviceCaptureResolutionHandler::getRawPortraitShootingAspectRatioNoSquareOfCurrentCaptureResolution()
    const {
    const auto current = currentResolutionSettingsDictionary();
    if (!current)
        return 0.75;
    // A square entry answers with the ratio of its preset's whole frame: 720/1280 = 0.5625 for
    // "Square 1:1", 3/4 = 0.75 for "Max Square 1:1".
    if (isSquareEntry(*current))
        return presetOf(*current) == CaptureSessionPreset::HD1280x720 ? 0.5625 : 0.75;
    const QSize size = widthAndHeightResolutionForPreset(*current);
    return size.isEmpty() ? 0.75 : double(size.width()) / double(size.height());
}

QList<QVariantMap>
CaptureDeviceCaptureResolutionHandler::allAvailableResolutionDescriptionsForCurrentCamera() {
    QList<QVariantMap> descriptions;
    m_devices->runConfiguration([&] {
        const auto lens = sessionLens();
        const auto& table = possiblePresetResolutions();
        for (int i = 0; i < table.size(); ++i) {
            if (!canTake(i))
                continue;
            const QString key = assembleKeyForSavedCameraDimensionDictionaryUsingVideoDevice(
                lens, table[i].value(SETTING_KEY).toString(), customIDOf(table[i]));
            cachePhotoResolutionInfoForPreset(table[i], key);
            std::optional<QString> text = cachedText(key);
            if (!text) {
                // Measure it: take the preset for a moment and read what the lens gives.
                const auto before = currentIndex();
                // This really changes the session for a moment, and both setEntry calls can post
                // the resolution notification. The index has to be set before measuring, because
                // the square question on the next line reads it.
                setEntry(i);
                text = CaptureDevicePhotoResolutionDisplayHelper::getHardwareExtractedResolutionsIsSquare(
                    *m_devices, currentResolutionIsOneXOneSquare());
                if (before)
                    setEntry(*before);
            }
            if (!text)
                continue;
            // Keeps a measured text, so the next call finds it and leaves the session's preset
            // alone.
            cacheResolutionInfoForCurrrentProjectWithResolution(*text, key);
            // The index is the table position, which differs from the place in this list once a
            // refused entry has been left out.
            descriptions.append({{DESCRIPTION_NAME_KEY, table[i].value(NAME_KEY)},
                                 {DESCRIPTION_RESOLUTION_KEY, *text},
                                 {DESCRIPTION_INDEX_KEY, i}});
        }
    });
    return descriptions;
}

// ---- dimension cache

QString CaptureDeviceCaptureResolutionHandler::assembleKeyForSavedCameraDimensionDictionaryUsingVideoDevice(
    const std::shared_ptr<CaptureDevice>& lens, const QString& sessionPreset,
    std::optional<int> customID) const {
    QString key = QStringLiteral("CaptureSessionManager") + DeviceProfile::current().model;
    if (lens && lens == m_devices->frontCamera())
        key += QStringLiteral("FrontCamera");
    else if (lens && lens == m_devices->backCamera())
        key += QStringLiteral("BackCamera");
    key += sessionPreset;
    if (customID)
        key += QString::number(*customID);
    return key;
}

QString CaptureDeviceCaptureResolutionHandler::getKeyForCurrentDeviceAndRes() const {
    const auto current = currentResolutionSettingsDictionary();
    return assembleKeyForSavedCameraDimensionDictionaryUsingVideoDevice(
        sessionLens(), captureSessionPresetName(m_devices->captureSession()->sessionPreset()),
        current ? customIDOf(*current) : std::nullopt);
}

std::optional<QString> CaptureDeviceCaptureResolutionHandler::cachedText(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // A stored empty text still counts as cached, because a QVariant holding an empty QString is
    // valid.
    const QVariant v = m_dimensions.value(key);
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// False means the entry has no fixed size and its text has to be measured.
bool CaptureDeviceCaptureResolutionHandler::cachePhotoResolutionInfoForPreset(const QVariantMap& e,
                                                                              const QString& key) {
    const QSize size = widthAndHeightResolutionForPreset(e);
    if (size.isEmpty())
        return false;
    cacheResolutionInfoForCurrrentProjectWithResolution(dimensionText(size), key);
    return true;
}

void CaptureDeviceCaptureResolutionHandler::cacheResolutionInfoForCurrrentProjectWithResolution(
    const QString& resolution, const QString& key) {
    std::lock_guard lock(m_mutex);
    m_dimensions.insert(key, resolution);
}

// Lets one measurement serve each entry that shares the preset: for Photo, "Max Photo 4:3" gets
// the original size and "Max Square 1:1" the square one. Texts already cached are kept, and an
// empty text is not stored, so that a later measurement can still fill the gap.
void CaptureDeviceCaptureResolutionHandler::updateCacheForIdenticalResolutionsForOriginal(
    QSize original, QSize square, const QString& sessionPreset) {
    const auto lens = sessionLens();
    for (const auto& e : possiblePresetResolutions()) {
        if (e.value(SETTING_KEY).toString() != sessionPreset)
            continue;
        const QString key =
            assembleKeyForSavedCameraDimensionDictionaryUsingVideoDevice(lens, sessionPreset, customIDOf(e));
        if (cachedText(key))
            continue;
        const QString text = dimensionText(isSquareEntry(e) ? square : original);
        if (!text.isEmpty())
            cacheResolutionInfoForCurrrentProjectWithResolution(text, key);
    }
}

// ---- capture formats

bool CaptureDeviceCaptureResolutionHandler::HEVCShootingSupportedForCurrentDevice() const {
    const auto codecs = m_output->availablePhotoCodecTypes();
    return std::find(codecs.begin(), codecs.end(), PhotoCodec::HEVC) != codecs.end();
}

std::optional<std::uint32_t>
CaptureDeviceCaptureResolutionHandler::RAWFormatForShootingSupportedForRawTypeForCurrentDevice(
    int captureFormat) const {
    // Square entries are never shot raw, whatever the output offers.
    if (currentResolutionIsOneXOneSquare())
        return std::nullopt;
    // The first format of the wanted kind wins, in the output's order; a captureFormat that is not
    // raw matches nothing.
    for (std::uint32_t format : m_output->availableRawPhotoPixelFormatTypes()) {
        if (captureFormat == CaptureFormatRAW && PhotoPixelFormat::isBayerRAWFormat(format))
            return format;
        if (captureFormat == CaptureFormatAppleProRAW && PhotoPixelFormat::isAppleProRAWFormat(format))
            return format;
    }
    return std::nullopt;
}

void CaptureDeviceCaptureResolutionHandler::updateAppleProRawEnabledFlag() {
    m_output->setAppleProRAWEnabled(m_output->isAppleProRAWSupported());
}

// Asks the photo output as it is now, while captureFormatIsSupportedOnAtLeastOneDeviceCamera reads
// the stored census. Formats other than raw and HEIF are taken as supported.
bool CaptureDeviceCaptureResolutionHandler::captureFormatSupportedOnCurrentCamera(int captureFormat) const {
    if (captureFormatIsRaw(captureFormat))
        return RAWFormatForShootingSupportedForRawTypeForCurrentDevice(captureFormat).has_value();
    if (captureFormat == CaptureFormatHEIF)
        return HEVCShootingSupportedForCurrentDevice();
    return true;
}

bool CaptureDeviceCaptureResolutionHandler::currentCameraSupportsCurrentResolutionWithResSettingName(
    const QString& presetName, const QString& formatName) const {
    if (formatName == QLatin1String("JPG") || formatName == QLatin1String("TIFF"))
        return true;
    const QString position =
        m_devices->getCameraPosition() == CameraCaptureDevices::PositionBack ? BACK_KEY : FRONT_KEY;
    std::lock_guard lock(m_mutex);
    if (!m_census)
        return false;
    // The census maps a position to format labels, and each label to the names of the presets it
    // works with. A missing level reads as an empty list, hence as not supported.
    return m_census->value(position).toMap().value(formatName).toStringList().contains(presetName);
}

bool CaptureDeviceCaptureResolutionHandler::captureFormatIsSupportedOnAtLeastOneDeviceCamera(
    int captureFormat) const {
    if (captureFormat != CaptureFormatHEIF && !captureFormatIsRaw(captureFormat))
        return true;
    const QString label = Snapshot::captureFormatLabelForCaptureFormat(captureFormat);
    std::lock_guard lock(m_mutex);
    // Until a census is stored, HEIF and the raw formats count as unsupported everywhere.
    if (!m_census)
        return false;
    for (const QString& position : {FRONT_KEY, BACK_KEY}) {
        if (!m_census->value(position).toMap().value(label).toStringList().isEmpty())
            return true;
    }
    return false;
}

int CaptureDeviceCaptureResolutionHandler::iterateCaptureFormatStartingFromFormat(int captureFormat) const {
    for (int step = 1; step <= 5; ++step) {
        // The second remainder keeps the result in 0 to 4 for negative input, as C++ remainders
        // take the sign of the left side: -3 with step 1 gives -2, plus 5 is 3. Step 5 returns to
        // the starting format.
        const int next = (((captureFormat + step) % 5) + 5) % 5;
        if (captureFormatIsSupportedOnAtLeastOneDeviceCamera(next))
            return next;
    }
    return CaptureFormatJPG;
}

QStringList CaptureDeviceCaptureResolutionHandler::allsupportedCaptureFormatsForAllDeviceCameras() const {
    QStringList labels;
    // Relies on the format constants being consecutive from JPG to Apple ProRAW; their order is
    // the order of the labels.
    for (int format = CaptureFormatJPG; format <= CaptureFormatAppleProRAW; ++format) {
        if (captureFormatIsSupportedOnAtLeastOneDeviceCamera(format))
            labels << Snapshot::captureFormatLabelForCaptureFormat(format);
    }
    return labels;
}

// Posts from the caller's thread, which is the serial queue for setEntry, and with m_mutex
// released, so an observer can call the getters here.
void CaptureDeviceCaptureResolutionHandler::fireResolutionChangeNotification() {
    NotificationCenter::defaultCenter().post(EVT_CDCRH_RESOLUTION_CHANGED(), this);
}
