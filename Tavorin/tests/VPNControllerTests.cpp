// The controller's configuration, connect, disconnect, on-demand, status state machine,
// notifications and network changes, against the in-process tunnel system on fake time.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <fstream>

#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

using clientcore::ConnectionVerification;

const TunnelProviderProtocol& protocolOf(const TunnelConfigurationFields& fields) {
    return *fields.protocolConfiguration;
}

OnDemandSettings onDemandOn() {
    OnDemandSettings settings;
    settings.enabled = true;
    return settings;
}

TEST_F(VPNControllerTest, aFreshControllerShowsTheInitialState) {
    VPNController& vpn = makeController();
    EXPECT_EQ(vpn.status(), TunnelStatus::disconnected);
    EXPECT_FALSE(vpn.active());
    EXPECT_EQ(vpn.orbState(), PowerOrbMode::off);
    EXPECT_EQ(vpn.statusText(), "未连接");
    EXPECT_EQ(vpn.connectionDetail(), "轻点按钮，连接当前节点");
    EXPECT_FALSE(vpn.isEnterprise());
    EXPECT_FALSE(vpn.onDemandPaused());
    EXPECT_TRUE(system->storedIdentifiers().empty());
    // Without a saved configuration a disconnect only writes its line.
    vpn.disconnect();
    EXPECT_EQ(newEvents(), std::vector<std::string>{"请求停止 VPN"});
}

TEST_F(VPNControllerTest, configurationFollowsTheSelectionAndThePreferences) {
    preferences->setBoolean(preferencekeys::killSwitch, true);
    preferences->setBoolean(preferencekeys::flushDNSOnNetworkChange, true);
    ProfileSnapshot withGroup = stored();
    ProxyGroup group;
    group.id = clientcore::Uuid::random();
    group.name = "Group";
    group.kind = GroupKind::select;
    group.nodeIDs = {node.id};
    withGroup.groups = {group};
    store(withGroup);

    const struct {
        clientcore::Uuid selection;
        bool enterprise;
    } rows[] = {{node.id, false}, {gatewayNode.id, true}, {group.id, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.enterprise ? "gateway" : "node or group");
        select(row.selection);
        controller.reset();
        makeController();
        connectNow();
        const TunnelConfigurationFields fields = *system->stored(identifier());
        const TunnelProviderProtocol& protocol = protocolOf(fields);
        EXPECT_EQ(protocol.providerBundleIdentifier, VPNController::providerID());
        EXPECT_EQ(protocol.serverAddress, "Pellux VPN");
        const clientcore::json::Json expected = {{"includeAllNetworks", !row.enterprise},
                                                 {"flushDNS", !row.enterprise},
                                                 {"enterprise", row.enterprise},
                                                 {"sharedDirectory", (root / "shared").string()}};
        EXPECT_EQ(protocol.providerConfiguration, expected);
        EXPECT_FALSE(protocol.disconnectOnSleep);
        EXPECT_EQ(protocol.includeAllNetworks, !row.enterprise);
        EXPECT_TRUE(protocol.excludeLocalNetworks);
        EXPECT_EQ(fields.localizedDescription, "Pellux VPN");
        EXPECT_TRUE(fields.isEnabled);
        EXPECT_EQ(fields.onDemandRules, OnDemandSettings().rules());
        EXPECT_FALSE(fields.isOnDemandEnabled);
        EXPECT_EQ(controller->isEnterprise(), row.enterprise);
        controller->disconnect();
        settle();
    }
    // One configuration, adopted and rewritten each time.
    EXPECT_EQ(system->storedIdentifiers().size(), 1u);
}

