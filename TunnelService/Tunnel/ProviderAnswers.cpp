/*
 * Answers the application's requests by asking the engine's control API or running a connectivity
 * check, then encoding the result as one string. answer() identifies the request and hands it to
 * one private coroutine per kind. Failures become values rather than exceptions where replies are
 * parsed: a broken engine reply yields an empty or "unavailable" report. The connection records
 * are the state kept between requests, and they move forward only when statistics are asked for.
 */
#include "ProviderAnswers.h"

#include <QUrl>
#include <algorithm>
#include <limits>

#include "Records/EnterpriseStatus.h"
#include "Records/ProviderMessages.h"
#include "Records/TunnelGroupCommand.h"
#include "Records/TunnelStatsReport.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/ConnectivityReport.h"
#include "clientcore/support/Json.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;
using clientcore::ConnectivityReport;
using Stage = ConnectivityReport::Stage;

constexpr auto readWait = 2s;
// Under the application's 10 s for the whole URL test.
constexpr auto delayTestWait = 8s;
// The engine's own limit for one test, sent in the query. It is shorter than delayTestWait, so the
// engine has 3 s to report a timeout before the request itself is given up.
constexpr int delayTestTimeoutMS = 5000;
// Under the application's 15 s for the connectivity check.
constexpr auto checkWait = 12s;
constexpr std::string_view selectedGroup = "proxy";

// A known request that cannot be carried out gets this datum; an unknown one gets no data at all.
const std::string refused = "false";

// Borrows the bytes without copying, so the QByteArray must outlive the view.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Saturates instead of wrapping when narrowing: 3000000000 becomes 2147483647, not a negative
// delay.
std::int32_t clampDelay(std::int64_t delay) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(delay, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

TunnelStatsReport::Connection reportConnection(const ConnectionRecord& record) {
    const EngineConnection& c = record.connection;
    // The values are matched to the report's fields by position, so this order must follow the
    // order of the struct's members.
    TunnelStatsReport::Connection connection{
        c.id,        c.host,   c.network,  c.outbound,
        c.rule,      c.upload, c.download, clientcore::Timestamp{c.startedAt},
        std::nullopt};
    if (record.closedAt) connection.closedAt = clientcore::Timestamp{*record.closedAt};
    return connection;
}

// The engine's groups, the selected one ("proxy") first, each member with its last test.
std::vector<TunnelStatsReport::Group> reportGroups(const std::map<std::string, EngineProxy>& proxies) {
    std::vector<TunnelStatsReport::Group> groups;
    for (const auto& [tag, proxy] : proxies) {
        if (!proxy.isGroup()) continue;
        TunnelStatsReport::Group group{tag, proxy.type, proxy.now.value_or(std::string()), {}};
        for (const std::string& member : proxy.all) {
            // A member that is not in the map or was never tested keeps delay 0 with no test time;
            // the missing time is what tells it from a measured 0.
            TunnelStatsReport::GroupItem item{member, 0, std::nullopt};
            if (const auto found = proxies.find(member); found != proxies.end() && found->second.lastTest) {
                item.delay = clampDelay(found->second.lastTest->delay);
                item.testedAt = clientcore::Timestamp{found->second.lastTest->testedAt};
            }
            group.items.push_back(std::move(item));
        }
        groups.push_back(std::move(group));
    }
    // The map yields tags in sorted order and the partition is stable, so "auto", "hk", "proxy"
    // become "proxy", "auto", "hk".
    std::stable_partition(groups.begin(), groups.end(),
                          [](const TunnelStatsReport::Group& group) { return group.tag == selectedGroup; });
    return groups;
}

QString delayQuery() {
    const std::string_view page = clientcore::ConfigBuilder::urlTestURL;
    // The page address is itself a query value: unencoded, an "&" or "#" in it would cut it short
    // or start another parameter.
    const QByteArray url =
        QUrl::toPercentEncoding(QString::fromLatin1(page.data(), static_cast<qsizetype>(page.size())));
    return QStringLiteral("?url=") + QString::fromLatin1(url) + QStringLiteral("&timeout=") +
           QString::number(delayTestTimeoutMS);
}

}  // namespace

// The API is held by reference and must outlive this object and every answer still in progress.
ProviderAnswers::ProviderAnswers(ControlApi& api, Settings settings)
    : api_(api), settings_(std::move(settings)) {}

// The request is taken by value because the coroutine suspends, and the caller's string may be
// gone when it resumes.
QCoro::Task<std::optional<std::string>> ProviderAnswers::answer(std::string request) {
    const std::optional<ProviderMessage> message = identifyProviderRequest(request);
    if (!message) co_return std::nullopt;
    switch (*message) {
        case ProviderMessage::stats:
            co_return co_await stats();
        case ProviderMessage::connectivity:
            co_return co_await connectivity();
        case ProviderMessage::enterpriseStatus:
            co_return co_await enterpriseStatus();
        case ProviderMessage::urlTest:
            // Decoding only checks the form here; the test covers the selected outbound whatever
            // the command names.
            if (!TunnelGroupCommand::decode(request)) co_return refused;
            co_return co_await urlTest();
        case ProviderMessage::selectOutbound: {
            const std::optional<TunnelGroupCommand> command = TunnelGroupCommand::decode(request);
            if (!command || !command->outbound || command->outbound->empty()) co_return refused;
            // The callee takes a reference; it stays valid because the command lives in this frame
            // until the awaited call ends.
            co_return co_await selectOutbound(*command->outbound);
        }
        case ProviderMessage::enterpriseAuth:
            // The command-line engine asks no questions it could be given answers to.
            co_return refused;
    }
    co_return std::nullopt;
}

