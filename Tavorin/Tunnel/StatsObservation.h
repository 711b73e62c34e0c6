#pragma once
// One screen's share of a controller's statistics observers: counted once while the screen is
// in view, whatever number of show and hide notices arrive, and given back when the screen
// is destroyed while still counted, so the other observers' shares are never taken.
#include <QPointer>

#include "Tunnel/VPNController.h"

namespace tavorin {

class StatsObservation {
   public:
    explicit StatsObservation(VPNController& vpn) : vpn_(&vpn) {}
    ~StatsObservation() { leave(); }
    StatsObservation(const StatsObservation&) = delete;
    StatsObservation& operator=(const StatsObservation&) = delete;

    bool counted() const { return counted_; }
    // Each followed by the controller's refreshStatsPolling(); a repeat does nothing.
    void appear();
    void leave();

   private:
    QPointer<VPNController> vpn_;
    bool counted_ = false;
};

}  // namespace tavorin
