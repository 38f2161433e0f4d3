/*
 * Checks how PowerSupply turns a folder of attribute files into one battery level and one state. A
 * table describes each set of supplies as nested maps; the parameterised test writes them into a
 * temporary folder, reads that folder through PowerSupply and compares both results. Two further
 * tests do without the fake folder: one names a path that does not exist, the other reads the
 * default folder of the machine the test runs on. A level is a fraction from 0 to 1, and a
 * negative level means that none could be read.
 */
#include "platform/services/PowerSupply.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Files = std::map<std::string, std::string>;

// A stand-in for /sys/class/power_supply: one sub-folder per supply, one file per attribute.
class FakePowerSupplyFolder {
  public:
    void add(const QString& name, const Files& files) {
        QDir().mkpath(dir.filePath(name));
        for (const auto& [file, text] : files) {
            QFile f(dir.filePath(name) + QLatin1Char('/') + QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The added newline means the reader has to strip it before it compares or converts
            // the text. The file closes at the end of each loop turn, so a later read() finds the
            // text flushed.
            f.write(QByteArray::fromStdString(text + "\n"));
        }
    }
    // Builds a new PowerSupply for each call, so no result can depend on an earlier read.
    PowerSupply::Reading read() const { return PowerSupply(dir.path()).read(); }

    QTemporaryDir dir;
};

struct Case {
    const char* what;
    std::map<std::string, Files> supplies;
    float level;
    PowerSupply::State state;
};

class PowerSupplyCases : public ::testing::TestWithParam<Case> {};

TEST_P(PowerSupplyCases, ReadsLevelAndState) {
    const Case& c = GetParam();
    FakePowerSupplyFolder folder;
    for (const auto& [name, files] : c.supplies)
        folder.add(QString::fromStdString(name), files);
    const auto r = folder.read();
    // Levels come from float divisions such as 5 / 100, so they are compared with a tolerance. It
    // is far finer than the 0.001 between 0.050 and 0.051 that the energy counter case has to tell
    // apart.
    EXPECT_NEAR(r.level, c.level, 1e-6) << c.what;
    EXPECT_EQ(r.state, c.state) << c.what;
}

using S = PowerSupply::State;
const Files ac0{{"type", "Mains"}, {"online", "0"}};
const Files ac1{{"type", "Mains"}, {"online", "1"}};

// Some levels need working out. Energy counters give 2550000 / 50000000 = 0.051, while the
// capacity file alone would give 0.05. Two batteries are summed before dividing: (1000 + 9000) /
// (10000 + 30000) = 0.25, where the mean of 10 % and 30 % would be 0.2. A battery without a usable
// level still reports its state, but one with device scope or marked as not present counts for
// neither. The last argument names each test after its what field, so that text must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PowerSupplyCases,
    ::testing::Values(
        Case{"NoSuppliesAtAll", {}, -1.0f, S::Unknown},
        Case{"MainsOnlyADesktop", {{"AC", ac1}}, -1.0f, S::Unknown},
        Case{"DischargingLaptop",
             {{"AC", ac0}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "5"}}}},
             0.05f,
             S::Unplugged},
        Case{"Charging",
             {{"AC", ac1}, {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "1"}}}},
             0.01f,
             S::Charging},
        Case{"Full",
             {{"AC", ac1}, {"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}},
             1.0f,
             S::Full},
        Case{"HeldByAChargeLimit",
             {{"AC", ac1}, {"BAT0", {{"type", "Battery"}, {"status", "Not charging"}, {"capacity", "80"}}}},
             0.8f,
             S::Full},
        Case{"DischargingUnderLoadWhilePluggedIn",
             {{"AC", ac1}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "40"}}}},
             0.4f,
             S::Charging},
        Case{"StatusTheKernelCannotTell",
             {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}, {"capacity", "3"}}}},
             0.03f,
             S::Unknown},
        Case{"EnergyCountersWinOverTheRoundedPercentage",
             {{"BAT0",
               {{"type", "Battery"},
                {"status", "Discharging"},
                {"capacity", "5"},
                {"energy_now", "2550000"},
                {"energy_full", "50000000"}}}},
             0.051f,
             S::Unplugged},
        Case{"ChargeCounters",
             {{"BAT1",
               {{"type", "Battery"},
                {"status", "Discharging"},
                {"charge_now", "500"},
                {"charge_full", "2000"}}}},
             0.25f,
             S::Unplugged},
        Case{"TwoBatteriesSummedByWhatTheyHold",
             {{"BAT0",
               {{"type", "Battery"},
                {"status", "Discharging"},
                {"energy_now", "1000"},
                {"energy_full", "10000"}}},
              {"BAT1",
               {{"type", "Battery"},
                {"status", "Discharging"},
                {"energy_now", "9000"},
                {"energy_full", "30000"}}}},
             0.25f,
             S::Unplugged},
        Case{"AMouseBatteryIsNotTheMachines",
             {{"hidpp_battery_0",
               {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "2"}}}},
             -1.0f,
             S::Unknown},
        Case{
            "AnEmptyBay",
            {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"status", "Discharging"}, {"capacity", "0"}}}},
            -1.0f,
            S::Unknown},
        Case{"BatteryWithoutAnyLevel",
             {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
             -1.0f,
             S::Unplugged},
        Case{"GarbageInTheCapacityFile",
             {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "lots"}}}},
             -1.0f,
             S::Unplugged}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PowerSupply, MissingFolderReadsAsNoBattery) {
    const auto r = PowerSupply(QStringLiteral("/nonexistent/power_supply")).read();
    EXPECT_LT(r.level, 0.0f);
    EXPECT_EQ(r.state, PowerSupply::State::Unknown);
}

TEST(PowerSupply, ReadsTheRealFolderWithoutFailing) {
    const auto r = PowerSupply().read();
    // The machine may or may not have a battery, so just the upper bound can be checked here; a
    // negative level is a valid answer.
    EXPECT_LE(r.level, 1.0f);
    if (r.level < 0.0f) {
        SUCCEED() << "no battery on this machine";
    }
}

} // namespace
