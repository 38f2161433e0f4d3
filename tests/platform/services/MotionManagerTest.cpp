/*
 * Checks two layers of motion input: reading an accelerometer from a Linux IIO device folder, and
 * delivering readings to a handler at a set interval. The reader tests write attribute files into
 * a temporary folder, let IioAccelerometer::find pick a device and compare what read() returns
 * with values in g. The manager tests install a SimulatedClock as the shared clock, feed
 * MotionManager from a scripted or steady source and move time by hand with advance(). Handlers
 * have run by the time advance() returns, so the counters can be checked straight after it,
 * without real waiting.
 */
#include "platform/services/MotionManager.h"

#include "platform/foundation/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Files = std::map<std::string, std::string>;

// A stand-in for /sys/bus/iio/devices: one folder per device, one file per attribute.
class FakeIioFolder {
  public:
    // Writes one device folder and returns its path. The newline added to the text matches how
    // sysfs ends an attribute, so the reader has to strip it: a later test expects the name
    // accel_3d without it. The QFile closes at the end of its loop pass, which puts the content on
    // disk before find() looks.
    QString add(const QString& device, const Files& files) {
        const QString path = dir.filePath(device);
        QDir().mkpath(path);
        for (const auto& [name, text] : files) {
            QFile f(path + QLatin1Char('/') + QString::fromStdString(name));
            // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not
            // compile in a function returning QString.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(text + "\n"));
        }
        return path;
    }
    // Deletes the folder when the fake goes out of scope, so the tests declare the fake before the
    // sensor that reads from it.
    QTemporaryDir dir;
};

// One table row: attribute texts going in, the expected acceleration in g coming out. The label in
// what is printed when a check fails.
struct IioCase {
    const char* what;
    Files files;
    double x, y, z;
};

class IioReadings : public ::testing::TestWithParam<IioCase> {};

// The expected values follow (raw + offset) * scale / 9.80665 per axis, with the mount matrix
// applied to the result. In the offset row y is (-1010 - 10) * 0.00980665 / 9.80665 = -1.02. In
// the matrix row the counts give (-1, 0, 0); the second matrix row, 1, 0, 0, takes the new y from
// the old x, so the result is (0, -1, 0). A matrix that does not parse leaves the axes unturned.
TEST_P(IioReadings, RawTimesScaleInG) {
    const IioCase& c = GetParam();
    FakeIioFolder folder;
    folder.add(QStringLiteral("iio:device0"), c.files);
    auto sensor = IioAccelerometer::find(folder.dir.path());
    ASSERT_NE(sensor, nullptr) << c.what;
    Error error;
    const auto a = sensor->read(&error);
    ASSERT_TRUE(a.has_value()) << c.what << ": " << error.description.toStdString();
    // The tolerance absorbs rounding but still tells the -0.01 of the offset row from 0.
    EXPECT_NEAR(a->x, c.x, 1e-3) << c.what;
    EXPECT_NEAR(a->y, c.y, 1e-3) << c.what;
    EXPECT_NEAR(a->z, c.z, 1e-3) << c.what;
}

// 9.80665 m/s^2 is one g; a scale of 0.0098066 turns 1000 counts into about 1 g.
INSTANTIATE_TEST_SUITE_P(Table, IioReadings,
                         ::testing::Values(IioCase{"UprightPortraitSharedScale",
                                                   {{"in_accel_x_raw", "0"},
                                                    {"in_accel_y_raw", "-1000"},
                                                    {"in_accel_z_raw", "0"},
                                                    {"in_accel_scale", "0.00980665"}},
                                                   0,
                                                   -1,
                                                   0},
                                           IioCase{"LandscapePerAxisScale",
                                                   {{"in_accel_x_raw", "500"},
                                                    {"in_accel_y_raw", "0"},
                                                    {"in_accel_z_raw", "-250"},
                                                    {"in_accel_x_scale", "0.0196133"},
                                                    {"in_accel_y_scale", "0.0196133"},
                                                    {"in_accel_z_scale", "0.0392266"}},
                                                   1,
                                                   0,
                                                   -1},
                                           IioCase{"OffsetIsAddedBeforeScaling",
                                                   {{"in_accel_x_raw", "10"},
                                                    {"in_accel_y_raw", "-1010"},
                                                    {"in_accel_z_raw", "0"},
                                                    {"in_accel_scale", "0.00980665"},
                                                    {"in_accel_offset", "-10"}},
                                                   0,
                                                   -1.02,
                                                   -0.01},
                                           IioCase{"MountMatrixSwapsAxes",
                                                   {{"in_accel_x_raw", "-1000"},
                                                    {"in_accel_y_raw", "0"},
                                                    {"in_accel_z_raw", "0"},
                                                    {"in_accel_scale", "0.00980665"},
                                                    {"in_accel_mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, 1"}},
                                                   0,
                                                   -1,
                                                   0},
                                           IioCase{"BrokenMountMatrixIsIgnored",
                                                   {{"in_accel_x_raw", "1000"},
                                                    {"in_accel_y_raw", "0"},
                                                    {"in_accel_z_raw", "0"},
                                                    {"in_accel_scale", "0.00980665"},
                                                    {"in_accel_mount_matrix", "0, 1; nonsense"}},
                                                   1,
                                                   0,
                                                   0}));

