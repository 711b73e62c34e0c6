// Connectivity checks: who starts them, the 15 s time-out, quiet re-checks and the retries
// after 2 s and 5 s.
#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

using clientcore::ConnectionVerification;
using Stage = clientcore::ConnectivityReport::Stage;

// The stage goes into the JSON unescaped, so it must hold no quotes or backslashes.
std::string report(std::string_view stage) {
    return R"({"stage":")" + std::string(stage) + R"(","delayMS":5})";
}

class VPNControllerChecksTest : public VPNControllerTest {
   protected:
    // The fixture looks this entry up before its passing default. A new call changes the answer to
    // later checks, while a check already sent keeps its own reply.
    void answerChecks(Reply reply) { answers[std::string(TunnelMessages::connectivity)] = std::move(reply); }
    int checks() const { return sent(TunnelMessages::connectivity); }
    // get_if gives null for any other phase, so a check that is still running or has passed counts
    // as not failed.
    bool failedAt(Stage stage) const {
        const auto* failed = std::get_if<ConnectionVerification::Failed>(&controller->verification().phase);
        return failed && failed->stage == stage;
    }
};

TEST_F(VPNControllerChecksTest, aQuietCheckAnsweredWithoutDataKeepsTheVerdictAndRetriesQuietly) {
    VPNController& vpn = makeController();
    connectNow();
    ASSERT_TRUE(vpn.verified());
    const auto verifiedAt = vpn.verifiedAt();
    // Called for its side effect: it marks what connecting logged as seen, so the later call
    // returns just the re-check's events.
    newEvents();
    answerChecks(Reply::none());
    vpn.refreshOnForeground();
    settle();
    EXPECT_TRUE(vpn.verified());
    EXPECT_EQ(vpn.verification().delayMS(), 42);
    EXPECT_FALSE(vpn.verification().refreshing);
    EXPECT_EQ(vpn.verifiedAt(), verifiedAt);
    EXPECT_EQ(newEvents(), std::vector<std::string>{"连接检测：unavailable"});
    // Check 1 ran on connect and check 2 on the refresh. Stopping 1 ms short of 2 s pins check 3
    // to the exact delay.
    advance(1999ms);
    EXPECT_EQ(checks(), 2);
    advance(1ms);
    EXPECT_EQ(checks(), 3);
    EXPECT_TRUE(vpn.verified());
}

TEST_F(VPNControllerChecksTest, threeDnsFailuresRetryAfterTwoThenFiveSecondsThenStay) {
    answerChecks(Reply::payload(bytes(report("dns"))));
    VPNController& vpn = makeController();
    connectNow();
    EXPECT_TRUE(failedAt(Stage::dns));
    EXPECT_EQ(vpn.statusText(), "检测未通过");
    EXPECT_EQ(vpn.orbState(), PowerOrbMode::warning);
    advance(2s);
    EXPECT_EQ(checks(), 2);
    // The second failure comes at 2 s, so the next retry is due at 7 s; this stops at 6.999 s.
    advance(4999ms);
    EXPECT_EQ(checks(), 2);
    advance(1ms);
    EXPECT_EQ(checks(), 3);
    advance(60s);
    EXPECT_EQ(checks(), 3);
    EXPECT_TRUE(failedAt(Stage::dns));
    // A manual check restores the budget.
    vpn.startVerification({.manual = true});
    settle();
    advance(2s);
    // Check 4 is the manual one and check 5 its retry, after the first delay of 2 s again.
    EXPECT_EQ(checks(), 5);
}

TEST_F(VPNControllerChecksTest, aFailedTcpCheckShowsTheGenericDetailAndRouteIsNotRetried) {
    answerChecks(Reply::payload(bytes(report("tcp"))));
    VPNController& vpn = makeController();
    connectNow();
    EXPECT_EQ(vpn.orbState(), PowerOrbMode::warning);
    EXPECT_EQ(vpn.statusText(), "检测未通过");
    EXPECT_EQ(vpn.connectionDetail(), "连接检测未完成，可重新检测或断开后编辑配置");

    answerChecks(Reply::payload(bytes(report("route"))));
    vpn.startVerification({.manual = true});
    settle();
    EXPECT_TRUE(failedAt(Stage::route));
    const int count = checks();
    // Thirty seconds outlast both retry delays, so a retry left over from the tcp failure would
    // show up here too.
    advance(30s);
    EXPECT_EQ(checks(), count);
}

TEST_F(VPNControllerChecksTest, aReplyAfterTheFifteenSecondTimeOutIsDropped) {
    answerChecks(Reply::payload(bytes(okReport), 20s));
    VPNController& vpn = makeController();
    connectNow();
    EXPECT_TRUE(std::holds_alternative<ConnectionVerification::Checking>(vpn.verification().phase));
    EXPECT_EQ(vpn.statusText(), "检测连接中");
    advance(14999ms);
    EXPECT_TRUE(vpn.verification().busy());
    advance(1ms);
    EXPECT_TRUE(failedAt(Stage::timeout));
    // The retry 2 s later is still waiting when the first check's late reply comes at 20 s.
    advance(5s);
    // Check 2 went out at 17 s and its own reply is due at 37 s, so the "ok" at 20 s can belong to
    // check 1 alone.
    EXPECT_EQ(checks(), 2);
    EXPECT_TRUE(vpn.verification().busy());
    EXPECT_FALSE(vpn.verified());
}

TEST_F(VPNControllerChecksTest, unreadableAndUnknownReportsCountAsUnavailable) {
    for (const std::string& reply : {std::string("not json"), report("warning"), std::string("{}")}) {
        SCOPED_TRACE(reply);
        answerChecks(Reply::payload(bytes(reply)));
        // The assignment in makeController would build the next controller before destroying this
        // one, so the old one goes first.
        controller.reset();
        makeController();
        connectNow();
        EXPECT_TRUE(failedAt(Stage::unavailable));
        // The tunnel system outlives the controller, so the session is stopped before the next
        // round connects.
        controller->disconnect();
        settle();
    }
    // A refused send fails the same way, at once.
    answerChecks(Reply::refuse());
    makeController();
    connectNow();
    EXPECT_TRUE(failedAt(Stage::unavailable));
}

TEST_F(VPNControllerChecksTest, aRunningCheckIsNotRestartedUnlessSuperseded) {
    answerChecks(Reply::payload(bytes(okReport), 3s));
    VPNController& vpn = makeController();
    connectNow();
    vpn.startVerification({.manual = true});
    settle();
    EXPECT_EQ(checks(), 1);
    // A network change supersedes it; the first check's reply is then stale.
    VPNControllerTestProbe::pathChanged(vpn, pathOver("wlan0", NetworkInterface::Type::wifi));
    VPNControllerTestProbe::pathChanged(vpn, pathOver("eth0", NetworkInterface::Type::wired));
    // No time has passed since the path change, so the new check gets this reply. It arrives by 4
    // s, after the stale "ok" at 3 s.
    answerChecks(Reply::payload(bytes(report("https")), 2s));
    advance(2s);
    EXPECT_EQ(checks(), 2);
    advance(1s);  // the first check's "ok" arrives: dropped
    EXPECT_TRUE(vpn.verification().busy());
    advance(1s);
    EXPECT_TRUE(failedAt(Stage::https));
}

}  // namespace
}  // namespace tavorin::testing
