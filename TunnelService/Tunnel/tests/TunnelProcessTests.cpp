// The tunnel process as the service runs it, with the fake engine in place of sing-box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "CheckPageServer.h"
#include "FakeEngineScript.h"
#include "Records/TunnelStatsReport.h"
#include "TunnelHarness.h"
#include "ValidationFixtures.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/ConnectivityReport.h"
#include "clientcore/RuleSetFiles.h"

namespace tavorin::tunnel {
namespace {

using namespace std::chrono_literals;
using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::ProxyKind;
using clientcore::testing::makeNode;
using nlohmann::json;
using test::FakeEngineScript;
using test::TunnelHarness;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds a double quote, a backslash, a slash, a space and non-ASCII text, so it survives the trip
// through the handoff and the engine's JSON only if each layer escapes and decodes it properly.
const std::string tricky = R"(pa"ss\w/ord 密码)";

// Goes through the same nodeTag the config builder offers, so the tests never spell a tag out and
// follow any change in how an id becomes one.
std::string tagOf(const NodeProfile& node) { return clientcore::ConfigBuilder::nodeTag(node.id); }

// Every place in `value` where the text `needle` occurs, as JSON pointers.
void findText(const json& value, const std::string& needle, const std::string& at,
              std::vector<std::string>& found) {
    // Matches a substring rather than the whole value, so a secret embedded in a longer string,
    // such as a URL, is found too. Only values are searched; object keys are not.
    if (value.is_string() && value.get<std::string>().find(needle) != std::string::npos) found.push_back(at);
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) findText(item, needle, at + "/" + key, found);
    } else if (value.is_array()) {
        // Array positions become path steps, so a password in the second outbound is reported as
        // "/outbounds/1/password".
        for (std::size_t i = 0; i < value.size(); ++i)
            findText(value[i], needle, at + "/" + std::to_string(i), found);
    }
}

// Callers compare the whole list with the one place they expect, which proves both that the text
// is there and that it is nowhere else in the document.
std::vector<std::string> placesOf(const json& value, const std::string& needle) {
    std::vector<std::string> found;
    findText(value, needle, "", found);
    return found;
}

// Gives the position rather than the outbound itself because placesOf reports array positions. An
// outbound without a tag counts as having an empty one and is passed over.
std::size_t indexOfOutbound(const json& document, const std::string& tag) {
    for (std::size_t i = 0; i < document.at("outbounds").size(); ++i)
        if (document["outbounds"][i].value("tag", "") == tag) return i;
    // A missing tag yields an index no path can contain, so the caller's comparison fails with a
    // readable difference instead of throwing.
    return SIZE_MAX;
}

ProfileSnapshot selecting(const NodeProfile& node) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    snapshot.selectedID = node.id;
    return snapshot;
}

// Secrets are keyed by node id, so the nodes passed here must be the ones in the saved profile, or
// copies with the same ids. The pointers are read only during the call.
TunnelHandoff::Secrets secretsFor(std::initializer_list<std::pair<const NodeProfile*, std::string>> secrets) {
    TunnelHandoff::Secrets result;
    for (const auto& [node, secret] : secrets) result.secrets.set(node->id, secret);
    return result;
}

// A selected "select" group of two nodes, and a third node nobody needs.
struct GroupProfile {
    // The nodes are declared ahead of the snapshot and initialised before the constructor body
    // runs, so the copies put into the snapshot carry the same ids as these members. The tests
    // rely on that to look up tags and secrets.
    NodeProfile first = makeNode(ProxyKind::shadowsocks, "一号");
    NodeProfile second = makeNode(ProxyKind::trojan, "二号");
    NodeProfile unused = makeNode(ProxyKind::socks, "闲置");
    ProfileSnapshot snapshot;

    GroupProfile() {
        snapshot.nodes = {first, second, unused};
        clientcore::ProxyGroup group;
        group.id = clientcore::Uuid::random();
        group.name = "手选";
        group.kind = clientcore::GroupKind::select;
        group.nodeIDs = {first.id, second.id};
        snapshot.groups = {group};
        // The selection is the id of the group, not of a node. What the run needs therefore
        // follows from the group's two members, and the third node's secret has no use.
        snapshot.selectedID = group.id;
    }
};

