#pragma once
// The records tab's logic: the chosen pane, the request search and what the panes show of the
// controller's last statistics report, the traffic ledger and the event log. Route labels
// come from one identifier-to-name table per snapshot; sums hold at the 64-bit bounds.
// Main thread only.
#include <QObject>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Records/TunnelStatsReport.h"
#include "Tunnel/StatsObservation.h"
#include "Tunnel/TrafficLedger.h"
#include "clientcore/Models.h"

namespace tavorin {

class AppModel;
class VPNController;

class ActivityLogic final : public QObject {
    Q_OBJECT

   public:
    enum class Pane { requests, traffic, events };
    static constexpr std::array allPanes{Pane::requests, Pane::traffic, Pane::events};
    // "请求", "流量", "事件"; the localized title has the raw value as its key.
    static std::string_view rawValue(Pane pane);
    static std::optional<Pane> pane(std::string_view rawValue);
    static std::string title(Pane pane);

    struct NetworkRow {
        TrafficLedger::Kind kind;
        std::string title;
        std::string figure;
        friend bool operator==(const NetworkRow&, const NetworkRow&) = default;
    };

    ActivityLogic(AppModel& model, VPNController& vpn, TrafficLedger& ledger, QObject* parent = nullptr);

    AppModel& model() const { return model_; }
    VPNController& vpn() const { return vpn_; }
    TrafficLedger& ledger() const { return ledger_; }
    StatsObservation& observation() { return observation_; }

    Pane section() const { return section_; }
    void setSection(Pane pane);
    const std::string& search() const { return search_; }
    void setSearch(std::string search);

    // A report whose figures are available.
    bool available() const;
    // The records the requests pane lists: all of the report's, or those whose host or route
    // label holds the search text (trimmed of spaces, not of line breaks), in report order.
    std::vector<const TunnelStatsReport::Connection*> connections() const;
    std::string outboundLabel(std::string_view tag) const;
    // ("代理", sum), ("直连", sum) over every record of the report, whatever the search.
    std::vector<std::pair<std::string, std::int64_t>> routeTotals() const;
    // Wi-Fi and cellular always; "其他" only with traffic.
    std::vector<NetworkRow> networkRows(const TrafficTotals& totals) const;
    std::string allTimeHeader() const;
    std::string networkNote() const;

    // "↑1 KB ↓2 KB": one space before the down arrow.
    static std::string requestFigure(std::int64_t uplink, std::int64_t downlink);
    // "↑1 KB  ↓2 KB": two spaces; not localized.
    static std::string networkFigure(std::int64_t uplink, std::int64_t downlink);
    static std::string rate(std::int64_t bytesPerSecond);
    // The search text without the spaces and tabs around it; line breaks stay.
    static std::string trimmedSearch(std::string_view text);

    // Coming into view: one observer more, then the event log read again.
    void appear();
    void leave();
    void refreshLogs();
    void resetTraffic();

   Q_SIGNALS:
    void sectionChanged();
    // The listed records or their labels may have changed: the report, the search or the names.
    void requestsChanged();
    // The live figures, the ledger (its save's outcome too) or the route totals changed.
    void trafficChanged();
    void logsChanged();

   private:
    void snapshotChanged();

    AppModel& model_;
    VPNController& vpn_;
    TrafficLedger& ledger_;
    Pane section_ = Pane::requests;
    std::string search_;
    std::unordered_map<clientcore::Uuid, std::string> names_;  // first node of each identifier
    std::string proxyLabel_;
    StatsObservation observation_;
};

}  // namespace tavorin
