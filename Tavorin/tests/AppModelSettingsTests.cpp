// Routing settings, the rule-set files they still lack, and the readiness check's order of
// refusals.
#include "AppModelFixture.h"
#include "clientcore/RuleSetFiles.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Checks how settings are saved, which rule-set files count as missing, and in what order the
// readiness check refuses. Tests fill the fixture's snapshot, write it and the node's secret to
// disk, and only then create the model, because the model reads the profile as it is created. They
// then run the model's tasks to their end and compare its published snapshot with what the profile
// file holds. The readiness tests take away one condition at a time, so the error that comes out
// shows which check failed first.
RouteRule rule(RuleKind kind, std::string value) {
    RouteRule made;
    made.id = Uuid::random();
    made.kind = kind;
    made.value = std::move(value);
    made.action = RuleAction::direct;
    return made;
}

class AppModelSettingsTest : public AppModelTest {
   protected:
    // A selected SOCKS node with its (empty) secret, and the given rules.
    std::unique_ptr<AppModel> modelWithRules(std::vector<RouteRule> rules,
                                             RoutingMode mode = RoutingMode::rule) {
        // Assigning the whole list, not appending, lets a test call this repeatedly: each call
        // starts again from a single node with a new profile. The snapshot stays in the fixture,
        // so a test can later compare the model with exactly what was stored.
        snapshot.nodes = {makeNode(ProxyKind::socks, "A")};
        snapshot.selectedID = snapshot.nodes[0].id;
        snapshot.settings.rules = std::move(rules);
        snapshot.settings.mode = mode;
        store(snapshot);
        // The secret is empty but its entry must exist: the readiness check fails for a selected
        // node whose secret cannot be read.
        putSecret(snapshot.nodes[0].id, "");
        return makeModel();
    }

    // The content is a single "x", since only the file's presence matters to the callers. The
    // temporary stream closes at the end of its statement, so the file is complete on return.
    void placeRuleSet(const RouteRule& rule) {
        fs::create_directories(root / "shared" / "RuleSets");
        std::ofstream(root / "shared" / "RuleSets" / RuleSetFiles::fileName(rule)) << "x";
    }

    ProfileSnapshot snapshot;
};

TEST_F(AppModelSettingsTest, aSettingsSaveStoresEveryFieldItChangedAndHomeTheModeAlone) {
    const auto model = modelWithRules({});
    ClientSettings settings;
    settings.mode = RoutingMode::global;
    settings.dnsServer = "https://dns.example.com/dns-query";
    settings.bootstrapDNS = "9.9.9.9";
    settings.rules = {rule(RuleKind::suffix, "example.org")};
    settings.finalAction = RuleAction::proxy;
    // The second argument is the state the edit started from. Here it is the model's current
    // settings, so each field that differs from them counts as changed and is stored.
    test::waitFor(model->saveSettings(settings, model->snapshot().settings));
    EXPECT_EQ(model->snapshot().settings, settings);
    EXPECT_EQ(stored().settings, settings);

    test::waitFor(model->setRoutingMode(RoutingMode::direct));
    ClientSettings saved = settings;
    saved.mode = RoutingMode::direct;
    EXPECT_EQ(model->snapshot().settings, saved);
    EXPECT_EQ(stored().settings, saved);
    // A full save and a change of mode record the same text, so two changes give two equal
    // entries.
    EXPECT_EQ(events(), (std::vector<std::string>{"已保存规则与 DNS 配置", "已保存规则与 DNS 配置"}));
}