// Starts a tunnel for a selected group, then reads back the configuration the fake engine
// recorded. Secrets are checked in three ways: a needed one sits in exactly one field, an unneeded
// one is absent, and none shows up in the log.
TEST(TunnelProcess, HandsTheEngineTheTunnelTheControlApiAndEachSecretOnlyWhereItsNodeNeedsIt) {
    FakeEngineScript script;
    const GroupProfile profile;
    TunnelHarness tunnel;
    tunnel.saveProfile(profile.snapshot);
    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secretsFor(
        {{&profile.first, tricky}, {&profile.second, "trojan-secret"}, {&profile.unused, "never-used"}})));
    ASSERT_TRUE(tunnel.connected());

    const json run = script.recordedJson(QStringLiteral("run.json"));
    // The two recordings must be equal: the configuration that was checked is the very one the
    // engine then runs.
    EXPECT_EQ(run, script.recordedJson(QStringLiteral("check-0.json")));
    ASSERT_TRUE(run.is_object());
    // At this level the engine logs no credentials.
    EXPECT_EQ(run.at("log"), (json{{"level", "warn"}}));
    const json& inbounds = run.at("inbounds");
    ASSERT_EQ(inbounds.size(), 2u);
    EXPECT_EQ(inbounds[0].at("type"), "tun");
    EXPECT_EQ(inbounds[0].at("auto_route"), true);
    EXPECT_EQ(inbounds[1].at("type"), "mixed");
    // Bound to loopback, so other machines cannot reach this inbound. The connectivity test below
    // covers clients on the same machine.
    EXPECT_EQ(inbounds[1].at("listen"), "127.0.0.1");
    const json& api = run.at("experimental").at("clash_api");
    EXPECT_THAT(api.at("external_controller").get<std::string>(),
                ::testing::MatchesRegex(R"(127\.0\.0\.1:[0-9]+)"));
    const std::string secret = api.at("secret");
    // 64 hex digits are 32 bytes. The value is made by the tunnel, so the test can match only its
    // form, then searches for the actual text in the document and the log.
    EXPECT_THAT(secret, ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(placesOf(run, secret), std::vector<std::string>{"/experimental/clash_api/secret"});
    // The check inbound's traffic always takes the selected group.
    EXPECT_EQ(run.at("route").at("rules")[0],
              (json{{"action", "route"}, {"inbound", {"check-in"}}, {"outbound", "proxy"}}));

    // The paths are built from looked-up positions because the order of outbounds is the builder's
    // business. With the first node at index 2, the password is expected at
    // "/outbounds/2/password".
    const std::string first = "/outbounds/" + std::to_string(indexOfOutbound(run, tagOf(profile.first)));
    const std::string second = "/outbounds/" + std::to_string(indexOfOutbound(run, tagOf(profile.second)));
    EXPECT_EQ(placesOf(run, tricky), std::vector<std::string>{first + "/password"});
    EXPECT_EQ(placesOf(run, "trojan-secret"), std::vector<std::string>{second + "/password"});
    EXPECT_TRUE(placesOf(run, "never-used").empty());

    const QString log = tunnel.log();
    for (const std::string& text : {tricky, std::string("trojan-secret"), std::string("never-used"), secret})
        EXPECT_THAT(log.toStdString(), Not(HasSubstr(text)));

    // The signal is looked for only after the exit code has arrived, so the engine has had its
    // chance to record it. Code 0 marks a requested stop; the failing starts below end with 1.
    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
    EXPECT_THAT(script.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SIGTERM"));
}

TEST(TunnelProcess, TakesAStartFarPastTheCommonFrameBound) {
    FakeEngineScript script;
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "大组");
    TunnelHarness tunnel;
    tunnel.saveProfile(selecting(node));
    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    // The secrets of a large group, most of them for nodes this run does not need.
    auto secrets = secretsFor({{&node, "needed-secret"}});
    // The texts alone come to about 529,000 characters: 30,000 times the 13-character prefix, plus
    // 138,890 digits. The ids and the encoding come on top.
    for (int index = 0; index < 30000; ++index)
        secrets.secrets.set(clientcore::Uuid::random(), "other-secret-" + std::to_string(index));
    const auto options = test::secretsOption(secrets);
    // Guards the test's own premise: if the common bound were raised above this payload, the test
    // would fail here rather than pass without trying an oversized start.
    ASSERT_GT(options.at(std::string(TunnelHandoff::optionKey)).size(), wire::maxFrameLength);
    tunnel.sendStart(options);
    ASSERT_TRUE(tunnel.connected());
    const json run = script.recordedJson(QStringLiteral("run.json"));
    EXPECT_EQ(placesOf(run, "needed-secret").size(), 1u);
    EXPECT_TRUE(placesOf(run, "other-secret-").empty());
    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
}

