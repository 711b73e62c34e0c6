// The SSL-VPN gateway session: status polling, challenges and answers, readiness and the
// 2 s / 4 s recovery re-checks.
#include <QSignalSpy>

#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

using clientcore::ConnectionVerification;

// The id "otp-1" and the field key "code" come back in authAnswer, so the two texts must change
// together.
const std::string challengeJson = R"({"id":"otp-1","fields":[{"key":"code","label":"Code","kind":"token"}]})";

// The extra text is pasted in right after the phase, so it must bring its own leading comma.
std::string statusJson(std::string_view phase, std::string_view extra = "") {
    return R"({"phase":")" + std::string(phase) + "\"" + std::string(extra) + "}";
}

// The address matters: "connected" with an empty assignedIPs list does not yet let a check start.
const std::string readyStatus = statusJson("connected", R"(,"assignedIPs":["10.8.0.2"])");
// Built from challengeJson during static initialisation, which follows the order in the file, so
// it must stay below that constant.
const std::string authStatus = statusJson("auth", ",\"challenge\":" + challengeJson);

class VPNControllerGatewayTest : public VPNControllerTest {
   protected:
    // The base SetUp stores the profile that select() reads back and rewrites, so it runs first.
    // Tests that need a gateway that is not ready replace the status before they connect.
    void SetUp() override {
        VPNControllerTest::SetUp();
        select(gatewayNode.id);
        gatewayReplies(readyStatus);
    }
    void gatewayReplies(const std::string& status) {
        answers[std::string(TunnelMessages::enterpriseStatus)] = Reply::payload(bytes(status));
    }
    void answerAuth(Reply reply) { answers[authAnswer] = std::move(reply); }
    int checks() const { return sent(TunnelMessages::connectivity); }

    // Replies are found by the exact request text, so key order and spacing must match what the
    // controller sends. A request that differs gets no data, and sent(authAnswer) does not count
    // it.
    const std::string authAnswer =
        R"({"command":"enterprise-auth-v1","challengeID":"otp-1","values":{"code":"123456"}})";
};

TEST_F(VPNControllerGatewayTest, aCheckWaitsForTheGatewayToBeReady) {
    gatewayReplies(statusJson("connecting"));
    VPNController& vpn = makeController();
    connectNow();
    EXPECT_EQ(vpn.statusText(), "连接网关");
    EXPECT_EQ(checks(), 0);
    gatewayReplies(statusJson("connected", R"(,"assignedIPs":[])"));
    advance(2s);
    EXPECT_EQ(checks(), 0);
    // Still Unchecked, not Checking or Failed: waiting for an address leaves no verdict behind.
    EXPECT_TRUE(std::holds_alternative<ConnectionVerification::Unchecked>(vpn.verification().phase));
    // A check the user asks for does nothing either while the gateway cannot verify.
    vpn.startVerification({.manual = true});
    EXPECT_EQ(checks(), 0);
    gatewayReplies(readyStatus);
    advance(1s);
    EXPECT_EQ(checks(), 1);
    EXPECT_TRUE(vpn.verified());
    EXPECT_EQ(vpn.orbState(), PowerOrbMode::on);
    // Polls go on once a second; a second "ready" starts no new check.
    advance(3s);
    EXPECT_EQ(checks(), 1);
    // The test has moved 2 + 1 + 3 = 6 s on, one poll a second; a poll made on connecting may come
    // on top.
    EXPECT_GE(sent(TunnelMessages::enterpriseStatus), 6);
}

TEST_F(VPNControllerGatewayTest, tcpFailuresAreRepeatedTwoThenFourSecondsLater) {
    answers[std::string(TunnelMessages::connectivity)] =
        Reply::payload(bytes(R"({"stage":"tcp","delayMS":0})"));
    VPNController& vpn = makeController();
    connectNow();
    // Moves no time; it runs what is already due, so the first status poll and the check it allows
    // are done.
    advance(0ms);
    ASSERT_EQ(checks(), 1);
    // The counter holds re-checks, so the first check leaves it at 0.
    EXPECT_EQ(VPNControllerTestProbe::recovery(vpn).attempts, 0);
    // The monitor polls once a second and starts the re-check at its first poll past 2 s.
    advance(2s);
    EXPECT_EQ(checks(), 2);
    // The second wait runs from the re-check at 2 s, so the third check is due at 6 s and 5 s is
    // still too early.
    advance(3s);
    EXPECT_EQ(checks(), 2);
    advance(1s);
    EXPECT_EQ(checks(), 3);
    advance(30s);
    EXPECT_EQ(checks(), 3);
    EXPECT_EQ(vpn.connectionDetail(), "目标网络访问检测未通过，请检查检测地址和访问权限");
}

