/*
 * Checks how a list of node profiles is searched, ordered and described in text. The tests build
 * profiles with searchedNode and withPlugin, pass them through NodeListFilter and compare what
 * comes back, mostly as ordered lists of names. The NodeSummary line is pinned on its own because
 * a search looks in it as well as in the name and the host. A brute-force test of those three
 * texts serves as the reference for the filter, and the last tests pin when a longer search may be
 * answered from the matches of a shorter one.
 */
#include <gtest/gtest.h>

#include "Kit/NodeSummary.h"
#include "SearchedNodes.h"
#include "Shell/Picker/NodeListFilter.h"
#include "clientcore/support/Unicode.h"

using namespace tavorin;
using clientcore::NodeProfile;
using clientcore::ProxyKind;

using tavorin::testing::searchedNode;
using tavorin::testing::withPlugin;

namespace {

// Keeps the order of the input, so comparing two results checks both which nodes matched and where
// they stand.
std::vector<std::string> names(const std::vector<NodeProfile>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name);
    return out;
}

using Names = std::vector<std::string>;

// The five nodes differ in kind, host, port and plugin, so a query in the table can be traced to
// the one text that holds it.
class Filter : public ::testing::Test {
   protected:
    // This order is the added order, which the searches below must hand back unchanged.
    std::vector<NodeProfile> nodes{
        searchedNode("Tokyo 01", ProxyKind::vmess, "jp1.example.net", 8443),
        searchedNode("香港 IPLC", ProxyKind::trojan, "hk.example.org", 443),
        withPlugin(searchedNode("Obfs node", ProxyKind::shadowsocks, "ss.example.com", 8388), "obfs-local",
                   {{"obfs", "tls"}}),
        searchedNode("Office", ProxyKind::fortinet, "vpn.corp.example", 10443),
        searchedNode("Café", ProxyKind::socks, "10.0.0.1", 1080),
    };
    // Passes no latency results and asks for the added order, so the text alone decides what comes
    // back.
    Names search(std::string_view text) {
        return names(NodeListFilter::apply(nodes, text, NodeListFilter::Order::added, {}));
    }
};

}  // namespace

TEST(NodeSummaryLine, ProtocolLabelPluginAndEndpoint) {
    EXPECT_EQ(NodeSummary::line(searchedNode("a", ProxyKind::socks, "h", 1080)), "SOCKS5 · h:1080");
    EXPECT_EQ(NodeSummary::line(searchedNode("a", ProxyKind::fortinet, "vpn", 443)),
              "SSL-VPN (Fortinet) · vpn:443");
    // A plugin without options is labelled (http). The Filter fixture sets obfs to tls instead,
    // which is why its "(tls" query finds a node.
    EXPECT_EQ(
        NodeSummary::line(withPlugin(searchedNode("a", ProxyKind::shadowsocks, "h", 8388), "obfs-local", {})),
        "Shadowsocks + simple-obfs (http) · h:8388");
    // kind gives the protocol label without the endpoint that line appends after the middle dot.
    EXPECT_EQ(NodeSummary::kind(searchedNode("a", ProxyKind::vless)), "VLESS");
    EXPECT_EQ(NodeSummary::kind(searchedNode("a", ProxyKind::vmess)), "VMess");
}

TEST_F(Filter, EmptyOrBlankSearchKeepsEverything) {
    const Names all{"Tokyo 01", "香港 IPLC", "Obfs node", "Office", "Café"};
    // The last two strings hold an ideographic space, a line separator and a next-line character.
    // Trimming ASCII blanks alone would leave them as text to search for, and no node holds them.
    for (const char* blank : {"", "   ", "\n\t \u3000", "\u2028 \u0085"})
        EXPECT_EQ(search(blank), all) << blank;
}