TEST(TunnelProcess, AnswersStatisticsGroupTestsAndSelectionsFromTheControlApi) {
    const GroupProfile profile;
    // The tags are worked out before the script is written, because the fake's replies must name
    // the same nodes that the tunnel puts into its configuration.
    const std::string a = tagOf(profile.first), b = tagOf(profile.second);
    FakeEngineScript script({
        {"connections",
         QJsonObject{
             {"downloadTotal", 4096},
             {"uploadTotal", 1024},
             {"connections",
              QJsonArray{QJsonObject{{"id", "c1"},
                                     {"metadata", QJsonObject{{"network", "tcp"}, {"host", "example.com"}}},
                                     {"upload", 10},
                                     {"download", 20},
                                     {"start", "2001-01-01T00:01:40Z"},
                                     {"chains", QJsonArray{QString::fromStdString(a), "proxy"}},
                                     {"rule", "final"},
                                     {"rulePayload", ""}}}}}},
        {"proxies",
         QJsonObject{
             {"proxy",
              QJsonObject{{"type", "Selector"},
                          {"now", QString::fromStdString(a)},
                          {"all", QJsonArray{QString::fromStdString(a), QString::fromStdString(b)}}}},
             {QString::fromStdString(a), QJsonObject{{"type", "Shadowsocks"}, {"history", QJsonArray{}}}},
             {QString::fromStdString(b), QJsonObject{{"type", "Trojan"}, {"history", QJsonArray{}}}},
             {"direct", QJsonObject{{"type", "Direct"}}}}},
        {"groupDelay", QJsonObject{{QString::fromStdString(a), 87}, {QString::fromStdString(b), 0}}},
        {"traffic", QJsonObject{{"up", 300}, {"down", 900}}},
    });
    TunnelHarness tunnel;
    tunnel.saveProfile(profile.snapshot);
    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secretsFor({{&profile.first, "one"}, {&profile.second, "two"}})));
    ASSERT_TRUE(tunnel.connected());

    std::optional<TunnelStatsReport> stats;
    // Asks again, at most 50 times, until a nonzero uplink rate shows up. A missing or unreadable
    // reply fails at once, while running out of attempts leaves the rate at 0 and fails the
    // comparison below.
    for (int attempt = 0; attempt < 50; ++attempt) {  // the rates arrive with the traffic stream
        const std::optional<std::string> reply = tunnel.message("stats-v1");
        ASSERT_TRUE(reply);
        stats = TunnelStatsReport::decode(*reply);
        ASSERT_TRUE(stats) << *reply;
        if (stats->uplinkRate != 0) break;
    }
    EXPECT_TRUE(stats->available);
    EXPECT_EQ(stats->uplinkRate, 300);
    EXPECT_EQ(stats->downlinkRate, 900);
    EXPECT_EQ(stats->uplinkTotal, 1024);
    EXPECT_EQ(stats->downlinkTotal, 4096);
    ASSERT_EQ(stats->connections.size(), 1u);
    // The outbound is the first entry of the chain, the node, and not the group "proxy" after it.
    // The start 2001-01-01T00:01:40Z becomes 100.0, so times count in seconds from the beginning
    // of 2001 in UTC.
    EXPECT_EQ(stats->connections[0],
              (TunnelStatsReport::Connection{
                  "c1", "example.com", "tcp", a, "final", 10, 20, {100.0}, std::nullopt}));
    // The fake lists four proxies, but only the selector, which has an "all" list, is reported as
    // a group. The two nodes appear as its items and "direct" is left out.
    ASSERT_EQ(stats->groups.size(), 1u);
    EXPECT_EQ(stats->groups[0].tag, "proxy");
    EXPECT_EQ(stats->groups[0].type, "Selector");
    EXPECT_EQ(stats->groups[0].selected, a);
    // Both histories are empty, so each delay is 0 and has no test time. This is the baseline for
    // the group test that follows.
    EXPECT_EQ(stats->groups[0].items,
              (std::vector<TunnelStatsReport::GroupItem>{{a, 0, std::nullopt}, {b, 0, std::nullopt}}));

    // The command itself answers only "true"; the measured delays have to be fetched with the next
    // statistics message.
    EXPECT_EQ(tunnel.message(R"({"command":"url-test-v1"})"), "true");
    const auto tested = TunnelStatsReport::decode(*tunnel.message("stats-v1"));
    ASSERT_TRUE(tested);
    EXPECT_EQ(tested->groups[0].items[0].delay, 87);
    EXPECT_TRUE(tested->groups[0].items[0].testedAt);
    // The script gives this node a delay of 0, and it is reported as 0 while the other node in the
    // same test gets 87.
    EXPECT_EQ(tested->groups[0].items[1].delay, 0);
    EXPECT_THAT(
        script.recorded(QStringLiteral("requests.log")).toStdString(),
        HasSubstr("GET /group/proxy/delay?url=https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204&timeout=5000"));

    // The raw string stops right after the opening quote of the value, the tag is inserted, and
    // the last piece closes the quote and the object.
    EXPECT_EQ(tunnel.message(R"({"command":"select-outbound-v1","outbound":")" + b + R"("})"), "true");
    EXPECT_EQ(TunnelStatsReport::decode(*tunnel.message("stats-v1"))->groups[0].selected, b);
    // Two kinds of refusal are told apart from here on. A known command that cannot be carried
    // out, for an unknown or absent outbound or an authentication answer without a gateway, gives
    // "false"; an unknown command or version gives no reply at all.
    EXPECT_EQ(tunnel.message(R"({"command":"select-outbound-v1","outbound":"node-unknown"})"), "false");
    EXPECT_EQ(tunnel.message(R"({"command":"select-outbound-v1"})"), "false");
    EXPECT_EQ(tunnel.message(R"({"command":"enterprise-auth-v1","challengeID":"x","values":{}})"), "false");
    EXPECT_EQ(tunnel.message("stats-v2"), std::nullopt);
    EXPECT_EQ(tunnel.message("{\"command\":\"reboot\"}"), std::nullopt);
    EXPECT_EQ(tunnel.message("enterprise-status-v1"), R"({"phase":"unavailable"})");

    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
}

