#pragma once
// The traffic that went through the tunnel, per kind of network, for the current day and since
// the last reset. Each VPN controller owns one; all ledgers of a process over the same
// preferences show and feed one TrafficLedgerStore. Main thread only.
#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences.h"
#include "Records/TunnelStatsReport.h"
#include "Tunnel/TrafficLedgerStore.h"

namespace tavorin {

class TrafficLedger final : public QObject {
    Q_OBJECT

   public:
    using Kind = TrafficKind;
    using Bucket = TrafficBucket;
    static constexpr std::array<Kind, 3> allKinds = {Kind::wifi, Kind::cellular, Kind::other};

    // "Wi-Fi" (the same in every language), "蜂窝", "其他".
    static std::string label(Kind kind);

    // Over the process's store for `defaults`, which must outlive every ledger over it.
    explicit TrafficLedger(Preferences& defaults, QObject* parent = nullptr);
    explicit TrafficLedger(std::shared_ptr<TrafficLedgerStore> store, QObject* parent = nullptr);

    const TrafficTotals& today() const { return store_->today(); }
    const TrafficTotals& allTime() const { return store_->allTime(); }
    clientcore::Timestamp since() const { return store_->since(); }
    Kind network() const { return store_->network(); }
    // Why the totals were last not stored (a full disk); absent once they are.
    const std::optional<std::string>& saveError() const { return store_->saveError(); }

    // Books a statistics report whose figures are available.
    void record(const TunnelStatsReport& report) { store_->record(report.uplinkTotal, report.downlinkTotal); }
    void reset() { store_->reset(); }
    void clearLastTotals() { store_->clearLastTotals(); }

   Q_SIGNALS:
    void todayChanged();
    void allTimeChanged();
    void sinceChanged();
    void networkChanged();
    void saveErrorChanged();

   private:
    std::shared_ptr<TrafficLedgerStore> store_;
};

}  // namespace tavorin
