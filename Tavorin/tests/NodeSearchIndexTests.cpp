#include <gtest/gtest.h>

#include <array>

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

// Built whole or a span at a time, the index holds the same texts.
TEST(NodeSearchIndex, HoldsTheTextsTheSummaryShows) {
    const std::vector<NodeProfile> profile = nodes();
    NodeSearchIndex inSpans;
    for (const std::size_t end : {0, 2, 2, 5, 6}) inSpans.addUpTo(profile, end);
    const NodeSearchIndex whole(profile);
    for (const NodeSearchIndex* index : std::array<const NodeSearchIndex*, 2>{&inSpans, &whole}) {
        ASSERT_EQ(index->size(), profile.size());
        for (std::size_t i = 0; i < profile.size(); ++i) {
            const NodeProfile& n = profile[i];
            EXPECT_EQ(index->name(i), n.name) << i;
            EXPECT_EQ(index->host(i), n.host) << i;
            EXPECT_EQ(index->kind(i), n.kind) << i;
            EXPECT_EQ(index->hasPlugin(i), n.options && n.options->plugin) << i;
            EXPECT_EQ(index->kindText(i), NodeSummary::kind(n)) << i;
            EXPECT_EQ(index->line(i), NodeSummary::line(n)) << i;
        }
    }
    EXPECT_EQ(NodeSearchIndex(std::vector<NodeProfile>{}).size(), 0U);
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

// A long index is searched in slices on several threads: the answer is the same, in order.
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
    for (const std::string query : {"", "\xE9\xA6\x99", "tokyo 1", "9.ex", "trojan", "7", "none"})
        EXPECT_EQ(NodeListFilter::positions(index, query),
                  NodeListFilter::positions(profile, query, NodeListFilter::Order::added, {}))
            << query;
}
