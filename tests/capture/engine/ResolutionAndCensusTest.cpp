// Resolution presets, their fallbacks, the dimension texts and the capture-format census.

#include "EngineTestSupport.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CustomCaptureSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageCodec.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

using H = CaptureDeviceCaptureResolutionHandler;
using D = CaptureDevicePhotoResolutionDisplayHelper;
using P = CaptureSessionPreset;

namespace {

const std::set<P> ALL{P::Photo,      P::Low640x480,  P::IFrame960x540,
                      P::HD1280x720, P::HD1920x1080, P::UHD3840x2160};

// Starts from the full set, so allBut({P::UHD3840x2160}) leaves five presets.
std::set<P> allBut(std::initializer_list<P> refused) {
    std::set<P> presets = ALL;
    for (P p : refused)
        presets.erase(p);
    return presets;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Turns table indices into entry names and sorts them, so a comparison with a sorted census list
// does not depend on order.
QStringList presetNames(std::initializer_list<int> indices) {
    QStringList names;
    for (int i : indices)
        names << H::possiblePresetResolutions()[i].value(H::NAME_KEY).toString();
    return sorted(names);
}

int countResolutionChanges(H* handler, const std::function<void()>& fn) {
    int count = 0;
    // Filtering by sender keeps notifications of other handlers out. What arrives after the
    // observer is removed is not counted, so the change has to be announced while fn runs.
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        H::EVT_CDCRH_RESOLUTION_CHANGED(), handler, [&](const Notification&) { ++count; });
    fn();
    NotificationCenter::defaultCenter().removeObserver(token);
    return count;
}

} // namespace

// ---- the fallback table

struct FallbackCase {
    // Becomes the suffix of the test name, so it must be unique in the table and made of
    // characters GoogleTest accepts.
    const char* name;
    int asked;
    // The presets the lens offers; the others have no format and are refused.
    std::set<P> lensPresets;
    // The table index the handler must report in the end, equal to the asked one when no fallback
    // is needed.
    int expected;
};

class PresetFallback : public EngineTest, public ::testing::WithParamInterface<FallbackCase> {};

// The lens offers just the presets of the case. After asking for one, both the handler's entry and
// the session's preset are checked, because they are stored apart and could disagree.
TEST_P(PresetFallback, EndsOnTheNearestAcceptedPreset) {
    const FallbackCase c = GetParam();
    useDevices({makeSyntheticLens(
        syntheticLensDescription(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, c.lensPresets))});
    attachPosition(CameraCaptureDevices::PositionBack);
    H* h = engine()->captureDevices()->resolutionHandler();
    h->setClosestAppropriateResolution(c.asked);
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), c.expected);
    const auto entry = h->currentResolutionSettingsDictionary();
    ASSERT_TRUE(entry);
    // The entry must name the preset the session really runs with, not the one that was asked for.
    EXPECT_EQ(captureSessionPresetName(engine()->captureSession()->sessionPreset()),
              entry->value(H::SETTING_KEY).toString());
}

