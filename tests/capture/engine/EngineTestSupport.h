#pragma once

#include "capture/engine/CaptureSessionManager.h"
#include "platform/foundation/Clock.h"
#include "platform/media/capture/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <set>
#include <vector>

// The camera screen's stand-in: records what the engine delivers, in order, and on which thread.
class RecordingPhotoTarget : public AVCaptureSessionPhotoTarget {
  public:
    struct Photo {
        QByteArray data;
        QVariantMap info;
    };
    struct Failure {
        Error error;
        std::optional<QVariantMap> info;
    };

    void acceptPhoto(const QByteArray& photoData, const QVariantMap& info) override;
    void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) override;
    void didCaptureAsYetToBeProcessedPhotoWithInfo(const QVariantMap& info) override;

    // Waits until `count` results (photos and errors) have arrived.
    bool waitForResults(size_t count, int timeoutMs = 30000);

    std::vector<Photo> photos;
    std::vector<Failure> errors;
    std::vector<QVariantMap> captured;
    // "captured:<tag>", "photo:<tag>", "error:<tag>" with the info's "timerId".
    QStringList events;
    bool allOnMainThread = true;
};

// A camera description taken from the synthetic back wide lens, with a chosen set of presets.
CaptureDevice::Description syntheticLensDescription(CaptureDevicePosition position, CaptureDeviceType type,
                                                    const std::set<CaptureSessionPreset>& presets);
std::shared_ptr<SyntheticCamera> makeSyntheticLens(const CaptureDevice::Description& description);

// A CaptureInfo as the camera screen builds it; `tag` goes into "timerId" to tell requests apart.
QVariantMap captureInfo(int format, const QString& tag = QString(), int flashMode = 0, int quality = 2);

// Mean of (r + g + b) / 3, 0..255.
double meanBrightness(const QImage& image);

// One engine over the given cameras (the four synthetic phone lenses by default), with a
// recording target, a simulated clock (so stills of one scene are identical) and helpers.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the engine over these devices instead of the standard ones (call first in a test).
    void useDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);

    CaptureSessionManager* engine();
    // Chooses the position (1 back, 2 front) and waits for the switch's completion.
    void attachPosition(int position);
    void startRunning();
    void setPreset(int index);
    // Requests one photo and waits for its result.
    void shoot(const QVariantMap& info);
    SyntheticCamera* syntheticLens(const QString& uniqueID) const;

    RecordingPhotoTarget target;
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    std::shared_ptr<SimulatedClock> clock;

  private:
    CaptureSessionManager* m_engine = nullptr;
};
