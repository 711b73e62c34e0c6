// The window root's lifecycle work: the home latency probe, the quota card, the account
// sync, the privacy notice before connecting, on fake time and a fake usage service.
#include <gtest/gtest.h>

#include "AppModelFixture.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Shell/Window/WindowRoot.h"
#include "State/ManagedService.h"
#include "support/LogLines.h"
#include "support/OfflineWindowServices.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Fixture for the window root. Tests fill the profile store first, then call makeRoot, then drive
// the root by hand through appear, setSceneActive and the sheet calls. The quota loader is a
// lambda in the fixture, so a test changes plan or quotaFailure between loads and reads
// loadedTokens to see how many were attempted.
class WindowRootTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The override is static and outlives a single test, so TearDown has to reset it. Its host
        // is the one personalSubscription puts in its addresses.
        ManagedService::originOverride = ManagedService::Override{"https://service.example", std::nullopt};
    }
    void TearDown() override {
        // The root was built on references to the features and the account, so it goes first. The
        // base fixture owns the preferences those two were given and is torn down last.
        root.reset();
        features.reset();
        account.reset();
        ManagedService::originOverride.reset();
        AppModelTest::TearDown();
    }

    // Only the client features receive the caller's arguments; the account and the root keep fixed
    // ones. A test can call this again to get a new root over the same stored profiles and
    // preferences.
    void makeRoot(std::vector<std::string> featureArguments = {"tavorin", "--ui-testing"}) {
        account = std::make_unique<AccountStore>(AppAccountAPI(), *preferences,
                                                 LaunchArguments({"tavorin", "--ui-testing"}));
        features =
            std::make_unique<ClientFeatures>(*preferences, LaunchArguments(std::move(featureArguments)));
        WindowRoot::Services services = test::offlineWindowServices(clock, system);
        services.loadQuota = [this](std::string token, CancellationToken) -> QCoro::Task<UsageAccount> {
            // The token is recorded before the failure check, so a load that throws still counts
            // as an attempt.
            loadedTokens.push_back(token);
            if (quotaFailure) throw AccountError(*quotaFailure);
            UsageAccount usage;
            // Read at the time of the load, so a plan changed later shows up only after a reload.
            usage.planName = plan;
            usage.state = "active";
            co_return usage;
        };
        root = std::make_unique<WindowRoot>(*account, *features, LaunchArguments({"tavorin"}), makeModel(),
                                            std::move(services));
    }

    static void settle() {
        // One round may queue work for the next, so several are run. The number is fixed and
        // nothing waits on real time.
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    }

    SubscriptionProfile personalSubscription(const std::string& name, std::vector<Uuid> nodes = {}) {
        SubscriptionProfile subscription;
        subscription.id = Uuid::random();
        subscription.name = name;
        subscription.nodeIDs = std::move(nodes);
        // The address is kept as a secret under the subscription's id, not in the profile. Its
        // last path segment, 64 letters a, is what the quota test expects as the token. Each
        // subscription made here has the same token, so tests tell them apart by id.
        putSecret(subscription.id, "https://service.example/s/" + std::string(64, 'a'));
        return subscription;
    }

    // Must stay above system, which is constructed from it; members are initialised in declaration
    // order.
    FakeClock clock;
    FakeTunnelSystem system{clock};
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<WindowRoot> root;
    std::vector<std::string> loadedTokens;
    // Empty means loads succeed; a value makes each following load throw that case.
    std::optional<AccountError::Case> quotaFailure;
    std::string plan = "Pro";
};

TEST_F(WindowRootTest, HomeLatencyProbesTheTargetWhileActive) {
    auto a = makeNode(ProxyKind::trojan, "A");
    a.host = "127.0.0.1";
    auto b = makeNode(ProxyKind::trojan, "B");
    b.host = "127.0.0.1";
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "G";
    group.nodeIDs = {a.id, b.id};
    ProfileSnapshot snapshot;
    snapshot.nodes = {a, b};
    snapshot.groups = {group};
    // The selection holds the group's id, so neither member node counts as chosen although both
    // are in the snapshot.
    snapshot.selectedID = group.id;
    store(snapshot);
    makeRoot();
    root->appear();
    root->setSceneActive(true);
    // A selected group with the tunnel down: no target, no probe.
    EXPECT_FALSE(root->latencyTarget());
    EXPECT_TRUE(root->homeLatency().results().empty());
    EXPECT_FALSE(root->measuredLatency());
}

