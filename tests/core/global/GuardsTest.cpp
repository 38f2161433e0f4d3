// The disk, battery and processor guards, over fake and real machine figures.
#include "GlobalTestSupport.h"

#include "platform/foundation/AppPaths.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

using testsupport::waitUntil;

namespace {

// Checks the guards by installing machine figures through DeviceInfo::setShared, either from a
// FakeMachine or from a SystemDeviceInfo that reads a temporary folder, and then asking
// GlobalFunctions or the shared DeviceBatteryLevelManager for a verdict. A few tests use the real
// machine instead. The disk and battery rules run from value tables, one test per row. Machine,
// clock and battery cache are shared by the whole process, so GlobalTest resets them around each
// test. Tests that depend on the age of a battery reading install a SimulatedClock before the
// first read, so time moves only when they advance it.
class GuardsTest : public GlobalTest {};

// --- Disk ---

struct DiskCase {
    double bytes;
    // The share of the free space that the bytes may take: 0.05 of 1000 free bytes allows 50.
    double ratio;
    // An empty value makes FakeMachine report an error instead of a figure, which stands for an
    // unreadable disk.
    std::optional<std::uint64_t> free;
    bool fits;
};

class DiskRatio : public GuardsTest, public ::testing::WithParamInterface<DiskCase> {};

// The failure text prints -1 for the free space when the row has none, to tell an unreadable disk
// from a full one.
TEST_P(DiskRatio, BytesAgainstFreeSpace) {
    const DiskCase c = GetParam();
    auto machine = std::make_shared<FakeMachine>();
    machine->freeBytes = c.free;
    DeviceInfo::setShared(machine);
    EXPECT_EQ(GlobalFunctions::checkIfBytesCanBeStored(c.bytes, c.ratio), c.fits)
        << c.bytes << " bytes at " << c.ratio << " of " << (c.free ? double(*c.free) : -1.0);
}

// The limit is inclusive. For the camera photo, 0.05 of 200,000,000 is 10,000,000, exactly twice 5
// MB, while 199,000,000 free allows only 9,950,000. Three times 2e8 is 600,000,000, more than half
// of 1,000,000,000. NaN has a row of its own because it compares false with any number, so a test
// for "too big" alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, DiskRatio,
    ::testing::Values(
        // 0 bytes always fits, also on a full or unreadable disk.
        DiskCase{0, 0.05, 0, true}, DiskCase{0, 0.05, std::nullopt, true}, DiskCase{0, 0.0, 1000, true},
        // Any positive size on 0 free (or unknown free) space never does.
        DiskCase{1, 0.05, 0, false}, DiskCase{1, 0.9, std::nullopt, false},
        // At the ratio fits, above it does not.
        DiskCase{50, 0.05, 1000, true}, DiskCase{51, 0.05, 1000, false},
        // The ratios in use: camera photo (twice 5 MB), export, copy, all frames, render.
        DiskCase{2 * 5e6, 0.05, 200'000'000, true}, DiskCase{2 * 5e6, 0.05, 199'000'000, false},
        DiskCase{1e8, 0.1, 1'000'000'000, true}, DiskCase{3 * 2e8, 0.5, 1'000'000'000, false},
        DiskCase{7e8, 0.7, 1'000'000'000, true}, DiskCase{9.1e8, 0.9, 1'000'000'000, false},
        DiskCase{2e5, 0.02, 10'000'000, true}, DiskCase{2e5 + 1, 0.02, 10'000'000, false},
        // A size nobody could work out does not fit.
        DiskCase{std::nan(""), 0.9, 1'000'000'000, false}, DiskCase{INFINITY, 0.9, 1'000'000'000, false}));

