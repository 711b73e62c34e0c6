#pragma once
// Times a plain TCP handshake to each of a list of nodes, at most 8 at once, each for at most
// 5 s from before its name is resolved, and publishes one result per node as it comes in.
// Probes are bound to the first physical interface of the network path, so that none goes
// through the tunnel. Every view that shows latencies owns its own prober. Main thread only.
#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Network/NetworkPathMonitor.h"
#include "Platform/TcpHandshakeProber.h"
#include "Tunnel/NodeLatencyResult.h"
#include "clientcore/Models.h"
#include "clientcore/support/Uuid.h"

namespace tavorin {

class NodeLatency final : public QObject {
    Q_OBJECT

   public:
    using Result = NodeLatencyResult;

    static constexpr std::size_t maxInFlight = 8;
    static constexpr std::chrono::seconds probeLimit{5};

    struct Options {
        // Follow the network path for the interface to bind to; off, probes stay unbound
        // until setPath() (tests).
        bool followNetwork = true;
        TcpHandshakeProber::Options prober;
    };

    // `clock` times the 5-second limit and must outlive the prober.
    explicit NodeLatency(Clock& clock, QObject* parent = nullptr);
    NodeLatency(Clock& clock, Options options, QObject* parent = nullptr);
    // Ends every probe at once; nothing arrives afterwards.
    ~NodeLatency() override;

    const NodeLatencyResults& results() const { return results_; }
    bool running() const { return running_; }

    // Cancels a running test, marks every node as testing and probes them in list order;
    // returns at once.
    void test(const std::vector<clientcore::NodeProfile>& nodes);
    // "N ms", "测速中", "超时"; absent for a node never tested.
    std::optional<std::string> label(const clientcore::Uuid& id) const;

    // The prober's sockets with a handshake under way; probes cancelled a moment ago may still
    // hold theirs.
    std::size_t connectingSockets() const { return prober_->connectingSockets(); }

    // Whole milliseconds of a handshake, rounded down, at least 1.
    static int milliseconds(std::chrono::nanoseconds elapsed);

    // The path whose first Wi-Fi, wired or cellular interface the probes are bound to.
    void setPath(const NetworkPath& path);

   Q_SIGNALS:
    // One per stored result, naming its node.
    void resultsChanged(const clientcore::Uuid& id);
    void runningChanged();

   private:
    struct Target {
        clientcore::Uuid id;
        std::string host;
        std::uint16_t port;
    };

    using Outcome = std::pair<TcpHandshakeProber::ProbeId, std::optional<std::chrono::nanoseconds>>;

    void startMore();
    void waitForNextLimit();
    void endProbesAtTheirLimit();
    void takeOutcomes();
    void probeEnded(TcpHandshakeProber::ProbeId probe, std::optional<std::chrono::nanoseconds> elapsed);
    void store(const clientcore::Uuid& id, Result result);
    void cancelTest();
    void setRunning(bool running);

    Clock& clock_;
    NodeLatencyResults results_;
    bool running_ = false;
    std::vector<Target> targets_;
    std::size_t nextTarget_ = 0;
    std::unordered_map<TcpHandshakeProber::ProbeId, clientcore::Uuid> inFlight_;
    // When each probe reaches its limit, in start order (so in time order too); one call on
    // the clock waits for the first of them. Probes that ended are passed over.
    std::deque<std::pair<Clock::Duration, TcpHandshakeProber::ProbeId>> limits_;
    ScheduledCall nextLimit_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> device_;  // absent until the path is known
    // Outcomes handed over by the worker; one queued call takes all that are there.
    std::mutex outcomesMutex_;
    std::vector<Outcome> outcomes_;
    std::unique_ptr<TcpHandshakeProber> prober_;
    NetworkPathMonitor pathMonitor_;
};

}  // namespace tavorin
