#pragma once
// After the physical interface under a gateway session changes, a 60 s window opens in which
// the session is re-verified and one reconnect is granted for a failure a reconnect can mend.
// Times are monotonic seconds of the caller's choosing.
#include <cstdint>
#include <optional>

#include "clientcore/ConnectivityReport.h"

namespace clientcore {

class EnterprisePathRecovery {
   public:
    EnterprisePathRecovery() = default;

    // Interface changes seen.
    std::uint64_t generation = 0;

    // An index of 0 or less names no interface and changes nothing; the first index is only
    // remembered; a different one opens a new window.
    void observe(std::int32_t interfaceIndex, double now);
    // The window of `pathGeneration` is still open at `now`.
    bool needsVerification(std::uint64_t pathGeneration, double now) const;
    // Whether a failed check at `stage` may reconnect; grants one per window.
    bool takeReconnect(ConnectivityReport::Stage stage, std::uint64_t pathGeneration, double now);

    friend bool operator==(const EnterprisePathRecovery&, const EnterprisePathRecovery&) = default;

   private:
    static constexpr double windowSeconds = 60;

    std::optional<std::int32_t> interfaceIndex_;
    std::optional<double> pendingUntil_;
    bool reconnectUsed_ = false;
};

}  // namespace clientcore
