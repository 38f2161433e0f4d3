/*
 * Checks a value that announces its assignments, the subscriptions that listen to it, and bindings
 * that forward to it. Synchronous subscribers run inside the assignment, before the value is
 * stored; next-turn subscribers get the announced value later through the main event loop. A
 * subscription ends on cancel or when its object is destroyed, so tests keep it in a variable
 * while they listen.
 */
#include "platform/foundation/Published.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace {

TEST(Published, SynchronousSubscribersHearTheNewValueBeforeItIsStored) {
    Published<int> value(1);
    std::vector<std::pair<int, int>> heard; // (announced, stored at that moment)
    // When 2 is announced, get() still returns 1, so a handler that needs the new value must take
    // it from its argument.
    auto sub = value.subscribe([&](const int& v) { heard.emplace_back(v, value.get()); });
    value = 2;
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(2, 1));
    EXPECT_EQ(value.get(), 2);
}

TEST(Published, EqualAssignmentsAreAnnouncedToo) {
    Published<QString> label;
    int count = 0;
    auto sub = label.subscribe([&](const QString&) { ++count; });
    label = QStringLiteral("400");
    label = QStringLiteral("400");
    // A modify that changes nothing is announced as well, making three announcements with the two
    // equal assignments.
    label.modify([](QString&) {});
    EXPECT_EQ(count, 3);
}

TEST(Published, NextTurnSubscribersHearTheAnnouncedValuesOneTurnLater) {
    Published<int> value(0);
    std::vector<int> sync;
    std::vector<int> later;
    auto a = value.subscribe([&](const int& v) { sync.push_back(v); }, Delivery::Synchronous);
    auto b = value.subscribe([&](const int& v) { later.push_back(v); }, Delivery::NextTurn);
    value = 1;
    value = 2;
    EXPECT_EQ(sync, (std::vector<int>{1, 2}));
    EXPECT_TRUE(later.empty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return later.size() == 2; }));
    // Both values arrive, neither merged nor reread: fetching the current value on delivery would
    // give 2, 2.
    EXPECT_EQ(later, (std::vector<int>{1, 2}));
}

TEST(Published, AnEndedSubscriptionHearsNothingNotEvenAPendingDelivery) {
    Published<int> value(0);
    int sync = 0;
    int later = 0;
    auto a = value.subscribe([&](const int&) { ++sync; });
    {
        auto b = value.subscribe([&](const int&) { ++later; }, Delivery::NextTurn);
        value = 1;
    } // b ends with its delivery still queued
    a.cancel();
    value = 2;
    int marker = 0;
    // Queued behind b's pending delivery, so once the marker is set that delivery has had its
    // turn, and a count of 0 proves it was dropped.
    Dispatch::main([&] { marker = 1; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return marker == 1; }));
    EXPECT_EQ(sync, 1);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(value.subscriberCount(), 0u);
}

TEST(Published, AHandlerMayEndItsOwnSubscriptionAndASubscriptionMayOutliveTheValue) {
    Subscription outlives;
    {
        Published<int> value(0);
        Subscription self;
        int count = 0;
        // Cancelling from inside its own handler must not disturb the running announcement; the
        // second assignment then leaves the count at 1.
        self = value.subscribe([&](const int&) {
            ++count;
            self.cancel();
        });
        outlives = value.subscribe([](const int&) {});
        value = 1;
        value = 2;
        EXPECT_EQ(count, 1);
    }
    outlives.cancel(); // the value is gone: nothing to do, no crash
    EXPECT_FALSE(outlives.active());
}

TEST(Published, ABindingReadsWritesAndObservesThePublishedValue) {
    Published<double> value(0.5);
    Binding<double> binding = Binding<double>::to(value);
    std::vector<double> heard;
    auto sub = binding.observe([&](const double& v) { heard.push_back(v); }, Delivery::Synchronous);
    binding.set(3.0);
    EXPECT_DOUBLE_EQ(value.get(), 3.0);
    EXPECT_DOUBLE_EQ(binding.get(), 3.0);
    EXPECT_EQ(heard, (std::vector<double>{3.0}));

    // A constant binding keeps a value of its own that can still be set, but its observe function
    // is empty, so callers must test it before subscribing.
    Binding<double> own = Binding<double>::constant(1.0);
    own.set(2.0);
    EXPECT_DOUBLE_EQ(own.get(), 2.0);
    EXPECT_FALSE(own.observe);
}

} // namespace
