// The records tab's logic over a real controller: route labels, the request search, route
// totals (all records, saturating), the two figure forms and the network rows.
#include <limits>

#include "ActivityFixture.h"

namespace tavorin::testing {
namespace {

// Statistics reports go into a real controller, and the text, ids and sums that ActivityLogic
// derives from them are compared with fixed expectations. record() builds one connection, report()
// from the fixture encodes a batch and hands it over, and listed() reads back what the logic
// shows. The logic is built over the model, the controller and the controller's ledger. Tests that
// need another selection go through selecting(), which replaces model and logic but keeps the
// controller.
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

// The byte counts default to 1 up and 2 down for tests that look only at hosts and routes; the
// totals test passes its own.
TunnelStatsReport::Connection record(std::string id, std::string host, std::string outbound,
                                     std::int64_t up = 1, std::int64_t down = 2) {
    TunnelStatsReport::Connection made;
    made.id = std::move(id);
    made.host = std::move(host);
    made.network = "tcp";
    made.outbound = std::move(outbound);
    made.uplink = up;
    made.downlink = down;
    return made;
}

class ActivityLogicTest : public ActivityTest {
   protected:
    // Keeps the order that connections() gives, so comparing with a list of ids checks order as
    // well as membership.
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const auto* connection : logic->connections()) ids.push_back(connection->id);
        return ids;
    }
    // Stores the profile with this selection and reloads the model the logic reads.
    void selecting(std::optional<Uuid> selection, std::vector<ProxyGroup> groups = {}) {
        // A copy, because the model it comes from is destroyed before the changed profile is
        // stored.
        ProfileSnapshot snapshot = model->snapshot();
        snapshot.groups = std::move(groups);
        snapshot.selectedID = selection;
        // The logic was built from *model, so it goes first, as in TearDown.
        logic.reset();
        model.reset();
        store(snapshot);
        model = makeModel();
        logic = std::make_unique<ActivityLogic>(*model, *controller, controller->ledger());
    }
};

TEST_F(ActivityLogicTest, routeLabelsNameTheDirectPathTheSelectionAndKnownNodes) {
    const std::string known = "node-" + clientcore::unicode::lowercased(node.id.text());
    const std::string unknown = "node-" + clientcore::unicode::lowercased(Uuid::random().text());
    ProxyGroup fastest;
    fastest.id = Uuid::random();
    fastest.name = "Fastest";
    fastest.allNodes = true;
    ProxyGroup named = fastest;
    named.id = Uuid::random();
    named.name = "Work";
    // The copy taken from fastest also carries allNodes. Without clearing it, this group would
    // count as an all-nodes group, whose label is a fixed text and not its name: "Fastest" never
    // appears in the rows below.
    named.allNodes = std::nullopt;
    named.nodeIDs = {node.id};
    // A "proxy" tag is labelled by the current selection, while a "node-" tag is labelled by its
    // own id. Tags that match nothing come back unchanged, and matching is case-sensitive:
    // "Direct" stays "Direct".
    const struct {
        std::optional<Uuid> selection;
        std::string tag;
        std::string label;
    } rows[] = {{node.id, "direct", "直连"},         {node.id, "proxy", "Tokyo"},
                {fastest.id, "proxy", "自动选最快"}, {named.id, "proxy", "Work"},
                {std::nullopt, "proxy", "代理"},     {node.id, known, "Tokyo"},
                {node.id, unknown, unknown},         {node.id, "node-not-a-uuid", "node-not-a-uuid"},
                {node.id, "node-", "node-"},         {node.id, "block", "block"},
                {node.id, "Direct", "Direct"}};
    for (const auto& row : rows) {
        selecting(row.selection, {fastest, named});
        EXPECT_EQ(logic->outboundLabel(row.tag), row.label) << row.tag;
    }
}

// The labels follow the profile while the tab stays open: a renamed node, a node deleted.
TEST_F(ActivityLogicTest, nodeLabelsFollowTheProfileThatChangesUnderThem) {
    const std::string tag = "node-" + clientcore::unicode::lowercased(node.id.text());
    EXPECT_EQ(logic->outboundLabel(tag), "Tokyo");
    clientcore::NodeProfile renamed = model->snapshot().nodes.front();
    renamed.name = "Kyoto";
    // Model and logic stay the same objects here, unlike in selecting(), so a label cached at
    // construction would still say "Tokyo".
    test::waitFor(model->saveNode(renamed, std::nullopt, renamed.id, std::nullopt));
    EXPECT_EQ(logic->outboundLabel(tag), "Kyoto");
    test::waitFor(model->deleteNodes({0}));
    EXPECT_EQ(logic->outboundLabel(tag), tag);
}