TEST_F(GuardsTest, FreeSpaceIsTheDocumentsVolumeAndZeroWhenUnreadable) {
    auto machine = std::make_shared<FakeMachine>();
    machine->freeBytes = 123456789;
    DeviceInfo::setShared(machine);
    EXPECT_EQ(GlobalFunctions::getFreeHardDriveSpaceInBytes(), 123456789.0);
    // The fake remembers the path it was asked about, which shows that the figure is for the
    // documents folder and not for some other volume.
    EXPECT_EQ(machine->askedPath, AppPaths::documents());

    // With no figure set, the fake fills in a Posix error with code 5. The caller gets 0 bytes,
    // which makes any positive size fail the disk check, and the log line carries the error's
    // domain and code.
    machine->freeBytes.reset();
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { messages.append(m); });
    // The handler is swapped for this one call only, so unrelated messages stay out of the list
    // and later tests log as before.
    EXPECT_EQ(GlobalFunctions::getFreeHardDriveSpaceInBytes(), 0.0);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.contains(
        QStringLiteral("core: Error Obtaining File System Info: Domain = NSPOSIXErrorDomain, Code = 5")))
        << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(GuardsTest, RealFreeSpaceOfTheDocumentsFolder) {
    // No fake is installed, so this asks the real machine that the fixture's reset put back.
    const double free = GlobalFunctions::getFreeHardDriveSpaceInBytes();
    EXPECT_GT(free, 0.0);
    EXPECT_TRUE(GlobalFunctions::checkIfBytesCanBeStored(1, 0.9));
    // Ten times the free room never fits at any ratio below 10.
    EXPECT_FALSE(GlobalFunctions::checkIfBytesCanBeStored(free * 10, 0.9));
}

TEST_F(GuardsTest, DiskAlertText) {
    GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace();
    // The alert is polled for, so the test does not depend on it being recorded before the notify
    // call returns.
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts.last().title, QStringLiteral("Insufficient Disk Space"));
    EXPECT_EQ(
        alerts.last().message,
        QStringLiteral("The disk space on your device is not sufficient to complete the request operation. "
                       "Please free up disk space and try again."));
}

// --- Battery ---

// A stand-in for /sys/class/power_supply with one laptop battery and the mains adapter.
class FakePowerSupplyFolder {
  public:
    // The AC folder must exist before set runs, because write creates files but not folders.
    FakePowerSupplyFolder() { QDir().mkpath(dir.filePath(QStringLiteral("AC"))); }

    // Writes the level as a fraction of a full charge of 1,000,000: 50 per mille becomes 50,000,
    // which reads as 0.05. An empty status removes the battery folder altogether. Without a level,
    // energy_now is removed, so a value from an earlier call cannot linger.
    void set(const QString& status, std::optional<int> energyNowPerMille, bool mainsOnline) {
        write(QStringLiteral("AC/type"), "Mains");
        write(QStringLiteral("AC/online"), mainsOnline ? "1" : "0");
        if (status.isEmpty()) {
            QDir(dir.filePath(QStringLiteral("BAT0"))).removeRecursively();
            return;
        }
        QDir().mkpath(dir.filePath(QStringLiteral("BAT0")));
        write(QStringLiteral("BAT0/type"), "Battery");
        write(QStringLiteral("BAT0/status"), status.toLatin1());
        if (energyNowPerMille) {
            write(QStringLiteral("BAT0/energy_now"), QByteArray::number(*energyNowPerMille * 1000));
            write(QStringLiteral("BAT0/energy_full"), "1000000");
        } else {
            QFile::remove(dir.filePath(QStringLiteral("BAT0/energy_now")));
        }
    }
    // The returned machine reads from the temporary folder, which QTemporaryDir deletes on
    // destruction, so this object has to outlive the readings.
    std::shared_ptr<DeviceInfo> machine() const { return std::make_shared<SystemDeviceInfo>(dir.path()); }

    QTemporaryDir dir;

  private:
    // Truncate keeps a shorter value from leaving the tail of an older one behind. The line break
    // matches how the kernel ends such files.
    void write(const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text + '\n');
    }
};

struct BatteryCase {
    const char* what;
    const char* status; // "" = NoBatteryAtAll
    std::optional<int> perMille;
    bool mains;
    bool tooLow;
};

class BatteryRule : public GuardsTest, public ::testing::WithParamInterface<BatteryCase> {};

// The fixture's reset destroys the shared manager, so each row takes a fresh reading and not one
// cached by the row before.
TEST_P(BatteryRule, TooLowOnlyWhenUnpluggedBelowTheMark) {
    const BatteryCase c = GetParam();
    FakePowerSupplyFolder folder;
    folder.set(QString::fromLatin1(c.status), c.perMille, c.mains);
    DeviceInfo::setShared(folder.machine());
    EXPECT_EQ(DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow(), c.tooLow) << c.what;
}

