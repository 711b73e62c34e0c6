#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Platform/NetworkPath.h"
#include "Records/OnDemandRule.h"

namespace tavorin::daemon {

// The action of the first rule that matches the network in use (the first interface of a
// satisfied path, the one carrying the default route), or absent when no rule matches or
// there is no network. A rule with an SSID match needs `ssid` to be one of its names.
std::optional<OnDemandRule::Action> evaluateOnDemandRules(const std::vector<OnDemandRule>& rules,
                                                          const NetworkPath& path,
                                                          const std::optional<std::string>& ssid);

}  // namespace tavorin::daemon