TEST_F(Filter, SearchTable) {
    struct Case {
        std::string search;
        Names expected;
    };
    // A case passes when the trimmed query is a substring of the name, the host or the summary
    // line. Inner blanks are not collapsed, so two spaces between tokyo and 01 find nothing.
    const Case cases[] = {
        {"tokyo", {"Tokyo 01"}},       // letter case ignored
        {"  TOKYO \n", {"Tokyo 01"}},  // trimmed at both ends
        {"tokyo 01", {"Tokyo 01"}},    // an inner space must be there
        {"tokyo  01", {}},
        {"hk.example", {"香港 IPLC"}},  // the host alone matches
        {"香港", {"香港 IPLC"}},
        {":", {"Tokyo 01", "香港 IPLC", "Obfs node", "Office", "Café"}},  // every summary has ":"
        {"·", {"Tokyo 01", "香港 IPLC", "Obfs node", "Office", "Café"}},
        {"443", {"Tokyo 01", "香港 IPLC", "Office"}},  // 443, and 8443 and 10443 hold it too
        {"8443", {"Tokyo 01"}},
        {"+", {"Obfs node"}},     // only plugin nodes have " + "
        {"(tls", {"Obfs node"}},  // part of the plugin label
        {"simple-obfs", {"Obfs node"}},
        {"fortinet", {"Office"}},  // part of the SSL-VPN label
        {"ssl-vpn (", {"Office"}},
        {"vmess", {"Tokyo 01"}},
        {"café", {"Café"}},
        {"CAFÉ", {"Café"}},
        {"Cafe\u0301", {"Café"}},  // canonically equivalent
        {"cafe", {}},              // accents count
        {"t*o", {}},               // no wildcards
        {"nothing here", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.search), c.expected) << c.search;
}

TEST_F(Filter, LatencyOrder) {
    std::vector<NodeProfile> five{searchedNode("A"), searchedNode("B"), searchedNode("C"), searchedNode("D"),
                                  searchedNode("E")};
    // Results are keyed by node id, not by position. E is left out on purpose: a node without a
    // result has to sort like D, which is still being tested.
    NodeLatencyResults latency{{five[0].id, NodeLatencyResult::failed()},
                               {five[1].id, NodeLatencyResult::ms(120)},
                               {five[2].id, NodeLatencyResult::ms(80)},
                               {five[3].id, NodeLatencyResult::testing()},
                               {clientcore::Uuid::random(), NodeLatencyResult::ms(1)}};  // not in the list
    const auto latencyOrder = NodeListFilter::Order::latency;
    // C with 80 ms precedes B with 120 ms, then D and E tie and keep their added order, and the
    // failed A goes last.
    EXPECT_EQ(names(NodeListFilter::apply(five, "", latencyOrder, latency)),
              (Names{"C", "B", "D", "E", "A"}));
    EXPECT_EQ(names(NodeListFilter::apply(five, "", NodeListFilter::Order::added, latency)),
              (Names{"A", "B", "C", "D", "E"}));
    // Without results the keys are all equal, so the latency order falls back to the added order.
    EXPECT_EQ(names(NodeListFilter::apply(five, "", latencyOrder, {})), (Names{"A", "B", "C", "D", "E"}));

    // Equal keys keep the order of the filtered list; filtering comes first.
    const auto plain = [](std::string name) {
        // Kind, host and port are the same for these nodes and hold no q, so a search for "q" can
        // match by name alone.
        return searchedNode(std::move(name), ProxyKind::trojan, "h.test", 443);
    };
    std::vector<NodeProfile> ties{plain("q1"), plain("w"), plain("q2"), plain("q3"), plain("q4")};
    NodeLatencyResults tied{{ties[0].id, NodeLatencyResult::ms(50)},
                            {ties[1].id, NodeLatencyResult::ms(10)},
                            {ties[2].id, NodeLatencyResult::ms(50)},
                            {ties[3].id, NodeLatencyResult::testing()}};
    // The node "w" has the lowest latency but does not match, so it must not appear. q1 and q2 tie
    // at 50 ms, q3 under test and q4 without a result tie behind them.
    EXPECT_EQ(names(NodeListFilter::apply(ties, "q", latencyOrder, tied)), (Names{"q1", "q2", "q3", "q4"}));
    EXPECT_EQ(names(NodeListFilter::apply(ties, "", latencyOrder, tied)),
              (Names{"w", "q1", "q2", "q3", "q4"}));
    EXPECT_TRUE(NodeListFilter::apply(ties, "zzz", latencyOrder, tied).empty());
    EXPECT_TRUE(NodeListFilter::apply({}, "", latencyOrder, tied).empty());
    EXPECT_TRUE(NodeListFilter::apply({}, "a", NodeListFilter::Order::added, {}).empty());
}