// The mark is 0.05 and counts as too low: 50 per mille fails, 51 passes. Mains power overrides the
// level, even when the battery still reports discharging at 10 per mille. An unknown state or a
// missing level never blocks work. The first field becomes the test's name, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BatteryRule,
    ::testing::Values(BatteryCase{"UnpluggedAt0_050", "Discharging", 50, false, true},
                      BatteryCase{"UnpluggedAt0_051", "Discharging", 51, false, false},
                      BatteryCase{"UnpluggedAboveTheMark", "Discharging", 400, false, false},
                      BatteryCase{"UnpluggedAndEmpty", "Discharging", 0, false, true},
                      BatteryCase{"ChargingAt0_01", "Charging", 10, true, false},
                      BatteryCase{"Full", "Full", 1000, true, false},
                      BatteryCase{"PluggedInDrainingUnderLoad", "Discharging", 10, true, false},
                      BatteryCase{"StateTheMachineCannotTell", "Unknown", 10, false, false},
                      BatteryCase{"LevelNotReported", "Discharging", std::nullopt, false, false},
                      BatteryCase{"NoBatteryAtAll", "", std::nullopt, true, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(GuardsTest, BatteryReadingIsKeptFifteenSecondsOnTheClock) {
    auto clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    FakePowerSupplyFolder folder;
    folder.set(QStringLiteral("Discharging"), 30, false);
    DeviceInfo::setShared(folder.machine());
    auto* manager = DeviceBatteryLevelManager::sharedDBLM();

    EXPECT_TRUE(manager->batteryIsTooLow());
    EXPECT_NEAR(manager->lastBatteryLevel(), 0.03, 1e-6);
    EXPECT_EQ(manager->lastBatteryState(), DeviceBatteryLevelManager::Unplugged);
    ASSERT_TRUE(manager->dateOfLastUpdate().has_value());
    // The clock counts in seconds and the date in milliseconds, hence the factor of 1000. The time
    // stamp comes from the installed clock, not from the system's.
    EXPECT_EQ(manager->dateOfLastUpdate()->toMSecsSinceEpoch(), qint64(clock->now() * 1000));

    // Plugged in: the cached reading still answers for 15 s.
    folder.set(QStringLiteral("Charging"), 31, true);
    // At exactly 15 seconds the old reading of 0.03 still answers, although the folder already
    // says charging; the next 0.01 second makes it stale.
    clock->advance(15.0);
    EXPECT_TRUE(manager->batteryIsTooLow());
    EXPECT_NEAR(manager->getBatteryLevel(), 0.03, 1e-6);
    clock->advance(0.01);
    EXPECT_FALSE(manager->batteryIsTooLow());
    // The check just above took the new reading, 31 per mille, so the level is now 0.031.
    EXPECT_NEAR(manager->batteryLevel(), 0.031, 1e-6);
}

// Simulated time and a fake machine whose battery reads unplugged at level.
class BatteryOnTheClock : public GuardsTest {
  protected:
    // Clock and machine are installed before the manager is fetched, so its first reading uses
    // both. The pointer is good until TearDown destroys the shared manager.
    void useBattery(float level) {
        Clock::setShared(clock);
        machine->reading = {level, PowerSupply::State::Unplugged};
        DeviceInfo::setShared(machine);
        manager = DeviceBatteryLevelManager::sharedDBLM();
    }
    std::shared_ptr<SimulatedClock> clock = std::make_shared<SimulatedClock>();
    std::shared_ptr<FakeMachine> machine = std::make_shared<FakeMachine>();
    DeviceBatteryLevelManager* manager = nullptr;
};

// The second check comes 10 seconds after the first, inside the 15-second window, so the count
// stays at 1. The alert then empties the cache, and the next check raises it to 2.
TEST_F(BatteryOnTheClock, TwoChecksWithinFifteenSecondsReadTheBatteryOnceAndTheAlertForgetsTheReading) {
    useBattery(0.04f);

    EXPECT_TRUE(manager->batteryIsTooLow());
    clock->advance(10);
    EXPECT_TRUE(manager->batteryIsTooLow());
    EXPECT_EQ(machine->batteryReads, 1);

    GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
    // The clock does not move after this point, so the extra read can only be due to the forgotten
    // reading and not to its age.
    EXPECT_FALSE(manager->dateOfLastUpdate().has_value());
    EXPECT_TRUE(manager->batteryIsTooLow());
    EXPECT_EQ(machine->batteryReads, 2);

    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts.last().title, QStringLiteral("Low Battery"));
    // The text names the mark, whatever the level read.
    EXPECT_EQ(alerts.last().message,
              QStringLiteral(
                  "Quelp! has detected that your battery level has dropped to approximately 5%. In order "
                  "to protect the integrity of your data, the current operation has been aborted. Please "
                  "plug in or recharge your device."));
}

// The battery always reads 0.5, so a wrong answer would mean that a worker saw a cleared or
// half-written cache. Four workers make 2000 rounds each, 8000 in all, with two queries per round.
TEST_F(BatteryOnTheClock, CacheTakesWorkersAndTheMainThreadAtOnce) {
    useBattery(0.5f);

    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (manager->batteryIsTooLow())
                    ++wrongAnswers;
                if (std::abs(manager->getBatteryLevel() - 0.5f) > 1e-6f)
                    ++wrongAnswers;
            }
        });
    // Clearing the cache while the workers query it forces new readings, so writes to the cache
    // overlap with reads of it.
    for (int i = 0; i < 500; ++i)
        manager->resetUpdateStatus();
    // The workers use locals by reference and must be finished before the counts are checked.
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(wrongAnswers, 0);
    // How many resets lead to a new reading depends on thread timing, so only a lower bound can be
    // tested.
    EXPECT_GE(machine->batteryReads, 1);
}

