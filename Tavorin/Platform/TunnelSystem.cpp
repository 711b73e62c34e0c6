/*
 * Keeps one process-wide tunnel system in a function-local static: the service client is built on
 * first use, and again on the first use after the pointer was set to null.
 */
#include "Platform/TunnelSystem.h"

#include "Platform/TunnelServiceClient.h"

namespace tavorin {
namespace {

std::shared_ptr<TunnelSystem>& sharedSystem() {
    static std::shared_ptr<TunnelSystem> system;
    return system;
}

}  // namespace

TunnelSystem& TunnelSystem::shared() {
    auto& system = sharedSystem();
    if (!system)
        system = std::make_shared<TunnelServiceClient>(
            TunnelServiceOptions::forLaunch(LaunchArguments::current()));
    return *system;
}

void TunnelSystem::setShared(std::shared_ptr<TunnelSystem> system) { sharedSystem() = std::move(system); }

}  // namespace tavorin
