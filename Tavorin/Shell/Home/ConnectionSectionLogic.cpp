/*
 * Derives everything the connection section shows from the app model and the connection state, as
 * one plain value without side effects. make() decides per part whether it is present: an empty
 * optional means the part is hidden, so the view needs no rules of its own. The two free functions
 * answer narrower questions, the link's symbol and the outcome of a press.
 */
#include "Shell/Home/ConnectionSectionLogic.h"

#include <limits>

#include "Platform/AppMessages.h"

namespace tavorin {

namespace {

// A sum can overflow only when both operands have the same sign, so the sign of a alone tells
// which limit was passed: the maximum plus 1 stays at the maximum.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

}  // namespace

std::string networkSymbol(NetworkLink::Kind kind) {
    switch (kind) {
        case NetworkLink::Kind::none:
            return "wifi.slash";
        case NetworkLink::Kind::wifi:
            return "wifi";
        case NetworkLink::Kind::cellular:
            return "antenna.radiowaves.left.and.right";
        case NetworkLink::Kind::wired:
            return "cable.connector";
        case NetworkLink::Kind::other:
            break;
    }
    return "network";
}

// The order matters: an active tunnel can be disconnected whatever the privacy version. Otherwise
// a missing version counts as 0 and, like anything below 1, leads to the notice before a
// connection.
PowerAction powerAction(bool vpnActive, std::optional<std::int64_t> privacyVersion) {
    if (vpnActive) return PowerAction::disconnect;
    if (privacyVersion.value_or(0) < 1) return PowerAction::showPrivacyNotice;
    return PowerAction::connect;
}

ConnectionSection ConnectionSection::make(const AppModel& model, const ConnectionState& vpn,
                                          bool subscriptionsFeature, bool locked) {
    ConnectionSection section;
    const bool selection = model.hasSelection();
    section.showsEmptyHero = model.snapshot().nodes.empty() && !vpn.active && !model.loading();
    section.orbMode = vpn.orbState;
    section.orbOpacity = selection ? 1.0 : 0.55;
    // A quiet subscription update does not count here, so it leaves the button enabled.
    const bool visibleDownload = model.updatingSubscriptionID() && !model.updatingQuietly();
    section.orbEnabled = selection && vpn.status != TunnelStatus::disconnecting && !visibleDownload;
    section.orbAccessibleName = localized(vpn.active ? "断开连接" : "连接 VPN");
    section.statusText = vpn.statusText;
    section.statusColor = vpn.orbState == PowerOrbMode::on        ? StatusColor::success
                          : vpn.orbState == PowerOrbMode::warning ? StatusColor::warning
                                                                  : StatusColor::ink;
    if (selection)
        section.detailText = vpn.connectionDetail;
    else if (model.loading())
        section.detailText = localized("正在读取配置…");
    else
        section.detailText =
            localized(subscriptionsFeature ? "添加订阅或节点后开始连接" : "添加节点后开始连接");
    // The button goes with the hero alone. While locked it stays visible but disabled.
    if (section.showsEmptyHero) {
        if (subscriptionsFeature)
            section.firstImport = FirstImport{localized("导入订阅"), "link.badge.plus", true, !locked};
        else
            section.firstImport = FirstImport{localized("导入节点"), "qrcode.viewfinder", false, !locked};
    }
    const bool connected = vpn.status == TunnelStatus::connected;
    // Reasserting keeps the network and uptime facts, but latency, traffic and the re-check need a
    // full connection and vanish meanwhile.
    if (connected || vpn.status == TunnelStatus::reasserting) {
        Facts facts;
        facts.networkSymbol = networkSymbol(vpn.link.kind);
        facts.networkLabel = vpn.link.label();
        facts.networkAccessibleName = localized("当前网络：%@", {facts.networkLabel});
        if (connected) facts.latencyMS = vpn.verification.delayMS();
        facts.connectedSince = vpn.connectedSince;
        section.facts = std::move(facts);
    }
    if (connected && vpn.stats && vpn.stats->available)
        section.traffic = Traffic{vpn.stats->uplinkRate, vpn.stats->downlinkRate,
                                  saturatingSum(vpn.stats->uplinkTotal, vpn.stats->downlinkTotal)};
    // Three outcomes: no value hides the button, false shows it ready and true shows it busy. An
    // enterprise connection gets a value only when its status is present and can verify.
    if (connected && (!vpn.isEnterprise || (vpn.enterpriseStatus && vpn.enterpriseStatus->canVerify())))
        section.recheckBusy = vpn.verification.busy();
    section.showsPaused = vpn.onDemandPaused && !vpn.active;
    return section;
}

}  // namespace tavorin
