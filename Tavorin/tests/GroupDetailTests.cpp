// The group page over a real controller on fake time: the engine's delays and mark while the
// tunnel runs the group, the page's own probes otherwise, a member switch and the tunnel's
// speed test with its pause, and the statistics-observer share through every way a page is
// shown, hidden and destroyed.
#include <QtTest/qtestspontaneevent.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupDetailLogic.h"
#include "Editors/Group/GroupDetailView.h"
#include "Editors/Group/GroupMemberModel.h"
#include "FakePickerLatency.h"
#include "State/ClientFeatures.h"
#include "VPNControllerFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Band = GroupDetailLogic::Band;

// The exact message text is also the key: scripted answers are looked up by it and sent messages
// are counted by it.
const std::string urlTest = R"({"command":"url-test-v1"})";

// Stores a group of seven members as the current selection and builds a controller and a model
// over it. The page is not opened here, so a test can first connect or change the selection.
class GroupDetailTest : public VPNControllerTest {
   protected:
    // The profile is stored before the controller and the model are made, so both start from it.
    // The group has no chosen member, which lets the tests see the fallback to the first one.
    void SetUp() override {
        VPNControllerTest::SetUp();
        ProfileSnapshot snapshot = stored();
        for (int i = 0; i < 7; ++i) {
            members.push_back(makeNode(ProxyKind::shadowsocks, "M" + std::to_string(i)));
            putSecret(members.back().id, "secret");
            snapshot.nodes.push_back(members.back());
        }
        group.id = Uuid::random();
        group.name = "Work";
        group.kind = GroupKind::select;
        for (const auto& member : members) group.nodeIDs.push_back(member.id);
        snapshot.groups = {group};
        snapshot.selectedID = group.id;
        store(snapshot);
        makeController();
        model = makeModel();
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
    }

    // The page refers to the model and the controller, so it goes first, then the model, and the
    // base class clears up its own part last.
    void TearDown() override {
        page.reset();
        model.reset();
        VPNControllerTest::TearDown();
    }

    // Hands the prober to the page and keeps a plain pointer to steer it, valid as long as that
    // page lives. Opening again replaces the page, so references from an earlier call must not be
    // used after it.
    GroupDetailLogic& open(bool locked = false) {
        auto owned = std::make_unique<FakePickerLatency>();
        latency = owned.get();
        page = std::make_unique<GroupDetailLogic>(*model, *controller, std::move(owned), clock, group.id,
                                                  locked);
        return *page;
    }

    // Members are named in reports and commands by this tag, not by their display name.
    static std::string tag(const NodeProfile& node) { return GroupDetailLogic::memberTag(node.id); }

    // A report of the group "proxy" using `selected`, with these items.
    void report(const NodeProfile& selected, std::vector<TunnelStatsReport::GroupItem> items) {
        TunnelStatsReport stats;
        stats.available = true;
        // Another group comes first, so the page has to find "proxy" by its tag instead of taking
        // the first entry.
        stats.groups.push_back({"direct", "direct", "", {}});
        stats.groups.push_back({"proxy", "selector", tag(selected), std::move(items)});
        // Feeds the encoded report in as if the tunnel had replied, without sending a message that
        // would upset the counts of sent ones.
        VPNControllerTestProbe::acceptStatsReply(*controller, bytes(stats.encode()));
    }
    // A delay counts when it comes with a test time. Without one the member has not been measured,
    // whatever the number says.
    static TunnelStatsReport::GroupItem item(const NodeProfile& node, std::int32_t delay,
                                             bool tested = true) {
        return {tag(node), delay, tested ? std::optional(clientcore::Timestamp{700'000'000}) : std::nullopt};
    }

    std::vector<NodeProfile> members;
    ProxyGroup group;
    std::unique_ptr<AppModel> model;
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    FakePickerLatency* latency = nullptr;
    std::unique_ptr<GroupDetailLogic> page;
};