TEST(IioAccelerometerTest, FindsOnlyDevicesWithThreeAxes) {
    FakeIioFolder folder;
    folder.add(QStringLiteral("iio:device0"), {{"in_illuminance_raw", "12"}, {"name", "als"}});
    EXPECT_EQ(IioAccelerometer::find(folder.dir.path()), nullptr);
    // Added beside the light sensor, so find() has to pass over a device that lacks the axes and
    // still reach this one.
    const QString accel = folder.add(QStringLiteral("iio:device1"), {{"in_accel_x_raw", "0"},
                                                                     {"in_accel_y_raw", "0"},
                                                                     {"in_accel_z_raw", "0"},
                                                                     {"in_accel_scale", "1"},
                                                                     {"name", "accel_3d"}});
    auto sensor = IioAccelerometer::find(folder.dir.path());
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->deviceDir(), accel);
    EXPECT_EQ(sensor->name(), QStringLiteral("accel_3d"));
    // A base folder that does not exist gives null, the same answer as a folder without an
    // accelerometer.
    EXPECT_EQ(IioAccelerometer::find(folder.dir.filePath(QStringLiteral("missing"))), nullptr);
}

// The device is still found, since its files are there; the text is judged at read(). One bad axis
// voids the whole reading, so a caller gets no half-filled acceleration.
TEST(IioAccelerometerTest, UnreadableAxisIsAnError) {
    FakeIioFolder folder;
    folder.add(QStringLiteral("iio:device0"), {{"in_accel_x_raw", "12"},
                                               {"in_accel_y_raw", "garbage"},
                                               {"in_accel_z_raw", "0"},
                                               {"in_accel_scale", "1"}});
    auto sensor = IioAccelerometer::find(folder.dir.path());
    ASSERT_NE(sensor, nullptr);
    Error error;
    EXPECT_FALSE(sensor->read(&error).has_value());
    EXPECT_FALSE(error.description.isEmpty());
}

// Runs a manager on simulated time. The clock has to be shared before a test builds its
// MotionManager and starts updates.
class MotionManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
    }
    // Both settings are static and outlive the fixture, so they are cleared to keep one test's
    // source or clock out of the next. Managers local to a test body are already destroyed at this
    // point.
    void TearDown() override {
        MotionManager::setDefaultSource(nullptr);
        Clock::setShared(nullptr);
    }
    std::shared_ptr<SimulatedClock> clock;
};