TEST_F(GuardsTest, ThisMachineWithoutABatteryIsNeverTooLow) {
    const PowerSupply::Reading real = DeviceInfo::shared()->battery();
    // A negative level means that none is reported. Machines that do report one are skipped,
    // because their answer depends on the current charge.
    if (real.level >= 0)
        GTEST_SKIP() << "this machine has a battery";
    EXPECT_FALSE(DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow());
    EXPECT_LT(DeviceBatteryLevelManager::sharedDBLM()->getBatteryLevel(), 0.0f);
}

// --- Processor and folders ---

TEST_F(GuardsTest, ProcessorUseComesFromTheMachine) {
    auto machine = std::make_shared<FakeMachine>();
    machine->cpu = 42.5;
    DeviceInfo::setShared(machine);
    EXPECT_EQ(GlobalFunctions::getCPUPercentageUsage(), 42.5);
    // A figure of -1 is passed on unchanged, not clamped to 0.
    machine->cpu = -1;
    EXPECT_EQ(GlobalFunctions::getCPUPercentageUsage(), -1.0);

    DeviceInfo::setShared(nullptr);
    const double real = GlobalFunctions::getCPUPercentageUsage();
    EXPECT_GE(real, 0.0);
}

TEST_F(GuardsTest, FolderSizeAddsEveryEntryBelowIt) {
    QTemporaryDir dir;
    // mkpath creates two levels, userrecorded and abc, and the sum below counts the entry of each.
    const QString nested = dir.filePath(QStringLiteral("userrecorded/abc"));
    QDir().mkpath(nested);
    const auto write = [](const QString& path, int size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    write(dir.filePath(QStringLiteral("song.m4a")), 1000);
    write(nested + QStringLiteral("/01_userrecording.caf"), 2345);
    // The link points at the 1000-byte song; following it would count those bytes a second time.
    QFile::link(dir.filePath(QStringLiteral("song.m4a")), nested + QStringLiteral("/link"));

    // Files, plus what the two folders' own entries report, plus the link itself (not its target).
    const qint64 folders =
        QFileInfo(dir.filePath(QStringLiteral("userrecorded"))).size() + QFileInfo(nested).size();
    // A symbolic link's own size is the length of the path it stores, so the expected total
    // depends on where the temporary folder lies.
    const qint64 link = qint64(QFileInfo(nested + QStringLiteral("/link")).symLinkTarget().size());
    EXPECT_EQ(GlobalFunctions::getCumulativeFileSizeForAllFilesInADiretory(dir.path()),
              uint64_t(1000 + 2345 + folders + link));
    // A folder that does not exist adds up to 0.
    EXPECT_EQ(
        GlobalFunctions::getCumulativeFileSizeForAllFilesInADiretory(dir.filePath(QStringLiteral("missing"))),
        0u);
}

} // namespace
