/*
 * Turns one set of connection fields into the power button's mode, the status line and the detail
 * line. Small helpers each answer one question about the check verdict or the gateway phase, and
 * the public functions ask them in a fixed order in which the first match decides, so moving a
 * test changes what is shown. For an active enterprise connection the texts follow the gateway
 * phase before the check verdict. Nothing is kept between calls, but the time shown depends on the
 * user's locale and time zone.
 */
#include "Tunnel/VPNStatusPresentation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "Platform/AppMessages.h"

namespace tavorin::VPNStatusPresentation {

using clientcore::ConnectivityReport;
using Stage = ConnectivityReport::Stage;
using GatewayPhase = EnterpriseStatus::Phase;

namespace {

// The check verdict, read through these few questions only.
using Verification = clientcore::ConnectionVerification;

bool checkVerified(const VPNStatusInputs& in) {
    return std::holds_alternative<Verification::Verified>(in.phase);
}
bool checkUnchecked(const VPNStatusInputs& in) {
    return std::holds_alternative<Verification::Unchecked>(in.phase);
}
bool checkRunning(const VPNStatusInputs& in) {
    return std::holds_alternative<Verification::Checking>(in.phase);
}
// Present only when the verdict is Failed, so an empty result covers unchecked, running and
// verified alike.
std::optional<Stage> failedStage(const VPNStatusInputs& in) {
    if (const auto* failed = std::get_if<Verification::Failed>(&in.phase)) return failed->stage;
    return std::nullopt;
}
// An empty optional equals no stage, so this is false whenever no check has failed.
bool failedAt(const VPNStatusInputs& in, Stage stage) { return failedStage(in) == stage; }

bool gatewayCanVerify(const VPNStatusInputs& in) {
    return in.enterpriseStatus && in.enterpriseStatus->canVerify();
}

std::optional<GatewayPhase> gatewayPhase(const VPNStatusInputs& in) {
    if (!in.enterpriseStatus) return std::nullopt;
    return in.enterpriseStatus->phase;
}

// No status yet counts as still reaching the gateway.
bool gatewayReaching(const VPNStatusInputs& in) {
    const auto phase = gatewayPhase(in);
    return !phase || *phase == GatewayPhase::unavailable || *phase == GatewayPhase::connecting;
}

// False for every phase while there is no status, by the same comparison with an empty optional.
bool gatewayIn(const VPNStatusInputs& in, GatewayPhase wanted) { return gatewayPhase(in) == wanted; }

// The gateway phases are dealt with first, so the lines after them may assume an authenticated
// session and speak of the target network check.
std::string gatewayDetail(const VPNStatusInputs& in) {
    if (gatewayReaching(in)) return localized("正在与 SSL-VPN 网关建立加密会话");
    if (gatewayIn(in, GatewayPhase::auth)) return localized("请在认证窗口输入密码或验证码");
    if (gatewayIn(in, GatewayPhase::error)) return localized("请检查账号、认证组和已核对的服务器证书");
    if (gatewayIn(in, GatewayPhase::browser)) return localized("此网关要求浏览器认证，当前连接未完成");
    // Phase connected.
    if (checkVerified(in)) {
        const std::string result = in.enterpriseDNSChecked ? localized("DNS 与目标网络访问通过")
                                                           : localized("目标网络访问通过（IP 地址检测）");
        return localized("上次检测 %@：%@", {checkTime(in.verifiedAt), result});
    }
    if (const auto stage = failedStage(in)) {
        // Each stage is listed without a default, which lets compilers warn here when a new one is
        // added.
        switch (*stage) {
            case Stage::dns:
                return localized("目标网络 DNS 检测未通过");
            case Stage::tcp:
            case Stage::https:
                return localized("目标网络访问检测未通过，请检查检测地址和访问权限");
            case Stage::target:
                return localized("网关已认证；请断开连接后在编辑页设置只读目标网络检测地址");
            case Stage::route:
                return localized("检测地址不在网关下发的路由范围内，请使用允许访问的目标地址");
            case Stage::ok:
            case Stage::unavailable:
            case Stage::timeout:
                return localized("目标网络检测未完成，可重新检测或断开后重试");
        }
    }
    // Left for a check that is still running or has not started.
    return localized("正在验证目标网络访问");
}

}  // namespace

// A passed check is not enough by itself: the tunnel must still be connected and, for an
// enterprise connection, the gateway must still be able to verify.
bool verified(const VPNStatusInputs& in) {
    return in.status == TunnelStatus::connected && checkVerified(in) &&
           (!in.isEnterprise || gatewayCanVerify(in));
}

PowerOrbMode orbState(const VPNStatusInputs& in) {
    if (!in.active) return PowerOrbMode::off;
    if (in.status != TunnelStatus::connected) return PowerOrbMode::busy;
    if (verified(in)) return PowerOrbMode::on;
    // These two phases warn even without a failed check, because they are tested before the
    // verdict is.
    if (in.isEnterprise && (gatewayIn(in, GatewayPhase::error) || gatewayIn(in, GatewayPhase::browser)))
        return PowerOrbMode::warning;
    // No failed stage at this point means the verdict is still open, or an enterprise gateway
    // cannot verify at present; both show as busy.
    if (!failedStage(in)) return PowerOrbMode::busy;
    if (!in.isEnterprise) return PowerOrbMode::warning;
    // A failed check warns only while the gateway can verify. With a failure at tcp and the
    // gateway back in the auth phase, the button shows busy instead.
    if (gatewayCanVerify(in)) return PowerOrbMode::warning;
    return PowerOrbMode::busy;
}

std::string statusText(const VPNStatusInputs& in) {
    // Preparation hides the tunnel's own status, which may still read disconnected at that time.
    if (in.preparing && in.awaitingApproval) return localized("等待允许隧道服务");
    if (in.preparing) return localized("准备连接");
    // Every status except connected returns from the switch, so the tests below hold for an
    // established tunnel only.
    switch (in.status) {
        case TunnelStatus::connecting:
            return localized("连接中");
        case TunnelStatus::reasserting:
            return localized("正在重连");
        case TunnelStatus::disconnecting:
            return localized("断开中");
        case TunnelStatus::invalid:
        case TunnelStatus::disconnected:
            return localized("未连接");
        case TunnelStatus::connected:
            break;
    }
    if (in.isEnterprise) {
        if (gatewayReaching(in)) return localized("连接网关");
        if (gatewayIn(in, GatewayPhase::auth)) return localized("等待身份认证");
        if (gatewayIn(in, GatewayPhase::error)) return localized("网关连接失败");
        if (gatewayIn(in, GatewayPhase::browser)) return localized("需要浏览器认证");
        // Only a failure at the target stage has an enterprise text of its own; others fall
        // through to the common lines.
        if (failedAt(in, Stage::target)) return localized("待验证目标网络");
    }
    if (checkVerified(in)) return localized("已连接");
    if (failedStage(in)) return localized("检测未通过");
    if (checkUnchecked(in)) return localized("隧道已建立");
    return localized("检测连接中");
}

std::string connectionDetail(const VPNStatusInputs& in) {
    if (in.preparing && in.awaitingApproval)
        return localized("请在系统的授权对话框中允许启用 Pellux 的隧道服务");
    // The missing network matters in two cases: while reconnecting, and while nothing is active.
    // The other texts ignore it.
    const bool noNetwork = in.linkKind == NetworkLink::Kind::none;
    if (in.status == TunnelStatus::reasserting)
        return noNetwork ? localized("网络中断，恢复后自动重连") : localized("网络变化，正在恢复连接");
    if (in.status == TunnelStatus::connected && in.networkSwitching)
        return localized("网络已切换，正在重新检测连接");
    if (!in.active && noNetwork) return localized("当前没有可用网络，联网后再连接");
    // Returns for every active enterprise connection, so the DNS and HTTPS texts below never
    // describe one.
    if (in.isEnterprise && in.active) return gatewayDetail(in);
    if (checkVerified(in)) return localized("上次检测 %@：DNS、HTTPS 通过", {checkTime(in.verifiedAt)});
    if (const auto stage = failedStage(in)) {
        if (*stage == Stage::dns) return localized("节点转发或 DNS 检测失败，请检查节点、认证及 DNS 配置");
        if (*stage == Stage::https) return localized("HTTPS 检测失败，请检查节点、TLS 与出口网络");
        // Shared by all stages other than dns and https.
        return localized("连接检测未完成，可重新检测或断开后编辑配置");
    }
    if (checkRunning(in)) return localized("正在通过当前节点检测 DNS 和 HTTPS");
    return in.active ? localized("等待隧道就绪后检测网络") : localized("轻点按钮，连接当前节点");
}

std::string checkTime(const std::optional<clientcore::Timestamp>& time) {
    if (!time) return {};
    // Seconds become milliseconds, so 12 gives 12000; the cast drops any fraction of a
    // millisecond.
    const auto milliseconds = static_cast<qint64>(time->unixSeconds() * 1000);
    // The conversion yields local time and the date is dropped, so a check from yesterday shows
    // just its time of day.
    const QTime local = QDateTime::fromMSecsSinceEpoch(milliseconds).time();
    // The locale's long time form names the time zone; the line wants hours, minutes and
    // seconds only.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Removing the zone letter can leave a blank at the end: "HH:mm:ss t" becomes "HH:mm:ss ",
    // which trimmed() then shortens to "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    return QLocale().toString(local, format.trimmed()).toStdString();
}

}  // namespace tavorin::VPNStatusPresentation
