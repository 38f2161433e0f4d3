#pragma once

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "platform/services/DeviceInfo.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace framestest {

// A machine whose battery the test sets (real disk and processor figures are not needed here).
class FakeBattery : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override { return reading; }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return 1'000'000'000; }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }
    PowerSupply::Reading reading;
};

// A store with the app's model, its main context and the frame-file base folder under
// FRAMEDESK_HOME/Library/allprojectfiles; the phone profile (390 x 844 points, scale 3); a
// battery that is never low unless a test says so.
class FramesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A saved project with the main context as its context member.
    Project* newProject(const QString& name, int captureFormat = 0);
    void setBatteryLow(bool low);
    // The frame's values as another connection reads them.
    std::unique_ptr<ManagedObjectContext> freshContext() { return coordinator->newBackgroundContext(); }
    QString storePath;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    std::shared_ptr<FakeBattery> battery;
    // The alerts the frame files report.
    std::unique_ptr<testsupport::UserAlertRecorder> alerts;
};

// A picture with a distinct colour in each corner (red top-left, green top-right, blue
// bottom-left, white bottom-right) over a grey gradient, so crops and turns can be told apart.
QImage markedPicture(int width, int height);
// The corner colour nearest to a pixel: 'r', 'g', 'b', 'w', or '?' for none.
char cornerColour(const QImage& image, int x, int y);
// Which marker sits in each corner, clockwise from top-left ("rgwb" for an unturned picture).
QString cornerSignature(const QImage& image);
// JPEG bytes of markedPicture with an EXIF block (make "FrameDesk Test", DateTimeOriginal 2001-02-03
// 04:05:06).
QByteArray markedJPEG(int width, int height, int exifOrientation = 1);
QByteArray markedHEIF(int width, int height);
// A JPEG whose frame header claims width x height (the pixels are a small picture's).
QByteArray jpegClaimingSize(int width, int height);

using testsupport::filesUnder;
// Runs a program and answers its standard output (empty when it cannot run).
QString run(const QString& program, const QStringList& arguments);

} // namespace framestest
