// The orb, status line and detail line over the controller's fields, rule by rule.
#include <gtest/gtest.h>

#include <QLocale>

#include "Tunnel/VPNStatusPresentation.h"

namespace tavorin {
namespace {

using clientcore::ConnectionVerification;
using Stage = clientcore::ConnectivityReport::Stage;
using Phase = EnterpriseStatus::Phase;
namespace presentation = VPNStatusPresentation;

// Fills VPNStatusInputs by hand, with no controller or tunnel behind them, and compares the orb,
// status and detail chosen for them. The builders stack: connectedTo() gives an active, connected
// tunnel in one check phase, and gatewayInputs() adds the gateway's status to it. expectShows()
// then checks the three results together. Inputs hold a pointer to the gateway status, so each
// status used is a named object that outlives them.
EnterpriseStatus gateway(Phase phase, std::vector<std::string> addresses = {}) {
    EnterpriseStatus status;
    status.phase = phase;
    // An empty list leaves assignedIPs unset instead of setting it to an empty list.
    if (!addresses.empty()) status.assignedIPs = std::move(addresses);
    return status;
}

// Two gateways in the same phase that differ in the address alone: with one a check result counts,
// without one the orb stays busy.
const EnterpriseStatus ready = gateway(Phase::connected, {"10.0.0.2"});
const EnterpriseStatus connectedWithoutAddress = gateway(Phase::connected);

VPNStatusInputs connectedTo(ConnectionVerification::Phase phase) {
    VPNStatusInputs inputs;
    inputs.active = true;
    inputs.status = TunnelStatus::connected;
    inputs.phase = phase;
    return inputs;
}

// A null status stands for a gateway that has reported nothing yet. The pointer is stored as
// given, so the status must live as long as the inputs.
VPNStatusInputs gatewayInputs(const EnterpriseStatus* status, ConnectionVerification::Phase phase) {
    VPNStatusInputs inputs = connectedTo(phase);
    inputs.isEnterprise = true;
    inputs.enterpriseStatus = status;
    return inputs;
}

ConnectionVerification::Phase failed(Stage stage) { return ConnectionVerification::Failed{stage}; }
const ConnectionVerification::Phase verifiedPhase = ConnectionVerification::Verified{42};
const ConnectionVerification::Phase checking = ConnectionVerification::Checking{};
const ConnectionVerification::Phase unchecked = ConnectionVerification::Unchecked{};

struct Expected {
    PowerOrbMode orb;
    std::string status;
    std::string detail;
};

// EXPECT rather than ASSERT, so one wrong text does not hide the other two results.
void expectShows(const VPNStatusInputs& inputs, const Expected& expected) {
    EXPECT_EQ(presentation::orbState(inputs), expected.orb);
    EXPECT_EQ(presentation::statusText(inputs), expected.status);
    EXPECT_EQ(presentation::connectionDetail(inputs), expected.detail);
}

class VPNStatusPresentationTest : public ::testing::Test {
   protected:
    // The default locale belongs to the whole process and decides how checkTime() writes the time.
    // It is fixed for each test and set back to the system's afterwards, so other tests are not
    // affected.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(VPNStatusPresentationTest, aFreshControllerIsOffAndInvitesToConnect) {
    const VPNStatusInputs fresh;
    EXPECT_FALSE(presentation::verified(fresh));
    expectShows(fresh, {PowerOrbMode::off, "未连接", "轻点按钮，连接当前节点"});
}

TEST_F(VPNStatusPresentationTest, preparingWaitsForApprovalThenPrepares) {
    VPNStatusInputs inputs;
    // Both flags are set, and waiting for approval wins. Once it is cleared, preparing still
    // outranks the tunnel status, which is at its default and would read "未连接".
    inputs.active = inputs.preparing = inputs.awaitingApproval = true;
    expectShows(inputs,
                {PowerOrbMode::busy, "等待允许隧道服务", "请在系统的授权对话框中允许启用 Pellux 的隧道服务"});
    inputs.awaitingApproval = false;
    expectShows(inputs, {PowerOrbMode::busy, "准备连接", "等待隧道就绪后检测网络"});
}

TEST_F(VPNStatusPresentationTest, tunnelStatusesBeforeConnected) {
    const struct {
        TunnelStatus status;
        bool active;
        std::string text;
    } rows[] = {{TunnelStatus::connecting, true, "连接中"},
                {TunnelStatus::reasserting, true, "正在重连"},
                {TunnelStatus::disconnecting, true, "断开中"},
                {TunnelStatus::invalid, false, "未连接"}};
    // The text follows the tunnel status while the orb follows `active`: busy in the three active
    // rows, off for invalid.
    for (const auto& row : rows) {
        VPNStatusInputs inputs;
        inputs.status = row.status;
        inputs.active = row.active;
        EXPECT_EQ(presentation::statusText(inputs), row.text);
        EXPECT_EQ(presentation::orbState(inputs), row.active ? PowerOrbMode::busy : PowerOrbMode::off);
    }
}

TEST_F(VPNStatusPresentationTest, ordinaryNodeThroughTheCheckPhases) {
    // A connected tunnel alone does not light the orb; it stays busy until a check has passed.
    expectShows(connectedTo(unchecked), {PowerOrbMode::busy, "隧道已建立", "等待隧道就绪后检测网络"});
    expectShows(connectedTo(checking),
                {PowerOrbMode::busy, "检测连接中", "正在通过当前节点检测 DNS 和 HTTPS"});
    // A tcp failure gets the general line, while dns and https each name what to look at.
    expectShows(connectedTo(failed(Stage::tcp)),
                {PowerOrbMode::warning, "检测未通过", "连接检测未完成，可重新检测或断开后编辑配置"});
    expectShows(connectedTo(failed(Stage::dns)), {PowerOrbMode::warning, "检测未通过",
                                                  "节点转发或 DNS 检测失败，请检查节点、认证及 DNS 配置"});
    expectShows(connectedTo(failed(Stage::https)),
                {PowerOrbMode::warning, "检测未通过", "HTTPS 检测失败，请检查节点、TLS 与出口网络"});

    // Timestamp counts seconds from the start of 2001, so the 978307200 seconds between 1970 and
    // 2001 are taken off the Unix time: 1772352309 becomes 794045109.
    VPNStatusInputs passed = connectedTo(verifiedPhase);
    // 2026-03-01T08:05:09Z.
    passed.verifiedAt = clientcore::Timestamp{1772352309.0 - 978307200.0};
    EXPECT_TRUE(presentation::verified(passed));
    // The expected line is built from checkTime() itself, so it holds in whatever time zone the
    // test runs.
    const std::string time = presentation::checkTime(passed.verifiedAt);
    EXPECT_EQ(time.size(), 8u) << time;  // hh:mm:ss in this locale
    // The hour is left out because the zone moves it: 08:05:09 in UTC is 09:05:09 one hour east.
    EXPECT_EQ(time.substr(2), ":05:09");
    expectShows(passed, {PowerOrbMode::on, "已连接", "上次检测 " + time + "：DNS、HTTPS 通过"});
    // Without a time the sentence keeps its frame and the place of the time stays empty.
    passed.verifiedAt.reset();
    EXPECT_EQ(presentation::connectionDetail(passed), "上次检测 ：DNS、HTTPS 通过");
}

TEST_F(VPNStatusPresentationTest, networkLinesComeFirst) {
    VPNStatusInputs switching = connectedTo(verifiedPhase);
    // The check has passed, yet the switch comes first, as that result belongs to the network
    // before it.
    switching.networkSwitching = true;
    EXPECT_EQ(presentation::connectionDetail(switching), "网络已切换，正在重新检测连接");

    VPNStatusInputs reasserting;
    reasserting.active = true;
    reasserting.status = TunnelStatus::reasserting;
    EXPECT_EQ(presentation::connectionDetail(reasserting), "网络变化，正在恢复连接");
    // The tunnel status is unchanged; the missing link alone turns "recovering" into "waiting for
    // a network".
    reasserting.linkKind = NetworkLink::Kind::none;
    EXPECT_EQ(presentation::connectionDetail(reasserting), "网络中断，恢复后自动重连");

    VPNStatusInputs offline;
    // Nothing is active here, so without this link state the line would invite the user to
    // connect.
    offline.linkKind = NetworkLink::Kind::none;
    EXPECT_EQ(presentation::connectionDetail(offline), "当前没有可用网络，联网后再连接");
}

TEST_F(VPNStatusPresentationTest, gatewayPhases) {
    const EnterpriseStatus reaching = gateway(Phase::connecting);
    const EnterpriseStatus auth = gateway(Phase::auth);
    const EnterpriseStatus error = gateway(Phase::error);
    const EnterpriseStatus browser = gateway(Phase::browser);
    // No status at all reads the same as a gateway still connecting.
    expectShows(gatewayInputs(nullptr, unchecked),
                {PowerOrbMode::busy, "连接网关", "正在与 SSL-VPN 网关建立加密会话"});
    expectShows(gatewayInputs(&reaching, unchecked),
                {PowerOrbMode::busy, "连接网关", "正在与 SSL-VPN 网关建立加密会话"});
    expectShows(gatewayInputs(&auth, unchecked),
                {PowerOrbMode::busy, "等待身份认证", "请在认证窗口输入密码或验证码"});
    // The tunnel counts as connected and the check is unchecked in these inputs, so the warning
    // comes from the gateway phase alone.
    expectShows(gatewayInputs(&error, unchecked),
                {PowerOrbMode::warning, "网关连接失败", "请检查账号、认证组和已核对的服务器证书"});
    expectShows(gatewayInputs(&browser, unchecked),
                {PowerOrbMode::warning, "需要浏览器认证", "此网关要求浏览器认证，当前连接未完成"});
    // Once the gateway is connected with an address, the check phase decides again, with a detail
    // line of its own for gateways.
    expectShows(gatewayInputs(&ready, checking), {PowerOrbMode::busy, "检测连接中", "正在验证目标网络访问"});
}

TEST_F(VPNStatusPresentationTest, gatewayCheckResults) {
    // A target failure warns only when the gateway status can verify.
    expectShows(gatewayInputs(&ready, failed(Stage::target)),
                {PowerOrbMode::warning, "待验证目标网络",
                 "网关已认证；请断开连接后在编辑页设置只读目标网络检测地址"});
    EXPECT_EQ(presentation::orbState(gatewayInputs(&connectedWithoutAddress, failed(Stage::target))),
              PowerOrbMode::busy);

    // Stage::target is not among the rows because its status text differs. Tcp and https share one
    // line, as do timeout and unavailable.
    const struct {
        Stage stage;
        std::string detail;
    } rows[] = {{Stage::dns, "目标网络 DNS 检测未通过"},
                {Stage::tcp, "目标网络访问检测未通过，请检查检测地址和访问权限"},
                {Stage::https, "目标网络访问检测未通过，请检查检测地址和访问权限"},
                {Stage::route, "检测地址不在网关下发的路由范围内，请使用允许访问的目标地址"},
                {Stage::timeout, "目标网络检测未完成，可重新检测或断开后重试"},
                {Stage::unavailable, "目标网络检测未完成，可重新检测或断开后重试"}};
    for (const auto& row : rows) {
        // Names the stage in a failure message, since every row fails at the same lines of
        // expectShows().
        SCOPED_TRACE(clientcore::toText(row.stage));
        expectShows(gatewayInputs(&ready, failed(row.stage)),
                    {PowerOrbMode::warning, "检测未通过", row.detail});
    }

    VPNStatusInputs passed = gatewayInputs(&ready, verifiedPhase);
    // Zero is a real time, the start of 2001, and not a missing one.
    passed.verifiedAt = clientcore::Timestamp{0};
    const std::string time = presentation::checkTime(passed.verifiedAt);
    expectShows(passed,
                {PowerOrbMode::on, "已连接", "上次检测 " + time + "：目标网络访问通过（IP 地址检测）"});
    // The flag changes what the line claims: without it only access by IP address is reported,
    // with it DNS as well.
    passed.enterpriseDNSChecked = true;
    EXPECT_EQ(presentation::connectionDetail(passed), "上次检测 " + time + "：DNS 与目标网络访问通过");
    // Verified but the gateway lost its addresses: not verified, and the orb waits.
    VPNStatusInputs lost = gatewayInputs(&connectedWithoutAddress, verifiedPhase);
    EXPECT_FALSE(presentation::verified(lost));
    EXPECT_EQ(presentation::orbState(lost), PowerOrbMode::busy);
}

}  // namespace
}  // namespace tavorin
