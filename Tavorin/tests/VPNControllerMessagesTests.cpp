// Provider messages: the statistics polling with its waits and the ledger, and the two group
// commands with their exact bytes and their one accepted reply.
#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

// The downlink total is twice the uplink total, so one number fixes both. The encoded text also
// carries a "groups" key, which a later test removes to get a reply that does not decode.
std::string statsReply(bool available, std::int64_t uplinkTotal) {
    TunnelStatsReport report;
    report.available = available;
    report.uplinkRate = 7;
    report.uplinkTotal = uplinkTotal;
    report.downlinkTotal = 2 * uplinkTotal;
    return report.encode();
}

class VPNControllerMessagesTest : public VPNControllerTest {
   protected:
    // A signed count: +1 adds one observer, -1 removes one, and 0 does nothing. The controller
    // must exist first, since both loops call it.
    void observe(int change) {
        for (; change > 0; --change) controller->addStatsObserver();
        for (; change < 0; ++change) controller->removeStatsObserver();
    }
    // Reads the bucket of the network the ledger is on now, and gives 0 while nothing is booked
    // there.
    std::int64_t bookedUplink() {
        const auto& allTime = controller->ledger().allTime();
        const auto found = allTime.find(controller->ledger().network());
        return found == allTime.end() ? 0 : found->second.uplink;
    }
};

TEST_F(VPNControllerMessagesTest, nothingIsPolledWhileDisconnectedOrUnobserved) {
    VPNController& vpn = makeController();
    observe(+1);
    advance(10s);
    EXPECT_EQ(vpn.stats(), std::nullopt);
    EXPECT_TRUE(recorded().messages.empty());
    observe(-1);
    connectNow();
    advance(10s);
    // Counts the statistics request alone, because connecting sends a connectivity message of its
    // own.
    EXPECT_EQ(sent(TunnelMessages::stats), 0);
}

TEST_F(VPNControllerMessagesTest, oneRequestInFlightAndTheNextASecondAfterEachOutcome) {
    VPNController& vpn = makeController();
    connectNow();
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(statsReply(true, 100)), 500ms);
    observe(+1);
    // Starting to observe sends the first request without a wait, so it is already due at 0 ms.
    advance(0ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 1);
    advance(500ms);
    ASSERT_TRUE(vpn.stats().has_value());
    EXPECT_EQ(vpn.stats()->uplinkTotal, 100);
    EXPECT_EQ(bookedUplink(), 100);
    // The wait counts from the reply, not from the request: answered at 0.5 s, the next is due at
    // 1.5 s, so 1.499 s still shows one.
    advance(999ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 1);
    advance(1ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 2);

    // t = 1.5 s: the second request is out and answers at 2 s. The third, at 3 s, is answered
    // only after 3.5 s: ignored, and the fourth goes out 1 s after its 3 s wait, at 7 s.
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(statsReply(true, 900)), 3500ms);
    // The second request went out before this new answer was set and still brings 100. Only the
    // third and later ones get 900 after 3.5 s.
    advance(1500ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 3);
    advance(2999ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 3);
    advance(1ms + 500ms);  // the wait ends at 6 s; the late reply comes at 6.5 s
    // 900 here would mean that the late reply was taken after its wait had ended.
    EXPECT_EQ(vpn.stats()->uplinkTotal, 100);
    advance(499ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 3);
    advance(1ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 4);
    EXPECT_EQ(vpn.stats()->uplinkTotal, 100);
}

// The same limit on the very first request: 3 s of waiting plus the 1 s pause makes 4 s, with no
// earlier report to fall back on.
TEST_F(VPNControllerMessagesTest, aReplyAfterThreeAndAHalfSecondsIsIgnoredAndTheNextRequestGoesAtFour) {
    VPNController& vpn = makeController();
    connectNow();
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(statsReply(true, 100)), 3500ms);
    observe(+1);
    advance(0ms);
    ASSERT_EQ(sent(TunnelMessages::stats), 1);
    // At 3.999 s the reply of 3.5 s has already come, so the empty stats below show that it was
    // dropped.
    advance(3999ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 1);
    EXPECT_EQ(vpn.stats(), std::nullopt);
    advance(1ms);
    EXPECT_EQ(sent(TunnelMessages::stats), 2);
}

