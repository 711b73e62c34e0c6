#pragma once
// One node's latest latency probe: a measured handshake time, a probe under way, or a
// failure. A node that was never probed has no result.
#include <cstdint>

#include "clientcore/support/UuidTable.h"

namespace tavorin {

struct NodeLatencyResult {
    enum class Kind { ms, testing, failed };

    Kind kind = Kind::testing;
    std::int64_t milliseconds = 0;  // with `ms`: the whole milliseconds, at least 1

    static NodeLatencyResult ms(std::int64_t milliseconds) { return {Kind::ms, milliseconds}; }
    static NodeLatencyResult testing() { return {Kind::testing, 0}; }
    static NodeLatencyResult failed() { return {Kind::failed, 0}; }

    friend bool operator==(const NodeLatencyResult&, const NodeLatencyResult&) = default;
};

// The results by node identifier.
using NodeLatencyResults = clientcore::UuidTable<NodeLatencyResult>;

}  // namespace tavorin