TEST(TunnelProcess, TheConnectivityCheckFetchesTheTestPageThroughTheCheckInbound) {
    FakeEngineScript script;
    test::CheckPageServer page;
    const NodeProfile node = makeNode(ProxyKind::vmess, "节点");
    const ProfileSnapshot snapshot = selecting(node);
    TunnelHarness tunnel;
    tunnel.saveProfile(snapshot);
    // The check is pointed at the local page, and the roots file lets it verify that page's
    // certificate, so the test needs no outside network.
    tunnel.launch({QStringLiteral("--engine"), script.engine(), QStringLiteral("--check-url"), page.url(),
                   QStringLiteral("--check-roots"), page.rootsFile()});
    // A vmess credential is a UUID, so this secret has that shape instead of being free text.
    tunnel.sendStart(test::secretsOption(secretsFor({{&node, "00000000-0000-4000-8000-000000000123"}})));
    ASSERT_TRUE(tunnel.connected());

    const auto report =
        clientcore::ConnectivityReport::decode(tunnel.message("connectivity-v1").value_or(""));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->stage, clientcore::ConnectivityReport::Stage::ok) << tunnel.log().toStdString();
    EXPECT_GE(report->delayMS, 0);
    // An ordinary node reports no name lookup of its own; the gateway test below expects the
    // opposite.
    EXPECT_FALSE(report->dnsChecked);
    EXPECT_EQ(page.requests(), 1);
    // The fake saw a SOCKS request carrying the host name rather than an address, which shows that
    // the page was fetched through the engine and that the name was left for it to resolve.
    EXPECT_THAT(script.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SOCKS localhost:"));
    EXPECT_THAT(tunnel.log().toStdString(), HasSubstr("connectivity check: dns"));

    // Anyone else on this machine meets a closed door: the inbound takes no client without
    // this start's user and password.
    const json run = script.recordedJson(QStringLiteral("run.json"));
    // Zero stands for "no mixed inbound found", so the assertion after the loop stops the test
    // before it connects to a meaningless port.
    std::uint16_t checkPort = 0;
    for (const json& inbound : run.at("inbounds"))
        if (inbound.at("type") == "mixed") checkPort = inbound.at("listen_port").get<std::uint16_t>();
    ASSERT_NE(checkPort, 0);
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress(QHostAddress::LocalHost), checkPort);
    ASSERT_TRUE(stranger.waitForConnected(5000));
    // A SOCKS5 greeting: version 5, one method offered, method 0 for no authentication. The length
    // is given because the last byte is zero and would otherwise end the string early.
    stranger.write(QByteArray("\x05\x01\x00", 3));
    ASSERT_TRUE(stranger.waitForReadyRead(5000));
    // Version 5 followed by FF is the SOCKS5 answer for "no acceptable method", so the client is
    // turned away before it can name a destination.
    EXPECT_EQ(stranger.read(2).toHex(), QByteArray("05ff"));
    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
}