// The cases pin down where a refused preset leads. 4K steps down to 1080p and, if that is refused
// too, to 720p. The two square entries stand in for each other before Low Photo is used. 720p and
// 1080p both end on 540p when neither is accepted, and 540p ends on Max Photo when the three sizes
// from 540p to 1080p are missing. The number 12 matches no entry and gives Low Photo.
INSTANTIATE_TEST_SUITE_P(
    Engine, PresetFallback,
    ::testing::Values(
        FallbackCase{"Accepted", H::Preset720p, ALL, H::Preset720p},
        FallbackCase{"FourKWithout4K", H::Preset4K, allBut({P::UHD3840x2160}), H::Preset1080p},
        FallbackCase{"FourKWithout4KAnd1080", H::Preset4K, allBut({P::UHD3840x2160, P::HD1920x1080}),
                     H::Preset720p},
        FallbackCase{"SquareWithout720", H::SquarePreset, allBut({P::HD1280x720}), H::MaxSquarePreset},
        FallbackCase{
            "MaxSquareWithoutPhoto", H::MaxSquarePreset, {P::Low640x480, P::HD1280x720}, H::SquarePreset},
        FallbackCase{"SquareWithNeither", H::SquarePreset, {P::Low640x480}, H::LowPhotoPreset},
        FallbackCase{"SevenTwentyWithout720And1080", H::Preset720p, allBut({P::HD1280x720, P::HD1920x1080}),
                     H::Preset540p},
        FallbackCase{"TenEightyWithout720And1080", H::Preset1080p, allBut({P::HD1280x720, P::HD1920x1080}),
                     H::Preset540p},
        FallbackCase{"FiveFortyWithout540To1080", H::Preset540p,
                     allBut({P::IFrame960x540, P::HD1280x720, P::HD1920x1080}), H::MaxPhotoPreset},
        FallbackCase{"LowRefusedStays", H::LowPhotoPreset, {P::Photo, P::HD1280x720}, H::MaxPhotoPreset},
        FallbackCase{"OutsideTheTable", 12, ALL, H::LowPhotoPreset}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, PresetByNumberAndItsNotifications) {
    attachPosition(CameraCaptureDevices::PositionBack);
    H* h = engine()->captureDevices()->resolutionHandler();
    // A number outside the table selects Low Photo instead of being ignored.
    h->setCapturePressetWithIntValue(9);
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), H::LowPhotoPreset);
    // Moves away from Low Photo first, so that the check after -1 can't pass on the value left by
    // the 9.
    h->setCapturePressetWithIntValue(H::Preset720p);
    h->setCapturePressetWithIntValue(-1);
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), H::LowPhotoPreset);

    h->setCapturePressetWithIntValue(H::Preset720p);
    const auto& table = H::possiblePresetResolutions();
    // 720p and "Square 1:1" share the session preset: only the entry changes.
    EXPECT_EQ(countResolutionChanges(
                  h, [&] { EXPECT_TRUE(h->setCameraResolutionViaDictionary(table[H::SquarePreset])); }),
              1);
    EXPECT_EQ(engine()->captureSession()->sessionPreset(), P::HD1280x720);
    EXPECT_TRUE(h->currentResolutionIsOneXOneSquare());
    // 720 / 1280 = 0.5625. The square entry is active, yet the ratio is that of the uncropped 16:9
    // preset.
    EXPECT_DOUBLE_EQ(h->getRawPortraitShootingAspectRatioNoSquareOfCurrentCaptureResolution(), 0.5625);
    EXPECT_EQ(countResolutionChanges(h, [&] { h->setCameraResolutionViaDictionary(table[H::Preset720p]); }),
              1);
    // Selecting the entry that is already active is not a change, so nothing is announced.
    EXPECT_EQ(countResolutionChanges(h, [&] { h->setCameraResolutionViaDictionary(table[H::Preset720p]); }),
              0);
    // Here the session preset and the entry both change, but listeners must hear of it once.
    EXPECT_EQ(countResolutionChanges(h, [&] { h->setCameraResolutionViaDictionary(table[H::Preset1080p]); }),
              1);

    EXPECT_TRUE(H::resolutionIntValueIsOneXOneSquareSetting(H::MaxSquarePreset));
    EXPECT_FALSE(H::resolutionIntValueIsOneXOneSquareSetting(-1));
    // Two entries share the name "photo", so the flag decides between the square and the
    // full-frame one.
    EXPECT_EQ(H::getIntValueForShootingResolution(QStringLiteral("photo"), true), H::MaxSquarePreset);
    EXPECT_EQ(H::getIntValueForShootingResolution(QStringLiteral("photo"), false), H::MaxPhotoPreset);
    // An unknown name gives 0, which is also the index of Low Photo, so callers can't tell the two
    // apart.
    EXPECT_EQ(H::getIntValueForShootingResolution(QStringLiteral("nothing"), false), 0);
}

