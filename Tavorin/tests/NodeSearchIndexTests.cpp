#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Kit/NodeSummary.h"
#include "SearchedNodes.h"
#include "Shell/Picker/NodeListFilter.h"
#include "Shell/Picker/NodeSearchIndex.h"

using namespace tavorin;
using clientcore::NodeProfile;
using clientcore::ProxyKind;

using tavorin::testing::searchedNode;
using tavorin::testing::withPlugin;

namespace {

// Empty names and hosts sit between neighbours in the one buffer.
std::vector<NodeProfile> nodes() {
    return {
        searchedNode("", ProxyKind::vmess, "jp1.example.net", 8443),
        searchedNode("香港", ProxyKind::trojan, "\u212Ayoto.example", 443),  // Kelvin sign
        withPlugin(searchedNode("s", ProxyKind::shadowsocks, "", 8388), "v2ray-plugin"),
        searchedNode("Office", ProxyKind::fortinet, "vpn.corp.example", 10443),
        searchedNode("Café", ProxyKind::vless, "café.example", 9),
        searchedNode("", ProxyKind::socks, "", 0),
    };
}

}  // namespace

// Every node's texts, also at the ends of the parts, which are built on threads of their own.
TEST(NodeSearchIndex, HoldsTheTextsTheSummaryShows) {
    std::vector<NodeProfile> profile;
    for (std::size_t i = 0; profile.size() < 2 * NodeSearchIndex::partSize + 3; ++i)
        for (NodeProfile node : nodes()) {
            if (i > 0) node.name += std::to_string(i);  // the first nodes keep their empty texts
            profile.push_back(std::move(node));
        }
    const auto index = NodeSearchIndex::build(profile, CancellationToken());
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->size(), profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const NodeProfile& n = profile[i];
        ASSERT_EQ(index->name(i), n.name) << i;
        ASSERT_EQ(index->host(i), n.host) << i;
        ASSERT_EQ(index->kind(i), n.kind) << i;
        ASSERT_EQ(index->hasPlugin(i), n.options && n.options->plugin) << i;
        ASSERT_EQ(index->kindText(i), NodeSummary::kind(n)) << i;
        ASSERT_EQ(index->line(i), NodeSummary::line(n)) << i;
    }
    EXPECT_EQ(NodeSearchIndex(std::vector<NodeProfile>{}).size(), 0U);
}

// A build for a profile no longer shown gives nothing rather than a part of the nodes.
TEST(NodeSearchIndex, ABuildCancelledGivesNothing) {
    const CancellationToken stale;
    stale.cancel();
    EXPECT_EQ(NodeSearchIndex::build(nodes(), stale), nullptr);
}

// Searching the index finds exactly what searching the nodes finds, for every query cut from
// the nodes' texts, among all nodes and among some.
TEST(NodeSearchIndex, FindsWhatTheNodesFind) {
    const std::vector<NodeProfile> profile = nodes();
    const NodeSearchIndex index(profile);
    std::vector<std::string> queries{"", " ", "k", "K", "KYOTO", "+ v2", "t:443", "S:9", "SSL", ":0", "香"};
    for (const auto& n : profile)
        for (const std::string& text : {NodeSummary::line(n), n.name, n.host})
            for (std::size_t start = 0; start < text.size(); start += 2)
                for (const std::size_t length : {1, 3, 6})
                    if (start + length <= text.size()) queries.push_back(text.substr(start, length));
    const std::vector<std::size_t> some{1, 2, 4, 5};
    for (const std::string& query : queries) {
        EXPECT_EQ(NodeListFilter::positions(index, query),
                  NodeListFilter::positions(profile, query, NodeListFilter::Order::added, {}))
            << query;
        EXPECT_EQ(NodeListFilter::positionsAmong(index, some, query),
                  NodeListFilter::positionsAmong(profile, some, query))
            << query;
    }
}

// A long index, and many candidates in it, are searched in slices on several threads: the
// answer is the same, in order.
TEST(NodeSearchIndex, ALongIndexSearchedInSlicesFindsWhatTheNodesFind) {
    std::vector<NodeProfile> profile;
    const std::size_t count = NodeListFilter::sliceFrom * NodeListFilter::maxSearchThreads + 7;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = i % 3 == 0 ? "\xE9\xA6\x99\xE6\xB8\xAF " : "Tokyo ";
        name += std::to_string(i);
        std::string host = std::to_string(i % 97);
        host += ".example";
        profile.push_back(searchedNode(name, i % 2 ? ProxyKind::trojan : ProxyKind::vmess, host, 443));
    }
    const NodeSearchIndex index(profile);
    std::vector<std::size_t> many;
    for (std::size_t i = 0; i < count; ++i)
        if (i % 5 != 0) many.push_back(i);
    for (const std::string query : {"", "\xE9\xA6\x99", "tokyo 1", "9.ex", "trojan", "7", "none"}) {
        EXPECT_EQ(NodeListFilter::positions(index, query),
                  NodeListFilter::positions(profile, query, NodeListFilter::Order::added, {}))
            << query;
        EXPECT_EQ(NodeListFilter::positionsAmong(index, many, query),
                  NodeListFilter::positionsAmong(profile, many, query))
            << query;
    }
}
