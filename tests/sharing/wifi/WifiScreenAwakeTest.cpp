// The assistant screen keeps the display awake only while it is shown, against a desktop screen
// saver on a private session bus: opening it inhibits, a release by another part of the app is
// taken back by the screen's 5 s check (in simulated time), leaving it releases the hold. Its own
// program, so this bus is the first session bus the process meets.
#include "WifiScreenSupport.h"
#include "support/RecordingScreenSaver.h"
#include "support/SessionBusSupport.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"

namespace {

using namespace wifitest;
using testsupport::waitUntil;

class WifiScreenAwakeTest : public WifiScreenTest {
  protected:
    static void SetUpTestSuite() { address = testsupport::PrivateSessionBus::start(); }
    static void TearDownTestSuite() { testsupport::PrivateSessionBus::stop(); }
    void SetUp() override {
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a session bus";
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        WifiScreenTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(saver.offer(address));
    }
    void TearDown() override {
        if (address.isEmpty())
            return;
        WifiScreenTest::TearDown();
        saver.withdraw();
        Clock::setShared(nullptr);
    }
    std::string record() const { return saver.record(); }

    static inline QString address;
    std::shared_ptr<SimulatedClock> clock;
    testsupport::RecordingScreenSaver saver;
};

TEST_F(WifiScreenAwakeTest, DisplayStaysAwakeWhileTheScreenIsShownOnly) {
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return saver.active.size() == 1; })) << record();

    // Another part of the app lets the display sleep again: the screen's check takes it back.
    GlobalFunctions::reactivateSystemIdleTimer();
    ASSERT_TRUE(waitUntil([&] { return saver.active.isEmpty(); })) << record();
    clock->advance(WiFiTransferView::SYSTEM_TIMEOUT_CHECK_INTERVAL);
    ASSERT_TRUE(waitUntil([&] { return saver.active.size() == 1; })) << record();
    // Checks while the hold is there take no second one.
    clock->advance(3 * WiFiTransferView::SYSTEM_TIMEOUT_CHECK_INTERVAL);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(saver.active.size(), 1) << record();

    leaveScreen();
    ASSERT_TRUE(waitUntil([&] { return saver.active.isEmpty(); })) << record();
    // Gone means gone: no check of the closed screen takes the hold again.
    clock->advance(3 * WiFiTransferView::SYSTEM_TIMEOUT_CHECK_INTERVAL);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(saver.active.isEmpty()) << record();
}

} // namespace