TEST_F(EngineTest, DefaultProjectResolution) {
    struct Case {
        std::set<P> presets;
        std::optional<int> expected;
    };
    // 1080p is preferred, then 720p. A lens with neither gives no value rather than a smaller
    // preset.
    for (const Case& c : {Case{ALL, H::Preset1080p}, Case{allBut({P::HD1920x1080}), H::Preset720p},
                          Case{{P::Photo, P::Low640x480}, std::nullopt}}) {
        // The engine keeps the cameras it was made with and useDevices() refuses to replace them
        // later, so each case needs a fresh fixture. On the first pass there is no engine yet and
        // the teardown skips that part.
        TearDown();
        SetUp();
        useDevices({makeSyntheticLens(
            syntheticLensDescription(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, c.presets))});
        attachPosition(CameraCaptureDevices::PositionBack);
        EXPECT_EQ(engine()
                      ->captureDevices()
                      ->resolutionHandler()
                      ->getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera(),
                  c.expected);
    }
}

// ---- dimension texts

TEST(CaptureResolutionTexts, Formatting) {
    // The half pixel is cut off: 1920.5 becomes 1920, not 1921.
    EXPECT_EQ(D::standardizedCaptureDimensionsDisplayForSize(QSizeF(1920.5, 1080)),
              QStringLiteral("1920X1080"));
    // An empty size gives no text at all, which keeps "0X0" from being displayed.
    EXPECT_EQ(D::standardizedCaptureDimensionsDisplayForSize(QSizeF(0, 0)), std::nullopt);
    // Orientation 2 swaps the two numbers and orientation 1 leaves them as they are.
    EXPECT_EQ(D::orderResolutionDimensionsHeightAndWidthBasedOnOrientation(2, QStringLiteral("1920X1080")),
              QStringLiteral("1080X1920"));
    EXPECT_EQ(D::orderResolutionDimensionsHeightAndWidthBasedOnOrientation(1, QStringLiteral("1920X1080")),
              QStringLiteral("1920X1080"));
    EXPECT_EQ(
        D::standardizedCaptureDescriptionForName(QStringLiteral("1080p 16:9"), QStringLiteral("1920X1080")),
        QStringLiteral("1080p 16:9 (1920X1080)"));
    // The result is rich text, so the angle brackets of the name must be escaped or they would be
    // read as a tag.
    EXPECT_EQ(D::getStyledTextForDisabledStrikeThru(QStringLiteral("RAW <4K>")),
              QStringLiteral("<s>RAW &lt;4K&gt;</s>"));
}

TEST_F(EngineTest, ProjectResolutionDescriptions) {
    // This local hides the fixture's device list of the same name. Calling engine() here also
    // fixes the cameras for the rest of the test.
    CameraCaptureDevices& devices = *engine()->captureDevices();
    // Nothing measured and no camera attachable: the hardware size is unknown.
    // (A portrait project shows height first; a square project shooting portrait too.)
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, false, H::Preset1080p, 2, 2),
              QStringLiteral("1080p 16:9 (1080X1920)"));
    // Same preset and last argument as before, but a landscape project, so the width comes first.
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, false, H::Preset1080p, 1, 2),
              QStringLiteral("1080p 16:9 (1920X1080)"));
    // The square side is the shorter side of the 1280 x 720 preset, hence 720X720.
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, false, H::SquarePreset, 3, 2),
              QStringLiteral("Square 1:1 (720X720)"));
    // "Max Photo" is measured on the lens the project uses, after the switch to it has completed.
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, true, H::MaxPhotoPreset, 1, 1),
              QStringLiteral("Max Photo 4:3 (3088X2320)"));
    // Asking for the description has a side effect: the camera now stands on the front position,
    // though the test never attached it.
    EXPECT_EQ(devices.getCameraPosition(), CameraCaptureDevices::PositionFront);
    // Asking for the back lens switches again, so the size must be 4032X3024 and not the front
    // lens's 3088X2320 from the call before.
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, false, H::MaxPhotoPreset, 1, 1),
              QStringLiteral("Max Photo 4:3 (4032X3024)"));
    // Cropping 4032 x 3024 to a square leaves the shorter side, 3024.
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, false, H::MaxSquarePreset, 1, 1),
              QStringLiteral("Max Square 1:1 (3024X3024)"));
}

