/*
 * Drives a capture engine from a test and keeps what it delivers. The fixture makes the engine
 * lazily on the first engine() call, from the device list of that moment, so cameras are chosen
 * before any helper touches it. A request then goes from shoot() through the engine to the
 * recording target, and the wait helpers return once its lists or the engine's state show the
 * effect. The lens helpers build cameras with a reduced preset set, and TearDown removes the
 * shared engine and clock so that tests don't affect one another.
 */
#include "EngineTestSupport.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureInfo.h"
#include "platform/foundation/Dispatch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

void RecordingPhotoTarget::acceptPhoto(const QByteArray& photoData, const QVariantMap& info) {
    // Sticky: after one callback off the main thread the flag stays false, however many correct
    // ones follow.
    allOnMainThread = allOnMainThread && Dispatch::isMainThread();
    photos.push_back({photoData, info});
    events << QStringLiteral("photo:") + info.value(CaptureInfo::TIMER_ID_KEY).toString();
}

void RecordingPhotoTarget::handleCaptureSessionError(const Error& error,
                                                     const std::optional<QVariantMap>& info) {
    allOnMainThread = allOnMainThread && Dispatch::isMainThread();
    errors.push_back({error, info});
    // An error without info is logged as plain "error:", the same text an untagged request would
    // give.
    events << QStringLiteral("error:") +
                  (info ? info->value(CaptureInfo::TIMER_ID_KEY).toString() : QString());
}

void RecordingPhotoTarget::didCaptureAsYetToBeProcessedPhotoWithInfo(const QVariantMap& info) {
    allOnMainThread = allOnMainThread && Dispatch::isMainThread();
    captured.push_back(info);
    events << QStringLiteral("captured:") + info.value(CaptureInfo::TIMER_ID_KEY).toString();
}

bool RecordingPhotoTarget::waitForResults(size_t count, int timeoutMs) {
    // Errors count too, so a failed request ends the wait instead of running into the timeout.
    // "Captured" notices do not count.
    return testsupport::waitUntil([&] { return photos.size() + errors.size() >= count; }, timeoutMs);
}

CaptureDevice::Description syntheticLensDescription(CaptureDevicePosition position, CaptureDeviceType type,
                                                    const std::set<CaptureSessionPreset>& presets) {
    CaptureDevice::Description d = SyntheticCamera::standardCameras().front()->description();
    d.position = position;
    d.deviceType = type;
    // Built from position and type, so two lenses differing in either get different ids.
    d.uniqueID =
        QStringLiteral("test:%1-%2").arg(captureDevicePositionName(position), captureDeviceTypeName(type));
    d.localizedName = d.uniqueID;
    std::vector<CaptureDeviceFormat> formats;
    for (const auto& format : d.formats) {
        // Formats of other presets are dropped, which is how a test makes a lens refuse a preset.
        if (presets.count(format.preset))
            formats.push_back(format);
    }
    d.formats = formats;
    return d;
}

std::shared_ptr<SyntheticCamera> makeSyntheticLens(const CaptureDevice::Description& description) {
    return std::make_shared<SyntheticCamera>(description, SyntheticCamera::Optics{});
}

QVariantMap captureInfo(int format, const QString& tag, int flashMode, int quality) {
    QVariantMap info{{CaptureInfo::TYPE_KEY, int(CaptureTriggerShutterButton)},
                     {CaptureInfo::FORMAT_KEY, format},
                     {CaptureInfo::FLASH_MODE_KEY, flashMode},
                     {CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY, quality},
                     {CaptureInfo::IMAGE_ORIENTATION_KEY, 0}};
    if (!tag.isEmpty())
        info.insert(CaptureInfo::TIMER_ID_KEY, tag);
    return info;
}

double meanBrightness(const QImage& image) {
    // RGB32 stores a pixel as one QRgb, which the cast of the scan line below depends on. A pixel
    // of (30, 60, 90) adds 60 to the sum.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            sum += (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])) / 3.0;
    }
    // A null image has no pixels, so the check avoids dividing by zero.
    return rgb.isNull() ? 0 : sum / (double(rgb.width()) * rgb.height());
}

void EngineTest::SetUp() {
    clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    devices = SyntheticCamera::standardCameras();
}

void EngineTest::TearDown() {
    if (m_engine) {
        // The session is stopped while the engine still exists; the pointer is cleared last
        // because the shared instance owns the object.
        m_engine->stopSession();
        SharedInstance<CaptureSessionManager>::destroyForTesting();
        m_engine = nullptr;
    }
    CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
    // Main-queue work of this engine runs (and finds it gone) before the next test.
    QCoreApplication::processEvents();
    Clock::setShared(nullptr);
}

void EngineTest::useDevices(std::vector<std::shared_ptr<CaptureDevice>> replacement) {
    // A fatal assertion leaves this function only, so the old devices stay in place.
    ASSERT_EQ(m_engine, nullptr) << "devices must be chosen before the engine is made";
    devices = std::move(replacement);
}

CaptureSessionManager* EngineTest::engine() {
    if (!m_engine) {
        // The registry has to be handed over before the first sharedCaptureSession() call, which
        // creates the engine.
        CaptureSessionManager::useDeviceRegistryForNextSession(
            std::make_shared<CaptureDeviceRegistry>(CaptureDeviceRegistry::Backend::Synthetic, devices));
        m_engine = CaptureSessionManager::sharedCaptureSession();
        m_engine->setPhotoTargetDelegate(&target);
    }
    return m_engine;
}

void EngineTest::attachPosition(int position) {
    bool done = false;
    engine()->captureDevices()->setCameraPosition(position, [&] { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
}

void EngineTest::startRunning() {
    engine()->startSession();
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->isRunning(); }));
}

void EngineTest::setPreset(int index) {
    engine()->captureDevices()->resolutionHandler()->setClosestAppropriateResolution(index);
    // Reading the index back makes a silent fallback to another preset fail the test.
    ASSERT_EQ(engine()->captureDevices()->resolutionHandler()->currentPresetAssociatedIntValue(), index);
}

void EngineTest::shoot(const QVariantMap& info) {
    // Counting from the present total lets a test shoot repeatedly without clearing the target.
    const size_t before = target.photos.size() + target.errors.size();
    engine()->captureStillImageWithInfo(info);
    ASSERT_TRUE(target.waitForResults(before + 1));
}

SyntheticCamera* EngineTest::syntheticLens(const QString& uniqueID) const {
    for (const auto& device : devices) {
        // The pointer is borrowed from the device list. It is null for an unknown id and for a
        // device that is not a SyntheticCamera.
        if (device->uniqueID() == uniqueID)
            return dynamic_cast<SyntheticCamera*>(device.get());
    }
    return nullptr;
}
