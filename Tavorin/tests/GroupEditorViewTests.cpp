// The group editor's subscription choices on screen: one list whose rows show each
// subscription's name over its node count; Tab reaches it, the arrows move through it, Space
// and Return switch the current row and a click the pointed one, the current row shows a
// ring, and a deleted subscription leaves the list.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "AppModelFixture.h"
#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Editors/Group/GroupEditorView.h"
#include "Editors/Group/GroupNodeModel.h"
#include "Editors/Group/GroupSubscriptionModel.h"
#include "State/ClientFeatures.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// SetUp opens one sheet for a new group and the tests find its controls by object name. Checks
// read both sides: the list's model for what is drawn, and the sheet's logic for what would be
// saved.
class GroupEditorViewTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        loose = makeNode(ProxyKind::shadowsocks, "HK A");
        hk = makeNode(ProxyKind::vless, "香港 01");
        us = makeNode(ProxyKind::vmess, "US 02");
        jp = makeNode(ProxyKind::trojan, "JP 03");
        first.id = Uuid::random();
        first.name = "First";
        first.nodeIDs = {hk.id, us.id};
        second.id = Uuid::random();
        second.name = "Second";
        // The subscriptions differ in size, two nodes and one, so the member count tells which of
        // them is ticked.
        second.nodeIDs = {jp.id};
        ProfileSnapshot snapshot;
        snapshot.nodes = {loose, hk, us, jp};
        snapshot.selectedID = loose.id;
        snapshot.subscriptions = {first, second};
        store(snapshot);
        model = makeModel();
        flags.setBoolean(preferencekeys::subscriptions, true);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        sheet = std::make_unique<GroupEditorView>(*model, *features, std::nullopt);
        sheet->show();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // sheet and the list without checking them again.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        list = sheet->findChild<QListView*>(QStringLiteral("groupSubscriptions"));
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        // The sheet was built on the model, so it is destroyed first. Left to the member
        // destructors, both would go only after the base class had torn down its part.
        sheet.reset();
        model.reset();
        AppModelTest::TearDown();
    }

    // This reads the mark the row shows, as opposed to logic().ticked(), which asks the logic by
    // subscription id.
    bool ticked(int row) const { return list->model()->index(row, 0).data(ChoiceRows::MarkedRole).toBool(); }
    QString memberCount() const {
        return sheet->findChild<QLabel*>(QStringLiteral("groupMemberCount"))->text();
    }

    NodeProfile loose, hk, us, jp;
    SubscriptionProfile first, second;
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<GroupEditorView> sheet;
    // The list belongs to the sheet, so this pointer is valid only until the sheet is reset. A
    // test that builds a new sheet has to look its lists up again.
    QListView* list = nullptr;
};

TEST_F(GroupEditorViewTest, eachSubscriptionRowShowsItsNameCountAndIdentifier) {
    // The tester checks the model's structure and roles against Qt's rules and aborts the run on a
    // breach, before the values are compared one by one.
    QAbstractItemModelTester tester(&sheet->subscriptionModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(list->model()->rowCount(), 2);
    const struct {
        QString name, count;
        Uuid id;
    } rows[] = {{QStringLiteral("First"), QStringLiteral("2 个节点"), first.id},
                {QStringLiteral("Second"), QStringLiteral("1 个节点"), second.id}};
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), rows[row].name);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), rows[row].name);
        EXPECT_EQ(index.data(ChoiceRows::DetailRole).toString(), rows[row].count);
        EXPECT_EQ(index.data(ChoiceRows::IdentifierRole).toString(),
                  QStringLiteral("groupSubscription-") + QString::fromStdString(rows[row].id.text()));
        EXPECT_FALSE(ticked(row));  // two subscriptions: none is ticked for a new group
    }
}