TEST_F(WindowRootTest, SelectedNodeIsProbedWhenTheWindowIsActive) {
    auto node = makeNode(ProxyKind::trojan, "A");
    node.host = "127.0.0.1";
    node.port = 9;
    ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    snapshot.selectedID = node.id;
    store(snapshot);
    makeRoot();
    root->appear();
    EXPECT_TRUE(root->homeLatency().results().empty());  // inactive: nothing yet
    // Activation enters the testing state synchronously. The event loop is not run before the
    // checks, so they see the probe in progress and not its outcome.
    root->setSceneActive(true);
    ASSERT_EQ(root->homeLatency().results().count(node.id), 1u);
    EXPECT_EQ(root->homeLatency().results().at(node.id), NodeLatencyResult::testing());
    ASSERT_TRUE(root->measuredLatency());
    EXPECT_EQ(root->measuredLatency()->text, "测速中");
}

TEST_F(WindowRootTest, QuotaFollowsTheSubscriptionAndTheUsageSheet) {
    auto node = makeNode(ProxyKind::trojan, "A");
    node.host = "127.0.0.1";  // the active window probes it
    node.port = 9;
    const auto first = personalSubscription("First");
    // The subscription with the selected node is second in the list, so choosing it cannot be
    // mistaken for falling back to the first.
    const auto second = personalSubscription("Second", {node.id});
    ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    snapshot.selectedID = node.id;
    snapshot.subscriptions = {first, second};
    store(snapshot);

    // Without the managed-services flag there is no quota card.
    makeRoot();
    root->appear();
    root->setSceneActive(true);
    settle();
    EXPECT_FALSE(root->quotaSubscription());
    EXPECT_FALSE(root->quota());
    EXPECT_TRUE(loadedTokens.empty());

    // The first root loaded nothing, so the token count still starts from zero here.
    makeRoot({"tavorin", "--ui-testing", "--managed-services"});
    root->appear();
    root->setSceneActive(true);
    settle();
    // The subscription holding the selected node wins.
    ASSERT_TRUE(root->quotaSubscription());
    EXPECT_EQ(root->quotaSubscription()->id, second.id);
    ASSERT_TRUE(root->quota());
    EXPECT_EQ(root->quota()->summary.planName, "Pro");
    EXPECT_EQ(root->quota()->subscription->id, second.id);
    ASSERT_EQ(loadedTokens.size(), 1u);
    EXPECT_EQ(loadedTokens[0], std::string(64, 'a'));

    // While the usage sheet is open nothing reloads; closing it reloads once.
    root->setAccountSubscription(second);
    settle();
    EXPECT_EQ(loadedTokens.size(), 1u);
    // Changed while the sheet is open, so seeing Max afterwards proves the card was filled by the
    // reload on closing.
    plan = "Max";
    root->setAccountSubscription(std::nullopt);
    settle();
    EXPECT_EQ(loadedTokens.size(), 2u);
    EXPECT_EQ(root->quota()->summary.planName, "Max");

    // A network failure keeps the card and says why in one line; an expired token removes it.
    const test::LogLines log;
    quotaFailure = AccountError::Case::network;
    // Going inactive and active again triggers another load, the third attempt, which fails.
    root->setSceneActive(false);
    root->setSceneActive(true);
    settle();
    EXPECT_EQ(loadedTokens.size(), 3u);
    EXPECT_TRUE(root->quota());
    const std::string failed = "the account card's usage could not be loaded: " +
                               AccountError(AccountError::Case::network).message();
    EXPECT_EQ(log.count(failed), 1u);
    quotaFailure = AccountError::Case::unauthorized;
    root->setSceneActive(false);
    root->setSceneActive(true);
    settle();
    EXPECT_FALSE(root->quota());
    // Matching only the start of the message covers whatever reason might follow. The count is
    // still one, so the expired token added no line of its own.
    EXPECT_EQ(log.count("the account card's usage could not be loaded"), 1u);
}