TEST_F(GroupDetailTest, engineDelaysByBandAndTheProbesAsFallback) {
    GroupDetailLogic& logic = open();
    GroupMemberModel rows(logic);
    // Watches the model during the changes below and aborts the run if its signals and its rows
    // disagree.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    latency->set(members[5].id, NodeLatencyResult::ms(83));
    // The page's own probes are shown in the secondary colour, even for a delay the engine's bands
    // would call good.
    EXPECT_EQ(logic.delay(members[5]), (GroupDetailLogic::Delay{"83 ms", Band::secondary}));

    // The values sit on the band limits: below 200 is success, 200 to 499 orange, 500 and up red,
    // and 0 with a test time is a timeout. Member 5 has 40 but no test time, so its probe's 83 ms
    // stays; member 6 is in neither source and shows nothing.
    report(members[1], {item(members[0], 0), item(members[1], 199), item(members[2], 200),
                        item(members[3], 499), item(members[4], 500), item(members[5], 40, false)});
    const struct {
        std::size_t member;
        GroupDetailLogic::Delay shown;
    } rowsExpected[] = {{0, {"超时", Band::red}},      {1, {"199 ms", Band::success}},
                        {2, {"200 ms", Band::orange}}, {3, {"499 ms", Band::orange}},
                        {4, {"500 ms", Band::red}},    {5, {"83 ms", Band::secondary}},
                        {6, {"", Band::secondary}}};
    for (const auto& row : rowsExpected) {
        EXPECT_EQ(logic.delay(members[row.member]), row.shown) << row.member;
        EXPECT_EQ(rows.index(static_cast<int>(row.member)).data(ChoiceRows::TrailingRole).toString(),
                  QString::fromStdString(row.shown.text));
    }
    // The engine's pick is marked, not the stored one (the first member).
    EXPECT_TRUE(logic.marked(members[1]));
    EXPECT_FALSE(logic.marked(members[0]));

    // Not the selection: no live group, the probes' figures and the stored choice.
    test::waitFor(model->select(members[0]));
    // The controller was last told about "proxy" while this group was selected. Once a node is
    // selected instead, those figures must not be shown as this group's.
    EXPECT_EQ(logic.live(), nullptr);
    EXPECT_EQ(logic.delay(members[1]), (GroupDetailLogic::Delay{"", Band::secondary}));
    EXPECT_TRUE(logic.marked(members[0]));
}

TEST_F(GroupDetailTest, aTapStoresTheChoiceAndSwitchesTheRunningTunnel) {
    connectNow();
    // Opened locked, which must not stop a member from being chosen.
    GroupDetailLogic& logic = open(true);
    report(members[1], {});
    // Written out by hand rather than built by the code under test, so a change in the message
    // format fails here.
    const std::string select = R"({"command":"select-outbound-v1","outbound":")" + tag(members[3]) + "\"}";
    // The tunnel answers, but with a refusal. The choice must still be stored, while the mark
    // stays with what the engine really uses.
    answers[select] = Reply::payload(bytes("false"));
    test::waitFor(logic.choose(members[3].id));
    settle();
    EXPECT_EQ(sent(select), 1);
    EXPECT_EQ(model->snapshot().groups.front().selectedNodeID, members[3].id);
    // Refused: the mark keeps following the engine until its next report.
    EXPECT_TRUE(logic.marked(members[1]));
    report(members[3], {});
    EXPECT_TRUE(logic.marked(members[3]));

    // An automatic group ignores taps.
    ProxyGroup automatic = model->snapshot().groups.front();
    automatic.kind = GroupKind::urltest;
    test::waitFor(model->saveGroup(automatic));
    test::waitFor(logic.choose(members[4].id));
    EXPECT_EQ(model->snapshot().groups.front().selectedNodeID, members[3].id);
}

TEST_F(GroupDetailTest, aTapWithoutTheTunnelOnlyStoresTheChoice) {
    GroupDetailLogic& logic = open();
    EXPECT_TRUE(logic.marked(members[0]));  // no stored choice: the first member
    test::waitFor(logic.choose(members[2].id));
    settle();
    // With no tunnel running there is nothing to switch, so no message may be sent.
    EXPECT_TRUE(recorded().messages.empty());
    EXPECT_TRUE(logic.marked(members[2]));
    // A fresh page has no memory of the tap, so the mark it shows must come from the model.
    page.reset();
    EXPECT_TRUE(open().marked(members[2]));
}

TEST_F(GroupDetailTest, theTunnelSpeedTestHoldsTheButtonThreeSecondsAfterTheAnswer) {
    connectNow();
    GroupDetailLogic& logic = open();
    report(members[0], {});
    // The answer takes 2 s and the pause adds 3 s, so the button is held for 5 s: still testing at
    // 4999 ms, free at 5000 ms.
    answers[urlTest] = Reply::payload(bytes("true"), 2s);
    logic.speedTest();
    settle();
    EXPECT_EQ(sent(urlTest), 1);
    EXPECT_TRUE(logic.testing());
    EXPECT_FALSE(logic.speedTestEnabled());
    logic.speedTest();  // refused while testing
    advance(2s + 2999ms);
    EXPECT_TRUE(logic.testing());
    advance(1ms);
    EXPECT_FALSE(logic.testing());
    EXPECT_EQ(sent(urlTest), 1);
    // The tunnel measured the members itself, so the page's own prober was never asked.
    EXPECT_TRUE(latency->tested.empty());

    // Left during the test: the task runs out and writes nothing.
    logic.speedTest();
    settle();
    page.reset();
    // Well past the 5 s a test takes, so a task that still touched the destroyed page would do so
    // here.
    advance(10s);
    EXPECT_EQ(sent(urlTest), 2);
}

