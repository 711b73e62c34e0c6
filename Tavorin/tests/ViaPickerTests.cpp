// The upstream picker over a real model: the rows offered and marked, loops and chains past
// four hops refused with the one fixed text and nothing changed, and every choice refused
// while the tunnel runs.
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>

#include "AppModelFixture.h"
#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/ViaChoiceModel.h"
#include "Editors/Group/ViaPickerLogic.h"
#include "Editors/Group/ViaPickerView.h"
#include "Kit/GlassList.h"
#include "Kit/SectionNote.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Makes choices through ViaPickerLogic over a real AppModel and compares the logic's error, the
// stored profile and the rows of the list. choose() finishes later, so each call is waited for
// before anything is checked. A choice that succeeds asks for dismissal and is stored, while a
// refused one leaves this text, the same for a loop, too many hops, a running tunnel or a deleted
// node. The last test measures the real sheet instead.
const std::string refusal = "无法设置：会形成循环、层级超过限制，或请先断开连接。";

class ViaPickerTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        ProfileSnapshot snapshot;
        // Six nodes are just enough for the hop test: N0 to N4 make the longest chain allowed, and
        // N5 is the one too many.
        for (int i = 0; i < 6; ++i)
            snapshot.nodes.push_back(makeNode(ProxyKind::trojan, "N" + std::to_string(i)));
        // The gateway sits in the middle, giving N0, N1, Office, N2 to N5, so the rows must skip
        // it rather than cut it off an end.
        snapshot.nodes.insert(snapshot.nodes.begin() + 2, makeNode(ProxyKind::fortinet, "Office"));
        store(snapshot);
        model = makeModel();
    }
    // Finds a node by the number in its name: node(1) is nodes[1], node(2) is nodes[3], node(5) is
    // nodes[6]. The reference points into the model's snapshot, so use it at once and do not keep
    // it across a change.
    const NodeProfile& node(std::size_t index) const {
        const auto& nodes = model->snapshot().nodes;
        return nodes[index < 2 ? index : index + 1];  // past the gateway at 2
    }
    std::unique_ptr<ViaPickerLogic> picker(std::size_t index) {
        return std::make_unique<ViaPickerLogic>(*model, node(index));
    }

    std::unique_ptr<AppModel> model;
};

TEST_F(ViaPickerTest, rowsOfferEveryOtherNodeButGatewaysAndMarkTheStoredUpstream) {
    auto logic = picker(1);
    // The row model works on the logic, which is declared first so that it is destroyed last.
    ViaChoiceModel rows(*logic);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Seven nodes are stored; N1 itself and the gateway drop out, and the row for no upstream is
    // added: 7 - 2 + 1 = 6.
    ASSERT_EQ(rows.rowCount(), 6);  // none, then N0, N2..N5
    EXPECT_EQ(rows.index(0).data(ChoiceRows::IdentifierRole).toString(), QStringLiteral("viaChoice-none"));
    EXPECT_EQ(rows.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("不使用（直接连接）"));
    EXPECT_TRUE(rows.index(0).data(ChoiceRows::MarkedRole).toBool());
    EXPECT_EQ(rows.index(1).data(ChoiceRows::DetailRole).toString(), QStringLiteral("Trojan · 203.0.113.7"));
    EXPECT_EQ(logic->footer(), "流量先发往前置节点，再由它连接“N1”。最多 4 级，不能形成循环。");

    bool dismissed = false;
    QObject::connect(logic.get(), &ViaPickerLogic::dismissRequested, [&] { dismissed = true; });
    test::waitFor(logic->choose(node(3).id));
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(stored().nodes[1].via, node(3).id);
    EXPECT_FALSE(rows.index(0).data(ChoiceRows::MarkedRole).toBool());
    // With N1 left out the rows are none, N0, N2, N3, so N3 is row 3. The mark moves in the same
    // row model, without building a new one.
    EXPECT_TRUE(rows.index(3).data(ChoiceRows::MarkedRole).toBool());
    EXPECT_EQ(rows.index(3).data(ChoiceRows::IdentifierRole).toString(),
              QStringLiteral("viaChoice-") + QString::fromStdString(node(3).id.text()));
    test::waitFor(logic->choose(std::nullopt));
    EXPECT_EQ(stored().nodes[1].via, std::nullopt);
}

