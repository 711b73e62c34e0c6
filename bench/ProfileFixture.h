#pragma once
// A realistic, valid profile of any size for benchmarks: nodes of every kind with their
// usual options, a few upstream chains, subscriptions owning most nodes, groups of every
// shape, rules and a DNS-over-HTTPS server. The same arguments always give the same profile.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clientcore/Models.h"

namespace benchfixture {

// Identifiers from a counter, so runs are comparable.
inline clientcore::Uuid fixtureID(std::uint64_t space, std::uint64_t index) {
    clientcore::Uuid id;
    // Space in bytes 0-5, version and variant in 6 and 8, index in bytes 10-15.
    for (int i = 0; i < 6; ++i) {
        id.bytes[i] = static_cast<std::uint8_t>(space >> (8 * i));
        id.bytes[10 + i] = static_cast<std::uint8_t>(index >> (8 * i));
    }
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    return id;
}

inline const char* const fixtureRegions[] = {"HK", "JP", "US", "SG", "DE", "香港", "日本"};

inline clientcore::NodeProfile fixtureNode(std::size_t index) {
    using namespace clientcore;
    NodeProfile node;
    node.id = fixtureID(1, index);
    const std::string region = fixtureRegions[index % std::size(fixtureRegions)];
    node.name = region + " " + std::to_string(index) + " | premium";
    node.host = index % 5 == 0
                    ? "203.0." + std::to_string(index % 250) + "." + std::to_string(index % 200 + 1)
                    : "node" + std::to_string(index) + ".edge.example.com";
    node.port = static_cast<std::int64_t>(1024 + index % 60000);
    switch (index % 11) {
        case 0:
        case 1:
        case 2: {
            node.kind = ProxyKind::shadowsocks;
            node.method = index % 2 ? "aes-256-gcm" : "chacha20-ietf-poly1305";
            if (index % 3 == 0) {
                ProtocolOptions options(false);
                options.plugin =
                    ShadowsocksPlugin("obfs-local", {{"obfs", "tls"}, {"obfs-host", "cdn.example.com"}});
                options.udp = false;
                node.options = options;
            }
            break;
        }
        case 3:
        case 4: {
            node.kind = ProxyKind::trojan;
            node.serverName = "sni" + std::to_string(index) + ".example.org";
            ProtocolOptions options(true);
            options.alpn = {"h2", "http/1.1"};
            node.options = options;
            break;
        }
        case 5: {
            node.kind = ProxyKind::socks;
            if (index % 2) node.username = "user" + std::to_string(index);
            break;
        }
        case 6:
        case 7: {
            node.kind = ProxyKind::vless;
            node.serverName = "www.example.net";
            ProtocolOptions options(true);
            options.flow = "xtls-rprx-vision";
            options.packetEncoding = "xudp";
            node.options = options;
            break;
        }
        case 8:
        case 9: {
            node.kind = ProxyKind::vmess;
            ProtocolOptions options(true);
            options.security = "auto";
            options.alterID = 0;
            options.transport = TransportOptions{
                "ws", "/ray" + std::to_string(index),
                std::map<std::string, std::string>{{"Host", "cdn.example.com"}}, std::nullopt};
            node.options = options;
            break;
        }
        default: {
            node.kind = ProxyKind::fortinet;
            node.username = "employee" + std::to_string(index);
            node.enterprise =
                EnterpriseOptions{"staff", "sha256:" + std::string(64, 'a'), "https://intranet.example/"};
            break;
        }
    }
    return node;
}

// A rule-routed DNS-over-HTTPS setup with rules of every kind.
inline clientcore::ClientSettings fixtureSettings() {
    using namespace clientcore;
    ClientSettings settings;
    settings.dnsServer = "https://dns.example.net/dns-query";
    settings.bootstrapDNS = "8.8.8.8";
    settings.finalAction = RuleAction::proxy;
    settings.rules = {
        {fixtureID(4, 0), RuleKind::suffix, "example.cn", RuleAction::direct},
        {fixtureID(4, 1), RuleKind::domain, "ads.example.com", RuleAction::reject},
        {fixtureID(4, 2), RuleKind::keyword, "tracker", RuleAction::reject},
        {fixtureID(4, 3), RuleKind::cidr, "10.0.0.0/8", RuleAction::direct},
        {fixtureID(4, 4), RuleKind::cidr, "fd00::/8", RuleAction::direct},
        {fixtureID(4, 5), RuleKind::geoip, "cn", RuleAction::direct},
        {fixtureID(4, 6), RuleKind::ruleSet, "https://rules.example.com/geosite-cn.srs", RuleAction::direct},
    };
    return settings;
}

// `nodeCount` nodes; `subscriptionCount` subscriptions that together own about two thirds of
// them; `groupCount` groups cycling through all-nodes, explicit, subscription-with-filter and
// mixed shapes. Every part passes the profile checks.
inline clientcore::ProfileSnapshot makeProfile(std::size_t nodeCount, std::size_t subscriptionCount,
                                               std::size_t groupCount) {
    using namespace clientcore;
    ProfileSnapshot snapshot;
    snapshot.nodes.reserve(nodeCount);
    std::vector<Uuid> proxyIDs;  // every node that may be a group member or an upstream hop
    for (std::size_t i = 0; i < nodeCount; ++i) {
        NodeProfile node = fixtureNode(i);
        // Some nodes reach their server through an earlier node that has no upstream itself.
        if (node.kind != ProxyKind::fortinet && i % 17 == 16 && !proxyIDs.empty())
            node.via = proxyIDs.front();
        if (node.kind != ProxyKind::fortinet) proxyIDs.push_back(node.id);
        snapshot.nodes.push_back(std::move(node));
    }

    const std::size_t owned = subscriptionCount == 0 ? 0 : nodeCount * 2 / 3;
    for (std::size_t s = 0; s < subscriptionCount; ++s) {
        SubscriptionProfile subscription{fixtureID(2, s), "Provider " + std::to_string(s), {}, std::nullopt};
        if (s % 2 == 0) subscription.lastUpdated = Timestamp{760000000.5 + static_cast<double>(s) * 3600.25};
        for (std::size_t i = s; i < owned; i += subscriptionCount)
            subscription.nodeIDs.push_back(std::as_const(snapshot.nodes)[i].id);
        snapshot.subscriptions.push_back(std::move(subscription));
    }

    for (std::size_t g = 0; g < groupCount; ++g) {
        ProxyGroup group{fixtureID(3, g),
                         "Group " + std::to_string(g),
                         g % 2 ? GroupKind::urltest : GroupKind::select,
                         {},
                         {},
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
        const std::size_t shape = subscriptionCount == 0 ? (g % 2) * 2 : g % 4;
        if (shape == 0 || proxyIDs.empty()) {
            group.allNodes = true;
        } else {
            if (shape != 1) group.filter = fixtureRegions[g % std::size(fixtureRegions)];
            if (shape != 2 || subscriptionCount == 0) {
                for (std::size_t k = g % 7 % proxyIDs.size();
                     k < proxyIDs.size() && group.nodeIDs.size() < 50; k += 7) {
                    group.nodeIDs.push_back(proxyIDs[k]);
                }
                group.selectedNodeID = group.nodeIDs.front();
            }
            if (shape >= 2 && subscriptionCount > 0) {
                group.subscriptionIDs = {snapshot.subscriptions[g % subscriptionCount].id};
            }
        }
        snapshot.groups.push_back(std::move(group));
    }

    snapshot.selectedID =
        groupCount > 0 ? snapshot.groups.front().id
                       : (nodeCount > 0 ? std::optional<Uuid>(snapshot.nodes.front().id) : std::nullopt);
    snapshot.settings = fixtureSettings();
    return snapshot;
}

// The keywords of the region groups in a subscribed profile; every node's name starts with
// one of these or with one of the other regions below, an eighth of the nodes each.
inline const char* const subscribedRegionKeywords[] = {"香港", "日本", "美国", "新加坡", "德国"};
inline const char* const subscribedOtherRegions[] = {"英国", "台湾", "Canada"};

// What a user with a large profile has: `nodeCount` share-link nodes imported from 100
// subscriptions in blocks (every node in one), an auto-select group over all nodes, five
// region groups over every subscription whose keyword matches an eighth of the nodes each
// (12,500 at 100,000 nodes), a manual group of 50 and one SSL-VPN node of the user's own.
// The selection is the auto-select group. `nodeCount` is a multiple of 100, at least 100.
inline clientcore::ProfileSnapshot makeSubscribedProfile(std::size_t nodeCount) {
    using namespace clientcore;
    constexpr std::size_t subscriptionCount = 100;
    const std::size_t perSubscription = nodeCount / subscriptionCount;
    ProfileSnapshot snapshot;
    snapshot.nodes.reserve(nodeCount + 1);
    for (std::size_t s = 0; s < subscriptionCount; ++s) {
        SubscriptionProfile subscription{fixtureID(2, s), "机场 " + std::to_string(s + 1), {}, std::nullopt};
        subscription.lastUpdated = Timestamp{760000000.5 + static_cast<double>(s) * 3600.25};
        subscription.nodeIDs.reserve(perSubscription);
        for (std::size_t k = 0; k < perSubscription; ++k) {
            const std::size_t i = s * perSubscription + k;
            // Every kind a share link brings (the eleventh fixture kind is the SSL-VPN gateway).
            NodeProfile node = fixtureNode(i + i / 10);
            node.id = fixtureID(1, i);
            const std::size_t region = i % 8;
            node.name = std::string(region < 5 ? subscribedRegionKeywords[region]
                                               : subscribedOtherRegions[region - 5]) +
                        " " + std::to_string(k + 1) + " | " + subscription.name;
            subscription.nodeIDs.push_back(node.id);
            snapshot.nodes.push_back(std::move(node));
        }
        snapshot.subscriptions.push_back(std::move(subscription));
    }
    NodeProfile gateway = fixtureNode(10);
    gateway.id = fixtureID(1, nodeCount);
    gateway.name = "公司 VPN";
    snapshot.nodes.push_back(std::move(gateway));

    std::vector<Uuid> everySubscription;
    for (const SubscriptionProfile& subscription : snapshot.subscriptions)
        everySubscription.push_back(subscription.id);
    snapshot.groups.push_back(ProxyGroup{
        fixtureID(3, 0), "自动选择", GroupKind::urltest, {}, {}, std::nullopt, std::nullopt, true});
    for (std::size_t r = 0; r < std::size(subscribedRegionKeywords); ++r) {
        snapshot.groups.push_back(ProxyGroup{fixtureID(3, r + 1),
                                             std::string(subscribedRegionKeywords[r]) + "节点",
                                             GroupKind::urltest,
                                             {},
                                             everySubscription,
                                             std::string(subscribedRegionKeywords[r]),
                                             std::nullopt,
                                             std::nullopt});
    }
    ProxyGroup manual{fixtureID(3, 6), "常用",       GroupKind::select, {}, {},
                      std::nullopt,    std::nullopt, std::nullopt};
    for (std::size_t k = 0; k < 50; ++k)
        manual.nodeIDs.push_back(std::as_const(snapshot.nodes)[k * (nodeCount / 50)].id);
    manual.selectedNodeID = manual.nodeIDs.front();
    snapshot.groups.push_back(std::move(manual));

    snapshot.selectedID = snapshot.groups.front().id;
    snapshot.settings = fixtureSettings();
    return snapshot;
}

// `count` share links of Shadowsocks nodes, one a line, each with a password of its own, on
// hosts named after `label` ("import" gives import-0.bench.example, ...), so that two lists
// with different labels share no node.
inline std::string shareLinks(std::size_t count, std::string_view label) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "ss://aes-256-gcm:secret-" + n + "@" + std::string(label) + "-" + n +
                ".bench.example:" + std::to_string(10000 + i % 50000) + "#" + std::string(label) + "%20" + n +
                "\n";
    }
    return text;
}

}  // namespace benchfixture
