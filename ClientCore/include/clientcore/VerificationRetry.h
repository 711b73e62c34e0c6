#pragma once
// The automatic retries after a failed connectivity check: two, after 2 s and then 5 s, for
// the stages a retry can mend.
#include <array>
#include <chrono>
#include <optional>

#include "clientcore/ConnectivityReport.h"

namespace clientcore {

struct VerificationRetry {
    static constexpr std::array<std::chrono::milliseconds, 2> delays{std::chrono::seconds(2),
                                                                     std::chrono::seconds(5)};

    int attempts = 0;

    // The wait before the next retry after a check that ended at `stage`, taking one attempt;
    // absent for a stage no retry mends (ok, target, route) or when both are used.
    std::optional<std::chrono::milliseconds> next(ConnectivityReport::Stage stage);
    void reset() { attempts = 0; }

    friend bool operator==(const VerificationRetry&, const VerificationRetry&) = default;
};

}  // namespace clientcore
