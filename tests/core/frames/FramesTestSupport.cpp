/*
 * Gives each frame test a store, device and battery of its own, and makes the pictures the tests
 * feed in. SetUp opens a new store and replaces process-wide objects (profile, device info,
 * battery manager); TearDown resets them so that one test's settings do not reach the next. The
 * picture helpers build on each other: a picture with corner markers is painted, encoded, and for
 * one case has its header bytes patched. The signature helper then reads the markers back to show
 * how a picture was turned.
 */
#include "FramesTestSupport.h"

#include "core/data/SharedAppCache.h"
#include "platform/foundation/Clock.h"
#include "platform/imaging/ImageCodec.h"
#include "support/AppStoreSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <QProcess>
#include <QUuid>

namespace framestest {

void FramesTest::SetUp() {
    storePath = testsupport::freshStorePath(QStringLiteral("frames"));
    testsupport::AppStore store = testsupport::openAppStore(storePath);
    // A fatal failure here leaves SetUp early and skips the test body, but TearDown still runs,
    // with context and alerts still null.
    ASSERT_TRUE(store.ok) << store.error.description.toStdString();
    coordinator = store.coordinator;
    context = std::move(store.context);
    testsupport::useEmptyFrameFolder();
    DeviceProfile profile;
    profile.screenSize = QSizeF(390, 844);
    profile.scale = 3;
    DeviceProfile::setCurrent(profile);
    battery = std::make_shared<FakeBattery>();
    DeviceInfo::setShared(battery);
    // Dropped after the fake battery is installed, so an instance made from here on cannot be one
    // left by an earlier test.
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    alerts = std::make_unique<testsupport::UserAlertRecorder>();
}

void FramesTest::TearDown() {
    // Work handed to the main queue (refreshes, folder checks) runs before the context goes.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    context.reset();
    alerts.reset();
    DeviceInfo::setShared(nullptr);
    DeviceProfile::resetToSystem();
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    // SetUp installs no clock; this clears one that a test may have set for itself.
    Clock::setShared(nullptr);
}

Project* FramesTest::newProject(const QString& name, int captureFormat) {
    auto* project = context->insertNewObject<Project>(Project::ENTITY);
    project->setName(name);
    project->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
    project->setPhotoCaptureFormat(captureFormat);
    project->setContext(context.get());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return the project.
    EXPECT_TRUE(context->save());
    return project;
}

void FramesTest::setBatteryLow(bool low) {
    // Both readings are unplugged, so the charge (3% or 90%) is the only thing that differs.
    battery->reading = low ? PowerSupply::Reading{0.03f, PowerSupply::State::Unplugged}
                           : PowerSupply::Reading{0.9f, PowerSupply::State::Unplugged};
    DeviceBatteryLevelManager::sharedDBLM()->resetUpdateStatus();
}

QImage markedPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Each term adds at most 63, so the grey runs from 64 to 190. Even 190 is 65 away from
            // white's 255, outside cornerColour's limit of 60, so the background never reads as a
            // marker.
            const int g = 64 + (x * 64 / width) + (y * 64 / height);
            row[x] = qRgb(g, g, g);
        }
    }
    QPainter painter(&image);
    const int w = std::max(2, width / 6);
    const int h = std::max(2, height / 6);
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(width - w, 0, w, h, Qt::green);
    painter.fillRect(0, height - h, w, h, Qt::blue);
    painter.fillRect(width - w, height - h, w, h, Qt::white);
    return image;
}

char cornerColour(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    auto near = [&](int r, int g, int b) {
        // The margin of 60 per channel absorbs the colour shifts of lossy encoding and scaling.
        return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
    };
    if (near(255, 0, 0))
        return 'r';
    if (near(0, 255, 0))
        return 'g';
    if (near(0, 0, 255))
        return 'b';
    if (near(255, 255, 255))
        return 'w';
    return '?';
}

QString cornerSignature(const QImage& image) {
    // Samples a 24th in from the edge, about a quarter of the way into a marker, which is a sixth
    // of the side.
    const int dx = std::max(1, image.width() / 24);
    const int dy = std::max(1, image.height() / 24);
    const int right = image.width() - 1 - dx;
    const int bottom = image.height() - 1 - dy;
    return QString(QLatin1Char(cornerColour(image, dx, dy))) + QLatin1Char(cornerColour(image, right, dy)) +
           QLatin1Char(cornerColour(image, right, bottom)) + QLatin1Char(cornerColour(image, dx, bottom));
}

QByteArray markedJPEG(int width, int height, int exifOrientation) {
    ExifFields exif;
    exif.orientation = exifOrientation;
    exif.make = QStringLiteral("FrameDesk Test");
    exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    Result<QByteArray> bytes = ImageCodec::encodeJPEG(markedPicture(width, height), 0.9, exif);
    // A failed encoding comes back as empty bytes, so callers can test with isEmpty.
    return bytes ? *bytes : QByteArray();
}

QByteArray markedHEIF(int width, int height) {
    ExifFields exif;
    exif.make = QStringLiteral("FrameDesk Test");
    exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    Result<QByteArray> bytes = ImageCodec::encodeHEIF(markedPicture(width, height), 0.8, exif);
    return bytes ? *bytes : QByteArray();
}

QByteArray jpegClaimingSize(int width, int height) {
    QByteArray bytes = markedJPEG(64, 48);
    // The baseline frame header: FF C0, length, precision, then height and width.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    // Both sizes are stored high byte first: 60000 is 0xEA60 and is written as EA, then 60.
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Also false when the program cannot start or runs longer than 30 seconds. The exit code and
    // standard error are not looked at.
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace framestest
