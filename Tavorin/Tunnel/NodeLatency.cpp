/*
 * Runs one latency test at a time over a window of TCP handshakes: test() lists the targets,
 * startMore() fills the free places, and every outcome or expired limit frees a place and leads
 * back to startMore(). A probe counts as alive while it is in inFlight_; whichever of its outcome
 * and its limit comes first removes it, and the other then finds nothing. The worker touches only
 * the outcome list, under its mutex; the rest belongs to this object's thread.
 */
#include "Tunnel/NodeLatency.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

#include "Platform/AppMessages.h"
#include "Platform/QueuedExecutor.h"

namespace tavorin {
namespace {

// Takes the first match in the path's order and passes over loopback and other types. An empty
// name means that probes are not bound.
std::string boundDevice(const NetworkPath& path) {
    for (const NetworkInterface& interface : path.interfaces) {
        if (interface.type == NetworkInterface::Type::wifi ||
            interface.type == NetworkInterface::Type::wired ||
            interface.type == NetworkInterface::Type::cellular)
            return interface.name;
    }
    return {};
}

}  // namespace

NodeLatency::NodeLatency(Clock& clock, QObject* parent) : NodeLatency(clock, Options{}, parent) {}

NodeLatency::NodeLatency(Clock& clock, Options options, QObject* parent) : QObject(parent), clock_(clock) {
    // Outcomes come on the worker and are handed to this thread, where each is stored on
    // its own. Queued calls to an object that is gone are dropped, and the worker stops
    // before this object goes.
    prober_ = std::make_unique<TcpHandshakeProber>(
        [this](TcpHandshakeProber::ProbeId probe, std::optional<std::chrono::nanoseconds> elapsed) {
            bool wasEmpty = false;
            {
                std::lock_guard lock(outcomesMutex_);
                // Only the outcome that finds the list empty queues a call. If three arrive before
                // this thread gets to run, one takeOutcomes() handles all three. The test shares
                // the lock with the swap there, so no outcome is left without a call.
                wasEmpty = outcomes_.empty();
                outcomes_.emplace_back(probe, elapsed);
            }
            if (wasEmpty)
                QMetaObject::invokeMethod(
                    this, [this] { takeOutcomes(); }, Qt::QueuedConnection);
        },
        std::move(options.prober));
    if (options.followNetwork) {
        pathMonitor_.start(queuedOn(this), [this](const NetworkPath& path) { setPath(path); });
    } else {
        // An empty name, unlike an absent one, lets startMore() go ahead without waiting for a
        // path.
        device_ = std::string();
    }
}

NodeLatency::~NodeLatency() {
    pathMonitor_.cancel();
    prober_.reset();
}

void NodeLatency::test(const std::vector<clientcore::NodeProfile>& nodes) {
    cancelTest();
    // If test() is called twice before the event loop runs, the first deferred call holds the
    // older number and does nothing.
    const std::uint64_t generation = ++generation_;
    targets_.clear();
    nextTarget_ = 0;
    for (const clientcore::NodeProfile& node : nodes) {
        store(node.id, Result::testing());
        // Clamping keeps an out-of-range port from wrapping: 70000 becomes 65535, where a plain
        // cast would give 4464.
        targets_.push_back(
            {node.id, node.host, static_cast<std::uint16_t>(std::clamp<std::int64_t>(node.port, 0, 65535))});
    }
    setRunning(true);
    // The probes begin from the event loop, as a task of their own would.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == generation_) startMore();
    });
}

std::optional<std::string> NodeLatency::label(const clientcore::Uuid& id) const {
    const auto found = results_.find(id);
    if (found == results_.end()) return std::nullopt;
    switch (found->second.kind) {
        case Result::Kind::ms:
            return std::to_string(found->second.milliseconds) + " ms";
        case Result::Kind::testing:
            return localized("测速中");  // Node latency test in progress
        case Result::Kind::failed:
            break;
    }
    return localized("超时");  // Node latency test timed out
}