TEST_F(GroupDetailTest, withoutTheTunnelTheSpeedTestProbesTheMembers) {
    GroupDetailLogic& logic = open();
    logic.speedTest();
    ASSERT_EQ(latency->tested.size(), 1u);
    // The whole group goes to the prober in one call and in the group's order. The fake then stays
    // running until finish(), which is what holds the button.
    EXPECT_EQ(latency->tested.front(), members);
    EXPECT_FALSE(logic.speedTestEnabled());
    latency->finish();
    EXPECT_TRUE(logic.speedTestEnabled());
    EXPECT_TRUE(recorded().messages.empty());
}

TEST_F(GroupDetailTest, aDeletedGroupShowsItsFallbackTitleAndDoesNothing) {
    GroupDetailLogic& logic = open();
    EXPECT_EQ(logic.title(), "Work");
    // The page stays open and looks its group up by id, so from here on it finds none and must
    // cope with that.
    test::waitFor(model->deleteGroup(group.id));
    EXPECT_EQ(logic.group(), nullptr);
    EXPECT_EQ(logic.title(), "代理组");
    EXPECT_TRUE(logic.members().empty());
    EXPECT_FALSE(logic.editEnabled());
    // With no members left, not even an empty test may be started.
    logic.speedTest();
    EXPECT_TRUE(latency->tested.empty());
}

TEST_F(GroupDetailTest, lockedDisablesUseAndEditButNotTheMembers) {
    // Selects a single node first, because the use button is also off when the group is already
    // the selection, which would hide the effect of the lock.
    test::waitFor(model->select(members[0]));
    GroupDetailLogic& logic = open(true);
    EXPECT_FALSE(logic.useEnabled());
    EXPECT_FALSE(logic.editEnabled());
    EXPECT_TRUE(logic.choosable());
    logic.setLocked(false);
    EXPECT_TRUE(logic.useEnabled());
    test::waitFor(logic.useGroup());
    EXPECT_EQ(model->snapshot().selectedID, group.id);
    EXPECT_FALSE(logic.useEnabled());
}

// Sends the event a window system sends on minimising and restoring.
void sendSpontaneous(QWidget& widget, QEvent&& event) {
    // This Qt Test helper can set the flag on any event, despite the word Key in its name.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify() keeps the flag, where sendEvent() would clear it.
    QApplication::instance()->notify(&widget, &event);
}

TEST_F(GroupDetailTest, theObserverCountComesBackAfterEveryWayOfShowingAndLeaving) {
    // Keeps the count at 1 without the page, so a share given back twice would show as a drop
    // below it.
    controller->addStatsObserver();  // the window's own share
    QMainWindow window;
    auto* tabs = new QTabWidget;
    window.setCentralWidget(tabs);
    // Inside this test the name stands for a maker of whole views and hides the fixture's page,
    // which stays empty.
    const auto page = [&] {
        return new GroupDetailView(*model, *features, *controller, std::make_unique<FakePickerLatency>(),
                                   clock, group.id, false);
    };
    auto* shown = page();
    tabs->addTab(shown, QStringLiteral("page"));
    tabs->addTab(new QWidget, QStringLiteral("other"));
    window.show();
    EXPECT_EQ(controller->statsObservers(), 2);
    // Repeated so that a share lost or taken twice in one round would add up.
    for (int round = 0; round < 3; ++round) {
        shown->hide();
        EXPECT_EQ(controller->statsObservers(), 1);
        shown->show();
        EXPECT_EQ(controller->statsObservers(), 2);
    }
    tabs->setCurrentIndex(1);
    EXPECT_EQ(controller->statsObservers(), 1);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(controller->statsObservers(), 2);
    // Minimised while on another tab, restored, then back on this tab.
    tabs->setCurrentIndex(1);
    // The page is already hidden by the tab change and has given its share back, so this second
    // hide must not give back another.
    sendSpontaneous(*shown, QHideEvent());
    EXPECT_EQ(controller->statsObservers(), 1);
    // The window is back but the page is still behind the other tab, so this show must not take a
    // share.
    sendSpontaneous(*shown, QShowEvent());
    EXPECT_EQ(controller->statsObservers(), 1);
    window.showMinimized();
    EXPECT_EQ(controller->statsObservers(), 1);
    window.showNormal();
    EXPECT_EQ(controller->statsObservers(), 1);
    tabs->setCurrentIndex(0);
    // Now the page is the current tab: the pair must end where it began, with one share held and
    // not two.
    sendSpontaneous(*shown, QHideEvent());
    sendSpontaneous(*shown, QShowEvent());
    EXPECT_EQ(controller->statsObservers(), 2);
    // Destroyed while in view.
    delete shown;
    // Deleting a page in view has to return its share, because no later hide will do it.
    EXPECT_EQ(controller->statsObservers(), 1);
    // A page that was never shown gives nothing back.
    delete page();
    EXPECT_EQ(controller->statsObservers(), 1);
}

}  // namespace
}  // namespace tavorin::testing
