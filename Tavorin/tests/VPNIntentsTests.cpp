// The shortcut connect and the three intents, each with fresh controllers of its own, against
// the in-process tunnel system on fake time.
#include "Tunnel/ShortcutError.h"
#include "Tunnel/VPNIntents.h"
#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

// Each test runs intents through perform(), which builds a new environment over the fixture's
// tunnel system, clock and activator and turns the result into one string. State therefore reaches
// the next intent through what the fixture keeps, not through a controller handed on. The checks
// compare that string, then the starts and stops the tunnel recorded. Tests that need a status or
// a plain disconnect make the fixture's own controller besides.
class VPNIntentsTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        // Stored here so the intents get past the privacy check; the first-run test takes it away
        // again.
        preferences->setInteger(preferencekeys::privacyVersion, 1);
    }

    // The environment borrows raw pointers to objects the fixture owns, so it must not be used
    // after the test ends.
    VPNController::Environment environment() {
        VPNController::Environment made;
        made.system = system.get();
        made.clock = &clock;
        made.activator = activator.get();
        return statusOnlyEnvironment(made);
    }

    // The intent's answer, or the text of the error it ended with.
    template <typename Intent>
    std::string perform() {
        try {
            // settle() runs on both paths, so the checks after an intent look at the tunnel at the
            // same point whether it answered or threw. An exception that is not a
            // clientcore::Error leaves perform() and fails the test.
            std::string answer = run(Intent::perform(environment()));
            settle();
            return answer;
        } catch (const clientcore::Error& error) {
            settle();
            return "error: " + error.message();
        }
    }

    TunnelStatus tunnelStatus() {
        // With no stored configuration this answers invalid and makes no controller.
        return identifier().empty() ? TunnelStatus::invalid : makeController().status();
    }
};

TEST_F(VPNIntentsTest, beforeThePrivacyNoticeOnlyDisconnectWorks) {
    preferences->remove(preferencekeys::privacyVersion);
    const std::string firstRun = "error: 请先打开 Pellux，阅读隐私说明并手动连接一次。";
    EXPECT_EQ(perform<ConnectVPNIntent>(), firstRun);
    EXPECT_EQ(perform<ToggleVPNIntent>(), firstRun);
    EXPECT_EQ(perform<DisconnectVPNIntent>(), "VPN 没有连接");
    // A stored 0 counts as not accepted, just like a missing value.
    preferences->setInteger(preferencekeys::privacyVersion, 0);
    EXPECT_EQ(perform<ConnectVPNIntent>(), firstRun);
    // Called directly because perform() keeps only the text and loses the error's type.
    EXPECT_THROW(run(VPNController::shortcutConnect(environment())), ShortcutError);
    EXPECT_TRUE(system->storedIdentifiers().empty());
}

TEST_F(VPNIntentsTest, connectStartsOnceAndThenSaysItIsConnected) {
    EXPECT_EQ(perform<ConnectVPNIntent>(), "正在连接 VPN");
    EXPECT_EQ(tunnelStatus(), TunnelStatus::connected);
    EXPECT_EQ(recorded().starts.size(), 1u);
    EXPECT_EQ(perform<ConnectVPNIntent>(), "VPN 已经连接");
    // False means that nothing was started, which the unchanged start count confirms.
    EXPECT_FALSE(run(VPNController::shortcutConnect(environment())));
    EXPECT_EQ(recorded().starts.size(), 1u);
    EXPECT_EQ(recorded().stops, 0);
}

TEST_F(VPNIntentsTest, aSelectedGroupConnectsAndNothingSelectedIsRefused) {
    ProfileSnapshot snapshot = stored();
    ProxyGroup group;
    group.id = clientcore::Uuid::random();
    group.name = "Group";
    group.kind = GroupKind::select;
    group.nodeIDs = {node.id};
    snapshot.groups = {group};
    // The selection names the group, not a node, so the connect has to reach the node through it.
    snapshot.selectedID = group.id;
    store(snapshot);
    EXPECT_TRUE(run(VPNController::shortcutConnect(environment())));
    settle();
    EXPECT_EQ(recorded().starts.size(), 1u);

    // The tunnel goes down first, since a connect over a running one could answer that it is
    // connected and not ask for a selection.
    makeController().disconnect();
    settle();
    controller.reset();
    snapshot.selectedID.reset();
    store(snapshot);
    EXPECT_EQ(perform<ConnectVPNIntent>(), "error: 请先导入并选择节点。");
    EXPECT_EQ(recorded().starts.size(), 1u);
}