TEST_F(EngineTest, MaxPhotoIsToBeDeterminedWithoutACamera) {
    // An empty list is a valid choice; the engine is then built without any camera.
    useDevices({});
    CameraCaptureDevices& devices = *engine()->captureDevices();
    // The size of Max Photo comes from a lens and none can be measured, so a placeholder takes the
    // place of the dimensions.
    EXPECT_EQ(D::getProjectShootingResolutionDescriptionString(devices, false, H::MaxPhotoPreset, 1, 1),
              QStringLiteral("Max Photo 4:3 (Res. TBD)"));
    EXPECT_EQ(devices.getNumberOfCamerasOnDevice(), 0);
}

TEST_F(EngineTest, ResolutionDescriptionsOfTheFrontLens) {
    attachPosition(CameraCaptureDevices::PositionFront);
    setPreset(H::Preset720p);
    H* h = engine()->captureDevices()->resolutionHandler();
    const QList<QVariantMap> descriptions = h->allAvailableResolutionDescriptionsForCurrentCamera();
    // Each description is packed into one string, name=resolution@index, so that a single
    // comparison covers content and order.
    QStringList texts;
    for (const QVariantMap& d : descriptions)
        texts << QStringLiteral("%1=%2@%3")
                     .arg(d.value(H::DESCRIPTION_NAME_KEY).toString(),
                          d.value(H::DESCRIPTION_RESOLUTION_KEY).toString(),
                          d.value(H::DESCRIPTION_INDEX_KEY).toString());
    // The front lens has no 4K entry, so the list ends at index 6. Its Max Square is 2320, the
    // shorter side of 3088 x 2320.
    EXPECT_EQ(texts, QStringList({"Low Photo 4:3=640X480@0", "Max Photo 4:3=3088X2320@1",
                                  "540p 16:9=960X540@2", "720p 16:9=1280X720@3", "1080p 16:9=1920X1080@4",
                                  "Square 1:1=720X720@5", "Max Square 1:1=2320X2320@6"}));
    // Measuring left the preset as it was.
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), H::Preset720p);
    // The key is checked at both ends: a fixed prefix, then camera and preset size at the end. It
    // writes the size with a small x, unlike the display texts, which use a capital X.
    const QString key = h->getKeyForCurrentDeviceAndRes();
    EXPECT_TRUE(key.startsWith(QStringLiteral("CaptureSessionManager")));
    EXPECT_TRUE(key.endsWith(QStringLiteral("FrontCamera1280x720")));
    EXPECT_EQ(h->photoResolutionForCurrentPreset(), QStringLiteral("1280X720"));
}

// ---- the census

TEST_F(EngineTest, CaptureFormatsBeforeTheCensus) {
    attachPosition(CameraCaptureDevices::PositionBack);
    H* h = engine()->captureDevices()->resolutionHandler();
    // Empty until a census has run, so callers have to check before reading it.
    EXPECT_FALSE(h->savedAvailableResesForSpecialCaptureFormats());
    // Without a census the list holds just the two formats that are offered regardless of the
    // lens.
    EXPECT_EQ(h->allsupportedCaptureFormatsForAllDeviceCameras(), QStringList({"JPG", "TIFF"}));
    // Stepping wraps around at the end of the list, so with two formats TIFF leads back to JPG.
    EXPECT_EQ(h->iterateCaptureFormatStartingFromFormat(CaptureFormatTIFF), CaptureFormatJPG);
    EXPECT_EQ(h->iterateCaptureFormatStartingFromFormat(CaptureFormatJPG), CaptureFormatTIFF);
    // JPG is accepted without census data, while HEIF is refused as long as nothing is known about
    // it.
    EXPECT_TRUE(
        h->currentCameraSupportsCurrentResolutionWithResSettingName(QStringLiteral("4K 16:9"), "JPG"));
    EXPECT_FALSE(
        h->currentCameraSupportsCurrentResolutionWithResSettingName(QStringLiteral("4K 16:9"), "HEIF"));
    // The current lens's own answers need no census.
    setPreset(H::MaxPhotoPreset);
    EXPECT_TRUE(h->captureFormatSupportedOnCurrentCamera(CaptureFormatRAW));
    EXPECT_FALSE(h->captureFormatSupportedOnCurrentCamera(CaptureFormatAppleProRAW));
    setPreset(H::MaxSquarePreset);
    // The same lens accepted RAW with Max Photo just before, so the square preset alone makes the
    // difference.
    EXPECT_FALSE(h->captureFormatSupportedOnCurrentCamera(CaptureFormatRAW));
}

