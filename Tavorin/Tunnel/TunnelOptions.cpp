#include "Tunnel/TunnelOptions.h"

namespace tavorin {

TunnelOptions TunnelOptions::load(const Preferences& preferences) {
    return {preferences.boolean(preferencekeys::killSwitch).value_or(false),
            preferences.boolean(preferencekeys::flushDNSOnNetworkChange).value_or(false)};
}

std::error_code TunnelOptions::save(Preferences& preferences) const {
    preferences.setBoolean(preferencekeys::killSwitch, killSwitch);
    preferences.setBoolean(preferencekeys::flushDNSOnNetworkChange, flushDNSOnNetworkChange);
    return preferences.sync();
}

}  // namespace tavorin