TEST_F(VPNControllerTest, connectStartsWithTheSecretsAndVerifies) {
    VPNController& vpn = makeController();
    QSignalSpy preparing(&vpn, &VPNController::preparingChanged);
    ConnectionStart start = test::storedStart();
    const char* const secrets = start.secretsOption.data();
    run(vpn.connect(std::move(start)));
    EXPECT_FALSE(vpn.preparing());
    EXPECT_EQ(preparing.count(), 2);
    ASSERT_EQ(recorded().starts.size(), 1u);
    const TunnelStartOptions& options = recorded().starts.front();
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options.at("secrets"), Credentials::openShared()->startOption(stored()));
    // Handed on, never copied: at a large profile the option runs to megabytes.
    EXPECT_EQ(options.at("secrets").data(), secrets);
    EXPECT_NE(options.at("secrets").find("node-secret"), std::string::npos);
    settle();
    EXPECT_EQ(vpn.status(), TunnelStatus::connected);
    EXPECT_TRUE(vpn.connectedSince().has_value());
    EXPECT_EQ(sent(TunnelMessages::connectivity), 1);
    EXPECT_TRUE(vpn.verified());
    EXPECT_EQ(vpn.orbState(), PowerOrbMode::on);
    EXPECT_EQ(vpn.statusText(), "已连接");
    // The secret went into the start request only.
    EXPECT_EQ(readFile(root / "shared" / "events.log").find("node-secret"), std::string::npos);
    EXPECT_EQ(protocolOf(*system->stored(identifier())).providerConfiguration.dump().find("node-secret"),
              std::string::npos);
    const std::vector<std::string> lines = newEvents();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "请求启动 VPN");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "系统隧道状态已更新"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "连接检测：ok"), lines.end());
    // Connecting again while connected changes nothing.
    run(vpn.connect(test::storedStart()));
    EXPECT_EQ(recorded().starts.size(), 1u);
}

// The window hands over the profile its model checked: the file on disk is not read, even
// when it says otherwise or cannot be read at all.
TEST_F(VPNControllerTest, connectTakesTheProfileItIsGivenAndReadsNoneFromDisk) {
    VPNController& vpn = makeController();
    auto given = std::make_shared<ProfileSnapshot>(stored());
    given->selectedID = gatewayNode.id;
    ConnectionStart start{given, Credentials::openShared()->startOption(*given)};
    const std::string option = start.secretsOption;
    std::ofstream(root / "shared" / "profiles.json", std::ios::trunc) << "not a profile";
    run(vpn.connect(std::move(start)));
    ASSERT_EQ(recorded().starts.size(), 1u);
    EXPECT_EQ(recorded().starts.front().at("secrets"), option);
    EXPECT_TRUE(vpn.isEnterprise()) << "the given profile's selection, not the stored one";
}

TEST_F(VPNControllerTest, connectWaitsForTheUsersApprovalOfTheService) {
    unit->serviceRuns = false;
    VPNController& vpn = makeController();
    const auto connecting = startConnect();
    EXPECT_TRUE(vpn.awaitingApproval());
    EXPECT_EQ(vpn.statusText(), "等待允许隧道服务");
    EXPECT_EQ(vpn.connectionDetail(), "请在系统的授权对话框中允许启用 Pellux 的隧道服务");
    // Approved after 1 s; the service answers at the next poll.
    advance(1200ms);
    EXPECT_FALSE(vpn.awaitingApproval());
    ASSERT_TRUE(connecting->outcome.done);
    connecting->outcome.take();
    settle();
    EXPECT_EQ(vpn.status(), TunnelStatus::connected);

    // Once the service runs, a later connect needs no approval.
    vpn.disconnect();
    settle();
    EXPECT_NO_THROW(run(vpn.connect(test::storedStart())));
}

TEST_F(VPNControllerTest, aDisconnectDuringConnectEndsItQuietlyAtTheNextCheckpoint) {
    const struct {
        const char* waitingFor;
        bool approval;
        Clock::Duration at;
    } rows[] = {
        {"approval", true, 0ms}, {"load", false, 0ms}, {"save", false, 1500ms}, {"reload", false, 2500ms}};
    VPNController& vpn = makeController();
    system->operationDelay = 1s;  // load, save, reload and start each take a second
    for (const auto& row : rows) {
        SCOPED_TRACE(row.waitingFor);
        unit->serviceRuns = !row.approval;
        const auto connecting = startConnect();
        advance(row.at);
        EXPECT_TRUE(vpn.preparing());
        vpn.disconnect();
        advance(5s);
        ASSERT_TRUE(connecting->outcome.done);
        EXPECT_NO_THROW(connecting->outcome.take());
        EXPECT_FALSE(vpn.preparing());
        EXPECT_EQ(vpn.lastError(), std::nullopt);
        EXPECT_TRUE(recorded().starts.empty());
    }
}

