// The requests pane's model: a new report changes, removes and inserts rows one by one and
// never resets, so the list's current row and scroll position stay.
#include <QAbstractItemModelTester>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ActivityFixture.h"
#include "Screens/Records/RequestDelegate.h"
#include "Screens/Records/RequestListModel.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

class RequestListModelTest : public ActivityTest {
   protected:
    // The report as last sent, kept so a test can edit it, send it again and compare the rows with
    // it.
    std::vector<TunnelStatsReport::Connection> records;
};

TEST_F(RequestListModelTest, aReportChangesOnlyTheRowsThatChangedAndKeepsTheListInPlace) {
    for (int i = 0; i < 40; ++i) {
        TunnelStatsReport::Connection made;
        made.id = "c" + std::to_string(i);
        made.host = "host" + std::to_string(i) + ".example.com";
        made.network = "tcp";
        made.outbound = i % 2 ? "direct" : "proxy";
        records.push_back(made);
    }
    report(records);
    RequestListModel rows(*logic);
    // Checks the model's signals against its contents on every change and aborts at the first
    // contradiction.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QListView view;
    view.setModel(&rows);
    // The view does not take ownership of a delegate, so the parent frees it.
    view.setItemDelegate(new RequestDelegate(&view));
    view.resize(320, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Setting the current index may scroll to it, so the scroll position is chosen afterwards.
    view.setCurrentIndex(rows.index(25));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const int scrolled = view.verticalScrollBar()->value();
    // At position zero the final scroll check would prove nothing, since a list that jumped to the
    // top would pass too.
    ASSERT_GT(scrolled, 0);

    // The spies start after the first report, so they count only what the second one causes.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    // The edits use the old positions, before anything shifts. Removing c10 moves c11 and later up
    // by one; inserting "new" at 12, between c12 and c13, moves c13 and later back. So c20 and c25
    // end on rows 20 and 25 again.
    for (const int i : {5, 20, 30}) records[static_cast<std::size_t>(i)].downlink += 4096;
    records.erase(records.begin() + 10);
    TunnelStatsReport::Connection fresh = records.front();
    fresh.id = "new";
    records.insert(records.begin() + 12, fresh);
    report(records);

    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(rows.rowCount(), 40);
    for (int row = 0; row < rows.rowCount(); ++row)
        EXPECT_EQ(rows.row(row).id, records[static_cast<std::size_t>(row)].id);
    EXPECT_EQ(rows.row(view.currentIndex().row()).id, "c25");
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    // Row 20 is c20, whose 4096 added bytes read as 4 KB.
    EXPECT_EQ(rows.index(20).data(RequestListModel::FigureRole).toString(), QStringLiteral("↑0 字节 ↓4 KB"));
}

TEST_F(RequestListModelTest, theSearchAndARenamedNodeReachTheRows) {
    // The outbound tag is built from the node's id, not its name, so a rename leaves the records
    // valid.
    const std::string tag = "node-" + clientcore::unicode::lowercased(node.id.text());
    TunnelStatsReport::Connection made;
    made.id = "a";
    made.host = "a.example.com";
    made.outbound = tag;
    records = {made};
    made.id = "b";
    made.host = "b.example.com";
    made.outbound = "direct";
    records.push_back(made);
    report(records);
    RequestListModel rows(*logic);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows.index(0).data(RequestListModel::RouteRole).toString(), QStringLiteral("Tokyo"));
    // No record contains this word; it is the label for the direct outbound, so the search has to
    // cover the text shown.
    logic->setSearch("直连");
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.row(0).id, "b");
    logic->setSearch("");
    NodeProfile renamed = node;
    renamed.name = "Osaka";
    // No new report follows, so the new name must reach the existing row through the model's own
    // update.
    test::waitFor(model->saveNode(renamed, std::nullopt, node.id, std::nullopt));
    EXPECT_EQ(rows.index(0).data(RequestListModel::RouteRole).toString(), QStringLiteral("Osaka"));
}

}  // namespace
}  // namespace tavorin::testing
