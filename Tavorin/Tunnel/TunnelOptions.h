#pragma once
// The two switches that shape the tunnel at its next connect: the kill switch ("断网保护") and
// flushing the system DNS cache after a change of network. Stored as Booleans under
// "pelluxKillSwitch" and "pelluxFlushDNSOnNetworkChange"; an absent key reads as off.
#include <system_error>

#include "Platform/Preferences.h"

namespace tavorin {

struct TunnelOptions {
    bool killSwitch = false;
    bool flushDNSOnNetworkChange = false;

    static TunnelOptions load(const Preferences& preferences);
    // Writes both keys, one after the other, and then to disk; a write that failed gives its
    // reason (the values stay in the preferences' memory until they are set again).
    std::error_code save(Preferences& preferences) const;

    friend bool operator==(const TunnelOptions&, const TunnelOptions&) = default;
};

}  // namespace tavorin
