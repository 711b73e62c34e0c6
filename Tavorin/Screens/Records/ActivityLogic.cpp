/*
 * Turns the app model, the VPN controller and the traffic ledger into the rows and texts of the
 * records tab. The constructor gathers their many change signals into a few of its own, and a
 * listener then calls back for the current figures. Only the node names and the proxy label are
 * kept, remade by snapshotChanged(); lists, sums and headers are worked out from the sources on
 * each call.
 */
#include "Screens/Records/ActivityLogic.h"

#include "Kit/Formatters.h"
#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "Tunnel/VPNController.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace {

// rawValue() indexes this table by the enumerator, so the order must stay that of Pane: requests
// 0, traffic 1, events 2.
constexpr std::array<std::string_view, 3> paneValues{"请求", "流量", "事件"};
constexpr std::string_view nodePrefix = "node-";

bool isSpaceNotBreak(char32_t scalar) {
    return clientcore::unicode::isWhiteSpace(scalar) && !clientcore::unicode::isLineBreak(scalar);
}

std::string bytes(std::int64_t count) { return Formatters::byteCount(count).toStdString(); }

}  // namespace

std::string_view ActivityLogic::rawValue(Pane pane) { return paneValues[static_cast<std::size_t>(pane)]; }

std::optional<ActivityLogic::Pane> ActivityLogic::pane(std::string_view raw) {
    for (const Pane candidate : allPanes)
        if (rawValue(candidate) == raw) return candidate;
    return std::nullopt;
}

std::string ActivityLogic::title(Pane pane) { return localized(rawValue(pane)); }

ActivityLogic::ActivityLogic(AppModel& model, VPNController& vpn, TrafficLedger& ledger, QObject* parent)
    : QObject(parent), model_(model), vpn_(vpn), ledger_(ledger), observation_(vpn) {
    connect(&model_, &AppModel::snapshotChanged, this, &ActivityLogic::snapshotChanged);
    connect(&model_, &AppModel::logsChanged, this, &ActivityLogic::logsChanged);
    // One report feeds two panes: the request list, and the live figures with the route totals.
    connect(&vpn_, &VPNController::statsChanged, this, [this] {
        Q_EMIT requestsChanged();
        Q_EMIT trafficChanged();
    });
    // The braced list works only while these signals share one signature.
    for (auto changed :
         {&TrafficLedger::todayChanged, &TrafficLedger::allTimeChanged, &TrafficLedger::sinceChanged,
          &TrafficLedger::networkChanged, &TrafficLedger::saveErrorChanged})
        connect(&ledger_, changed, this, &ActivityLogic::trafficChanged);
    // Called by hand to fill the names and the proxy label, which would otherwise stay empty until
    // the next snapshot.
    snapshotChanged();
}

void ActivityLogic::snapshotChanged() {
    const auto& snapshot = model_.snapshot();
    names_.clear();
    names_.reserve(snapshot.nodes.size());
    // try_emplace leaves an existing entry alone, so of two nodes with one identifier the first
    // gives the name.
    for (const auto& node : snapshot.nodes) names_.try_emplace(node.id, node.name);
    // A selected group goes before a selected node. A group whose allNodes is unset counts as an
    // ordinary one and shows its own name.
    if (const auto group = snapshot.selectedGroup())
        proxyLabel_ = group->allNodes.value_or(false) ? localized("自动选最快") : group->name;
    else if (const auto node = snapshot.selectedNode())
        proxyLabel_ = node->name;
    else
        proxyLabel_ = localized("代理");
    Q_EMIT requestsChanged();
}

void ActivityLogic::setSection(Pane pane) {
    if (pane == section_) return;
    section_ = pane;
    Q_EMIT sectionChanged();
}

void ActivityLogic::setSearch(std::string search) {
    if (search == search_) return;
    search_ = std::move(search);
    Q_EMIT requestsChanged();
}

bool ActivityLogic::available() const { return vpn_.stats() && vpn_.stats()->available; }

// Trims by whole scalars, so a multi-byte character is not cut. For " a b " the first loop stops
// at start 1, the second leaves end at 4, and the result is "a b". Text of spaces alone gives an
// empty string.
std::string ActivityLogic::trimmedSearch(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!isSpaceNotBreak(clientcore::unicode::decodeScalar(text, next))) break;
        start = next;
    }
    std::size_t end = start;
    // Scans forward to the end and moves end past each scalar that is kept, so spaces inside the
    // text stay and only the trailing ones fall away.
    for (std::size_t at = start; at < text.size();) {
        if (!isSpaceNotBreak(clientcore::unicode::decodeScalar(text, at))) end = at;
    }
    return std::string(text.substr(start, end - start));
}