TEST_F(GroupEditorViewTest, tabReachesTheListArrowsMoveAndSpaceReturnAndAClickSwitch) {
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    sheet->findChild<QLineEdit*>(QStringLiteral("groupName"))->setFocus(Qt::OtherFocusReason);
    // Ten presses are the limit, so a list that Tab cannot reach fails the assertion below and
    // does not loop for ever.
    for (int presses = 0; presses < 10 && QApplication::focusWidget() != list; ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);

    // The starting row is set by hand, so that one press of Down must land on row 1.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    // The spy starts after the arrow key, so what it counts comes from Space alone.
    QSignalSpy changed(list->model(), &QAbstractItemModel::dataChanged);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(sheet->logic().ticked(second.id));
    EXPECT_TRUE(ticked(1));
    EXPECT_FALSE(ticked(0));
    // Only the switched row is repainted.
    ASSERT_EQ(changed.size(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index. Both at row
    // 1 means the change covers that row and not the whole list.
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.front().at(1).toModelIndex().row(), 1);
    EXPECT_EQ(memberCount(), QStringLiteral("当前包含 1 个节点"));
    // Return unticks Second again. The click on First can then show exactly its two nodes; with
    // Second still ticked the count would be three.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(sheet->logic().ticked(second.id));

    const QModelIndex top = list->model()->index(0, 0);
    // Mouse events for an item view go to its viewport, and visualRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(top).center());
    EXPECT_TRUE(sheet->logic().ticked(first.id));
    EXPECT_EQ(memberCount(), QStringLiteral("当前包含 2 个节点"));
    // First is ticked and brings two members, so the missing name is what holds this save back.
    sheet->logic().save();  // no name: nothing is saved
    EXPECT_TRUE(model->snapshot().groups.empty());
}

TEST_F(GroupEditorViewTest, theCurrentRowIsRingedOnceTheKeyboardMovedTheFocus) {
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    list->setFocus(Qt::OtherFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    const QRect row = list->visualRect(list->currentIndex());
    const QImage plain = list->viewport()->grab(row).toImage();
    // Qt sets this attribute on a window when the keyboard moves the focus. Setting it by hand
    // changes nothing else: the row, its tick and the focus are the same in both pictures, so a
    // difference between them comes from the ring.
    sheet->setAttribute(Qt::WA_KeyboardFocusChange);
    list->viewport()->update();
    const QImage ringed = list->viewport()->grab(row).toImage();
    EXPECT_NE(plain, ringed);
}

// The node list is part of the sheet: as tall as all its rows, the sheet scrolls, and the row
// the keyboard reaches, by the arrows or by Tab, comes into the sheet's view.
TEST_F(GroupEditorViewTest, theNodeListIsPartOfTheSheetAndTheKeyboardsRowComesIntoView) {
    // This snapshot has no subscriptions, so all 40 nodes are loose and show up in the node list.
    ProfileSnapshot many;
    for (int index = 0; index < 40; ++index)
        many.nodes.push_back(makeNode(ProxyKind::trojan, std::string("N").append(std::to_string(index))));
    store(many);
    // The sheet goes before its model is replaced. The fixture's list pointer ends with it, and
    // this test works with the new sheet's node list.
    sheet.reset();
    model = makeModel();
    sheet = std::make_unique<GroupEditorView>(*model, *features, std::nullopt);
    sheet->resize(540, 640);
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    auto* nodes = sheet->findChild<QListView*>(QStringLiteral("groupNodes"));
    ASSERT_EQ(nodes->model()->rowCount(), 40);
    // Qt posts layout changes as events. Delivering them now settles the sizes before they are
    // measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A maximum of 0 means the list has nothing of its own to scroll; the next check confirms that
    // the last row, index 39, ends inside its viewport.
    EXPECT_EQ(nodes->verticalScrollBar()->maximum(), 0) << "the list scrolls on its own";
    EXPECT_GE(nodes->viewport()->height(), nodes->visualRect(nodes->model()->index(39, 0)).bottom());
    // QListView is not a QScrollArea, so this finds the sheet's page and not one of the lists.
    auto* page = sheet->findChild<QScrollArea*>();
    ASSERT_NE(page, nullptr);
    // The list is as tall as its rows, so a row is inside the list's own viewport even when the
    // sheet has scrolled it away. The rectangle is therefore moved into the page's viewport and
    // must fit there whole. Without a current row the answer is false.
    const auto currentInView = [&] {
        const QRect row = nodes->visualRect(nodes->currentIndex());
        const QRect inPage(nodes->viewport()->mapTo(page->viewport(), row.topLeft()), row.size());
        return nodes->currentIndex().isValid() && page->viewport()->rect().contains(inPage);
    };

    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("groupName"));
    const auto tabToTheList = [&] {
        name->setFocus(Qt::TabFocusReason);
        for (int presses = 0; presses < 10 && QApplication::focusWidget() != nodes; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == nodes;
    };
    ASSERT_TRUE(tabToTheList());
    // This also shows that arriving by Tab gives the list a current row, since an invalid index
    // would fail here.
    EXPECT_TRUE(currentInView());
    for (int step = 0; step < 25; ++step) QTest::keyClick(nodes, Qt::Key_Down);
    // Tab left the current row at 0, so 25 presses of Down end on row 25.
    ASSERT_EQ(nodes->currentIndex().row(), 25);
    EXPECT_TRUE(currentInView()) << "the arrows moved the ring out of sight";

    // Back at the top of the sheet, Tab lands on the list's current row in view: from the
    // rows above it, and from the sheet's bar back round to the sheet's last control.
    for (const bool fromTheBar : {false, true}) {
        page->verticalScrollBar()->setValue(0);
        // Row 25 has to be out of sight first; otherwise the checks below would pass without Tab
        // having scrolled anything.
        ASSERT_FALSE(currentInView());
        if (fromTheBar) {
            QWidget* cancel = sheet->findChild<QWidget*>(QStringLiteral("cancelGroup"));
            cancel->setFocus(Qt::TabFocusReason);
            // Going backwards from the cancel button must arrive at the node list, the last stop
            // of the sheet's content.
            QTest::keyClick(cancel, Qt::Key_Backtab);
            ASSERT_EQ(QApplication::focusWidget(), nodes);
        } else {
            ASSERT_TRUE(tabToTheList());
        }
        // Coming back by Tab keeps the current row and does not start again at row 0.
        EXPECT_EQ(nodes->currentIndex().row(), 25);
        EXPECT_TRUE(currentInView()) << "Tab landed on a row out of sight"
                                     << (fromTheBar ? ", from the bar" : "");
    }
}

TEST_F(GroupEditorViewTest, aDeletedSubscriptionLeavesTheListAndTheTicksStay) {
    // The tick is set on Second while it is row 1. When First is deleted it moves up to row 0 and
    // must still be ticked, which holds because ticks go by id and not by row.
    sheet->logic().setTicked(second.id, true);
    test::waitFor(model->deleteSubscription(first.id));
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Second"));
    EXPECT_TRUE(ticked(0));
}

TEST_F(GroupEditorViewTest, aRenamedNodesRowStaysAndRedrawsWithTheNewName) {
    const QAbstractItemModel& nodes = sheet->nodeModel();
    ASSERT_EQ(nodes.rowCount(), 1);  // the subscriptions hold the others
    EXPECT_EQ(nodes.index(0, 0).data().toString(), QStringLiteral("HK A"));
    QSignalSpy removed(&nodes, &QAbstractItemModel::rowsRemoved);
    QSignalSpy redrawn(&nodes, &QAbstractItemModel::dataChanged);
    // The copy keeps the node's id, so the save is a rename of the same node and not a new one.
    NodeProfile renamed = loose;
    renamed.name = "HK B";
    test::waitFor(model->saveNode(renamed, std::string("secret"), loose.id, std::nullopt));
    EXPECT_EQ(nodes.index(0, 0).data().toString(), QStringLiteral("HK B"));
    // Taking the row out and putting it back would show the new name too, but a view loses its
    // current row that way. A rename must leave the row in place.
    EXPECT_TRUE(removed.isEmpty());
    // A change counts when its range includes row 0: a range from 0 to 3 does, one from 1 to 3
    // does not. The model may thus announce the one row or a wider range.
    const bool rowRedrawn = std::any_of(redrawn.begin(), redrawn.end(), [](const QList<QVariant>& change) {
        return change.at(0).toModelIndex().row() <= 0 && change.at(1).toModelIndex().row() >= 0;
    });
    EXPECT_TRUE(rowRedrawn);
}

}  // namespace
}  // namespace tavorin::testing
