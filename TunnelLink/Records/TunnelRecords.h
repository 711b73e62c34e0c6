#pragma once
// The plain values of the tunnel system, shared by the application's layer and the tunnel
// service: no Qt here.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Records/OnDemandRule.h"
#include "clientcore/support/Json.h"

namespace tavorin {

// The numbers are those of the wire; they never change.
enum class TunnelStatus : int {
    invalid = 0,  // the configuration is not saved, or was removed
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,  // connected before, re-establishing after a network change
    disconnecting = 5,
};

// The tunnel-provider protocol of a configuration.
struct TunnelProviderProtocol {
    // The tunnel this configuration runs; a configuration without one is not ours.
    std::optional<std::string> providerBundleIdentifier;
    std::string serverAddress;
    // Text keys, JSON values, handed to the tunnel process as they are: "includeAllNetworks",
    // "flushDNS", "enterprise", "sharedDirectory".
    clientcore::json::Json providerConfiguration = clientcore::json::Json::object();
    bool disconnectOnSleep = false;
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;

    friend bool operator==(const TunnelProviderProtocol&, const TunnelProviderProtocol&) = default;
};

// What a saved configuration holds.
struct TunnelConfigurationFields {
    std::optional<TunnelProviderProtocol> protocolConfiguration;
    std::string localizedDescription;
    bool isEnabled = false;
    std::vector<OnDemandRule> onDemandRules;
    bool isOnDemandEnabled = false;

    friend bool operator==(const TunnelConfigurationFields&, const TunnelConfigurationFields&) = default;
};

// The start options: text keys and text values ("secrets" holds the secrets hand-off). They
// exist only in memory and in the start request.
using TunnelStartOptions = std::map<std::string, std::string>;

}  // namespace tavorin