TEST(TunnelProcess, TheConnectivityCheckNamesTheStageThatFailed) {
    FakeEngineScript script;
    test::CheckPageServer failing(503);
    const NodeProfile node = makeNode(ProxyKind::trojan, "节点");
    const ProfileSnapshot snapshot = selecting(node);
    struct Case {
        QString url;
        clientcore::ConnectivityReport::Stage stage;
    };
    using Stage = clientcore::ConnectivityReport::Stage;
    // The cases run from the last stage back to the first. The 503 comes only after name,
    // connection and TLS have succeeded; port 1 on localhost fails after the name resolved;
    // "invalid" is a reserved top-level domain that does not resolve.
    const Case cases[] = {
        {failing.url(), Stage::https},                                      // the page answers 503
        {QStringLiteral("https://localhost:1/generate_204"), Stage::tcp},   // nothing listens there
        {QStringLiteral("https://name.invalid/generate_204"), Stage::dns},  // the name does not resolve
    };
    for (const Case& c : cases) {
        TunnelHarness tunnel;
        tunnel.saveProfile(snapshot);
        // One roots file serves all three cases, since the other two fail before any certificate
        // is seen.
        tunnel.launch({QStringLiteral("--engine"), script.engine(), QStringLiteral("--check-url"), c.url,
                       QStringLiteral("--check-roots"), failing.rootsFile()});
        tunnel.sendStart(test::secretsOption(secretsFor({{&node, "pw"}})));
        ASSERT_TRUE(tunnel.connected());
        const auto report =
            clientcore::ConnectivityReport::decode(tunnel.message("connectivity-v1").value_or(""));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->stage, c.stage) << c.url.toStdString();
        EXPECT_EQ(report->delayMS, 0);
    }
}