TEST_F(EngineTest, CensusOfBothPositionsRestoresCameraAndPreset) {
    // HEIF support depends on the encoder available on the machine, so the expectations below are
    // chosen at run time.
    const bool heif = ImageCodec::canEncodeHEIF();
    auto* devices = engine()->captureDevices();
    H* h = devices->resolutionHandler();
    attachPosition(CameraCaptureDevices::PositionFront);
    setPreset(H::Preset720p);
    startRunning();
    // Kept to compare the object itself later: the census must return to this very lens.
    const auto frontLens = engine()->captureSession()->input();

    h->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
    // The empty block serves as a barrier. It has its turn after the census queued before it, so
    // the dictionary can be read once the call returns.
    devices->runConfiguration([] {});
    ASSERT_TRUE(h->specialCaptureFormatsDictionarIsComplete());

    const QVariantMap census = *h->savedAvailableResesForSpecialCaptureFormats();
    const QVariantMap back = census.value(H::BACK_KEY).toMap();
    const QVariantMap front = census.value(H::FRONT_KEY).toMap();
    // Index 7 is present for the back lens and missing for the front one, which has no 4K.
    EXPECT_EQ(sorted(back.value("HEIF").toStringList()),
              heif ? presetNames({0, 1, 2, 3, 4, 5, 6, 7}) : QStringList());
    EXPECT_EQ(back.value("RAW").toStringList(), QStringList({"Max Photo 4:3"}));
    // A missing key also reads as an empty list, so this holds whether the census stores an empty
    // entry or none.
    EXPECT_TRUE(back.value("Apple ProRAW").toStringList().isEmpty());
    EXPECT_EQ(sorted(front.value("HEIF").toStringList()),
              heif ? presetNames({0, 1, 2, 3, 4, 5, 6}) : QStringList());
    EXPECT_TRUE(front.value("RAW").toStringList().isEmpty());

    // Back on the camera and preset of before, still running.
    EXPECT_EQ(devices->getCameraPosition(), CameraCaptureDevices::PositionFront);
    EXPECT_EQ(engine()->captureSession()->input(), frontLens);
    // The handler's record of the last attached lens is kept apart from the session's input, and
    // the census has to restore both.
    EXPECT_EQ(devices->lastActualCaptureDeviceAddedToInput(), frontLens);
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), H::Preset720p);
    EXPECT_TRUE(frontLens->isRunning());
    // If the flag stayed set after the census, later photos would be turned into the camera-swap
    // error.
    EXPECT_FALSE(devices->currentlySwitchingBetweenHardwareCameras());

    // The list covers the device as a whole: RAW appears although the front camera, which is
    // attached now, does not have it.
    EXPECT_EQ(h->allsupportedCaptureFormatsForAllDeviceCameras(),
              heif ? QStringList({"JPG", "HEIF", "TIFF", "RAW"}) : QStringList({"JPG", "TIFF", "RAW"}));
    // With RAW added the cycle grows by a step: TIFF now leads to RAW, and RAW wraps around to
    // JPG.
    EXPECT_EQ(h->iterateCaptureFormatStartingFromFormat(CaptureFormatTIFF), CaptureFormatRAW);
    EXPECT_EQ(h->iterateCaptureFormatStartingFromFormat(CaptureFormatRAW), CaptureFormatJPG);
    // Unlike the list above, this answer is for the attached lens, so RAW is refused in front and
    // accepted after the switch to the back.
    EXPECT_FALSE(h->currentCameraSupportsCurrentResolutionWithResSettingName("Max Photo 4:3", "RAW"));
    attachPosition(CameraCaptureDevices::PositionBack);
    EXPECT_TRUE(h->currentCameraSupportsCurrentResolutionWithResSettingName("Max Photo 4:3", "RAW"));
    EXPECT_FALSE(h->currentCameraSupportsCurrentResolutionWithResSettingName("Max Square 1:1", "RAW"));
    // The census measured the "Max" presets of both lenses on the way.
    const QVariantMap cache = h->cameraDimensionsSettings();
    // One size from each lens: 4032X3024 is the back lens's Max Photo and 2320X2320 the front
    // lens's Max Square.
    EXPECT_TRUE(cache.values().contains(QStringLiteral("4032X3024")));
    EXPECT_TRUE(cache.values().contains(QStringLiteral("2320X2320")));
}

