#pragma once
// The traffic totals of one process, over one preferences store: every ledger of the process
// (one per VPN controller) shows and feeds the same store, so no ledger saves an older copy
// over another's newer totals. A save that finds the stored value changed by another process
// since this one last read or wrote it merges: the other side's totals plus the growth this
// process booked since then. A save that finds no room keeps the totals in memory and says
// so; the next save writes them again. Main thread only, except the path handler (below).
#include <QObject>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Network/NetworkPathMonitor.h"
#include "Platform/Preferences.h"
#include "Tunnel/TrafficLedgerCoding.h"

namespace tavorin {

// The kind the ledger books traffic under: the first interface of the path that is neither
// loopback nor virtual; wired Ethernet counts as Wi-Fi; no such interface gives other.
TrafficKind trafficKind(const NetworkPath& path);

// "yyyy-MM-dd" of `time` in the local time zone.
std::string dayKey(std::chrono::system_clock::time_point time);

class TrafficLedgerStore final : public QObject {
    Q_OBJECT

   public:
    struct Options {
        std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
        // Follow the network path (on a worker of its own, "tavorin.traffic.path"); tests that
        // set the network by hand turn it off.
        bool followNetwork = true;
    };

    // The store of this process over `defaults` (which must outlive it), made on first use.
    static std::shared_ptr<TrafficLedgerStore> shared(Preferences& defaults);

    // Loads the stored value (an unreadable one leaves everything empty and stays stored until
    // the next save) and rolls the day.
    TrafficLedgerStore(Preferences& defaults, Options options);
    ~TrafficLedgerStore() override;

    const TrafficTotals& today() const { return state_.today; }
    const TrafficTotals& allTime() const { return state_.allTime; }
    clientcore::Timestamp since() const { return state_.since; }
    TrafficKind network() const { return network_; }
    std::optional<std::int64_t> lastUplink() const { return state_.lastUplink; }
    std::optional<std::int64_t> lastDownlink() const { return state_.lastDownlink; }
    const std::string& day() const { return state_.day; }
    // Why the last save did not reach the disk; absent once one does.
    const std::optional<std::string>& saveError() const { return saveError_; }

    // Books the growth of the tunnel's cumulative totals under the current network and saves.
    void record(std::int64_t uplinkTotal, std::int64_t downlinkTotal);
    // Empties both totals and starts `since` now; the last totals stay. Saves.
    void reset();
    // Forgets the last totals, so the next tunnel counts from zero. Saves.
    void clearLastTotals();
    // Every path update sets it, also to the same kind.
    void setNetwork(TrafficKind kind);

   Q_SIGNALS:
    void todayChanged();
    void allTimeChanged();
    void sinceChanged();
    void networkChanged();
    void saveErrorChanged();

   private:
    void rollDay();
    void save();
    void publish(const StoredTrafficLedger& before);

    Preferences& defaults_;
    Options options_;
    StoredTrafficLedger state_;
    TrafficKind network_ = TrafficKind::other;
    // The stored text as this process last read or wrote it, and what it booked since.
    std::optional<std::string> knownText_;
    TrafficTotals grownToday_;
    TrafficTotals grownAllTime_;
    bool resetSinceKnown_ = false;
    std::optional<std::string> saveError_;

    QThread pathWorker_;
    QObject* pathContext_ = nullptr;
    NetworkPathMonitor pathMonitor_;
};

}  // namespace tavorin
