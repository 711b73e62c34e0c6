#include "Tunnel/StatsObservation.h"

#include <algorithm>

namespace tavorin {

void StatsObservation::appear() {
    if (counted_ || !vpn_) return;
    counted_ = true;
    vpn_->statsObservers += 1;
    vpn_->refreshStatsPolling();
}

void StatsObservation::leave() {
    if (!counted_) return;
    counted_ = false;
    if (!vpn_) return;
    vpn_->statsObservers = std::max(0, vpn_->statsObservers - 1);
    vpn_->refreshStatsPolling();
}

}  // namespace tavorin