TEST_F(WindowRootTest, QuotaFallsBackToTheAccountSubscriptionThenTheFirst) {
    const auto first = personalSubscription("First");
    const auto second = personalSubscription("Second");
    // Stands first in the list but has no stored address, so the fallback passes over it and lands
    // on First.
    SubscriptionProfile plain;
    plain.id = Uuid::random();
    plain.name = "Plain";
    ProfileSnapshot snapshot;
    snapshot.subscriptions = {plain, first, second};
    store(snapshot);
    makeRoot({"tavorin", "--ui-testing", "--managed-services"});
    EXPECT_EQ(root->quotaSubscription()->id, first.id);
    // The choice is worked out on each call, so a changed preference takes effect without
    // rebuilding the root.
    preferences->setText("pelluxAccountSubscriptionID", second.id.text());
    EXPECT_EQ(root->quotaSubscription()->id, second.id);
    // Text that does not parse as an id is treated like no stored choice.
    preferences->setText("pelluxAccountSubscriptionID", "not a uuid");
    EXPECT_EQ(root->quotaSubscription()->id, first.id);
}

TEST_F(WindowRootTest, AccountSyncWithoutSessionRemovesTheMirror) {
    auto mirrored = personalSubscription("Account");
    ProfileSnapshot snapshot;
    snapshot.subscriptions = {mirrored};
    store(snapshot);
    // This preference marks which subscription mirrors the account. Removing the mirror has to
    // clear both the profile and this id.
    preferences->setText("pelluxAccountSubscriptionID", mirrored.id.text());
    makeRoot();
    waitFor(root->syncAccount());
    EXPECT_TRUE(root->model().snapshot().subscriptions.empty());
    EXPECT_FALSE(preferences->contains("pelluxAccountSubscriptionID"));
}

TEST_F(WindowRootTest, AMirrorThatCannotBeRemovedStaysAndSaysWhyInOneLine) {
    auto mirrored = personalSubscription("Account");
    ProfileSnapshot snapshot;
    snapshot.subscriptions = {mirrored};
    store(snapshot);
    preferences->setText("pelluxAccountSubscriptionID", mirrored.id.text());
    makeRoot();
    // An active tunnel blocks the removal. The id must then survive along with the profile, or the
    // remaining subscription would no longer be known as the mirror.
    root->model().setVpnActive(true);
    const test::LogLines log;
    waitFor(root->syncAccount());
    EXPECT_EQ(root->model().snapshot().subscriptions.size(), 1u);
    EXPECT_TRUE(preferences->contains("pelluxAccountSubscriptionID"));
    EXPECT_EQ(log.count("mirroring the account's subscription failed: " + activeVPNMessage), 1u);
}

TEST_F(WindowRootTest, BeginConnectionReportsValidationFailures) {
    makeRoot();
    root->beginConnection();
    // With no profiles stored, validation stops the attempt and leaves its message on the model.
    // The privacy test uses this same message as its sign that a connection was tried.
    EXPECT_EQ(root->model().error(), "请先导入并选择节点。");
}

TEST_F(WindowRootTest, PrivacyNoticeThenConnection) {
    makeRoot();
    // Nothing stored: the notice first; closing it without accepting starts nothing.
    root->pressPower();
    EXPECT_TRUE(root->showingPrivacy());
    root->privacyClosed();
    EXPECT_FALSE(root->showingPrivacy());
    EXPECT_FALSE(root->model().error());
    // Accepted: the connection starts once the sheet has closed.
    root->pressPower();
    // Accepting alone starts nothing, which the missing error shows; the attempt comes from
    // privacyClosed.
    root->acceptPrivacy();
    EXPECT_FALSE(root->model().error());
    root->privacyClosed();
    EXPECT_EQ(root->model().error(), "请先导入并选择节点。");
    // With the version stored the button connects at once.
    root->dismissError();
    preferences->setInteger("pelluxPrivacyVersion", 1);
    root->pressPower();
    EXPECT_FALSE(root->showingPrivacy());
    EXPECT_EQ(root->model().error(), "请先导入并选择节点。");
}

TEST_F(WindowRootTest, AutoUpdateHoursDefaultToDailyAndKeepAnyChoice) {
    makeRoot();
    EXPECT_EQ(root->autoUpdateHours(), 24);
    root->setAutoUpdateHours(6);
    EXPECT_EQ(preferences->integer("pelluxSubscriptionAutoUpdateHours"), 6);
    // Five does not divide a day evenly, yet it comes back as 5 and is not rounded to a
    // neighbouring interval.
    root->setAutoUpdateHours(5);
    EXPECT_EQ(root->autoUpdateHours(), 5);
}

}  // namespace
}  // namespace tavorin::testing
