/*
 * Drives three small state machines that decide how a gateway connection recovers. One spaces out
 * repeated probes after a failure, one classifies changes of network interface, and one allows a
 * single reconnect within a limited time after such a change. Times are passed in as plain
 * numbers, so nothing waits on a clock. Within a test each call builds on the state the earlier
 * ones left, so the order of the lines matters.
 */
#include <gtest/gtest.h>

#include "clientcore/EnterprisePathRecovery.h"
#include "clientcore/EnterpriseProbeRecovery.h"
#include "clientcore/PhysicalPathTracker.h"

using namespace clientcore;
using Stage = ConnectivityReport::Stage;

namespace {

// A failure sets a due time and consumeReadyCheck spends it. The delays double: a failure at 100
// is due at 102, the next at 103 is due at 107, and a third gets no due time.
TEST(EnterpriseProbeRecovery, TransientFailuresAreDueAfterTwoThenFourSecondsThenNoMore) {
    EnterpriseProbeRecovery recovery;
    EXPECT_TRUE(recovery.consumeReadyCheck()) << "no failure: an ordinary check";
    EXPECT_EQ(recovery.attempts, 0);

    recovery.failed(Stage::tcp, 100);
    EXPECT_EQ(recovery.dueAt, 102.0);
    EXPECT_EQ(recovery.failure, Stage::tcp);
    // The call takes no time argument, so whoever makes it must judge whether dueAt has been
    // reached. Spending the check adds an attempt and clears the due time.
    EXPECT_TRUE(recovery.consumeReadyCheck());
    EXPECT_EQ(recovery.attempts, 1);
    EXPECT_EQ(recovery.dueAt, std::nullopt);

    recovery.failed(Stage::tcp, 103);
    EXPECT_EQ(recovery.dueAt, 107.0);
    EXPECT_TRUE(recovery.consumeReadyCheck());

    // Both attempts are used up, and a different transient stage does not restart the count.
    recovery.failed(Stage::timeout, 110);
    EXPECT_EQ(recovery.dueAt, std::nullopt);
    EXPECT_FALSE(recovery.consumeReadyCheck());
    EXPECT_EQ(recovery.attempts, 2);
}

TEST(EnterpriseProbeRecovery, OtherFailuresGetNoDueTimeAndNoReadyCheck) {
    for (const Stage stage : {Stage::https, Stage::target, Stage::route, Stage::unavailable}) {
        EnterpriseProbeRecovery recovery;
        // Puts a due time in place first, so the test shows that the second failure cancels it.
        recovery.failed(Stage::dns, 1);
        recovery.failed(stage, 5);
        EXPECT_EQ(recovery.dueAt, std::nullopt) << toText(stage);
        EXPECT_EQ(recovery.failure, stage);
        EXPECT_FALSE(recovery.consumeReadyCheck());
        EXPECT_FALSE(recovery.consumeReadyCheck()) << "until reset";
        EXPECT_EQ(recovery.attempts, 0);
        // A fresh value is the reset; it drops the failure that blocked further checks.
        recovery = {};
        EXPECT_TRUE(recovery.consumeReadyCheck());
    }
}

TEST(PhysicalPathTracker, ReportsInitialInterfaceAndRestoredChanges) {
    using Change = PhysicalPathTracker::Change;
    PhysicalPathTracker tracker;
    // Indexes of zero and below name no interface and leave the tracker as it was.
    EXPECT_EQ(tracker.observe(0), Change::none);
    EXPECT_EQ(tracker.observe(-3), Change::none);
    EXPECT_EQ(tracker.interfaceIndex, std::nullopt);
    EXPECT_EQ(tracker.observe(4), Change::initial);
    EXPECT_EQ(tracker.observe(4), Change::none);
    // Only the first loss is reported. The interface index survives it, which is how the return of
    // 4 is later recognised as a restore.
    EXPECT_TRUE(tracker.lose());
    EXPECT_FALSE(tracker.lose());
    EXPECT_EQ(tracker.observe(0), Change::none);
    EXPECT_TRUE(tracker.lost) << "index 0 keeps the loss";
    EXPECT_EQ(tracker.observe(4), Change::restored);
    EXPECT_FALSE(tracker.lost);
    EXPECT_EQ(tracker.observe(7), Change::interface);
    EXPECT_EQ(tracker.interfaceIndex, 7);
    tracker.lose();
    EXPECT_EQ(tracker.observe(9), Change::interface) << "another interface is a change, not a restore";
    EXPECT_FALSE(tracker.lost);
}

// Each change to a different interface raises the generation, and callers pass back the one they
// started with so that late results from an older path are ignored.
TEST(EnterprisePathRecovery, AChangeOpensASixtySecondWindowWithOneReconnect) {
    EnterprisePathRecovery recovery;
    recovery.observe(3, 10);
    EXPECT_EQ(recovery.generation, 0u) << "the first interface opens no window";
    EXPECT_FALSE(recovery.needsVerification(0, 10));
    EXPECT_FALSE(recovery.takeReconnect(Stage::tcp, 0, 10));
    // Losing the interface and regaining the same one is not a change, so no window opens.
    recovery.observe(0, 11);
    recovery.observe(3, 12);
    EXPECT_EQ(recovery.generation, 0u);

    recovery.observe(5, 20);
    EXPECT_EQ(recovery.generation, 1u);
    // The window opened at 20 and includes its end, 20 + 60 = 80; half a second later it is over.
    // Asking changes nothing, as the later query for time 30 still succeeds.
    EXPECT_TRUE(recovery.needsVerification(1, 80));
    EXPECT_FALSE(recovery.needsVerification(0, 21)) << "an older generation";
    EXPECT_FALSE(recovery.needsVerification(1, 80.5));
    EXPECT_FALSE(recovery.takeReconnect(Stage::unavailable, 1, 30));
    EXPECT_TRUE(recovery.needsVerification(1, 30)) << "unavailable keeps the window";
    EXPECT_FALSE(recovery.takeReconnect(Stage::dns, 0, 30)) << "an older generation";
    EXPECT_TRUE(recovery.takeReconnect(Stage::dns, 1, 30));
    EXPECT_FALSE(recovery.takeReconnect(Stage::tcp, 1, 31)) << "one reconnect per window, and it closes";
    EXPECT_FALSE(recovery.needsVerification(1, 31));

    recovery.observe(6, 100);
    EXPECT_EQ(recovery.generation, 2u);
    // Unlike an unavailable result, this one closes the window although no reconnect was granted.
    EXPECT_FALSE(recovery.takeReconnect(Stage::route, 2, 101)) << "a failure a reconnect cannot mend";
    EXPECT_FALSE(recovery.needsVerification(2, 101));

    recovery.observe(7, 200);
    EXPECT_FALSE(recovery.takeReconnect(Stage::timeout, 3, 260.5)) << "past the window";
    // Time 200 lies inside the window of 200 to 260, so the refusal shows that the late attempt
    // closed it.
    EXPECT_FALSE(recovery.needsVerification(3, 200));
    recovery.observe(8, 300);
    EXPECT_TRUE(recovery.takeReconnect(Stage::timeout, 4, 360)) << "the window's last moment counts";
}

}  // namespace
