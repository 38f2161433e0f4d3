/*
 * Checks which observers a post reaches, in what order, and what happens when handlers change the
 * list during delivery. An observer filters by name and object; an empty name or a null object
 * leaves that filter open. Handlers run inside post on the posting thread, so the single-threaded
 * tests read results straight after it. Removal works by the token from addObserver or by an owner
 * address, which can cover a whole group of observers.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Only the addresses matter as sender identities; the values are not read.
int objectA = 1;
int objectB = 2;

TEST(NotificationCenter, ObserverOfOneObjectSeesOnlyThatObjectsPosts) {
    NotificationCenter center;
    QStringList seenByA, seenByAny, seenByAll;
    center.addObserver("evtShoot", &objectA, [&](const Notification& n) {
        EXPECT_EQ(n.object, &objectA);
        seenByA << n.userInfo.value("n").toString();
    });
    center.addObserver("evtShoot", nullptr,
                       [&](const Notification& n) { seenByAny << n.userInfo.value("n").toString(); });
    center.addObserver(QString(), nullptr, [&](const Notification& n) { seenByAll << n.name; });

    center.post("evtShoot", &objectB, {{"n", "b"}});
    // A post without an object reaches the open observers but not the one tied to objectA, so
    // seenByA ends with "a" alone.
    center.post("evtShoot", nullptr, {{"n", "none"}});
    center.post("evtShoot", &objectA, {{"n", "a"}});
    center.post("evtOther", &objectA);

    EXPECT_EQ(seenByA, QStringList({"a"}));
    EXPECT_EQ(seenByAny, QStringList({"b", "none", "a"}));
    EXPECT_EQ(seenByAll, QStringList({"evtShoot", "evtShoot", "evtShoot", "evtOther"}));
}

// Order follows registration across different filters. Serving named observers before catch-all
// ones would give 1, 3, 2.
TEST(NotificationCenter, DeliversInRegistrationOrderAcrossNamedAndCatchAllObservers) {
    NotificationCenter center;
    std::vector<int> order;
    center.addObserver("x", nullptr, [&](const Notification&) { order.push_back(1); });
    center.addObserver("", nullptr, [&](const Notification&) { order.push_back(2); });
    center.addObserver("x", &objectA, [&](const Notification&) { order.push_back(3); });
    center.post("x", &objectA);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(NotificationCenter, RemovingItselfInsideItsHandlerIsSafe) {
    NotificationCenter center;
    int calls = 0, laterCalls = 0;
    ObserverToken self;
    // The handler captures the token by reference, because it is assigned only after addObserver
    // returns. It is set by the time the first post runs.
    self = center.addObserver("evt", nullptr, [&](const Notification&) {
        ++calls;
        center.removeObserver(self);
    });
    center.addObserver("evt", nullptr, [&](const Notification&) { ++laterCalls; });
    center.post("evt");
    // The second post reaches only the later observer, giving 1 and 2 calls; the first delivery
    // must not skip that observer when the list shrinks under it.
    center.post("evt");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(laterCalls, 2);
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, ObserverRemovedByAnEarlierHandlerIsNotCalledInTheSameDelivery) {
    NotificationCenter center;
    int victimCalls = 0;
    ObserverToken victim;
    // Serves purely as an address that groups observers for removal.
    const int owner = 0;
    center.addObserver("evt", nullptr, [&](const Notification&) {
        center.removeObserver(victim);
        center.removeObserver(&owner); // and a whole owner's group
    });
    victim = center.addObserver("evt", nullptr, [&](const Notification&) { ++victimCalls; });
    center.addObserver(
        "evt", nullptr, [&](const Notification&) { ++victimCalls; }, &owner);
    center.addObserver(
        "", nullptr, [&](const Notification&) { ++victimCalls; }, &owner);
    // The first handler removes the other three before their turn, the catch-all one included, so
    // delivery has to recheck each observer. The second post repeats both removals, which must
    // then do nothing.
    center.post("evt");
    center.post("evt");
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, HandlersMayPostAndAddObservers) {
    NotificationCenter center;
    int inner = 0, added = 0;
    center.addObserver("outer", nullptr, [&](const Notification&) {
        center.addObserver("inner", nullptr, [&](const Notification&) { ++added; });
        // Posts from inside a delivery and expects the observer added just before to hear it,
        // along with the one registered earlier. Holding a plain lock while handlers run would
        // deadlock here.
        center.post("inner");
    });
    center.addObserver("inner", nullptr, [&](const Notification&) { ++inner; });
    center.post("outer");
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenter, OwnerRemovalCanBeNarrowedToOneNameAndObject) {
    NotificationCenter center;
    const int screen = 0;
    QStringList seen;
    center.addObserver(
        "a", &objectA, [&](const Notification&) { seen << "a/A"; }, &screen);
    center.addObserver(
        "a", &objectB, [&](const Notification&) { seen << "a/B"; }, &screen);
    center.addObserver(
        "b", nullptr, [&](const Notification&) { seen << "b"; }, &screen);
    // Owner, name and object must all match, so this drops only the first registration. Posting
    // "a" for objectA is then heard by nobody, while the other two still respond.
    center.removeObserver(&screen, "a", &objectA);
    center.post("a", &objectA);
    center.post("a", &objectB);
    center.post("b");
    EXPECT_EQ(seen, QStringList({"a/B", "b"}));
    center.removeObserver(&screen);
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenter, EightThreadsPostingTenThousandEachLoseNone) {
    // Uses the process-wide center, so the final count of 0 also relies on other tests having
    // removed their observers.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const int owner = 0;
    std::atomic<int> received{0};
    std::atomic<int> forA{0};
    center.addObserver(
        "evtStress", nullptr, [&](const Notification&) { received.fetch_add(1); }, &owner);
    center.addObserver(
        "evtStress", &objectA, [&](const Notification&) { forA.fetch_add(1); }, &owner);

    std::atomic<bool> stop{false};
    // Registrations come and go meanwhile; they must not disturb the steady observers.
    std::thread churn([&] {
        // Keeps the observer list changing for as long as the posters run; stop is set only after
        // they have been joined.
        while (!stop.load()) {
            auto t = center.addObserver("evtStress", nullptr, [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i)
                center.post("evtStress", (t % 2) ? &objectA : &objectB, {{"i", i}});
        });
    for (auto& p : posters)
        p.join();
    stop = true;
    churn.join();
    // The handlers refer to counters on this stack, so they must leave the shared center before
    // the test returns.
    center.removeObserver(&owner);

    EXPECT_EQ(received.load(), 80000);
    EXPECT_EQ(forA.load(), 40000);
    EXPECT_EQ(center.observerCount(), 0);
}

} // namespace