// One row for both loops of the next test. The first uses every field: what the fake engine does,
// the launch arguments (empty means the fake engine's own path) and a fragment of the error. The
// second uses only the name and the fragment.
struct FailureCase {
    const char* name;
    QJsonObject script;
    QStringList arguments;
    std::string expected;
};

TEST(TunnelProcess, AStartThatCannotRunEndsWithAClearDisconnectError) {
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "节点");
    const ProfileSnapshot snapshot = selecting(node);
    // The rows fail at successive points of a start: finding the engine, accepting its version,
    // having it check the configuration, and keeping it running. In the second, 1.12 falls short
    // of the required 1.14.
    const FailureCase cases[] = {
        {"missing engine",
         {},
         {QStringLiteral("--engine"), QStringLiteral("/opt/missing/sing-box")},
         "找不到隧道引擎 sing-box：/opt/missing/sing-box 不是可执行文件"},
        {"old engine", {{"version", "sing-box version 1.12.3\n"}}, {}, "版本是 1.12.3，需要 1.14 或更高版本"},
        {"refused",
         {{"checkRefusal", "FATAL[0000] decode config at outbounds[0]: unknown field"}},
         {},
         "隧道引擎拒绝了配置：FATAL[0000] decode config at outbounds[0]: unknown field"},
        {"ends at once", {{"exitAfterMs", 0}, {"exitCode", 1}}, {}, "隧道引擎意外结束（退出码 1）"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngineScript script(c.script);
        TunnelHarness tunnel;
        tunnel.saveProfile(snapshot);
        tunnel.launch(c.arguments.isEmpty() ? QStringList{QStringLiteral("--engine"), script.engine()}
                                            : c.arguments);
        tunnel.sendStart(test::secretsOption(secretsFor({{&node, "pw"}})));
        // There is no check for a connection first, since these starts are expected to fail. A
        // start that fails leaves both a readable error and exit code 1.
        const std::optional<std::string> error = tunnel.disconnectError();
        ASSERT_TRUE(error) << tunnel.log().toStdString();
        EXPECT_THAT(*error, HasSubstr(c.expected));
        EXPECT_EQ(tunnel.exitCode(10s), 1);
    }
    // This engine is scripted without a fault, so the errors in the second loop must come from the
    // tunnel's own look at the secrets.
    FakeEngineScript script;
    const FailureCase starts[] = {
        {"on demand without secrets", {}, {}, "按需连接缺少节点凭据：请先在应用中连接一次。"},
        {"a needed secret missing", {}, {}, "缺少节点“节点”的凭据"},
    };
    for (const FailureCase& c : starts) {
        SCOPED_TRACE(c.name);
        TunnelHarness tunnel;
        tunnel.saveProfile(snapshot);
        tunnel.launch({QStringLiteral("--engine"), script.engine()});
        // The name picks the kind of start. The first sends no options at all; the other sends a
        // secrets option that is present but empty, and its error names the node whose secret is
        // missing.
        if (std::string(c.name) == "on demand without secrets")
            tunnel.sendStart({}, true);
        else
            tunnel.sendStart(test::secretsOption({}));
        EXPECT_THAT(tunnel.disconnectError().value_or(""), HasSubstr(c.expected));
        EXPECT_EQ(tunnel.exitCode(10s), 1);
    }
}

TEST(TunnelProcess, AnEngineThatEndsLaterDisconnectsWithItsReason) {
    // Only the exit code is scripted, without a time, so the engine keeps running until endEngine
    // is called below.
    FakeEngineScript script({{"exitCode", 2}});
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "节点");
    const ProfileSnapshot snapshot = selecting(node);
    TunnelHarness tunnel;
    tunnel.saveProfile(snapshot);
    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secretsFor({{&node, "pw"}})));
    // The connection must stand before the engine is ended, or this would repeat the failed start
    // tested above.
    ASSERT_TRUE(tunnel.connected());
    script.endEngine();
    const std::optional<std::string> error = tunnel.disconnectError();
    ASSERT_TRUE(error);
    // The error joins the engine's exit code 2 with the text it gave on ending. The tunnel's own
    // exit code is still 1, so the engine's code is not passed on.
    EXPECT_THAT(*error, HasSubstr("隧道引擎意外结束（退出码 2）：FATAL[0001] scripted end"));
    EXPECT_EQ(tunnel.exitCode(10s), 1);
}

