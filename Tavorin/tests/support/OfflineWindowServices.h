#pragma once
// The window root's services over a fake clock and an in-process tunnel system, following no
// network: for tests, benchmarks and pictures of the window. Both must outlive the root.
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Shell/Window/WindowRoot.h"

namespace tavorin::test {

inline WindowRoot::Services offlineWindowServices(FakeClock& clock, FakeTunnelSystem& system) {
    WindowRoot::Services services;
    services.clock = &clock;
    services.latency.followNetwork = false;
    services.controller.system = &system;
    services.controller.clock = &clock;
    services.controller.monitorsNetwork = false;
    return services;
}

}  // namespace tavorin::test
