// The idle timer against a desktop screen saver on a private session bus: while the timer is off
// the app holds exactly one inhibition; turning it back on releases it. Its own test program, so
// this bus is the first session bus the process meets.
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/Application.h"
#include "support/RecordingScreenSaver.h"
#include "support/SessionBusSupport.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

class ScreenSaverTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { address = testsupport::PrivateSessionBus::start(); }
    static void TearDownTestSuite() { testsupport::PrivateSessionBus::stop(); }
    void SetUp() override {
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a session bus";
        ASSERT_TRUE(saver.offer(address));
    }
    void TearDown() override {
        if (address.isEmpty())
            return;
        Application::shared()->setIdleTimerDisabled(false);
        saver.withdraw();
    }

    static inline QString address;
    testsupport::RecordingScreenSaver saver;
};

TEST_F(ScreenSaverTest, IdleTimerOffHoldsTheScreenSaverOnce) {
    GlobalFunctions::suspendSystemIdleTimer();
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    ASSERT_TRUE(waitUntil([&] { return saver.active.size() == 1; })) << saver.record();

    // Asked again (each timed shoot and each return to the app does): still one hold.
    GlobalFunctions::suspendSystemIdleTimer();
    GlobalFunctions::suspendSystemIdleTimer();
    // Give any stray request time to arrive.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(saver.active.size(), 1) << saver.record();

    GlobalFunctions::reactivateSystemIdleTimer();
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    ASSERT_TRUE(waitUntil([&] { return saver.active.isEmpty(); })) << saver.record();
}

TEST_F(ScreenSaverTest, BecomingInactiveReleasesTheHold) {
    GlobalFunctions::suspendSystemIdleTimer();
    ASSERT_TRUE(waitUntil([&] { return saver.active.size() == 1; }));
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    ASSERT_TRUE(waitUntil([&] { return saver.active.isEmpty(); }));
}

} // namespace
