#pragma once
// A VPN controller over an in-process tunnel system whose clock moves only when a picture moves
// it, with the system extension installed and its service answering, following no network.
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "Tunnel/VPNController.h"

namespace tavorin::screenshots {

struct FakeTunnelController {
    FakeClock clock;
    FakeTunnelSystem system{clock};
    SystemExtensionActivator activator{[] {
        SystemExtensionActivator::System ready;
        ready.serviceAnswers = []() -> QCoro::Task<bool> { co_return true; };
        ready.isInstalled = [] { return true; };
        return ready;
    }()};
    VPNController vpn{[this] {
        VPNController::Environment environment;
        environment.system = &system;
        environment.clock = &clock;
        environment.activator = &activator;
        environment.monitorsNetwork = false;
        return environment;
    }()};
};

}  // namespace tavorin::screenshots
