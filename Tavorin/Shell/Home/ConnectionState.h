#pragma once
// What the window reads of its VPN controller, in one value: the home page's sections are
// functions of it, so they can be shown and tested for any state the controller can be in.
#include <optional>
#include <string>

#include "Records/EnterpriseStatus.h"
#include "Records/TunnelRecords.h"
#include "Records/TunnelStatsReport.h"
#include "Tunnel/NetworkLink.h"
#include "Tunnel/PowerOrbMode.h"
#include "clientcore/ConnectionVerification.h"
#include "clientcore/Models.h"

namespace tavorin {

class VPNController;

struct ConnectionState {
    TunnelStatus status = TunnelStatus::disconnected;
    bool active = false;
    bool verified = false;
    PowerOrbMode orbState = PowerOrbMode::off;
    std::string statusText;
    std::string connectionDetail;
    NetworkLink link;
    clientcore::ConnectionVerification verification;
    std::optional<clientcore::Timestamp> connectedSince;
    std::optional<TunnelStatsReport> stats;
    bool isEnterprise = false;
    std::optional<EnterpriseStatus> enterpriseStatus;
    bool onDemandPaused = false;

    // The controller's fields and derived texts as they are now.
    static ConnectionState of(const VPNController& controller);
    friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

}  // namespace tavorin