NodeProfile gatewayNode() {
    NodeProfile node = makeNode(ProxyKind::fortinet, "公司");
    node.enterprise = clientcore::EnterpriseOptions{std::string("staff"), std::nullopt,
                                                    std::string("https://intranet.example.com/")};
    return node;
}

TEST(TunnelProcess, AGatewayGoesToTheEngineAsItsEndpointAndReportsWhatTheEngineShows) {
    FakeEngineScript script({{"proxies", QJsonObject{{"proxy", QJsonObject{{"type", "OpenConnect"}}},
                                                     {"direct", QJsonObject{{"type", "Direct"}}}}}});
    const NodeProfile node = gatewayNode();
    const ProfileSnapshot snapshot = selecting(node);
    TunnelHarness tunnel;
    tunnel.saveProfile(snapshot);
    test::CheckPageServer page;
    tunnel.launch({QStringLiteral("--engine"), script.engine(), QStringLiteral("--check-url"), page.url(),
                   QStringLiteral("--check-roots"), page.rootsFile()});
    tunnel.sendStart(test::secretsOption(secretsFor({{&node, "gateway-password"}})));
    ASSERT_TRUE(tunnel.connected());
    // A gateway check says whether it looked a name up; a failing target is "target".
    EXPECT_EQ(tunnel.message("connectivity-v1").value_or("").substr(0, 14), R"({"stage":"ok",)");
    EXPECT_THAT(tunnel.message("connectivity-v1").value_or(""), HasSubstr(R"("dnsChecked":true)"));

    const json run = script.recordedJson(QStringLiteral("run.json"));
    ASSERT_EQ(run.at("endpoints").size(), 1u);
    // The fortinet node becomes an entry under "endpoints", not "outbounds": the type is the
    // general openconnect and the flavor names the gateway kind.
    EXPECT_EQ(run["endpoints"][0].at("type"), "openconnect");
    EXPECT_EQ(run["endpoints"][0].at("flavor"), "fortinet");
    EXPECT_EQ(placesOf(run, "gateway-password"), std::vector<std::string>{"/endpoints/0/password"});
    // The gateway's routes decide where the check inbound's traffic goes.
    EXPECT_TRUE(placesOf(run.at("route"), "check-in").empty());
    EXPECT_EQ(tunnel.message("enterprise-status-v1"), R"({"phase":"connected"})");
    // An authentication answer is refused even while the gateway counts as connected.
    EXPECT_EQ(
        tunnel.message(R"({"command":"enterprise-auth-v1","challengeID":"c","values":{"otp":"123456"}})"),
        "false");
    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
}

TEST(TunnelProcess, AGatewayThatEndsTheEngineSaysASecondFactorCannotBeAnswered) {
    // The engine ends by itself after 300 ms. The test goes straight to the disconnect error
    // because the connection may or may not be reported before that.
    FakeEngineScript script({{"exitAfterMs", 300}, {"exitCode", 1}});
    const NodeProfile node = gatewayNode();
    const ProfileSnapshot snapshot = selecting(node);
    TunnelHarness tunnel;
    tunnel.saveProfile(snapshot);
    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secretsFor({{&node, "gateway-password"}})));
    const std::optional<std::string> error = tunnel.disconnectError();
    ASSERT_TRUE(error);
    // The ordinary message about an ended engine is kept, and a gateway profile puts a sentence
    // about the SSL-VPN connection in front of it.
    EXPECT_THAT(*error, HasSubstr("SSL-VPN 网关连接已结束。隧道引擎意外结束（退出码 1）"));
    EXPECT_THAT(*error, HasSubstr("二次认证"));
    EXPECT_EQ(tunnel.exitCode(10s), 1);
}