int NodeLatency::milliseconds(std::chrono::nanoseconds elapsed) {
    // The cast cuts off the fraction, so 12.9 ms gives 12; 0.4 ms gives 0, which the clamp raises
    // to 1.
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<int>(std::clamp<std::int64_t>(whole, 1, INT32_MAX));
}

void NodeLatency::setPath(const NetworkPath& path) {
    const bool first = !device_.has_value();
    device_ = boundDevice(path);
    // Only the first path can find a test held up for want of a device. Later paths change the
    // binding of probes still to be started and leave those under way alone.
    if (first && running_) startMore();
}

void NodeLatency::startMore() {
    if (!device_) return;  // the path comes first
    // With 20 targets, 8 start at once and the other 12 follow as places come free.
    while (inFlight_.size() < maxInFlight && nextTarget_ < targets_.size()) {
        const Target& target = targets_[nextTarget_++];
        const TcpHandshakeProber::ProbeId probe = prober_->start(target.host, target.port, *device_);
        limits_.emplace_back(clock_.now() + probeLimit, probe);
        inFlight_.emplace(probe, target.id);
    }
    waitForNextLimit();
    // This also ends a test of an empty list, which test() had marked as running.
    if (inFlight_.empty() && nextTarget_ >= targets_.size()) setRunning(false);
}

void NodeLatency::waitForNextLimit() {
    while (!limits_.empty() && !inFlight_.contains(limits_.front().second)) limits_.pop_front();
    if (limits_.empty()) {
        nextLimit_.cancel();
        return;
    }
    // Limits only grow later down the list, so a call still waiting is never late: when it
    // comes early (its probe ended), it finds nothing due and waits again.
    if (nextLimit_.pending()) return;
    nextLimit_ = clock_.after(limits_.front().first - clock_.now(), [this] { endProbesAtTheirLimit(); });
}

void NodeLatency::endProbesAtTheirLimit() {
    while (!limits_.empty() && limits_.front().first <= clock_.now()) {
        const TcpHandshakeProber::ProbeId probe = limits_.front().second;
        limits_.pop_front();
        // Probes that ended in time keep their entry in limits_ until it reaches the front, so it
        // may name one that is already gone.
        if (!inFlight_.contains(probe)) continue;
        prober_->cancel(probe);
        probeEnded(probe, std::nullopt);
    }
    startMore();
}

void NodeLatency::takeOutcomes() {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lock(outcomesMutex_);
        // Swapping keeps the lock short: results are stored and signals emitted after it is
        // released.
        outcomes.swap(outcomes_);
    }
    for (const auto& [probe, elapsed] : outcomes) probeEnded(probe, elapsed);
    startMore();
}

void NodeLatency::probeEnded(TcpHandshakeProber::ProbeId probe,
                             std::optional<std::chrono::nanoseconds> elapsed) {
    const auto found = inFlight_.find(probe);
    if (found == inFlight_.end()) return;  // a cancelled test's, or already past its limit
    // The identifier is copied because the erase destroys the original. The entry goes before
    // store() emits, so a slot that reacts to the signal already sees this probe as ended.
    const clientcore::Uuid id = found->second;
    inFlight_.erase(found);
    store(id, elapsed ? Result::ms(milliseconds(*elapsed)) : Result::failed());
}

void NodeLatency::store(const clientcore::Uuid& id, Result result) {
    results_.insert_or_assign(id, result);
    Q_EMIT resultsChanged(id);
}

void NodeLatency::cancelTest() {
    for (const auto& [probe, id] : inFlight_) prober_->cancel(probe);
    inFlight_.clear();
    limits_.clear();
    nextLimit_.cancel();
    targets_.clear();
    nextTarget_ = 0;
}

void NodeLatency::setRunning(bool running) {
    if (running_ == running) return;
    running_ = running;
    Q_EMIT runningChanged();
}

}  // namespace tavorin
