/*
 * Compares the free space reported for a folder with Qt's own reading and checks the error for a
 * missing path, then does the same for the machine name against uname. The device info is shared
 * by the whole process, so the test that replaces it also puts it back.
 */
#include "platform/services/DiskSpace.h"
#include "platform/services/DeviceInfo.h"

#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/utsname.h>

TEST(DiskSpace, AgreesWithTheVolumeOfAFolder) {
    QTemporaryDir dir;
    Error error;
    const auto bytes = DiskSpace::availableBytes(dir.path(), &error);
    ASSERT_TRUE(bytes.has_value()) << error.description.toStdString();
    QStorageInfo storage(dir.path());
    // Other programs write meanwhile; the two readings only need to be close.
    const double qtBytes = double(storage.bytesAvailable());
    // The fixed 64 MiB matter on small volumes, the one percent on large ones.
    EXPECT_NEAR(double(*bytes), qtBytes, 64.0 * 1024 * 1024 + qtBytes * 0.01);
}

TEST(DiskSpace, MissingPathGivesAnError) {
    Error error;
    EXPECT_FALSE(DiskSpace::availableBytes(QStringLiteral("/nonexistent/folder/here"), &error).has_value());
    EXPECT_EQ(error.domain, ErrorDomain::Posix);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(error.description.isEmpty());
}

TEST(DeviceInfo, MachineIsUnameMachine) {
    struct utsname info {};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(SystemDeviceInfo::unameMachine(), QString::fromLatin1(info.machine));
    EXPECT_FALSE(DeviceInfo::shared()->machine().isEmpty());
}

namespace {
class FixedMachine : public SystemDeviceInfo {
  public:
    QString machine() override { return QStringLiteral("test-machine"); }
};
} // namespace

TEST(DeviceInfo, TestsCanPutAnotherMachineInPlace) {
    DeviceInfo::setShared(std::make_shared<FixedMachine>());
    EXPECT_EQ(DeviceInfo::shared()->machine(), QStringLiteral("test-machine"));
    // Null brings the system's own device info back; otherwise later tests in this process would
    // see "test-machine".
    DeviceInfo::setShared(nullptr);
    EXPECT_EQ(DeviceInfo::shared()->machine(), SystemDeviceInfo::unameMachine());
}