TEST_F(EngineTest, CensusNeverLeavesTheCameraOnAnotherPositionThanTheScreenAsked) {
    auto* devices = engine()->captureDevices();
    H* h = devices->resolutionHandler();
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(H::Preset1080p);
    startRunning();
    int changes = 0;
    const ObserverToken token =
        NotificationCenter::defaultCenter().addObserver(CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED,
                                                        devices, [&](const Notification&) { ++changes; });

    // The screen opens a front-camera project while the census is under way.
    h->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
    bool switched = false;
    // Asked for right after the census was started, without waiting, so the two compete for the
    // camera. The census must not finish by restoring the back camera it started from.
    engine()->setUsesFrontCamera(true, [&] { switched = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return switched; }));
    // The completion of the switch does not prove that the census has ended, so the configuration
    // work is drained as well.
    devices->runConfiguration([] {});
    // Lets notifications still queued for the main thread arrive while the observer is registered.
    QCoreApplication::processEvents();
    NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_TRUE(h->specialCaptureFormatsDictionarIsComplete());
    EXPECT_EQ(devices->getCameraPosition(), CameraCaptureDevices::PositionFront);
    EXPECT_EQ(engine()->captureSession()->input()->uniqueID(), QStringLiteral("synthetic:front-wide"));
    EXPECT_EQ(devices->lastActualCaptureDeviceAddedToInput(), engine()->captureSession()->input());
    // The 1080p preset was set on the back camera and has to survive both the census and the
    // change of lens.
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), H::Preset1080p);
    // A lower bound, because the test does not depend on how many switches are announced along the
    // way.
    EXPECT_GE(changes, 1);

    // And a photo taken now comes from the front camera at 1080p.
    shoot(captureInfo(CaptureFormatJPG, QStringLiteral("after census")));
    ASSERT_EQ(target.photos.size(), 1u);
    auto decoded = ImageCodec::decode(target.photos[0].data);
    ASSERT_TRUE(decoded);
    // The size of a real photo shows that lens and preset are applied in the session, not just
    // reported by the getters.
    EXPECT_EQ(decoded->image.size(), QSize(1920, 1080));
}

TEST_F(EngineTest, CensusBeforeAnyCameraWasChosenLeavesNoInput) {
    auto* devices = engine()->captureDevices();
    H* h = devices->resolutionHandler();
    h->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
    devices->runConfiguration([] {});
    EXPECT_TRUE(h->specialCaptureFormatsDictionarIsComplete());
    // There was no input to go back to, so the lenses used for measuring must be detached again.
    EXPECT_EQ(engine()->captureSession()->input(), nullptr);
    EXPECT_EQ(devices->getCameraPosition(), CameraCaptureDevices::PositionNone);
    // -1 means that no entry has been chosen; the presets tried during the census must not remain
    // as a choice.
    EXPECT_EQ(h->currentPresetAssociatedIntValue(), -1);
    // Asking again does nothing: the census runs once.
    h->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
    // Drains the queue again, so a second census, had one been started, would have finished before
    // the check.
    devices->runConfiguration([] {});
    EXPECT_EQ(engine()->captureSession()->input(), nullptr);
}