// A caller's settings stand against those it started from: what it left alone stays as another
// change made it meanwhile, what it changed is stored.
TEST_F(AppModelSettingsTest, aSettingsSaveLeavesTheFieldsItDidNotChangeAsTheyAreStoredNow) {
    const struct {
        const char* name;
        RoutingMode saved;
        RoutingMode expected;
    } cases[] = {
        {"the mode left alone", RoutingMode::rule, RoutingMode::global},
        {"the mode changed too", RoutingMode::direct, RoutingMode::direct},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const auto model = modelWithRules({rule(RuleKind::domain, "kept.example")});
        const ClientSettings startedFrom = model->snapshot().settings;
        // This plays the change made meanwhile: the stored mode is now global, while startedFrom
        // still says rule.
        test::waitFor(model->setRoutingMode(RoutingMode::global));
        ClientSettings settings = startedFrom;
        // In the first case rule equals startedFrom's mode, so it is no change and global
        // survives. In the second, direct differs from rule and replaces global. The DNS server is
        // changed in both cases and must be stored each time.
        settings.mode = scenario.saved;
        settings.dnsServer = "9.9.9.9";
        test::waitFor(model->saveSettings(settings, startedFrom));
        ClientSettings expected = startedFrom;
        expected.mode = scenario.expected;
        expected.dnsServer = "9.9.9.9";
        EXPECT_EQ(model->snapshot().settings, expected);
        EXPECT_EQ(stored().settings, expected);
    }
}

