#pragma once
// The automatic re-checks of a gateway connection after a failed connectivity check: two at
// most, 2 s and then 4 s after the failures a re-check can mend.
#include <optional>

#include "clientcore/ConnectivityReport.h"

namespace clientcore {

struct EnterpriseProbeRecovery {
    int attempts = 0;             // re-checks used since the last success or reset
    std::optional<double> dueAt;  // seconds of system uptime when the next re-check may start
    std::optional<ConnectivityReport::Stage> failure;  // the stage of the last failed check

    // Records a failed check at uptime `now` (seconds).
    void failed(ConnectivityReport::Stage stage, double now);
    // Whether a check may start now that the gateway is ready; a recovery check takes an attempt.
    bool consumeReadyCheck();

    friend bool operator==(const EnterpriseProbeRecovery&, const EnterpriseProbeRecovery&) = default;
};

}  // namespace clientcore