TEST_F(VPNControllerGatewayTest, aRefusedAnswerShowsTheErrorAndTheChallengeReturns) {
    gatewayReplies(authStatus);
    VPNController& vpn = makeController();
    connectNow();
    advance(0ms);
    ASSERT_TRUE(vpn.authChallenge().has_value());
    EXPECT_EQ(vpn.authChallenge()->id, "otp-1");
    EXPECT_EQ(vpn.statusText(), "等待身份认证");

    answerAuth(Reply::payload(bytes("false")));
    vpn.submitEnterpriseAuth("otp-1", {{"code", "123456"}});
    settle();
    // The count compares whole messages, so this also proves the JSON built from the id and the
    // values.
    EXPECT_EQ(sent(authAnswer), 1);
    EXPECT_EQ(vpn.lastError(), "认证请求未提交，请重新输入或断开后重试。");
    vpn.setAuthChallenge(std::nullopt);  // the sheet closed with the alert
    // The gateway still asks with the same id. A refused answer does not mark that id as done, so
    // the next poll brings the challenge back.
    advance(1s);
    ASSERT_TRUE(vpn.authChallenge().has_value());
    EXPECT_EQ(vpn.authChallenge()->id, "otp-1");
}

TEST_F(VPNControllerGatewayTest, anAcceptedChallengeNeverShowsAgainButANewOneDoes) {
    gatewayReplies(authStatus);
    VPNController& vpn = makeController();
    connectNow();
    advance(0ms);
    answerAuth(Reply::payload(bytes("true")));
    vpn.submitEnterpriseAuth("otp-1", {{"code", "123456"}});
    settle();
    EXPECT_EQ(vpn.authChallenge(), std::nullopt);
    EXPECT_EQ(vpn.lastError(), std::nullopt);
    // Three more polls still carry "otp-1"; it stays hidden because its answer was accepted.
    advance(3s);
    EXPECT_EQ(vpn.authChallenge(), std::nullopt);
    gatewayReplies(statusJson("auth", R"(,"challenge":{"id":"otp-2","fields":[]})"));
    advance(1s);
    ASSERT_TRUE(vpn.authChallenge().has_value());
    EXPECT_EQ(vpn.authChallenge()->id, "otp-2");
}

TEST_F(VPNControllerGatewayTest, aChallengeClosedWithoutAnswerReturnsAtTheNextPoll) {
    gatewayReplies(authStatus);
    VPNController& vpn = makeController();
    connectNow();
    advance(0ms);
    vpn.setAuthChallenge(std::nullopt);
    advance(1s);
    ASSERT_TRUE(vpn.authChallenge().has_value());
    // A challenge is withdrawn when the gateway stops asking, or stops answering.
    gatewayReplies("garbage");
    advance(1s);
    EXPECT_EQ(vpn.authChallenge(), std::nullopt);
    // The status keeps a value with the phase unavailable while the session is up; it becomes
    // empty once the session closes.
    EXPECT_EQ(vpn.enterpriseStatus()->phase, EnterpriseStatus::Phase::unavailable);
}

