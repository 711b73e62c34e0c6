#pragma once
// What the home page shows for these status inputs, as the controller presents them: for
// pictures and benchmarks of a connection state the fake tunnel does not reach by itself.
#include "Shell/Home/ConnectionState.h"
#include "Tunnel/VPNStatusPresentation.h"

namespace tavorin::screenshots {

inline ConnectionState presentedConnection(const VPNStatusInputs& inputs) {
    ConnectionState state;
    state.status = inputs.status;
    state.active = inputs.active;
    state.verified = VPNStatusPresentation::verified(inputs);
    state.orbState = VPNStatusPresentation::orbState(inputs);
    state.statusText = VPNStatusPresentation::statusText(inputs);
    state.connectionDetail = VPNStatusPresentation::connectionDetail(inputs);
    state.verification.phase = inputs.phase;
    return state;
}

}  // namespace tavorin::screenshots