TEST_F(ViaPickerTest, aLoopIsRefusedAndLeavesTheProfileAsItWas) {
    // The temporary picker lives until waitFor() has returned, so the choice can finish.
    test::waitFor(picker(0)->choose(node(1).id));  // N0 → N1
    // Taken after the first link, so the comparison also shows that the refusal did not undo it.
    const ProfileSnapshot before = stored();
    auto logic = picker(1);
    test::waitFor(logic->choose(node(0).id));  // N1 → N0 would close the loop
    EXPECT_EQ(logic->error(), refusal);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(model->snapshot(), before);
}

TEST_F(ViaPickerTest, fourHopsPassAndAFifthFails) {
    // N0 → N1 → N2 → N3 → N4: four upstream nodes behind N0.
    for (std::size_t i = 0; i < 4; ++i) {
        // A picker belongs to one node, so each link of the chain needs its own.
        auto logic = picker(i);
        test::waitFor(logic->choose(node(i + 1).id));
        EXPECT_EQ(logic->error(), std::nullopt) << i;
    }
    const ProfileSnapshot before = stored();
    // N4 would have a single upstream, but N0 would then have five behind it. The limit therefore
    // counts the nodes that already lead to N4 too.
    auto logic = picker(4);
    test::waitFor(logic->choose(node(5).id));
    EXPECT_EQ(logic->error(), refusal);
    EXPECT_EQ(stored(), before);
}

TEST_F(ViaPickerTest, everyChoiceFailsWhileTheTunnelRunsOrOnceTheNodeIsGone) {
    auto logic = picker(0);
    model->setVpnActive(true);
    // Clearing the upstream can form no loop, yet it is refused as well while the tunnel runs.
    for (const std::optional<Uuid>& via : {std::optional<Uuid>(), std::optional(node(1).id)}) {
        test::waitFor(logic->choose(via));
        EXPECT_EQ(logic->error(), refusal);
    }
    model->setVpnActive(false);
    // The tunnel is off again, so the refusal below comes from the missing node alone. The logic
    // was made before the deletion and outlives its node.
    test::waitFor(model->deleteNodes({0}));
    test::waitFor(logic->choose(std::nullopt));
    EXPECT_EQ(logic->error(), refusal);
    EXPECT_EQ(logic->current(), std::nullopt);
}

// A short list keeps its footer and error line under its last row, not at the bottom edge.
TEST_F(ViaPickerTest, theFooterAndTheErrorSitUnderTheLastRow) {
    // Set through the model, so that choosing N1 for N0 below closes a loop.
    test::waitFor(model->setVia(node(1).id, node(0).id));
    ViaPickerView sheet(*model, node(0));
    // Tall enough to leave free space under the rows; otherwise "under the last row" and "at the
    // bottom edge" would be the same place.
    sheet.resize(540, 640);
    sheet.show();
    test::waitFor(sheet.logic().choose(node(1).id));  // a loop: the error line shows
    // Lets the layout take in the new error line before positions are read.
    QCoreApplication::processEvents();
    auto* list = sheet.findChild<QListView*>("viaChoices");
    auto* note = sheet.findChild<SectionNote*>();
    auto* error = sheet.findChild<QLabel*>("viaError");
    ASSERT_TRUE(list && note && error);
    const QListView& rows = *list;
    // visualRect() counts from the list's viewport, so the value is mapped to the sheet, where the
    // note and the error are measured too.
    const int lastRow = rows.visualRect(rows.model()->index(rows.model()->rowCount() - 1, 0)).bottom();
    const int listBottom = rows.viewport()->mapTo(&sheet, QPoint(0, lastRow)).y();
    const int noteTop = note->mapTo(&sheet, QPoint(0, 0)).y();
    EXPECT_GT(noteTop, listBottom);
    // The upper bound is what catches a note pushed to the bottom edge; the check above would pass
    // there as well.
    EXPECT_LT(noteTop - listBottom, 40) << "note at " << noteTop << ", last row ends at " << listBottom;
    EXPECT_TRUE(error->isVisible());
    const int errorTop = error->mapTo(&sheet, QPoint(0, 0)).y();
    EXPECT_GT(errorTop, noteTop);
    EXPECT_LT(errorTop - noteTop, 60);
}

}  // namespace
}  // namespace tavorin::testing
