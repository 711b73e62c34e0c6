#pragma once
// A small valid profile, for the check and store suites; each test changes one thing and
// expects the check to notice.
#include <functional>
#include <optional>

#include "ValidNodes.h"
#include "clientcore/Errors.h"
#include "clientcore/Models.h"

namespace clientcore::testing {

// Three nodes (one of them a gateway), one subscription holding the first, one group of the
// second, the selection on the first node.
inline ProfileSnapshot makeSnapshot() {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::shadowsocks, "香港 01"), makeNode(ProxyKind::vmess, "東京 02"),
                      makeNode(ProxyKind::fortinet, "office")};
    snapshot.selectedID = snapshot.nodes[0].id;
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    subscription.name = "机场";
    subscription.nodeIDs = {snapshot.nodes[0].id};
    subscription.lastUpdated = Timestamp{765432109.25};
    snapshot.subscriptions = {subscription};
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "自动";
    group.kind = GroupKind::urltest;
    group.nodeIDs = {snapshot.nodes[1].id};
    group.subscriptionIDs = {subscription.id};
    group.filter = "港";
    snapshot.groups = {group};
    RouteRule rule;
    rule.id = Uuid::random();
    rule.kind = RuleKind::suffix;
    rule.value = "example.org";
    rule.action = RuleAction::direct;
    snapshot.settings.rules = {rule};
    return snapshot;
}

// Nothing but a ClientCoreError may leave a check; anything else fails the test.
inline std::optional<ClientCoreError::Case> outcome(const std::function<void()>& check) {
    try {
        check();
        return std::nullopt;
    } catch (const ClientCoreError& error) {
        return error.errorCase();
    }
}

}  // namespace clientcore::testing
