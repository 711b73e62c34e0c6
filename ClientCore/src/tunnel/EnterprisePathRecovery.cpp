/*
 * After a change of physical interface, opens a time window in which the path needs verification
 * and one reconnect at most is granted. observe opens the window and raises generation; callers
 * hand that number back, so results for an earlier path are ignored.
 */
#include "clientcore/EnterprisePathRecovery.h"

namespace clientcore {

void EnterprisePathRecovery::observe(std::int32_t interfaceIndex, double now) {
    if (interfaceIndex <= 0) return;
    if (interfaceIndex_ && *interfaceIndex_ != interfaceIndex) {
        ++generation;
        pendingUntil_ = now + windowSeconds;
        reconnectUsed_ = false;
    }
    interfaceIndex_ = interfaceIndex;
}

bool EnterprisePathRecovery::needsVerification(std::uint64_t pathGeneration, double now) const {
    return pathGeneration == generation && pendingUntil_ && now <= *pendingUntil_;
}

bool EnterprisePathRecovery::takeReconnect(ConnectivityReport::Stage stage, std::uint64_t pathGeneration,
                                           double now) {
    using Stage = ConnectivityReport::Stage;
    if (pathGeneration != generation || !pendingUntil_) return false;
    if (now > *pendingUntil_) {
        pendingUntil_.reset();
        return false;
    }
    // This stage leaves the window open and the reconnect unspent, so a later result can still use
    // them.
    if (stage == Stage::unavailable) return false;
    if (isTransientGatewayFailure(stage) && !reconnectUsed_) {
        reconnectUsed_ = true;
        return true;
    }
    pendingUntil_.reset();
    return false;
}

}  // namespace clientcore