TEST_F(ActivityLogicTest, theSearchIsTrimmedOfSpacesNotLineBreaksAndMatchesHostsOrRoutes) {
    const std::string tag = "node-" + clientcore::unicode::lowercased(node.id.text());
    report({record("1", "Alpha.example.com", "direct"), record("2", "beta.example.org", "proxy"),
            record("3", "gamma.net", tag), record("4", "line\nbreak", "block")});
    // The ideographic space U+3000 is trimmed like a blank or a tab, but a line break stays part
    // of the search. So "\nbreak" finds record 4, while "\nalpha" finds nothing although "alpha"
    // alone would match record 1. Letter case is ignored for hosts and labels.
    const struct {
        std::string search;
        std::vector<std::string> ids;
    } rows[] = {{"", {"1", "2", "3", "4"}},
                {" \t\u3000 ", {"1", "2", "3", "4"}},
                {"  ALPHA\t", {"1"}},
                {" example ", {"1", "2"}},
                {"直连", {"1"}},
                {"tokyo", {"2", "3"}},  // "proxy" is the selected node
                {"\nbreak", {"4"}},
                {"\nalpha", {}},
                {"Block", {"4"}}};
    for (const auto& row : rows) {
        logic->setSearch(row.search);
        EXPECT_EQ(listed(), row.ids) << row.search;
    }
}

TEST_F(ActivityLogicTest, routeTotalsCoverEveryRecordAndHoldAtTheBounds) {
    EXPECT_EQ(logic->routeTotals(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"代理", 0}, {"直连", 0}}));
    // Everything not direct counts as proxied: 100 + 1 from record 2 and 7 + 0 from record 3 give
    // 108, and record 1 gives 10 + 5 = 15.
    report({record("1", "a", "direct", 10, 5), record("2", "b", "proxy", 100, 1),
            record("3", "c", "other", 7, 0)});
    logic->setSearch("a");
    EXPECT_EQ(listed(), std::vector<std::string>{"1"});
    EXPECT_EQ(logic->routeTotals(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"代理", 108}, {"直连", 15}}));
    // Saturation has to hold along the way too: record 2 already passes the maximum with its one
    // extra byte, and the 10 bytes of record 3 must then leave the sum there instead of wrapping
    // it.
    report({record("1", "a", "direct", most, most), record("2", "b", "proxy", most, 1),
            record("3", "c", "proxy", 5, 5)});
    EXPECT_EQ(logic->routeTotals(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"代理", most}, {"直连", most}}));
}

TEST_F(ActivityLogicTest, figuresAndNetworkRows) {
    EXPECT_EQ(ActivityLogic::requestFigure(1024, 2048), "↑1 KB ↓2 KB");
    EXPECT_EQ(ActivityLogic::networkFigure(1024, 2048), "↑1 KB  ↓2 KB");
    EXPECT_EQ(ActivityLogic::rate(2048), "2 KB/s");

    const auto titles = [&](const TrafficTotals& totals) {
        std::vector<std::string> shown;
        for (const auto& row : logic->networkRows(totals)) shown.push_back(row.title);
        return shown;
    };
    EXPECT_EQ(titles({}), (std::vector<std::string>{"Wi-Fi", "蜂窝"}));
    EXPECT_EQ(titles({{TrafficKind::other, {0, 0}}}), (std::vector<std::string>{"Wi-Fi", "蜂窝"}));
    EXPECT_EQ(titles({{TrafficKind::other, {0, 1}}}), (std::vector<std::string>{"Wi-Fi", "蜂窝", "其他"}));
    // Adding both directions plainly to see whether there was traffic would overflow here, yet the
    // row must still show.
    EXPECT_EQ(titles({{TrafficKind::other, {most, most}}}),
              (std::vector<std::string>{"Wi-Fi", "蜂窝", "其他"}));
    const auto rows = logic->networkRows({{TrafficKind::wifi, {1024, 0}}});
    EXPECT_EQ(rows.front().figure, "↑1 KB  ↓0 字节");
    // Cellular is missing from the totals passed in, so its row is filled with zeros instead of
    // being dropped.
    EXPECT_EQ(rows[1].figure, "↑0 字节  ↓0 字节");
}

TEST_F(ActivityLogicTest, panesByTheirRawValues) {
    EXPECT_EQ(ActivityLogic::pane("流量"), ActivityLogic::Pane::traffic);
    // The raw values are the Chinese texts, so the enumerator's name is not accepted.
    EXPECT_EQ(ActivityLogic::pane("events"), std::nullopt);
    EXPECT_EQ(ActivityLogic::title(ActivityLogic::Pane::events), "事件");
}

}  // namespace
}  // namespace tavorin::testing