TEST_F(VPNControllerGatewayTest, anAnswerThatCannotBeSentIsReportedNotDropped) {
    gatewayReplies(authStatus);
    VPNController& vpn = makeController();
    connectNow();
    advance(0ms);
    const std::size_t before = recorded().messages.size();
    QSignalSpy errors(&vpn, &VPNController::lastErrorChanged);
    // The first answer is too long to send, and the second is not valid UTF-8, so it cannot go
    // into the JSON.
    for (const std::string& answer : {std::string(17000, 'x'), std::string("\xff\xfe")}) {
        vpn.submitEnterpriseAuth("otp-1", {{"code", answer}});
        EXPECT_EQ(vpn.lastError(), "认证请求未提交，请重新输入或断开后重试。");
    }
    // The second failure sets the same text again and must still signal, or the user would see no
    // new alert.
    EXPECT_EQ(errors.count(), 2);
    // No time has passed since the first count, so a status poll cannot have added a message.
    EXPECT_EQ(recorded().messages.size(), before);
    // The challenge is still there to answer again.
    advance(1s);
    EXPECT_TRUE(vpn.authChallenge().has_value());
}

TEST_F(VPNControllerGatewayTest, anAnswerRepliedAfterADisconnectIsIgnored) {
    gatewayReplies(authStatus);
    VPNController& vpn = makeController();
    connectNow();
    advance(0ms);
    // The refusal is due at 500 ms, inside the 1 s that the tunnel spends disconnecting.
    answerAuth(Reply::payload(bytes("false"), 500ms));
    vpn.submitEnterpriseAuth("otp-1", {{"code", "123456"}});
    // The stop takes a while, and the refusal comes in the meantime.
    system->stopSteps = {{0ms, TunnelStatus::disconnecting}, {1s, TunnelStatus::disconnected}};
    vpn.disconnect();
    advance(2s);
    EXPECT_EQ(vpn.lastError(), std::nullopt);
}

TEST_F(VPNControllerGatewayTest, aSilentGatewayWithdrawsTheCheckButKeepsTheRecoveryCounters) {
    answers[std::string(TunnelMessages::connectivity)] =
        Reply::payload(bytes(R"({"stage":"tcp","delayMS":0})"));
    VPNController& vpn = makeController();
    connectNow();
    advance(2s);  // the first recovery re-check
    ASSERT_EQ(checks(), 2);
    ASSERT_EQ(VPNControllerTestProbe::recovery(vpn).attempts, 1);
    gatewayReplies("");
    answers[std::string(TunnelMessages::enterpriseStatus)] = Reply::none();
    advance(1s);
    EXPECT_EQ(vpn.enterpriseStatus()->phase, EnterpriseStatus::Phase::unavailable);
    EXPECT_TRUE(std::holds_alternative<ConnectionVerification::Unchecked>(vpn.verification().phase));
    // The attempt count survives the silence, so a gateway that comes and goes gets no fresh set
    // of re-checks; just the planned time is cleared.
    EXPECT_EQ(VPNControllerTestProbe::recovery(vpn).attempts, 1);
    EXPECT_EQ(VPNControllerTestProbe::recovery(vpn).dueAt, std::nullopt);
    // Ready again: the recorded tcp failure still allows the second and last re-check.
    gatewayReplies(readyStatus);
    advance(1s);
    // The re-check starts with the ready poll at 4 s and does not wait for 6 s, when it would have
    // been due without the silence.
    EXPECT_EQ(checks(), 3);
    EXPECT_EQ(VPNControllerTestProbe::recovery(vpn).attempts, 2);
    advance(30s);
    EXPECT_EQ(checks(), 3);
}

TEST_F(VPNControllerGatewayTest, aPendingAnswerEndsWhenTheSessionCloses) {
    gatewayReplies(authStatus);
    VPNController& vpn = makeController();
    connectNow();
    advance(0ms);
    // Unlike Reply::none(), this leaves the request open, which the pending count below relies on.
    answerAuth(Reply::silent());
    vpn.submitEnterpriseAuth("otp-1", {{"code", "123456"}});
    settle();
    EXPECT_EQ(system->pendingReplies(identifier()), 1);
    // The tunnel system ends the session here, not a call to disconnect(), so the controller has
    // to clean up from the status change alone.
    system->runSteps(identifier(), {{0ms, TunnelStatus::disconnected}});
    settle();
    EXPECT_EQ(system->pendingReplies(identifier()), 0);
    EXPECT_EQ(vpn.authChallenge(), std::nullopt);
    EXPECT_EQ(vpn.enterpriseStatus(), std::nullopt);
}

}  // namespace
}  // namespace tavorin::testing