TEST_F(AppModelSettingsTest, refusedSettingsChangeNothingAndRecordNothing) {
    const auto model = modelWithRules({});
    ClientSettings settings;
    settings.dnsServer = "https://dns.example.com/dns-query";  // a name without bootstrap DNS
    expectFailure<ClientCoreError>(
        [&] { test::waitFor(model->saveSettings(settings, model->snapshot().settings)); },
        "DNS 服务器或分流规则无效。");
    model->setVpnActive(true);
    expectFailure<AppError>(
        [&] { test::waitFor(model->saveSettings(ClientSettings(), model->snapshot().settings)); },
        activeVPNMessage);
    // Neither refusal, the invalid DNS settings or the active tunnel, may leave a trace: same
    // snapshot, revision still 0, no event.
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_EQ(model->revision(), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelSettingsTest, missingRuleSetsNamesEachMissingFileOnceInRuleOrder) {
    const RouteRule cn = rule(RuleKind::geoip, "cn");
    // Same kind and value as cn but another id: both rules need the same file, so only the first
    // is reported.
    const RouteRule cnAgain = rule(RuleKind::geoip, "cn");
    const RouteRule privateRange = rule(RuleKind::geoip, "private");
    const RouteRule lan = rule(RuleKind::geoip, "lan");
    const RouteRule present = rule(RuleKind::ruleSet, "https://rules.example.com/present.srs");
    const RouteRule absent = rule(RuleKind::ruleSet, "https://rules.example.com/direct.srs");
    const RouteRule domain = rule(RuleKind::domain, "example.com");
    const auto model = modelWithRules({domain, cn, privateRange, lan, present, cnAgain, absent});
    placeRuleSet(present);

    // Of seven rules two remain. The domain, "private" and "lan" rules need no file, present has
    // its file, and cnAgain repeats cn. That leaves cn, then absent, in rule order.
    EXPECT_EQ(model->missingRuleSets(), (std::vector<RouteRule>{cn, absent}));
    // The overload judges the settings passed in, not the model's own. In global or direct mode
    // the rules are not applied, so no file is missing whatever the list holds.
    ClientSettings global = snapshot.settings;
    global.mode = RoutingMode::global;
    EXPECT_TRUE(model->missingRuleSets(global).empty());
    ClientSettings direct = snapshot.settings;
    direct.mode = RoutingMode::direct;
    direct.rules = {absent};
    EXPECT_TRUE(model->missingRuleSets(direct).empty());
    ClientSettings other;
    other.rules = {absent};
    EXPECT_EQ(model->missingRuleSets(other), std::vector<RouteRule>{absent});

    // Without a shared directory nothing can be said to be missing.
    const ScopedDataHome dataHome(root / "data");
    fs::create_directories(root / "data" / (".pellux-" + std::to_string(::getuid())));  // mode 0755: refused
    EXPECT_TRUE(model->missingRuleSets().empty());
}

TEST_F(AppModelSettingsTest, readinessNamesTheFirstMissingRuleSet) {
    const auto model = modelWithRules(
        {rule(RuleKind::geoip, "cn"), rule(RuleKind::ruleSet, "https://rules.example.com/a.srs")});
    // Caught by hand because the test also checks the error's case and name, not just its type and
    // message. Both files are absent, and the first rule's must be the one named.
    try {
        test::waitFor(model->validateConnection());
        ADD_FAILURE() << "no error";
    } catch (const RuleSetError& error) {
        EXPECT_EQ(error.errorCase(), RuleSetError::Case::missing);
        EXPECT_EQ(error.name(), "GEOIP,cn");
        EXPECT_EQ(error.message(), RuleSetError::missing("GEOIP,cn").message());
    }
}

TEST_F(AppModelSettingsTest, readinessIgnoresRuleSetsOutsideRuleModeAndTheTunnel) {
    const auto model = modelWithRules({rule(RuleKind::geoip, "cn")}, RoutingMode::global);
    EXPECT_NO_THROW(test::waitFor(model->validateConnection()));
    // An active tunnel blocks saves but not this check, which passes again and changes neither the
    // revision nor the events.
    model->setVpnActive(true);
    EXPECT_NO_THROW(test::waitFor(model->validateConnection()));
    EXPECT_EQ(model->revision(), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelSettingsTest, readinessPassesWithEveryFileAndSecretThere) {
    const RouteRule cn = rule(RuleKind::geoip, "cn");
    const auto model = modelWithRules({cn});
    placeRuleSet(cn);
    EXPECT_NO_THROW(test::waitFor(model->validateConnection()));
}

TEST_F(AppModelSettingsTest, readinessRefusesInItsOrder) {
    const auto model = modelWithRules({rule(RuleKind::geoip, "cn")});
    // The rule-set file is missing as well, so getting the stale-update error shows that a running
    // refresh is checked first. Once it is cancelled, the missing file comes to light.
    AppModelTestProbe::startRefresh(*model, Uuid::random(), CancellationToken());
    expectFailure<SubscriptionError>([&] { test::waitFor(model->validateConnection()); }, staleUpdateMessage);
    model->cancelSubscriptionUpdate();
    EXPECT_THROW(test::waitFor(model->validateConnection()), RuleSetError);

    const auto unselected = [&] {
        // A copy without a selection, still lacking the geoip file: the selection error therefore
        // comes before the rule-set error.
        ProfileSnapshot none = snapshot;
        none.selectedID.reset();
        store(none);
        return makeModel();
    }();
    expectFailure<AppError>([&] { test::waitFor(unselected->validateConnection()); }, "请先导入并选择节点。");
}

TEST_F(AppModelSettingsTest, readinessRefusesASelectedGroupThatLostItsMembers) {
    snapshot.nodes = {makeNode(ProxyKind::socks, "香港 01")};
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    subscription.name = "机场";
    subscription.nodeIDs = {snapshot.nodes[0].id};
    snapshot.subscriptions = {subscription};
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "日本";
    group.subscriptionIDs = {subscription.id};
    // The group takes nodes of the subscription that match "日本". The only one is named "香港 01", so
    // the selected group exists but has no members.
    group.filter = "日本";
    snapshot.groups = {group};
    snapshot.selectedID = group.id;
    store(snapshot);
    const auto model = makeModel();
    expectFailure<AppError>([&] { test::waitFor(model->validateConnection()); }, emptyGroupMessage);
}

TEST_F(AppModelSettingsTest, readinessNeedsTheSelectedNodesSecret) {
    const auto model = modelWithRules({});
    // Removed after the model was created: the check reads secrets when it is called, not at load.
    fs::remove(vaultFile());
    expectFailure<StorageError>([&] { test::waitFor(model->validateConnection()); }, keychainMessage);
}

}  // namespace
}  // namespace tavorin::testing