// The window may go (and the controller with it) while a connect or an on-demand change waits
// on the system: whatever step it waits in, the rest ends without touching the controller.
TEST_F(VPNControllerTest, aControllerDestroyedWhileItWaitsIsNotTouchedAgain) {
    const struct {
        const char* waitingFor;
        bool connect;
        bool approval;
        Clock::Duration at;
    } rows[] = {{"connect: approval", true, true, 500ms},  {"connect: load", true, false, 500ms},
                {"connect: save", true, false, 1500ms},    {"connect: reload", true, false, 2500ms},
                {"connect: start", true, false, 3500ms},   {"on-demand: load", false, false, 500ms},
                {"on-demand: save", false, false, 1500ms}, {"on-demand: reload", false, false, 2500ms}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.waitingFor);
        unit->serviceRuns = !row.approval;
        makeController();
        system->operationDelay = 1s;  // load, save, reload and start each take a second
        PendingConnect pending;
        pending.task =
            row.connect ? controller->connect(test::storedStart()) : controller->applyOnDemand(onDemandOn());
        pending.collecting = pending.outcome.collect(pending.task);
        advance(row.at);
        ASSERT_FALSE(pending.outcome.done);
        controller.reset();
        advance(10s);
        ASSERT_TRUE(pending.outcome.done);
        EXPECT_NO_THROW(pending.outcome.take());
        system->operationDelay = 0s;
    }
}

TEST_F(VPNControllerTest, connectFailuresArePassedOnAndEndPreparing) {
    VPNController& vpn = makeController();
    system->saveFailure = TunnelSystemError(TunnelSystemError::Case::serviceFailed);
    expectFailure<TunnelSystemError>([&] { run(vpn.connect(test::storedStart())); },
                                     TunnelSystemError(TunnelSystemError::Case::serviceFailed).message());
    EXPECT_FALSE(vpn.preparing());
    system->saveFailure.reset();

    // A secret that cannot be read: it is read before the system's configuration is touched,
    // so nothing is saved and nothing is started.
    failKeychainReads(true);
    expectFailure<StorageError>([&] { run(vpn.connect(test::storedStart())); }, keychainMessage);
    EXPECT_FALSE(vpn.preparing());
    EXPECT_TRUE(system->storedIdentifiers().empty());
    EXPECT_TRUE(recorded().starts.empty());
    EXPECT_EQ(vpn.lastError(), std::nullopt);
    const std::vector<std::string> lines = newEvents();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "请求启动 VPN"), 0);
}

TEST_F(VPNControllerTest, disconnectWithOnDemandPausesItThenStops) {
    onDemandOn().save(*preferences);
    VPNController& vpn = makeController();
    connectNow();
    EXPECT_TRUE(system->stored(identifier())->isOnDemandEnabled);
    EXPECT_FALSE(vpn.onDemandPaused());
    newEvents();

    vpn.disconnect();
    EXPECT_EQ(vpn.status(), TunnelStatus::disconnecting);
    EXPECT_EQ(newEvents(), (std::vector<std::string>{"手动断开，自动连接已暂停", "请求停止 VPN"}));
    settle();
    EXPECT_FALSE(system->stored(identifier())->isOnDemandEnabled);
    EXPECT_TRUE(vpn.onDemandPaused());
    EXPECT_EQ(recorded().stops, 1);
    EXPECT_EQ(vpn.status(), TunnelStatus::disconnected);
    EXPECT_EQ(vpn.lastError(), std::nullopt);

    // The next connect writes on-demand on again.
    connectNow();
    EXPECT_TRUE(system->stored(identifier())->isOnDemandEnabled);
    EXPECT_FALSE(vpn.onDemandPaused());
}

TEST_F(VPNControllerTest, aFailedOnDemandSaveIsReportedAndTheTunnelStillStops) {
    onDemandOn().save(*preferences);
    VPNController& vpn = makeController();
    connectNow();
    const TunnelSystemError failure(TunnelSystemError::Case::serviceFailed);
    system->saveFailure = failure;
    vpn.disconnect();
    settle();
    EXPECT_EQ(vpn.lastError(), failure.message());
    EXPECT_FALSE(vpn.onDemandPaused());
    EXPECT_EQ(recorded().stops, 1);
    EXPECT_EQ(vpn.status(), TunnelStatus::disconnected);
    EXPECT_TRUE(system->stored(identifier())->isOnDemandEnabled);
}

