/*
 * Uses counted_ to pair each added observer with one removal, skipped when the controller is
 * already gone.
 */
#include "Tunnel/StatsObservation.h"

namespace tavorin {

void StatsObservation::appear() {
    if (counted_ || !vpn_) return;
    counted_ = true;
    vpn_->addStatsObserver();
}

void StatsObservation::leave() {
    if (!counted_) return;
    counted_ = false;
    if (!vpn_) return;
    vpn_->removeStatsObserver();
}

}  // namespace tavorin
