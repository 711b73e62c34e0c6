/*
 * Copies what the controller reports at the moment of the call into a plain value that can be kept
 * and compared.
 */
#include "Shell/Home/ConnectionState.h"

#include "Tunnel/VPNController.h"

namespace tavorin {

// Fields are assigned one by one: a field added to the struct but not here still compiles and
// silently keeps its default.
ConnectionState ConnectionState::of(const VPNController& controller) {
    ConnectionState state;
    state.status = controller.status();
    state.active = controller.active();
    state.verified = controller.verified();
    state.orbState = controller.orbState();
    state.statusText = controller.statusText();
    state.connectionDetail = controller.connectionDetail();
    state.link = controller.link();
    state.verification = controller.verification();
    state.connectedSince = controller.connectedSince();
    state.stats = controller.stats();
    state.isEnterprise = controller.isEnterprise();
    state.enterpriseStatus = controller.enterpriseStatus();
    state.onDemandPaused = controller.onDemandPaused();
    return state;
}

}  // namespace tavorin