TEST(TunnelProcess, TheEngineReadsPrivateCopiesOfTheRuleSetFilesAndNoLinkIsFollowed) {
    FakeEngineScript script;
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "节点");
    ProfileSnapshot snapshot = selecting(node);
    const clientcore::RouteRule china{clientcore::Uuid::random(), clientcore::RuleKind::geoip, "cn",
                                      clientcore::RuleAction::direct};
    const clientcore::RouteRule japan{clientcore::Uuid::random(), clientcore::RuleKind::geoip, "jp",
                                      clientcore::RuleAction::proxy};
    // Each geoip rule needs a rule set file. The first gets a regular file below and the second a
    // symbolic link, so one start shows both outcomes.
    snapshot.settings.rules = {china, japan};
    TunnelHarness tunnel;
    tunnel.saveProfile(snapshot);
    const QString folder = tunnel.sharedDirectory() + QStringLiteral("/RuleSets/");
    QFile file(folder + QString::fromStdString(clientcore::RuleSetFiles::fileName(china)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SRS rule set bytes");
    // Closing flushes the bytes to disk, which has to happen before the tunnel is launched and
    // reads them.
    file.close();
    // A link planted in the folder must not make the tunnel read what it points to.
    QTemporaryDir elsewhere;
    QFile secret(elsewhere.filePath(QStringLiteral("private")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("not for the engine");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(),
                            folder + QString::fromStdString(clientcore::RuleSetFiles::fileName(japan))));

    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secretsFor({{&node, "pw"}})));
    ASSERT_TRUE(tunnel.connected());
    const json ruleSets = script.recordedJson(QStringLiteral("run.json")).at("route").at("rule_set");
    // The refused link does not stop the start or drop its rule set: both entries are in the
    // configuration, in the order of the rules, and only the file behind the second is absent.
    ASSERT_EQ(ruleSets.size(), 2u);
    const QString copied = QString::fromStdString(ruleSets[0].at("path").get<std::string>());
    EXPECT_FALSE(copied.startsWith(tunnel.sharedDirectory()));
    QFile copy(copied);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("SRS rule set bytes"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ruleSets[1].at("path").get<std::string>())));
    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
    EXPECT_FALSE(QFile::exists(copied));  // the copies go with the tunnel
}

TEST(TunnelProcess, AFileInTheSharedDirectoryThatIsNotItsOwnersIsNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to another uid";
    FakeEngineScript script;
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "节点");
    TunnelHarness tunnel;
    tunnel.saveProfile(selecting(node));
    // The user's directory holds a hard link to a file only root may read.
    QTemporaryDir elsewhere;
    const std::string profile = (tunnel.sharedDirectory() + QStringLiteral("/profiles.json")).toStdString();
    const std::string rootsOwn = elsewhere.filePath(QStringLiteral("root-only")).toStdString();
    // The saved profile is moved out and linked back under its old name, so its content stays
    // valid and only its ownership can be the reason for a refusal. Renaming and hard linking both
    // need the two temporary directories on one file system.
    ASSERT_EQ(::rename(profile.c_str(), rootsOwn.c_str()), 0);
    ASSERT_EQ(::chmod(rootsOwn.c_str(), 0600), 0);
    ASSERT_EQ(::link(rootsOwn.c_str(), profile.c_str()), 0);
    // Only the directory changes hands; the file stays root's. A hard link is an ordinary file
    // when opened, so refusing symbolic links would not catch it, and the differing owners are
    // what gives it away.
    ASSERT_EQ(::chown(tunnel.sharedDirectory().toLocal8Bit().constData(), 65534, 65534), 0);

    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secretsFor({{&node, "pw"}})));
    EXPECT_TRUE(tunnel.disconnectError());
    EXPECT_EQ(tunnel.exitCode(10s), 1);
    // No recorded configuration means that the start ended before the engine was run.
    EXPECT_TRUE(script.recorded(QStringLiteral("run.json")).isEmpty());
}

}  // namespace
}  // namespace tavorin::tunnel
