#include "Tunnel/TrafficLedgerStore.h"

#include <QMetaObject>
#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <system_error>

#include "Platform/ErrorText.h"
#include "Platform/QueuedExecutor.h"
#include "Tunnel/TunnelLog.h"
#include "clientcore/Models.h"

namespace tavorin {
namespace {

clientcore::Timestamp timestamp(std::chrono::system_clock::time_point time) {
    return clientcore::Timestamp::fromUnixSeconds(
        std::chrono::duration<double>(time.time_since_epoch()).count());
}

// total - base, kept within the 64-bit range.
std::int64_t growth(std::int64_t total, std::int64_t base) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(total, base, &difference)) return difference;
    return base < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t growthSince(std::int64_t total, const std::optional<std::int64_t>& last) {
    // A total below the last one means the tunnel started over: all of it is new.
    return growth(total, last && *last <= total ? *last : 0);
}

void addTotals(TrafficTotals& into, const TrafficTotals& more) {
    for (const auto& [kind, bucket] : more) into[kind].add(bucket.uplink, bucket.downlink);
}

}  // namespace

TrafficKind trafficKind(const NetworkPath& path) {
    for (const NetworkInterface& interface : path.interfaces) {
        switch (interface.type) {
            case NetworkInterface::Type::wifi:
            case NetworkInterface::Type::wired:
                return TrafficKind::wifi;
            case NetworkInterface::Type::cellular:
                return TrafficKind::cellular;
            case NetworkInterface::Type::loopback:
            case NetworkInterface::Type::other:
                break;
        }
    }
    return TrafficKind::other;
}

std::string dayKey(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text, length);
}

std::shared_ptr<TrafficLedgerStore> TrafficLedgerStore::shared(Preferences& defaults) {
    static std::map<const Preferences*, std::weak_ptr<TrafficLedgerStore>> stores;
    std::erase_if(stores, [](const auto& entry) { return entry.second.expired(); });
    if (std::shared_ptr<TrafficLedgerStore> store = stores[&defaults].lock()) return store;
    auto store = std::make_shared<TrafficLedgerStore>(defaults, Options{});
    stores[&defaults] = store;
    return store;
}

TrafficLedgerStore::TrafficLedgerStore(Preferences& defaults, Options options)
    : defaults_(defaults), options_(std::move(options)) {
    state_.since = timestamp(options_.now());
    knownText_ = defaults_.text(preferencekeys::trafficLedger);
    if (knownText_) {
        if (std::optional<StoredTrafficLedger> stored = decodeTrafficLedger(*knownText_))
            state_ = std::move(*stored);
    }
    rollDay();
    if (!options_.followNetwork) return;
    // The handler only works out the kind, on its own worker, and hands it to this thread;
    // cancelling the monitor waits for a running handler, so `this` outlives every call.
    pathWorker_.setObjectName("tavorin.traffic.path");
    pathContext_ = new QObject;
    pathContext_->moveToThread(&pathWorker_);
    pathWorker_.start();
    pathMonitor_.start(queuedOn(pathContext_), [this](const NetworkPath& path) {
        const TrafficKind kind = trafficKind(path);
        QMetaObject::invokeMethod(
            this, [this, kind] { setNetwork(kind); }, Qt::QueuedConnection);
    });
}

TrafficLedgerStore::~TrafficLedgerStore() {
    pathMonitor_.cancel();
    if (pathContext_ == nullptr) return;
    pathWorker_.quit();
    pathWorker_.wait();
    delete pathContext_;
}

void TrafficLedgerStore::record(std::int64_t uplinkTotal, std::int64_t downlinkTotal) {
    const StoredTrafficLedger before = state_;
    rollDay();
    const std::int64_t uplink = growthSince(uplinkTotal, state_.lastUplink);
    const std::int64_t downlink = growthSince(downlinkTotal, state_.lastDownlink);
    state_.lastUplink = uplinkTotal;
    state_.lastDownlink = downlinkTotal;
    if (uplink > 0 || downlink > 0) {
        const std::int64_t addedUplink = std::max<std::int64_t>(uplink, 0);
        const std::int64_t addedDownlink = std::max<std::int64_t>(downlink, 0);
        for (TrafficTotals* totals : {&state_.today, &state_.allTime, &grownToday_, &grownAllTime_})
            (*totals)[network_].add(addedUplink, addedDownlink);
    }
    save();
    publish(before);
}

void TrafficLedgerStore::reset() {
    const StoredTrafficLedger before = state_;
    state_.today.clear();
    state_.allTime.clear();
    state_.since = timestamp(options_.now());
    grownToday_.clear();
    grownAllTime_.clear();
    resetSinceKnown_ = true;
    save();
    publish(before);
}

void TrafficLedgerStore::clearLastTotals() {
    const StoredTrafficLedger before = state_;
    state_.lastUplink.reset();
    state_.lastDownlink.reset();
    save();
    publish(before);
}

void TrafficLedgerStore::setNetwork(TrafficKind kind) {
    network_ = kind;
    Q_EMIT networkChanged();
}

void TrafficLedgerStore::rollDay() {
    std::string today = dayKey(options_.now());
    if (today == state_.day) return;
    state_.day = std::move(today);
    state_.today.clear();
    grownToday_.clear();
}

void TrafficLedgerStore::save() {
    defaults_.sync();
    const std::optional<std::string> storedText = defaults_.text(preferencekeys::trafficLedger);
    const std::optional<StoredTrafficLedger> theirs =
        storedText && storedText != knownText_ ? decodeTrafficLedger(*storedText) : std::nullopt;
    if (theirs) {
        // Another process saved since this one last read or wrote: its totals stay, and
        // what this process booked since then comes on top. A reset made here wins.
        StoredTrafficLedger merged = *theirs;
        if (resetSinceKnown_) {
            merged.day = state_.day;
            merged.today = state_.today;
            merged.allTime = state_.allTime;
            merged.since = state_.since;
        } else {
            addTotals(merged.allTime, grownAllTime_);
            if (theirs->day == state_.day) {
                addTotals(merged.today, grownToday_);
            } else if (theirs->day < state_.day) {
                merged.day = state_.day;
                merged.today = state_.today;
            }
        }
        // The last totals describe the tunnel as this process last saw it.
        merged.lastUplink = state_.lastUplink;
        merged.lastDownlink = state_.lastDownlink;
        state_ = std::move(merged);
    }
    std::string text = encodeTrafficLedger(state_);
    defaults_.setText(preferencekeys::trafficLedger, text);
    // Unwritten, the text stays in the preferences' memory as what this process last wrote:
    // the next save or the preferences' own write at exit stores it.
    const std::error_code error = defaults_.sync();
    std::optional<std::string> saveError;
    if (error) {
        saveError = errorText(std::system_error(error, "cannot write the preferences"));
        if (!saveError_)
            qCWarning(tunnelLog, "the traffic totals could not be stored: %s", error.message().c_str());
    }
    if (saveError != saveError_) {
        saveError_ = std::move(saveError);
        Q_EMIT saveErrorChanged();
    }
    knownText_ = std::move(text);
    grownToday_.clear();
    grownAllTime_.clear();
    resetSinceKnown_ = false;
}

void TrafficLedgerStore::publish(const StoredTrafficLedger& before) {
    if (before.today != state_.today) Q_EMIT todayChanged();
    if (before.allTime != state_.allTime) Q_EMIT allTimeChanged();
    if (!(before.since == state_.since)) Q_EMIT sinceChanged();
}

}  // namespace tavorin
