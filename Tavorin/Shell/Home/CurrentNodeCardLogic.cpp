/*
 * Turns the profile snapshot and a ConnectionState into the values the current-node card shows.
 * CurrentNodeCard::make() starts from the selection; for a group it finds the member in use
 * through groupMemberInUse(), which takes a tag from the tunnel's stats report and has liveNode()
 * map it back to a profile node. Each of these lookups can come back empty, and the card is then
 * built from what remains.
 */
#include "Shell/Home/CurrentNodeCardLogic.h"

#include <QColor>

#include "Kit/GroupKindName.h"
#include "Kit/NodeSummary.h"
#include "Kit/PelluxTheme.h"
#include "Platform/AppMessages.h"

namespace tavorin {

using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;

std::optional<NodeProfile> liveNode(const ProfileSnapshot& snapshot, std::string_view tag) {
    constexpr std::string_view prefix = "node-";
    if (!tag.starts_with(prefix)) return std::nullopt;
    // Comparing parsed identifiers rather than text is what makes letter case irrelevant. A
    // well-formed identifier can still match nothing, when the snapshot holds no such node.
    const auto id = clientcore::Uuid::parse(tag.substr(prefix.size()));
    if (!id) return std::nullopt;
    for (const auto& node : snapshot.nodes)
        if (node.id == *id) return node;
    return std::nullopt;
}

std::optional<NodeProfile> groupMemberInUse(const ProfileSnapshot& snapshot,
                                            const std::optional<TunnelStatsReport>& stats) {
    if (!stats) return std::nullopt;
    // The first group tagged "proxy" decides: if its selected tag names no profile node, the
    // result is empty and later groups are not tried.
    for (const auto& group : stats->groups)
        if (group.tag == "proxy") return liveNode(snapshot, group.selected);
    return std::nullopt;
}

std::optional<NodeProfile> latencyTarget(const ProfileSnapshot& snapshot,
                                         const std::optional<TunnelStatsReport>& stats) {
    // A selected group takes precedence, and its result stays empty until a report names a member;
    // there is no fallback to a node.
    if (!snapshot.selectedGroup()) return snapshot.selectedNode();
    return groupMemberInUse(snapshot, stats);
}

CurrentNodeCard CurrentNodeCard::make(const AppModel& model, const ConnectionState& vpn) {
    const ProfileSnapshot& snapshot = model.snapshot();
    const auto node = snapshot.selectedNode();
    const auto group = snapshot.selectedGroup();
    const auto target = latencyTarget(snapshot, vpn.stats);
    CurrentNodeCard card;
    card.showsEdit = node.has_value();
    card.showsActiveNote = vpn.active;
    card.showsEmptyActions = snapshot.nodes.empty();
    // Order matters, since the view stops at the first name that yields a region. With group G
    // selected and member M in use the list is M, G; with no member known and no node selected it
    // is just G.
    if (target)
        card.regionNames.push_back(target->name);
    else if (node)
        card.regionNames.push_back(node->name);
    if (group) {
        card.regionNames.push_back(group->name);
        const auto count = std::to_string(model.memberCount(group->id));
        // An absent allNodes counts as false, so such a group is shown under its own name and
        // kind.
        if (group->allNodes.value_or(false)) {
            card.title = localized("自动选最快");
            card.subtitle.push_back({localized("在 %lld 个节点中自动选用最快的", {count})});
        } else {
            card.title = group->name;
            card.subtitle.push_back(
                {localized("代理组 · %@ · %lld 个节点", {groupKindDisplayName(group->kind), count})});
        }
        if (const auto member = groupMemberInUse(snapshot, vpn.stats))
            card.subtitle.push_back(
                {localized("当前：%@", {member->name}), LineStyle::blue, false, LineFit::elides});
    } else if (node) {
        card.title = node->name;
        card.subtitle.push_back({NodeSummary::kind(*node)});
        if (auto chain = model.chainDescription(*node))
            card.subtitle.push_back({std::move(*chain), LineStyle::blue, true});
    } else {
        card.title = localized("暂无节点");
        card.subtitle.push_back(
            {localized("导入后即可选择连接"), LineStyle::secondary, false, LineFit::elides});
    }
    // A delay is taken over only while connected; otherwise the field stays empty and the view
    // shows the measured pill it was given.
    if (vpn.status == TunnelStatus::connected)
        if (const auto delay = vpn.verification.delayMS())
            card.verifiedLatency = VerifiedLatency{*delay, localized("%lld ms", {std::to_string(*delay)})};
    return card;
}

// Both bounds are exclusive: 199 gives the success colour, 200 and 499 orange, 500 red.
QColor verifiedLatencyColor(std::int64_t milliseconds) {
    if (milliseconds < 200) return PelluxTheme::success();
    if (milliseconds < 500) return SystemColors::orange();
    return SystemColors::red();
}

}  // namespace tavorin