TEST(NodeListOrder, KeysAndTexts) {
    const NodeLatencyResult measured = NodeLatencyResult::ms(7);
    const NodeLatencyResult testing = NodeLatencyResult::testing();
    const NodeLatencyResult failed = NodeLatencyResult::failed();
    EXPECT_EQ(NodeListFilter::latencyKey(&measured), 7);
    // This is the largest signed 64-bit value less one, and a failure gets the largest itself.
    // Measured times therefore sort first, unknown ones next and failures last.
    EXPECT_EQ(NodeListFilter::latencyKey(&testing), 9223372036854775806LL);
    // A null pointer stands for a node without a result and must share the key of a node under
    // test, or the rows would move when a test starts.
    EXPECT_EQ(NodeListFilter::latencyKey(nullptr), 9223372036854775806LL);
    EXPECT_EQ(NodeListFilter::latencyKey(&failed), 9223372036854775807LL);
    EXPECT_EQ(NodeListFilter::rawValue(NodeListFilter::Order::added), "added");
    EXPECT_EQ(NodeListFilter::rawValue(NodeListFilter::Order::latency), "latency");
    EXPECT_EQ(NodeListFilter::label(NodeListFilter::Order::added), "添加顺序");
    EXPECT_EQ(NodeListFilter::label(NodeListFilter::Order::latency), "延迟从低到高");
}

// The filter tests the summary line's kind alone when that decides; every query cut from the
// lines, names and hosts must keep exactly the nodes whose three texts hold it.
TEST(NodeListFilterSummary, SameAsTestingTheWholeLine) {
    // The texts are chosen to trip a shortcut on the label: the Kelvin sign folds to a plain k,
    // one host contains colons of its own, and one plugin label holds text that is not ASCII.
    std::vector<NodeProfile> nodes{
        searchedNode("Tokyo 01", ProxyKind::vmess, "jp1.example.net", 8443),
        searchedNode("香港", ProxyKind::trojan, "\u212Ayoto.example", 443),  // Kelvin sign
        withPlugin(searchedNode("s", ProxyKind::shadowsocks, "ss.example.com", 8388), "v2ray-plugin",
                   {{"tls", ""}}),
        searchedNode("Office", ProxyKind::fortinet, "vpn.corp.example", 10443),
        searchedNode("x", ProxyKind::socks, "[2001:db8::1]", 1080),
        searchedNode("Café", ProxyKind::vless, "café.example", 9),
        searchedNode("节点", ProxyKind::vless, "香港.例え", 443),
        withPlugin(searchedNode("混", ProxyKind::shadowsocks, "h", 1), "kcptun",
                   {{"crypt", "混淆プラグイン"}}),
    };
    // Several of these run across the seam between label and endpoint, such as "· k" or "vmess ·
    // jp", where testing the label alone cannot give the answer.
    std::vector<std::string> queries{
        "n:8443",      "t:443", "· k",     "trojan",    "Trojan ·", "+ v2",       "tls)",
        "(+tls) · ss", "443",   "1:",      "::1]:1080", "SSL",      "vmess · jp", "9",
        "é.ex",        "E:9",   "香港",    "港",        "例え",     "混淆",       "プラグイン",
        "淆プ",        "点香",  "节点 香", "ス · 香"};
    // Cuts are made in bytes, starting at every third one, so some split a character: one byte of
    // "香", which takes three in UTF-8, is not valid text by itself. The filter must still agree
    // with the reference on such queries.
    for (const auto& n : nodes)
        for (const std::string& text : {NodeSummary::line(n), n.name, n.host})
            for (std::size_t start = 0; start < text.size(); start += 3)
                for (const std::size_t length : {1, 2, 4, 7})
                    if (start + length <= text.size()) queries.push_back(text.substr(start, length));
    for (const std::string& query : queries) {
        // The reference trims the query first, as the filter does, and then tests the three texts
        // one after the other without any shortcut.
        const std::string trimmed = clientcore::unicode::trimmed(query);
        Names expected;
        for (const auto& n : nodes)
            if (clientcore::unicode::containsCaseInsensitive(n.name, trimmed) ||
                clientcore::unicode::containsCaseInsensitive(n.host, trimmed) ||
                clientcore::unicode::containsCaseInsensitive(NodeSummary::line(n), trimmed))
                expected.push_back(n.name);
        EXPECT_EQ(names(NodeListFilter::apply(nodes, query, NodeListFilter::Order::added, {})), expected)
            << query;
    }
}

