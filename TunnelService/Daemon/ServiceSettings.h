#pragma once
// Where the service listens, keeps its state and finds the tunnel; tests point each at a
// place of their own.
#include <chrono>
#include <optional>
#include <string>

#include "ClientConnection.h"

namespace tavorin::daemon {

struct ServiceSettings {
    std::string socketPath;
    std::string stateDirectory;
    std::string tunnelExecutable;
    std::optional<std::string> engineExecutable;  // handed to the tunnel; absent: its PATH
    // How long a tunnel told to stop may take before SIGTERM, and again before SIGKILL.
    std::chrono::milliseconds stopGrace{5000};
    ConnectionLimits limits;
};

}  // namespace tavorin::daemon
