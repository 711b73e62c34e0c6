#pragma once
// The traffic ledger's values and its stored form under "pelluxTrafficLedger": plain C++, no
// Qt, since the stored text is outside input (another process may have written it).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/Models.h"

namespace tavorin {

// left + right, held at the 64-bit bounds instead of overflowing.
std::int64_t saturatingAdd(std::int64_t left, std::int64_t right);

// In the order the records tab lists them.
enum class TrafficKind { wifi, cellular, other };

struct TrafficBucket {
    std::int64_t uplink = 0;
    std::int64_t downlink = 0;

    // Adds without leaving the 64-bit range: a sum past either end stays at that end.
    void add(std::int64_t moreUplink, std::int64_t moreDownlink);

    friend bool operator==(const TrafficBucket&, const TrafficBucket&) = default;
};

using TrafficTotals = std::map<TrafficKind, TrafficBucket>;

// "wifi", "cellular", "other".
std::string_view rawValue(TrafficKind kind);
std::optional<TrafficKind> trafficKind(std::string_view rawValue);

struct StoredTrafficLedger {
    std::string day;  // "yyyy-MM-dd" in local time; empty before the first roll
    TrafficTotals today;
    TrafficTotals allTime;
    std::optional<std::int64_t> lastUplink;
    std::optional<std::int64_t> lastDownlink;
    clientcore::Timestamp since;

    friend bool operator==(const StoredTrafficLedger&, const StoredTrafficLedger&) = default;
};

// Compact JSON: "day", "today", "allTime", "lastUplink" and "lastDownlink" (left out when
// absent), "since"; each map a flat array alternating a kind's raw value and its bucket.
std::string encodeTrafficLedger(const StoredTrafficLedger& ledger);
// Absent when the text does not read as a stored ledger: a missing required key, a wrong type,
// an odd-length map array or an unknown kind. Unknown keys are ignored; in a map array the
// later pair of a kind wins.
std::optional<StoredTrafficLedger> decodeTrafficLedger(std::string_view text);

}  // namespace tavorin
