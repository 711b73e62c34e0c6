/*
 * Follows one connection check at a time. start hands out a new generation number, complete takes
 * a report only under the current number, and reset or another start makes earlier numbers stale.
 * A quiet re-check leaves the Verified phase in place and is marked by refreshing alone.
 */
#include "clientcore/ConnectionVerification.h"

#include <algorithm>

namespace clientcore {

std::optional<std::int64_t> ConnectionVerification::delayMS() const {
    const auto* verifiedPhase = std::get_if<Verified>(&phase);
    if (verifiedPhase == nullptr || verifiedPhase->delay <= 0) return std::nullopt;
    return verifiedPhase->delay;
}

std::uint64_t ConnectionVerification::start(bool keepingResult) {
    ++generation_;
    if (keepingResult && verified()) {
        refreshing = true;
    } else {
        phase = Checking{};
        refreshing = false;
    }
    return generation_;
}

void ConnectionVerification::reset() {
    ++generation_;
    phase = Unchecked{};
    refreshing = false;
}

bool ConnectionVerification::complete(std::uint64_t id, const ConnectivityReport& report) {
    if (id != generation_) return false;
    // A second report for the same check stops here, because the first one already left Checking
    // and cleared refreshing.
    if (!std::holds_alternative<Checking>(phase) && !refreshing) return false;
    const bool wasRefreshing = refreshing;
    refreshing = false;
    // A quiet re-check that could not run keeps the earlier verified result.
    if (wasRefreshing && report.stage == ConnectivityReport::Stage::unavailable) return true;
    if (report.stage == ConnectivityReport::Stage::ok)
        phase = Verified{std::max<std::int64_t>(report.delayMS, 0)};
    else
        phase = Failed{report.stage};
    return true;
}

}  // namespace clientcore