// The pointers lead into the controller's report and are good only until that report is replaced,
// so take the list again after requestsChanged() and do not store it.
std::vector<const TunnelStatsReport::Connection*> ActivityLogic::connections() const {
    std::vector<const TunnelStatsReport::Connection*> listed;
    if (!vpn_.stats()) return listed;
    const auto& records = vpn_.stats()->connections;
    listed.reserve(records.size());
    const std::string needle = trimmedSearch(search_);
    if (needle.empty()) {
        for (const auto& record : records) listed.push_back(&record);
        return listed;
    }
    // The label is searched as the user sees it, not the raw tag: with a node named "Tokyo", "tok"
    // finds its requests although their tag holds only the identifier.
    const clientcore::unicode::CaseInsensitiveSearch search(needle);
    for (const auto& record : records)
        if (search.foundIn(record.host) || search.foundIn(outboundLabel(record.outbound)))
            listed.push_back(&record);
    return listed;
}

// Falls back to the tag itself when it is of another form, its identifier does not parse, or the
// node is no longer in the snapshot.
std::string ActivityLogic::outboundLabel(std::string_view tag) const {
    if (tag == "direct") return localized("直连");
    if (tag == "proxy") return proxyLabel_;
    if (tag.starts_with(nodePrefix)) {
        if (const auto id = clientcore::Uuid::parse(tag.substr(nodePrefix.size()))) {
            const auto found = names_.find(*id);
            if (found != names_.end()) return found->second;
        }
    }
    return std::string(tag);
}

// Whatever is not tagged exactly "direct" counts as proxy, node tags included. A direct record of
// 10 up and 20 down and a node record of 5 and 5 give proxy 10, direct 30. Without a report both
// rows are still there, at zero.
std::vector<std::pair<std::string, std::int64_t>> ActivityLogic::routeTotals() const {
    std::int64_t proxy = 0;
    std::int64_t direct = 0;
    if (vpn_.stats()) {
        for (const auto& record : vpn_.stats()->connections) {
            std::int64_t& total = record.outbound == "direct" ? direct : proxy;
            total = saturatingAdd(total, saturatingAdd(record.uplink, record.downlink));
        }
    }
    return {{localized("代理"), proxy}, {localized("直连"), direct}};
}

std::vector<ActivityLogic::NetworkRow> ActivityLogic::networkRows(const TrafficTotals& totals) const {
    std::vector<NetworkRow> rows;
    for (const TrafficLedger::Kind kind : TrafficLedger::allKinds) {
        const auto found = totals.find(kind);
        const TrafficBucket bucket = found == totals.end() ? TrafficBucket{} : found->second;
        // The sum saturates, so two huge figures cannot wrap to a negative number and hide the
        // row.
        if (kind == TrafficLedger::Kind::other && saturatingAdd(bucket.uplink, bucket.downlink) < 1) continue;
        rows.push_back({kind, TrafficLedger::label(kind), networkFigure(bucket.uplink, bucket.downlink)});
    }
    return rows;
}

std::string ActivityLogic::allTimeHeader() const {
    const QDate since = Formatters::localDateTime(ledger_.since()).date();
    return localized("累计（自 %@）", {Formatters::numericDate(since).toStdString()});
}

std::string ActivityLogic::networkNote() const {
    return localized("当前网络：%@", {TrafficLedger::label(ledger_.network())});
}

std::string ActivityLogic::requestFigure(std::int64_t uplink, std::int64_t downlink) {
    return localized("↑%@ ↓%@", {bytes(uplink), bytes(downlink)});
}

std::string ActivityLogic::networkFigure(std::int64_t uplink, std::int64_t downlink) {
    return "↑" + bytes(uplink) + "  ↓" + bytes(downlink);
}

std::string ActivityLogic::rate(std::int64_t bytesPerSecond) { return bytes(bytesPerSecond) + "/s"; }

void ActivityLogic::appear() {
    observation_.appear();
    model_.refreshLogs();
}

// Can come twice in a row: the view calls it on hiding and once more from its destructor.
void ActivityLogic::leave() { observation_.leave(); }

void ActivityLogic::refreshLogs() { model_.refreshLogs(); }

void ActivityLogic::resetTraffic() { ledger_.reset(); }

}  // namespace tavorin
