/*
 * Drives the singleton support with a small class that holds a SingletonGuard and is reached
 * through SharedInstance. The tests count constructor runs and collect assertion texts, so a
 * racing first use and a refused second allocation can both be checked while the process lives on;
 * the default handler is tried in a death test. The shared instance outlasts a test unless
 * destroyForTesting() is called, which also frees its name.
 */
#include "platform/foundation/Singleton.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> constructed{0};

class LegacyHandler {
  public:
    static LegacyHandler* sharedLegacyHandler() { return SharedInstance<LegacyHandler>::get(); }
    LegacyHandler() { constructed.fetch_add(1); }

  private:
    SingletonGuard singletonGuard_{"Legacy Handler"};
};

// Captures assertion messages instead of aborting, for one test.
class CapturedAssertions {
  public:
    CapturedAssertions() {
        // The handler holds this object's address, so the destructor must put the previous one
        // back before the message list goes away.
        previous_ = Singleton::setAssertionHandler([this](const QString& m) { messages << m; });
    }
    ~CapturedAssertions() { Singleton::setAssertionHandler(previous_); }
    QStringList messages;

  private:
    Singleton::AssertionHandler previous_;
};

TEST(Singleton, SharedAccessorCreatesOneInstanceUnderConcurrentFirstUse) {
    // Destroy before resetting the counter: with an instance left from an earlier test, no
    // constructor would run and the count would stay 0.
    SharedInstance<LegacyHandler>::destroyForTesting();
    CapturedAssertions captured;
    constructed = 0;
    std::vector<std::thread> threads;
    // Sized before the threads start, so that each writes its own element and nothing is
    // reallocated.
    std::vector<LegacyHandler*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = LegacyHandler::sharedLegacyHandler(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(constructed.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_TRUE(captured.messages.isEmpty());
    SharedInstance<LegacyHandler>::destroyForTesting();
}

TEST(Singleton, SecondAllocationFailsWithTheExactAssertionText) {
    CapturedAssertions captured;
    // The shared instance must exist first, since it holds the name the second object collides
    // with.
    LegacyHandler* shared = LegacyHandler::sharedLegacyHandler();
    ASSERT_NE(shared, nullptr);
    { LegacyHandler second; }
    EXPECT_EQ(captured.messages,
              QStringList({"Attempted to allocate a second instance of a singleton: Legacy Handler."}));

    // Once the shared one is gone the name is free again.
    SharedInstance<LegacyHandler>::destroyForTesting();
    captured.messages.clear();
    { LegacyHandler fresh; }
    EXPECT_TRUE(captured.messages.isEmpty());
}

TEST(SingletonDeathTest, DefaultHandlerStopsTheProgramWithTheMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SingletonGuard first("SharedCloningManager");
            SingletonGuard second("SharedCloningManager");
        },
        "Attempted to allocate a second instance of a singleton: SharedCloningManager\\.");
}

} // namespace