TEST_F(MotionManagerTest, ReadingsArriveEveryIntervalInOrder) {
    auto sensor = std::make_shared<ScriptedAccelerometer>();
    sensor->push({0.8, -0.9, 0});
    sensor->push({-0.75, 0, 0});
    MotionManager motion(sensor);
    motion.setAccelerometerUpdateInterval(0.3);
    std::vector<double> xs, times;
    // Timestamps are compared relative to this moment, so the test does not depend on where the
    // simulated clock begins.
    const double start = clock->now();
    motion.startAccelerometerUpdates([&](const AccelerometerData* data, const Error* error) {
        // A failed ASSERT leaves just this lambda, which is enough to keep the null pointer from
        // being read below.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(error, nullptr);
        xs.push_back(data->acceleration.x);
        times.push_back(data->timestamp - start);
    });
    EXPECT_TRUE(motion.isAccelerometerActive());
    clock->advance(0.29);
    EXPECT_TRUE(xs.empty());
    // The total is now 0.29 + 0.62 = 0.91 s, just past the ticks at 0.3, 0.6 and 0.9, so one
    // advance() has to deliver three readings with their own timestamps.
    clock->advance(0.62);
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_DOUBLE_EQ(xs[0], 0.8);
    EXPECT_DOUBLE_EQ(xs[1], -0.75);
    EXPECT_DOUBLE_EQ(xs[2], -0.75); // the last reading repeats
    EXPECT_NEAR(times[0], 0.3, 1e-6);
    EXPECT_NEAR(times[2], 0.9, 1e-6);
    ASSERT_TRUE(motion.accelerometerData().has_value());
    EXPECT_DOUBLE_EQ(motion.accelerometerData()->acceleration.x, -0.75);

    motion.stopAccelerometerUpdates();
    EXPECT_FALSE(motion.isAccelerometerActive());
    // Had the stream gone on, these 2 s would have brought six more ticks, from 1.2 to 2.7.
    clock->advance(2);
    EXPECT_EQ(xs.size(), 3u);
}

// A failure does not end the stream. Of the two ticks, the first hands over the pushed error with
// null data and the second gives an ordinary reading.
TEST_F(MotionManagerTest, FailedReadingReachesHandlerAsError) {
    auto sensor = std::make_shared<ScriptedAccelerometer>();
    sensor->pushFailure(Error(ErrorDomain::App, 7, QStringLiteral("sensor gone")));
    MotionManager motion(sensor);
    int errors = 0, readings = 0;
    motion.startAccelerometerUpdates([&](const AccelerometerData* data, const Error* error) {
        if (error) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(error->code, 7);
            ++errors;
        } else {
            ++readings;
        }
    });
    clock->advance(MotionManager::DEFAULT_UPDATE_INTERVAL * 2);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(readings, 1);
}

TEST_F(MotionManagerTest, NewIntervalTakesEffectWhileRunning) {
    auto sensor = std::make_shared<ScriptedAccelerometer>();
    MotionManager motion(sensor);
    motion.setAccelerometerUpdateInterval(0.3);
    int readings = 0;
    motion.startAccelerometerUpdates([&](const AccelerometerData*, const Error*) { ++readings; });
    clock->advance(0.6);
    EXPECT_EQ(readings, 2);
    // The change applies without a restart: 0.6 / 0.3 gave 2 readings, and 0.1 / 0.01 adds 10,
    // making 12.
    motion.setAccelerometerUpdateInterval(0.01);
    clock->advance(0.1);
    EXPECT_EQ(readings, 12);
    motion.setAccelerometerUpdateInterval(0); // below the floor
    EXPECT_DOUBLE_EQ(motion.accelerometerUpdateInterval(), MotionManager::MIN_UPDATE_INTERVAL);
}

// The handler stops the stream from inside its own call, so the manager must cope with its state
// changing during delivery and must not schedule another tick.
TEST_F(MotionManagerTest, HandlerMayStopTheStream) {
    MotionManager motion(std::make_shared<ScriptedAccelerometer>());
    int readings = 0;
    motion.startAccelerometerUpdates([&](const AccelerometerData*, const Error*) {
        ++readings;
        motion.stopAccelerometerUpdates();
    });
    clock->advance(1);
    EXPECT_EQ(readings, 1);
}

TEST_F(MotionManagerTest, WithoutSensorTheReadingIsSteadyUpright) {
    MotionManager::setDefaultSource(std::make_shared<SteadyAccelerometer>());
    MotionManager motion;
    // The steady source still delivers readings, but it does not count as an available
    // accelerometer.
    EXPECT_FALSE(motion.isAccelerometerAvailable());
    // Starts from values the source does not produce, so a handler that was never called would
    // fail the checks.
    Acceleration seen{9, 9, 9};
    motion.startAccelerometerUpdates(
        [&](const AccelerometerData* data, const Error*) { seen = data->acceleration; });
    clock->advance(1);
    EXPECT_DOUBLE_EQ(seen.x, 0);
    EXPECT_DOUBLE_EQ(seen.y, -1);
    EXPECT_DOUBLE_EQ(seen.z, 0);
}

} // namespace
