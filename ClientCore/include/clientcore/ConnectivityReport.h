#pragma once
// The tunnel's answer to "connectivity-v1": the stage at which the end-to-end check failed, or
// "ok" with its delay. Written by the tunnel, read by the application.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/TunnelJson.h"

namespace clientcore {

struct ConnectivityReport {
    // In declaration order.
    enum class Stage {
        ok,           // every stage passed
        dns,          // name resolution through the tunnel failed
        tcp,          // the TCP connection through the node failed
        https,        // the HTTPS request failed
        target,       // gateway: the access check of the target network failed
        route,        // gateway: the test address lies outside the routes the gateway assigned
        unavailable,  // the tunnel could not run the check, or gave no usable answer
        timeout,      // no result in time
    };

    Stage stage = Stage::unavailable;
    std::int64_t delayMS = 0;  // meaningful with `ok`
    // Gateway checks only: the target check included a name lookup.
    std::optional<bool> dnsChecked;

    ConnectivityReport() = default;
    ConnectivityReport(Stage stage, std::int64_t delayMS, std::optional<bool> dnsChecked = std::nullopt)
        : stage(stage), delayMS(delayMS), dnsChecked(dnsChecked) {}

    // Absent when the datum is unreadable.
    static std::optional<ConnectivityReport> decode(std::string_view datum);
    static ConnectivityReport fromJson(const json::Json& value);  // throws JsonError
    std::string encode() const;
    json::OrderedJson toJson() const;

    friend bool operator==(const ConnectivityReport&, const ConnectivityReport&) = default;
};

std::string_view toText(ConnectivityReport::Stage stage);
std::optional<ConnectivityReport::Stage> connectivityStageFromText(std::string_view text);

// dns, tcp or timeout: a failure that a gateway re-check or reconnect may mend.
bool isTransientGatewayFailure(ConnectivityReport::Stage stage);

}  // namespace clientcore