TEST(NodeListFilterSummary, PositionsMatchTheNodes) {
    std::vector<NodeProfile> nodes{searchedNode("b"), searchedNode("a1"), searchedNode("a2")};
    const NodeLatencyResults latency{{nodes[2].id, NodeLatencyResult::ms(3)}};
    // The results are indexes into nodes. The node at 2 leads with its 3 ms, then 0 and 1 follow
    // with equal keys in their own order.
    EXPECT_EQ(NodeListFilter::positions(nodes, "a", NodeListFilter::Order::latency, latency),
              (std::vector<std::size_t>{2, 0, 1}));  // "b" holds "a" in its host, example.com
}

// A search narrows its base when whatever matches it must also match the base, so testing the
// base's matches is enough. A wrong true would lose nodes, while a false costs no more than a full
// search.
TEST(NodeListFilterNarrowing, OnlyCharactersThatStandAloneAppendedNarrow) {
    struct Case {
        const char* search;
        const char* base;
        bool narrows;
    };
    // What both searches share counts as well as what is appended: "CAFÉ 1" is refused after
    // "CAFÉ" although it adds just a space and a digit. An empty base never counts as narrowed
    // here, and an inner tab is refused where a space is accepted.
    for (const Case& c : std::vector<Case>{
             {"hk 1", "hk", true},
             {"hk 1", "hk ", true},  // both trimmed
             {" hk 1 ", "hk", true},
             {"hk", "hk", true},
             {"hk", "hk 1", false},
             {"HK 1", "hk", false},          // another case is another search
             {"cafe\u0301", "cafe", false},  // a combining mark joins the letter before it
             {"café", "caf", true},          // a precomposed small letter stands alone
             {"香港 0", "香港", true},
             {"香港", "香", true},
             {"日本 東京", "日本 ", true},
             {"café 1", "café", true},
             {"CAFÉ 1", "CAFÉ", false},                                        // É folds to é
             {"\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0", "\xF0\x9F\x87\xAD", false},  // a flag pairs its halves
             {"\xE1\x84\x80\xEA\xB0\x80", "\xE1\x84\x80", false},  // a syllable joins the jamo before it
             {"香港\xEF\xBC\xA1", "香港", false},                  // full-width A folds to full-width a
             {"hk\t1", "hk", false},
             {"h", "", false},
         })
        EXPECT_EQ(NodeListFilter::narrows(c.search, c.base), c.narrows) << c.search << " / " << c.base;
}

TEST(NodeListFilterNarrowing, PositionsAmongCandidatesKeepProfileOrder) {
    const std::vector<NodeProfile> nodes{searchedNode("a1"), searchedNode("b"), searchedNode("a2"),
                                         searchedNode("a3")};
    // The node "b" also holds "a" in its host and "a3" matches too, yet neither is returned,
    // because the search looks at the candidates 0 and 2 alone.
    EXPECT_EQ(NodeListFilter::positionsAmong(nodes, {0, 2}, "a"), (std::vector<std::size_t>{0, 2}));
    // The answer is 3, the position in the profile, not 1, the position among the candidates.
    EXPECT_EQ(NodeListFilter::positionsAmong(nodes, {1, 3}, "a3"), (std::vector<std::size_t>{3}));
}
