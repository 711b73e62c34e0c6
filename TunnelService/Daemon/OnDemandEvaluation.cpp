/*
 * Decides what a list of on-demand rules asks for on a given network path, from its arguments
 * alone. Order matters: the first rule that passes both the interface and the name test wins.
 */
#include "OnDemandEvaluation.h"

#include <algorithm>

namespace tavorin::daemon {
namespace {

bool matchesInterface(OnDemandRule::InterfaceType match, NetworkInterface::Type type) {
    switch (match) {
        case OnDemandRule::InterfaceType::any:
            return true;
        case OnDemandRule::InterfaceType::wifi:
            return type == NetworkInterface::Type::wifi;
        case OnDemandRule::InterfaceType::ethernet:
            return type == NetworkInterface::Type::wired;
        case OnDemandRule::InterfaceType::cellular:
            return type == NetworkInterface::Type::cellular;
    }
    // Reached by a value outside the enumerators, which matches nothing.
    return false;
}

}  // namespace

std::optional<OnDemandRule::Action> evaluateOnDemandRules(const std::vector<OnDemandRule>& rules,
                                                          const NetworkPath& path,
                                                          const std::optional<std::string>& ssid) {
    if (!path.satisfied || path.interfaces.empty()) return std::nullopt;
    const auto type = path.interfaces.front().type;
    for (const auto& rule : rules) {
        if (!matchesInterface(rule.interfaceTypeMatch, type)) continue;
        // An empty list puts no condition on the name. A rule for "home" is passed over on "cafe",
        // and also when the name is unknown.
        if (!rule.ssidMatch.empty() &&
            (!ssid || std::find(rule.ssidMatch.begin(), rule.ssidMatch.end(), *ssid) == rule.ssidMatch.end()))
            continue;
        return rule.action;
    }
    // Absent is not the same as disconnect: the service then leaves the tunnel as it is.
    return std::nullopt;
}

}  // namespace tavorin::daemon
