#pragma once
// The routing card: the routing mode as a segmented choice, or, for an SSL-VPN gateway node,
// the note that the gateway decides.
#include <array>

#include "State/AppModel.h"

namespace tavorin {

struct RoutingCard {
    bool gateway = false;  // the selected node is an SSL-VPN gateway: no choice is shown
    clientcore::RoutingMode mode = clientcore::RoutingMode::rule;

    static RoutingCard make(const AppModel& model);
    friend bool operator==(const RoutingCard&, const RoutingCard&) = default;
};

// The segments, in order.
inline constexpr std::array routingModes{clientcore::RoutingMode::rule, clientcore::RoutingMode::global,
                                         clientcore::RoutingMode::direct};
std::string routingModeLabel(clientcore::RoutingMode mode);

// Saves the routing mode alone, on the profile as it stands when the change lands; a failure
// goes to the model's error text and the stored mode stays.
QCoro::Task<void> chooseRoutingMode(AppModel& model, clientcore::RoutingMode mode);

}  // namespace tavorin