TEST_F(VPNControllerMessagesTest, unreadableRepliesAreSkippedAndUnavailableOnesAreNotBooked) {
    VPNController& vpn = makeController();
    connectNow();
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(statsReply(true, 100)));
    observe(+1);
    advance(0ms);
    ASSERT_TRUE(vpn.stats().has_value());
    // A copy of the whole report, so that the comparison below covers every compared field and not
    // just the total.
    const TunnelStatsReport first = *vpn.stats();

    // Without "groups" the reply does not decode: the last report stays.
    clientcore::json::Json withoutGroups = clientcore::json::parse(statsReply(true, 300));
    withoutGroups.erase("groups");
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(withoutGroups.dump()));
    advance(1s);
    EXPECT_EQ(vpn.stats(), first);
    EXPECT_EQ(bookedUplink(), 100);

    // Readable but unavailable: the report replaces the one shown, 100 becoming 400, while the
    // ledger stays at 100.
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(statsReply(false, 400)));
    advance(1s);
    EXPECT_EQ(vpn.stats()->uplinkTotal, 400);
    EXPECT_FALSE(vpn.stats()->available);
    EXPECT_EQ(bookedUplink(), 100);
}

TEST_F(VPNControllerMessagesTest, theLastObserverStopsPollingButKeepsTheStatsUntilDisconnected) {
    VPNController& vpn = makeController();
    connectNow();
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(statsReply(true, 100)));
    observe(+1);
    advance(0ms);
    observe(-1);
    const int count = sent(TunnelMessages::stats);
    advance(5s);
    EXPECT_EQ(sent(TunnelMessages::stats), count);
    EXPECT_TRUE(vpn.stats().has_value());
    // A new observer gets its request at once instead of waiting out a second.
    observe(+1);
    advance(0ms);
    EXPECT_EQ(sent(TunnelMessages::stats), count + 1);
    vpn.disconnect();
    settle();
    EXPECT_EQ(vpn.stats(), std::nullopt);
}

TEST_F(VPNControllerMessagesTest, groupCommandsSendTheirBytesAndAcceptOnlyTrue) {
    VPNController& vpn = makeController();
    EXPECT_FALSE(run(vpn.runURLTest()));
    // The right side is evaluated only when a configuration is stored. Either way, the refused
    // command has reached no tunnel.
    EXPECT_TRUE(system->storedIdentifiers().empty() || recorded().messages.empty());
    connectNow();

    const std::string urlTest = R"({"command":"url-test-v1"})";
    // Pins the length as well, so an added space or a changed key in the literal shows up here.
    ASSERT_EQ(urlTest.size(), 25u);
    const std::string tag = "node-" + clientcore::unicode::lowercased(node.id.text());
    const std::string select = R"({"command":"select-outbound-v1","outbound":")" + tag + "\"}";
    // The reply must be exactly the four bytes "true": a trailing newline or capitals fail, as do
    // no reply and a refusal. The last row has the right text but comes after 11 s, too late to
    // count.
    const struct {
        Reply reply;
        bool accepted;
    } rows[] = {{Reply::payload(bytes("true")), true},
                {Reply::payload(bytes("true\n")), false},
                {Reply::payload(bytes("TRUE")), false},
                {Reply::payload(bytes("false")), false},
                {Reply::none(), false},
                {Reply::refuse(), false},
                {Reply::payload(bytes("true"), 11s), false}};
    for (const auto& row : rows) {
        // Answers are looked up by the full message text, so a command with other bytes would not
        // get the reply of its row.
        answers[urlTest] = row.reply;
        answers[select] = row.reply;
        EXPECT_EQ(run(vpn.runURLTest()), row.accepted);
        EXPECT_EQ(run(vpn.selectGroupOutbound(tag)), row.accepted);
    }
    // Seven rows, one send each: the call made before connecting added none, and a failed reply is
    // not followed by a second try.
    EXPECT_EQ(sent(urlTest), 7);
    EXPECT_EQ(sent(select), 7);
}

}  // namespace
}  // namespace tavorin::testing
