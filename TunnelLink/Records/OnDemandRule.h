#pragma once
// The rules by which the tunnel service starts and stops a configuration's tunnel on its own.
// Plain values, no Qt: the application writes them into a configuration, the service evaluates
// them against the network path, in order, the first match deciding.
#include <string>
#include <vector>

namespace tavorin {

struct OnDemandRule {
    enum class Action { connect, disconnect, ignore };
    enum class InterfaceType { any, wifi, ethernet, cellular };

    Action action = Action::ignore;
    InterfaceType interfaceTypeMatch = InterfaceType::any;
    // Wi-Fi network names the rule applies to; empty means every network of the type.
    std::vector<std::string> ssidMatch;

    friend bool operator==(const OnDemandRule&, const OnDemandRule&) = default;
};

}  // namespace tavorin
