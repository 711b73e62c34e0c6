/*
 * Checks the tunnel service from the client side, with a scripted fake tunnel standing in for a
 * real one. A test typically saves a configuration through the client, starts or stops its
 * session, then waits for the status change, because results arrive asynchronously over the event
 * loop. The script has to be written before the start that is meant to follow it. What the service
 * handed to the tunnel is read back by asking the running fake for its recording, so that question
 * has to come before the stop.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Records/EnterpriseStatus.h"
#include "Records/TunnelGroupCommand.h"
#include "Records/TunnelStatsReport.h"
#include "ServiceFixture.h"
#include "Wire/TunnelProcess.h"

namespace tavorin::daemon::test {
namespace {

using Case = TunnelSystemError::Case;

class TunnelServiceTests : public ServiceFixture {
   protected:
    // The base set-up comes first, since the service and its client are built on what it prepares.
    void SetUp() override {
        ServiceFixture::SetUp();
        startService();
        client = makeClient();
    }

    // What the fake tunnel received: its start payload and every message before this one.
    static std::pair<wire::tunnelprocess::StartRequest, std::vector<QByteArray>> recorded(
        TunnelSession& session) {
        const auto reply = ask(session, "fake:recorded");
        EXPECT_TRUE(reply.has_value());
        // A missing reply is already noted as a failure above; the empty object merely gives the
        // parser valid text.
        const auto value = clientcore::json::parse(reply.value_or("{}").toStdString());
        std::vector<QByteArray> messages;
        for (const auto& item : value.at("messages"))
            messages.push_back(QByteArray::fromBase64(QByteArray::fromStdString(item.get<std::string>())));
        // Messages are listed as base64 because they can hold bytes such as NUL and 0xff that JSON
        // text cannot carry. The start payload goes through the decoder of the wire format
        // instead.
        return {wire::tunnelprocess::decodeStartRequest(value.at("start").get<std::string>()), messages};
    }

    static TunnelSystemError::Case lastErrorCase(TunnelSession& session) {
        const auto error = finish(session.fetchLastDisconnectError());
        EXPECT_TRUE(error.has_value());
        // Without an error the expectation above has failed already, so this value just completes
        // the return. A test that expected serviceFailed could not tell the two apart by the value
        // alone.
        return error ? error->errorCase() : Case::serviceFailed;
    }

    std::unique_ptr<TunnelServiceClient> client;
};

TEST_F(TunnelServiceTests, SavedConfigurationsComeBackAsNewObjectsAndAreStoredPrivately) {
    auto configuration = saveConfiguration(*client);
    ASSERT_FALSE(configuration->identifier().empty());
    EXPECT_EQ(configuration->connection().status(), TunnelStatus::disconnected);
    configuration->isOnDemandEnabled = true;
    configuration->onDemandRules = {
        {OnDemandRule::Action::disconnect, OnDemandRule::InterfaceType::wifi, {"家"}}};
    // The second save of the same object has to update the stored configuration, not add another:
    // the load below expects exactly one.
    finish(client->save(configuration));

    auto other = makeClient();
    const auto first = finish(other->loadAll());
    const auto second = finish(other->loadAll());
    ASSERT_EQ(first.size(), 1u);
    // Two loads give separate objects, so editing one leaves the other as it was.
    EXPECT_NE(first[0].get(), second[0].get());
    // Comparing through the base type limits the check to the configuration's fields and leaves
    // out the session object, which belongs to each loaded copy.
    EXPECT_EQ(static_cast<const TunnelConfigurationFields&>(*first[0]),
              static_cast<const TunnelConfigurationFields&>(*configuration));
    first[0]->localizedDescription = "changed here only";
    // Reloading throws away the unsaved edit and brings back the name that the service holds.
    finish(other->reload(first[0]));
    EXPECT_EQ(first[0]->localizedDescription, "Pellux VPN");

    const auto directory = root + "/state/" + std::to_string(::getuid());
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions. Both the user's
    // directory (0700) and the configuration file (0600) must give group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((directory + "/" + configuration->identifier() + ".json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TunnelServiceTests, RelaysMessagesOneReplyEachAndHandsTheTunnelItsStartRequest) {
    // The 20 ms between the two start steps leave a moment in which the session is connecting but
    // not yet connected. The replies cover plain text, text ending in a newline, no data and a
    // delayed answer.
    writeScript(R"({"startSteps": [{"afterMS": 0, "status": 2}, {"afterMS": 20, "status": 3}],
                    "replies": {"url": {"payload": "true"}, "nl": {"payload": "true\n"},
                                "none": {"noData": true}, "late": {"payload": "late", "afterMS": 50}}})");
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    EXPECT_THROW(session.sendProviderMessage("stats-v1", [](auto) {}), TunnelSystemError);  // not running
    finish(session.start({{"secrets", R"({"secrets":[],"pluginSecrets":[]})"}}));
    EXPECT_EQ(session.status(), TunnelStatus::connecting);  // already known when start() returns
    ASSERT_TRUE(reaches(session, TunnelStatus::connected));
    EXPECT_TRUE(session.connectedDate().has_value());

    EXPECT_EQ(ask(session, "url"), QByteArray("true"));
    // The trailing newline must survive the relay, so a reply with it stays distinct from the one
    // before.
    EXPECT_EQ(ask(session, "nl"), QByteArray("true\n"));
    EXPECT_EQ(ask(session, "none"), std::nullopt);
    EXPECT_EQ(ask(session, "late"), QByteArray("late"));
    // The explicit length keeps the leading NUL from ending the data. It is 19 because the 18
    // written bytes are followed by the literal's own terminating NUL. A message that holds zero
    // bytes and a newline shows whether the relay depends on text or line ends.
    const QByteArray binary("\0\xff{\"command\":\"x\"}\n", 19);
    EXPECT_EQ(ask(session, binary), std::nullopt);

    const auto [start, messages] = recorded(session);
    EXPECT_EQ(start.identifier, configuration->identifier());
    EXPECT_EQ(start.options.at("secrets"), R"({"secrets":[],"pluginSecrets":[]})");
    EXPECT_FALSE(start.onDemand);
    EXPECT_EQ(start.configuration.protocolConfiguration, configuration->protocolConfiguration);
    // The recording keeps the order of sending and the exact bytes. The question that fetched it
    // is not in the list.
    EXPECT_EQ(messages, (std::vector<QByteArray>{"url", "nl", "none", "late", binary}));

    session.stop();
    ASSERT_TRUE(reaches(session, TunnelStatus::disconnected));
    EXPECT_FALSE(session.connectedDate().has_value());
    // A stop that was asked for and obeyed leaves no error behind.
    EXPECT_EQ(finish(session.fetchLastDisconnectError()), std::nullopt);
}

// The start's options are encoded away from the caller's thread; a stop asked meanwhile must
// not be overtaken by the start it was meant to end.
TEST_F(TunnelServiceTests, AStopAskedWhileTheStartIsOnItsWayIsNotOvertakenByIt) {
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    // One mebibyte of options (1 << 20 is 1,048,576 characters) gives the encoding real work, so
    // that the stop on the next line is asked before the start has finished.
    auto starting = session.start({{"secrets", std::string(1 << 20, 's')}});
    session.stop();
    finish(std::move(starting));
    finish(client->loadAll());  // answered after whatever the start caused
    // At this point the session may be disconnecting or disconnected already; what must not show
    // is a status that says the start won.
    EXPECT_NE(session.status(), TunnelStatus::connecting);
    EXPECT_NE(session.status(), TunnelStatus::connected);
    EXPECT_TRUE(reaches(session, TunnelStatus::disconnected));
}

TEST_F(TunnelServiceTests, TheFakeTunnelKeepsGroupSelectionTotalsAndGatewaySequencesAsScripted) {
    writeScript(R"({"stats": {"available": true, "uplinkRate": 0, "downlinkRate": 0, "uplinkTotal": 0,
                              "downlinkTotal": 0, "connections": [],
                              "groups": [{"tag": "proxy", "type": "selector", "selected": "node-a",
                                          "items": [{"tag": "node-a", "delay": 10}, {"tag": "node-b", "delay": 0}]}]},
                    "enterpriseStatuses": [{"phase": "auth"}, {"phase": "connected", "assignedIPs": ["10.0.0.2"]}],
                    "enterpriseAuthReplies": ["false", "true"]})");
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    // A call sends a new stats request, and the fake's totals move with the requests. Two calls in
    // a row therefore read different totals, 0 and then 1000.
    const auto statsOf = [&] {
        return TunnelStatsReport::decode(ask(session, "stats-v1").value_or("").toStdString());
    };
    // The second run is what proves the reset: totals carried over from the first would go on past
    // 1000 instead of reading 0 again.
    for (int run = 0; run < 2; ++run) {
        finish(session.start({}));
        ASSERT_TRUE(reaches(session, TunnelStatus::connected));
        EXPECT_EQ(statsOf()->uplinkTotal, 0);  // from 0 at every start
        EXPECT_EQ(statsOf()->uplinkTotal, 1000);
        session.stop();
        ASSERT_TRUE(reaches(session, TunnelStatus::disconnected));
    }
    finish(session.start({}));
    ASSERT_TRUE(reaches(session, TunnelStatus::connected));
    // A tag that is not among the group's items is answered with false. The known node-b is
    // accepted and must then show as selected in the next stats, in place of the scripted node-a.
    EXPECT_EQ(ask(session, QByteArray::fromStdString(TunnelGroupCommand::selectOutbound("node-c").encode())),
              QByteArray("false"));
    EXPECT_EQ(ask(session, QByteArray::fromStdString(TunnelGroupCommand::selectOutbound("node-b").encode())),
              QByteArray("true"));
    EXPECT_EQ(statsOf()->groups.at(0).selected, "node-b");

    EXPECT_EQ(EnterpriseStatus::decode(ask(session, "enterprise-status-v1")->toStdString())->phase,
              EnterpriseStatus::Phase::auth);
    // The scripted auth replies are used up in order, false and then true. After the refused
    // attempt the status must still allow another one.
    EXPECT_EQ(ask(session, R"({"command":"enterprise-auth-v1"})"), QByteArray("false"));
    EXPECT_TRUE(EnterpriseStatus::decode(ask(session, "enterprise-status-v1")->toStdString())->canVerify());
    EXPECT_EQ(ask(session, R"({"command":"enterprise-auth-v1"})"), QByteArray("true"));
}

TEST_F(TunnelServiceTests, EveryClientOfTheUidFollowsTheStatusWhoeverCausedIt) {
    auto configuration = saveConfiguration(*client);
    auto watcher = makeClient();
    auto watched = finish(watcher->loadAll()).at(0);
    std::vector<TunnelStatus> seen;
    QObject::connect(watcher.get(), &TunnelSystem::statusDidChange, [&](TunnelSession* session) {
        // The signal has to carry the watcher's own session object, not the one of the client that
        // started the tunnel.
        EXPECT_EQ(session, &watched->connection());
        seen.push_back(session->status());
    });
    finish(configuration->connection().start({}));
    ASSERT_TRUE(reaches(watched->connection(), TunnelStatus::connected));
    watched->connection().stop();  // the watcher stops what the other client started
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    // The two clients hear of the change separately, so the first one being disconnected does not
    // mean that the watcher's list is complete.
    ASSERT_TRUE(reaches(watched->connection(), TunnelStatus::disconnected));
    // The whole sequence is compared, so a repeated or skipped status would fail the test as well
    // as a wrong one.
    EXPECT_EQ(seen, (std::vector{TunnelStatus::connecting, TunnelStatus::connected,
                                 TunnelStatus::disconnecting, TunnelStatus::disconnected}));
}

TEST_F(TunnelServiceTests, ACrashEndsDisconnectedWithAnErrorAndResolvesPendingRepliesWithNoData) {
    // This message is left unanswered by the script, which keeps its callback pending until the
    // crash.
    writeScript(R"({"replies": {"gateway-answer": {"never": true}}})");
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    finish(session.start({}));
    ASSERT_TRUE(reaches(session, TunnelStatus::connected));
    int calls = 0;
    // Starting from a real value lets the test tell a callback that delivered no data from one
    // that did not run.
    std::optional<QByteArray> reply = QByteArray("unset");
    session.sendProviderMessage("gateway-answer", [&](std::optional<QByteArray> datum) {
        ++calls;
        reply = std::move(datum);
    });
    // The crash is asked for after the other message was sent, so that a reply is still owed when
    // the process goes away.
    session.sendProviderMessage("fake:crash", [](auto) {});
    ASSERT_TRUE(reaches(session, TunnelStatus::disconnected));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(reply, std::nullopt);
    EXPECT_EQ(lastErrorCase(session), Case::tunnelExited);
    EXPECT_THROW(session.sendProviderMessage("stats-v1", [](auto) {}), TunnelSystemError);
}

TEST_F(TunnelServiceTests, DestroyingTheClientEndsEveryCallerStillWaitingForTheService) {
    auto configuration = saveConfiguration(*client);
    TunnelServiceClient& system = *client;
    // The session belongs to the configuration, so it outlives the client. The reference to the
    // client is dead after the reset; the coroutines use it before they first suspend and not
    // afterwards.
    TunnelSession& session = configuration->connection();
    // How each waiting coroutine went on, and which reached their end (their guard went).
    std::vector<std::string> outcomes;
    std::vector<std::string> ended;
    // The destructor runs when a coroutine finishes, but also when its frame is destroyed while
    // suspended. Comparing this list with the outcomes shows that the waiters really went on and
    // were not just dropped.
    struct EndMark {
        std::vector<std::string>& ended;
        const char* name;
        ~EndMark() { ended.emplace_back(name); }
    };
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
    // These lambdas therefore have to stay named locals that outlive their tasks; calling a
    // temporary one would leave dangling references after the first suspension.
    auto loading = [&]() -> QCoro::Task<> {
        const EndMark mark{ended, "loadAll"};
        try {
            co_await system.loadAll();
            outcomes.emplace_back("loaded");
        } catch (const TunnelSystemError& error) {
            outcomes.emplace_back(error.errorCase() == Case::serviceFailed ? "load failed" : "load other");
        }
    };
    auto asking = [&]() -> QCoro::Task<> {
        const EndMark mark{ended, "serviceAnswers"};
        // This question reports a lost client as false, where loading and fetching throw
        // serviceFailed.
        outcomes.emplace_back(co_await system.serviceAnswers() ? "answers" : "no answer");
    };
    auto fetching = [&]() -> QCoro::Task<> {
        const EndMark mark{ended, "fetchLastDisconnectError"};
        try {
            co_await session.fetchLastDisconnectError();
            outcomes.emplace_back("fetched");
        } catch (const TunnelSystemError& error) {
            outcomes.emplace_back(error.errorCase() == Case::serviceFailed ? "fetch failed" : "fetch other");
        }
    };
    auto draining = [&]() -> QCoro::Task<> {
        const EndMark mark{ended, "requestsAnswered"};
        co_await system.requestsAnswered();
        outcomes.emplace_back("drained");
    };
    // Sent, but no reply can be read before the event loop runs again.
    std::vector<QCoro::Task<>> waiting;
    // A QCoro task runs at once up to its first suspension, so the requests go out in the order of
    // these calls. The outcomes are expected in that same order.
    waiting.push_back(loading());
    waiting.push_back(asking());
    waiting.push_back(fetching());
    waiting.push_back(draining());
    // Nothing may have ended yet, or the reset below would not be what ended it.
    ASSERT_TRUE(ended.empty());

    client.reset();
    // No event loop runs between the reset and this check, so the client's destructor itself has
    // to resume the waiters.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"load failed", "no answer", "fetch failed", "drained"}));
    EXPECT_EQ(ended.size(), 4u);
    // The replies that still arrive reach nobody, and the session refuses without a client.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(outcomes.size(), 4u);
    // Asked anew without a client, the session answers at once with no error, unlike the fetch
    // that was under way and failed.
    EXPECT_EQ(finish(session.fetchLastDisconnectError()), std::nullopt);
}

TEST_F(TunnelServiceTests, TheTunnelsOwnReasonBecomesTheLastDisconnectError) {
    writeScript(R"({"failStart": "引擎拒绝了配置"})");
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    // The start itself succeeds, because the request was delivered. The refusal by the tunnel
    // shows later, through the status and the last disconnect error.
    finish(session.start({}));
    ASSERT_TRUE(reaches(session, TunnelStatus::disconnected));
    const auto error = finish(session.fetchLastDisconnectError());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), Case::tunnelFailed);
    // The service puts its own prefix before the reason, which is the scripted text unchanged.
    EXPECT_EQ(error->message(), "隧道启动失败：引擎拒绝了配置");
    // A new start clears it.
    writeScript("{}");
    finish(session.start({}));
    EXPECT_EQ(finish(session.fetchLastDisconnectError()), std::nullopt);
}

TEST_F(TunnelServiceTests, ATunnelThatIgnoresStopIsSignalledAfterTheGrace) {
    writeScript(R"({"ignoreStop": true})");
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    finish(session.start({}));
    ASSERT_TRUE(reaches(session, TunnelStatus::connected));
    session.stop();
    ASSERT_TRUE(reaches(session, TunnelStatus::disconnected));
    // An obedient stop leaves no error; having to be signalled counts as an exit of the tunnel.
    EXPECT_EQ(lastErrorCase(session), Case::tunnelExited);  // it did not end on its own
}

TEST_F(TunnelServiceTests, RefusesASharedDirectoryThatIsNotTheUsersPrivateOne) {
    auto configuration = saveConfiguration(*client);
    const auto link = root + "/link";
    // The link leads to the proper private directory, so the link itself is the one thing wrong
    // with that path.
    std::filesystem::create_directory_symlink(shared(), link);
    // The faults are, in turn: a mode open to others, a foreign owner (which needs the right to
    // change owners), a symbolic link, the link with trailing slashes, a relative path and a value
    // that is not text. The slashes matter because a path ending in one is resolved through the
    // link, which can hide it from a check of the last component.
    const std::vector<std::function<void()>> faults{
        [&] { ::chmod(shared().c_str(), 0755); },
        [&] { ASSERT_EQ(::chown(shared().c_str(), 65534, 65534), 0); },
        [&] { configuration->protocolConfiguration->providerConfiguration["sharedDirectory"] = link; },
        [&] { configuration->protocolConfiguration->providerConfiguration["sharedDirectory"] = link + "//"; },
        [&] {
            configuration->protocolConfiguration->providerConfiguration["sharedDirectory"] = "relative/dir";
        },
        [&] { configuration->protocolConfiguration->providerConfiguration["sharedDirectory"] = 7; },
    };
    for (const auto& fault : faults) {
        fault();
        // Saving accepts a faulty directory; the refusal is expected from the start.
        finish(client->save(configuration));
        try {
            finish(configuration->connection().start({}));
            ADD_FAILURE() << "started with an untrusted shared directory";
        } catch (const TunnelSystemError& error) {
            EXPECT_EQ(error.errorCase(), Case::sharedDirectoryRefused);
        }
        EXPECT_EQ(configuration->connection().status(), TunnelStatus::disconnected);
        ::chmod(shared().c_str(), 0700);
        // Mode, owner and setting are put back after a pass, so that the next one fails for its
        // own fault and not for a leftover.
        ASSERT_EQ(::chown(shared().c_str(), ::getuid(), ::getgid()), 0);
        configuration->protocolConfiguration->providerConfiguration["sharedDirectory"] = shared();
    }
}

TEST_F(TunnelServiceTests, RefusesToStartADisabledConfiguration) {
    auto configuration = saveConfiguration(*client);
    configuration->isEnabled = false;
    // The flag is saved before the start, so the service holds the disabled state too.
    finish(client->save(configuration));
    try {
        finish(configuration->connection().start({}));
        ADD_FAILURE() << "started";
    } catch (const TunnelSystemError& error) {
        EXPECT_EQ(error.errorCase(), Case::configurationDisabled);
    }
}

TEST_F(TunnelServiceTests, OnDemandWithoutAStartFromTheAppEndsAtOnceAndIsNotRetried) {
    auto configuration = saveConfiguration(*client);
    configuration->isOnDemandEnabled = true;
    // On eth0 the Wi-Fi rule does not apply and the ethernet rule asks to connect. On wlan0 in the
    // network "Home" the first rule applies and asks to disconnect.
    configuration->onDemandRules = {
        {OnDemandRule::Action::disconnect, OnDemandRule::InterfaceType::wifi, {"Home"}},
        {OnDemandRule::Action::connect, OnDemandRule::InterfaceType::ethernet, {}},
        {OnDemandRule::Action::ignore, OnDemandRule::InterfaceType::any, {}}};
    const NetworkPath wired{true, {{"eth0", 2, NetworkInterface::Type::wired}}};
    // The path already fits the connect rule before the save, which makes the silence after saving
    // meaningful.
    path.set(wired);
    int notifications = 0;
    QObject::connect(client.get(), &TunnelSystem::statusDidChange, [&](TunnelSession*) { ++notifications; });
    // Saving it (as a connect from the app does first) reports nothing yet.
    finish(client->save(configuration));
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(finish(configuration->connection().fetchLastDisconnectError()), std::nullopt);
    path.set(wired);
    // Reporting the path again sets off the rules. The attempt ends for lack of options, and the
    // one notification comes with the status still disconnected.
    ASSERT_TRUE(waitUntil([&] { return notifications == 1; }));
    EXPECT_EQ(configuration->connection().status(), TunnelStatus::disconnected);
    const auto error = finish(configuration->connection().fetchLastDisconnectError());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), Case::onDemandWithoutSecrets);
    EXPECT_EQ(error->message(), "自动连接需要节点凭据：请先在 Pellux 中手动连接一次。");
    path.set(wired);  // the same path again starts nothing: no loop
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(notifications, 1);

    // Once started from the app, on-demand has the options it needs.
    finish(configuration->connection().start({{"secrets", "kept"}}));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    configuration->connection().stop();
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    // This is the same path that started nothing before; now the options of the app's start are
    // there to be reused.
    path.set(wired);
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    const auto [start, messages] = recorded(configuration->connection());
    // The tunnel can tell this start from one made by the app, yet it receives the secrets that
    // the app passed earlier.
    EXPECT_TRUE(start.onDemand);
    EXPECT_EQ(start.options.at("secrets"), "kept");
    // A trusted Wi-Fi network stops it.
    path.set({true, {{"wlan0", 3, NetworkInterface::Type::wifi}}}, "Home");
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
}

}  // namespace
}  // namespace tavorin::daemon::test