TEST_F(VPNIntentsTest, disconnectStopsAnActiveTunnelAndSaysWhenNoneRuns) {
    EXPECT_EQ(perform<DisconnectVPNIntent>(), "VPN 没有连接");
    EXPECT_EQ(perform<ConnectVPNIntent>(), "正在连接 VPN");
    EXPECT_EQ(perform<DisconnectVPNIntent>(), "VPN 已断开");
    EXPECT_EQ(recorded().stops, 1);
    EXPECT_EQ(tunnelStatus(), TunnelStatus::disconnected);
    controller.reset();
    // This time a configuration exists but its tunnel is down. The answer is the same as with none
    // stored, and no second stop is sent.
    EXPECT_EQ(perform<DisconnectVPNIntent>(), "VPN 没有连接");
    EXPECT_EQ(recorded().stops, 1);
}

TEST_F(VPNIntentsTest, disconnectPausesOnDemandAsTheWindowDoes) {
    OnDemandSettings settings;
    settings.enabled = true;
    settings.save(*preferences);
    EXPECT_EQ(perform<ConnectVPNIntent>(), "正在连接 VPN");
    // On-demand has to be on here, or finding it off later would prove nothing about the
    // disconnect.
    ASSERT_TRUE(system->stored(identifier())->isOnDemandEnabled);
    // Takes the connect's events away, so the list read below belongs to the disconnect.
    newEvents();
    EXPECT_EQ(perform<DisconnectVPNIntent>(), "VPN 已断开");
    EXPECT_FALSE(system->stored(identifier())->isOnDemandEnabled);
    EXPECT_EQ(recorded().stops, 1);
    const std::vector<std::string> lines = newEvents();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "手动断开，自动连接已暂停"), lines.end());
    // A controller made afterwards still sees the pause, so it outlasts the one the intent used.
    EXPECT_TRUE(makeController().onDemandPaused());
}

TEST_F(VPNIntentsTest, toggleConnectsWhenOffAndDisconnectsWhenOn) {
    EXPECT_EQ(perform<ToggleVPNIntent>(), "正在连接 VPN");
    EXPECT_EQ(tunnelStatus(), TunnelStatus::connected);
    // Drops the controller tunnelStatus() made, so the second toggle has to find the running
    // tunnel by itself.
    controller.reset();
    EXPECT_EQ(perform<ToggleVPNIntent>(), "VPN 已断开");
    EXPECT_EQ(recorded().stops, 1);
    EXPECT_EQ(tunnelStatus(), TunnelStatus::disconnected);
}

TEST_F(VPNIntentsTest, toggleTreatsAFailedFirstLoadAsOff) {
    system->loadAllFailure = TunnelSystemError(TunnelSystemError::Case::serviceUnavailable);
    // The connect road then loads again and passes the failure on.
    EXPECT_EQ(perform<ToggleVPNIntent>(),
              "error: " + TunnelSystemError(TunnelSystemError::Case::serviceUnavailable).message());
    // The load still fails, and disconnect reports that instead of claiming that no VPN is
    // connected.
    EXPECT_EQ(perform<DisconnectVPNIntent>(),
              "error: " + TunnelSystemError(TunnelSystemError::Case::serviceUnavailable).message());
}

TEST(VPNIntentsHelp, listsTheThreeCommandsWithTheirTitles) {
    const std::string help = VPNIntents::helpText();
    // Names are padded to twelve characters so the titles line up: "connect" takes five spaces,
    // "disconnect" two, "toggle" six. The newline in each pattern proves that nothing follows the
    // title.
    for (const char* line :
         {"  connect     连接 VPN\n", "  disconnect  断开 VPN\n", "  toggle      切换 VPN\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tavorin::testing