TEST_F(VPNControllerTest, applyOnDemandWritesTheRulesAndItsLine) {
    VPNController& vpn = makeController();
    OnDemandSettings settings = onDemandOn();
    settings.trustedSSIDs = {"Home"};
    settings.save(*preferences);
    run(vpn.applyOnDemand(settings));
    const TunnelConfigurationFields fields = *system->stored(identifier());
    EXPECT_TRUE(fields.isOnDemandEnabled);
    EXPECT_EQ(fields.onDemandRules, settings.rules());
    EXPECT_FALSE(vpn.onDemandPaused());
    settings.enabled = false;
    settings.save(*preferences);
    run(vpn.applyOnDemand(settings));
    std::vector<std::string> lines = newEvents();
    // The first save created the configuration: its status notice is handled too.
    std::erase(lines, "系统隧道状态已更新");
    EXPECT_EQ(lines, (std::vector<std::string>{"已开启自动连接", "已关闭自动连接"}));

    system->saveFailure = TunnelSystemError(TunnelSystemError::Case::serviceFailed);
    EXPECT_THROW(run(vpn.applyOnDemand(settings)), TunnelSystemError);
}

TEST_F(VPNControllerTest, anOnDemandStartWithoutSecretsEndsAtOnceWithAClearError) {
    // An enabled configuration with on-demand on, saved by the settings page: the system
    // starts it without any secrets.
    onDemandOn().save(*preferences);
    VPNController& vpn = makeController();
    run(vpn.applyOnDemand(onDemandOn()));
    ASSERT_TRUE(system->stored(identifier())->isOnDemandEnabled);

    system->startOnDemand(identifier());
    advance(1s);
    EXPECT_EQ(vpn.status(), TunnelStatus::disconnected);
    EXPECT_EQ(vpn.lastError(), TunnelSystemError(TunnelSystemError::Case::onDemandWithoutSecrets).message());
    // It stays down: no start is retried in a loop.
    const std::size_t lines = events().size();
    advance(60s);
    EXPECT_EQ(vpn.status(), TunnelStatus::disconnected);
    EXPECT_EQ(events().size(), lines);
}

