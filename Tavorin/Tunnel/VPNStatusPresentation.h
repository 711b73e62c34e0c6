#pragma once
// What the screens show about the connection, derived from the controller's published fields:
// whether it is verified, the power button's look, the status line and the detail line. Pure;
// the controller fills the inputs on each read.
#include <optional>
#include <string>

#include "Platform/TunnelSystem.h"
#include "Records/EnterpriseStatus.h"
#include "Tunnel/NetworkLink.h"
#include "Tunnel/PowerOrbMode.h"
#include "clientcore/ConnectionVerification.h"
#include "clientcore/Models.h"

namespace tavorin {

struct VPNStatusInputs {
    bool active = false;
    bool preparing = false;
    bool awaitingApproval = false;
    TunnelStatus status = TunnelStatus::disconnected;
    bool isEnterprise = false;
    const EnterpriseStatus* enterpriseStatus = nullptr;  // absent: nullptr
    clientcore::ConnectionVerification::Phase phase = clientcore::ConnectionVerification::Unchecked{};
    std::optional<clientcore::Timestamp> verifiedAt;
    bool enterpriseDNSChecked = false;
    bool networkSwitching = false;
    NetworkLink::Kind linkKind = NetworkLink::Kind::other;
};

namespace VPNStatusPresentation {

bool verified(const VPNStatusInputs& inputs);
PowerOrbMode orbState(const VPNStatusInputs& inputs);
std::string statusText(const VPNStatusInputs& inputs);
std::string connectionDetail(const VPNStatusInputs& inputs);

// The time of day in the user's locale with hours, minutes and seconds; empty when absent.
std::string checkTime(const std::optional<clientcore::Timestamp>& time);

}  // namespace VPNStatusPresentation
}  // namespace tavorin
