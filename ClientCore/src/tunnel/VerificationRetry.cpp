/*
 * Hands out the wait before the next verification attempt, one entry of delays per retryable
 * failure, until the list runs out; other stages use up no entry.
 */
#include "clientcore/VerificationRetry.h"

namespace clientcore {

std::optional<std::chrono::milliseconds> VerificationRetry::next(ConnectivityReport::Stage stage) {
    using Stage = ConnectivityReport::Stage;
    const bool retryable = stage == Stage::dns || stage == Stage::tcp || stage == Stage::https ||
                           stage == Stage::unavailable || stage == Stage::timeout;
    if (!retryable || attempts < 0 || attempts >= static_cast<int>(delays.size())) return std::nullopt;
    return delays[static_cast<std::size_t>(attempts++)];
}

}  // namespace clientcore
