/*
 * Plans up to two repeat probes after transient gateway failures, due 2 and then 4 seconds later;
 * consumeReadyCheck counts them and refuses further ones or lasting failures.
 */
#include "clientcore/EnterpriseProbeRecovery.h"

namespace clientcore {
void EnterpriseProbeRecovery::failed(ConnectivityReport::Stage stage, double now) {
    dueAt.reset();
    failure = stage;
    if (!isTransientGatewayFailure(stage)) return;
    if (attempts == 0) dueAt = now + 2;
    if (attempts == 1) dueAt = now + 4;
}

bool EnterpriseProbeRecovery::consumeReadyCheck() {
    if (!failure) return true;
    if (!isTransientGatewayFailure(*failure) || attempts >= 2) return false;
    dueAt.reset();
    ++attempts;
    return true;
}

}  // namespace clientcore