TEST_F(VPNControllerTest, theStatusStateMachine) {
    VPNController& vpn = makeController();
    connectNow();
    ASSERT_TRUE(vpn.verified());
    const auto since = vpn.connectedSince();

    // A second connected report keeps the passed check.
    system->runSteps(identifier(), {{0ms, TunnelStatus::connected}});
    settle();
    EXPECT_EQ(sent(TunnelMessages::connectivity), 1);

    // Reasserting keeps the connection's start but resets the check; connected checks again.
    system->runSteps(identifier(), {{0ms, TunnelStatus::reasserting}});
    settle();
    EXPECT_EQ(vpn.connectedSince(), since);
    EXPECT_TRUE(std::holds_alternative<ConnectionVerification::Unchecked>(vpn.verification().phase));
    system->runSteps(identifier(), {{0ms, TunnelStatus::connected}});
    settle();
    EXPECT_EQ(sent(TunnelMessages::connectivity), 2);
    EXPECT_TRUE(vpn.verified());

    // Down: the connection's start is gone.
    system->runSteps(identifier(), {{0ms, TunnelStatus::disconnected}});
    settle();
    EXPECT_EQ(vpn.connectedSince(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ConnectionVerification::Unchecked>(vpn.verification().phase));
}

TEST_F(VPNControllerTest, theLedgerForgetsItsLastTotalsOnceOnDisconnect) {
    VPNController& vpn = makeController();
    connectNow();
    TunnelStatsReport report;
    report.available = true;
    report.uplinkTotal = 100;
    report.downlinkTotal = 500;
    vpn.ledger().record(report);
    system->runSteps(identifier(), {{0ms, TunnelStatus::disconnected}});
    settle();
    // The next report counts from zero again: all of it is growth.
    vpn.ledger().record(report);
    // Summed over the kinds: the path monitor may report this machine's network between the
    // two reports, which books them under different kinds.
    const auto uplinkSoFar = [&] {
        std::int64_t sum = 0;
        for (const auto& [kind, bucket] : vpn.ledger().allTime()) sum += bucket.uplink;
        return sum;
    };
    EXPECT_EQ(uplinkSoFar(), 200);
    // A repeated disconnected does not clear again.
    system->runSteps(identifier(), {{0ms, TunnelStatus::disconnected}});
    settle();
    vpn.ledger().record(report);
    EXPECT_EQ(uplinkSoFar(), 200);
}

TEST_F(VPNControllerTest, notificationsOfOtherConfigurationsAreIgnored) {
    VPNController& vpn = makeController();
    connectNow();
    TunnelConfigurationFields foreign;
    foreign.protocolConfiguration = TunnelProviderProtocol{std::string("org.example.other"), "Other"};
    const std::string other = system->addStored(foreign);
    newEvents();
    system->runSteps(other, {{0ms, TunnelStatus::connecting}, {0ms, TunnelStatus::connected}});
    settle();
    EXPECT_TRUE(newEvents().empty());
    EXPECT_EQ(vpn.status(), TunnelStatus::connected);
}

TEST_F(VPNControllerTest, theLastDisconnectErrorReachesLastError) {
    VPNController& vpn = makeController();
    connectNow();
    const TunnelSystemError crash(TunnelSystemError::Case::tunnelExited);
    system->setLastDisconnectError(identifier(), crash);
    system->runSteps(identifier(), {{0ms, TunnelStatus::disconnected}});
    settle();
    EXPECT_EQ(vpn.lastError(), crash.message());

    // The next connect clears it.
    connectNow();
    EXPECT_EQ(vpn.lastError(), std::nullopt);
}

TEST_F(VPNControllerTest, aLaterControllerAdoptsTheSavedConfiguration) {
    makeController();
    select(gatewayNode.id);
    connectNow();
    VPNController::Environment environment;
    environment.system = system.get();
    environment.clock = &clock;
    environment.activator = activator.get();
    environment.monitorsNetwork = false;
    VPNController second(environment);
    settle();
    EXPECT_EQ(second.status(), TunnelStatus::connected);
    EXPECT_TRUE(second.isEnterprise());
}

TEST_F(VPNControllerTest, networkChangesWhileConnectedRecheckOnce) {
    VPNController& vpn = makeController();
    // The first report after creation only records the link.
    VPNControllerTestProbe::pathChanged(vpn, pathOver("wlan0", NetworkInterface::Type::wifi));
    EXPECT_EQ(vpn.link().kind, NetworkLink::Kind::wifi);
    EXPECT_FALSE(vpn.networkSwitching());
    connectNow();
    ASSERT_EQ(sent(TunnelMessages::connectivity), 1);
    newEvents();

    // The same interface and kind again: nothing.
    VPNControllerTestProbe::pathChanged(vpn, pathOver("wlan0", NetworkInterface::Type::wifi));
    EXPECT_FALSE(vpn.networkSwitching());

    // Two changes a second apart: one check, two seconds after the second.
    VPNControllerTestProbe::pathChanged(vpn, pathOver("eth0", NetworkInterface::Type::wired));
    EXPECT_TRUE(vpn.networkSwitching());
    EXPECT_EQ(vpn.connectionDetail(), "网络已切换，正在重新检测连接");
    advance(1s);
    VPNControllerTestProbe::pathChanged(vpn, pathOver("wlan1", NetworkInterface::Type::wifi));
    advance(1999ms);
    EXPECT_EQ(sent(TunnelMessages::connectivity), 1);
    advance(1ms);
    EXPECT_EQ(sent(TunnelMessages::connectivity), 2);
    EXPECT_FALSE(vpn.networkSwitching());
    EXPECT_TRUE(vpn.verified());
    EXPECT_EQ(newEvents(),
              (std::vector<std::string>{"网络变化，重新检测连接", "网络变化，重新检测连接", "连接检测：ok"}));

    // Losing the network clears the flag without a re-check.
    VPNControllerTestProbe::pathChanged(vpn, pathOver("eth0", NetworkInterface::Type::wired));
    NetworkPath offline;
    VPNControllerTestProbe::pathChanged(vpn, offline);
    EXPECT_FALSE(vpn.networkSwitching());
    advance(5s);
    EXPECT_EQ(sent(TunnelMessages::connectivity), 2);
}

TEST_F(VPNControllerTest, thePathMonitorFeedsTheLink) {
    VPNController::Environment environment;
    environment.system = system.get();
    environment.clock = &clock;
    environment.activator = activator.get();
    VPNController watching(environment);
    // The monitor reads the machine's network state (nothing is changed) and reports it once.
    QElapsedTimer waited;
    waited.start();
    while (!watching.link().known && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(watching.link().known);
    EXPECT_FALSE(watching.networkSwitching());
}

TEST_F(VPNControllerTest, returningToTheForegroundRereadsTheStatusAndChecksQuietly) {
    VPNController& vpn = makeController();
    connectNow();
    ASSERT_TRUE(vpn.verified());
    answers[std::string(TunnelMessages::connectivity)] = Reply::none(1s);
    vpn.refreshOnForeground();
    EXPECT_TRUE(vpn.verification().refreshing);
    EXPECT_TRUE(vpn.verified());
    advance(1s);
    EXPECT_FALSE(vpn.verification().refreshing);
    EXPECT_TRUE(vpn.verified());
}

}  // namespace
}  // namespace tavorin::testing
