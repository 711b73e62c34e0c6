/*
 * Switches off the two monitoring flags and passes the rest of the environment through unchanged.
 */
#include "Tunnel/ShortcutConnection.h"

namespace tavorin {

VPNController::Environment statusOnlyEnvironment(VPNController::Environment environment) {
    environment.monitorsNetwork = false;
    environment.checksConnection = false;
    return environment;
}

}  // namespace tavorin