QCoro::Task<std::string> ProviderAnswers::stats() {
    TunnelStatsReport report;
    const std::optional<QByteArray> connections = co_await api_.get(QStringLiteral("/connections"), readWait);
    const std::optional<QByteArray> proxies = co_await api_.get(QStringLiteral("/proxies"), readWait);
    try {
        // Both replies are needed. If either is missing, the report goes out with its default
        // values.
        if (connections && proxies) {
            const ConnectionsReply open = readConnections(view(*connections));
            // Both replies are parsed before the records are updated, so a malformed one leaves
            // the history untouched.
            const std::map<std::string, EngineProxy> engineProxies = readProxies(view(*proxies));
            records_.update(open.connections, settings_.now());
            report.uplinkTotal = open.uploadTotal;
            report.downlinkTotal = open.downloadTotal;
            for (const ConnectionRecord& record : records_.records())
                report.connections.push_back(reportConnection(record));
            report.groups = reportGroups(engineProxies);
            const TrafficSample rates = api_.rates();
            report.uplinkRate = rates.up;
            report.downlinkRate = rates.down;
            report.available = true;
        }
    } catch (const clientcore::json::JsonError&) {
        // Drops anything already filled in, so a parse failure never sends a half-made report.
        report = TunnelStatsReport();
    }
    co_return report.encode();
}

QCoro::Task<std::string> ProviderAnswers::connectivity() {
    const CheckResult result =
        co_await runConnectivityCheck(settings_.checkInbound, settings_.checkTarget, checkWait);
    Stage stage = Stage::unavailable;
    switch (result.stage) {
        case CheckStage::ok:
            stage = Stage::ok;
            break;
        case CheckStage::dns:
            stage = Stage::dns;
            break;
        case CheckStage::connect:
            // Behind a gateway, connect and fetch failures both count as the target's. For an
            // ordinary node they stay apart: a failed connect reports tcp, a failed fetch https.
            stage = settings_.gateway ? Stage::target : Stage::tcp;
            break;
        case CheckStage::fetch:
            stage = settings_.gateway ? Stage::target : Stage::https;
            break;
        case CheckStage::unavailable:
            stage = Stage::unavailable;
            break;
    }
    std::optional<bool> dnsChecked;
    // Left absent for an ordinary node, which differs from false: false means a gateway check in
    // which no name was resolved.
    if (settings_.gateway) dnsChecked = result.resolvedName;
    co_return ConnectivityReport(stage, result.delayMS, dnsChecked).encode();
}

QCoro::Task<std::string> ProviderAnswers::urlTest() {
    // A selected group tests its members; a single selected node is tested alone.
    const std::optional<QByteArray> group =
        co_await api_.get(QStringLiteral("/group/proxy/delay") + delayQuery(), delayTestWait);
    // The measured delays in the reply are not passed on; its arrival alone counts as success.
    if (group) co_return std::string(TunnelMessages::accepted);
    const std::optional<QByteArray> single =
        co_await api_.get(QStringLiteral("/proxies/proxy/delay") + delayQuery(), delayTestWait);
    if (single) co_return std::string(TunnelMessages::accepted);
    co_return refused;
}

QCoro::Task<std::string> ProviderAnswers::selectOutbound(const std::string& outbound) {
    // Building the body as JSON escapes quotes and backslashes in the tag, so any name arrives
    // intact.
    const std::string body = clientcore::json::dump(clientcore::json::Json{{"name", outbound}});
    const int status =
        co_await api_.put(QStringLiteral("/proxies/proxy"), QByteArray::fromStdString(body), readWait);
    co_return status == 204 || status == 200 ? std::string(TunnelMessages::accepted) : refused;
}

QCoro::Task<std::string> ProviderAnswers::enterpriseStatus() {
    EnterpriseStatus status;
    if (settings_.gateway) {
        // The engine shows its gateway endpoint once the session is up; it exposes neither the
        // gateway's questions nor the addresses and DNS servers it assigned.
        const std::optional<QByteArray> proxies = co_await api_.get(QStringLiteral("/proxies"), readWait);
        // Stays in place when the engine gives no reply or does not list "proxy" yet; only a reply
        // that cannot be parsed turns it into unavailable. Without a gateway the default status is
        // sent and the engine is not asked.
        status.phase = EnterpriseStatus::Phase::connecting;
        try {
            if (proxies && readProxies(view(*proxies)).contains(std::string(selectedGroup)))
                status.phase = EnterpriseStatus::Phase::connected;
        } catch (const clientcore::json::JsonError&) {
            status.phase = EnterpriseStatus::Phase::unavailable;
        }
    }
    co_return status.encode();
}

}  // namespace tavorin::tunnel
