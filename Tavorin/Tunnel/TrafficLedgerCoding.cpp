/*
 * Turns a traffic ledger into JSON text and back, and adds byte counts without wrapping. One table
 * of kind names serves both directions, so whatever name is written can be read again. Reading is
 * all or nothing: a JsonError from any nested step surfaces in decodeTrafficLedger as an empty
 * result, never as a half-filled ledger.
 */
#include "Tunnel/TrafficLedgerCoding.h"

#include <array>
#include <cmath>
#include <limits>

#include "clientcore/support/Json.h"

namespace tavorin {
namespace {

using clientcore::json::Json;
using clientcore::json::JsonError;
using clientcore::json::ObjectReader;

constexpr std::array<std::pair<TrafficKind, std::string_view>, 3> rawValues = {{
    {TrafficKind::wifi, "wifi"},
    {TrafficKind::cellular, "cellular"},
    {TrafficKind::other, "other"},
}};

// Writes the map as one flat array of alternating kind and bucket: 10 bytes up and 20 down on
// Wi-Fi give ["wifi",{"uplink":10,"downlink":20}].
nlohmann::ordered_json encodeTotals(const TrafficTotals& totals) {
    nlohmann::ordered_json pairs = nlohmann::ordered_json::array();
    for (const auto& [kind, bucket] : totals) {
        pairs.push_back(rawValue(kind));
        pairs.push_back({{"uplink", bucket.uplink}, {"downlink", bucket.downlink}});
    }
    return pairs;
}

TrafficTotals decodeTotals(const Json& pairs) {
    // An even length is what makes pairs[at + 1] valid in the loop; an empty array passes and
    // gives empty totals.
    if (pairs.size() % 2 != 0) throw JsonError("a map array of odd length");
    TrafficTotals totals;
    for (std::size_t at = 0; at < pairs.size(); at += 2) {
        const std::optional<TrafficKind> kind = trafficKind(clientcore::json::asString(pairs[at], "kind"));
        if (!kind) throw JsonError("an unknown network kind");
        const ObjectReader bucket(pairs[at + 1]);
        // Assigns rather than adds, so if a kind occurs twice the later pair wins.
        totals[*kind] = TrafficBucket{bucket.integer("uplink"), bucket.integer("downlink")};
    }
    return totals;
}

}  // namespace

std::int64_t saturatingAdd(std::int64_t left, std::int64_t right) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(left, right, &sum)) return sum;
    // Only operands of the same sign can overflow, so the sign of `right` tells which end was
    // passed: the maximum plus 1 stays at the maximum.
    return right > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void TrafficBucket::add(std::int64_t moreUplink, std::int64_t moreDownlink) {
    uplink = saturatingAdd(uplink, moreUplink);
    downlink = saturatingAdd(downlink, moreDownlink);
}

std::string_view rawValue(TrafficKind kind) {
    for (const auto& [known, text] : rawValues) {
        if (known == kind) return text;
    }
    return "other";
}

std::optional<TrafficKind> trafficKind(std::string_view text) {
    for (const auto& [kind, known] : rawValues) {
        if (known == text) return kind;
    }
    return std::nullopt;
}

std::string encodeTrafficLedger(const StoredTrafficLedger& ledger) {
    nlohmann::ordered_json value = {
        {"day", ledger.day},
        {"today", encodeTotals(ledger.today)},
        {"allTime", encodeTotals(ledger.allTime)},
    };
    // A missing last total gets no key, which keeps it distinct from a stored 0.
    if (ledger.lastUplink) value["lastUplink"] = *ledger.lastUplink;
    if (ledger.lastDownlink) value["lastDownlink"] = *ledger.lastDownlink;
    value["since"] = ledger.since.secondsSinceReferenceDate;
    return value.dump();
}

std::optional<StoredTrafficLedger> decodeTrafficLedger(std::string_view text) {
    try {
        const Json value = clientcore::json::parse(text);
        const ObjectReader reader(value);
        StoredTrafficLedger ledger;
        ledger.day = reader.string("day");
        ledger.today = decodeTotals(reader.array("today"));
        ledger.allTime = decodeTotals(reader.array("allTime"));
        ledger.lastUplink = reader.optionalInteger("lastUplink");
        ledger.lastDownlink = reader.optionalInteger("lastDownlink");
        ledger.since = clientcore::Timestamp{reader.number("since")};
        // One non-finite number here refuses the whole ledger, totals included.
        if (!std::isfinite(ledger.since.secondsSinceReferenceDate)) return std::nullopt;
        return ledger;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace tavorin
