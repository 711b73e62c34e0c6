#pragma once
// JSON forms of the tunnel system's values on the wire (Protocol.h, TunnelProcess.h). Every
// decoder is strict: a missing required key, a wrong type or an unknown value throws
// clientcore::json::JsonError and yields nothing.
#include <optional>
#include <string>
#include <string_view>

#include "Records/TunnelRecords.h"
#include "clientcore/support/Json.h"

namespace tavorin::wire {

// Fields: {"protocol": Protocol | absent, "localizedDescription": text, "isEnabled": bool,
//          "onDemandRules": [{"action": a, "interfaceType": t, "ssids": [text]}],
//          "isOnDemandEnabled": bool}
// Protocol: {"providerBundleIdentifier": text | absent, "serverAddress": text,
//            "providerConfiguration": object, "disconnectOnSleep": bool,
//            "includeAllNetworks": bool, "excludeLocalNetworks": bool}
clientcore::json::Json configurationFieldsToJson(const TunnelConfigurationFields& fields);
TunnelConfigurationFields configurationFieldsFromJson(const clientcore::json::Json& value);

// A saved configuration with its session's state, as loadAll, save and reload answer.
struct ConfigurationState {
    std::string identifier;
    TunnelConfigurationFields fields;
    TunnelStatus status = TunnelStatus::disconnected;
    std::optional<double> connectedDate;  // seconds since 2001-01-01 UTC

    friend bool operator==(const ConfigurationState&, const ConfigurationState&) = default;
};
clientcore::json::Json configurationStateToJson(const ConfigurationState& state);
ConfigurationState configurationStateFromJson(const clientcore::json::Json& value);

// The "status" event.
struct StatusEvent {
    TunnelStatus status = TunnelStatus::disconnected;
    std::optional<double> connectedDate;

    friend bool operator==(const StatusEvent&, const StatusEvent&) = default;
};
std::string encodeStatusEvent(const StatusEvent& event);
StatusEvent decodeStatusEvent(std::string_view payload);

// An "error" reply, a last disconnect error or a tunnel's "disconnectError".
struct WireError {
    std::string code;
    std::string detail;  // empty: none

    friend bool operator==(const WireError&, const WireError&) = default;
};
clientcore::json::Json wireErrorToJson(const WireError& error);
WireError wireErrorFromJson(const clientcore::json::Json& value);

clientcore::json::Json startOptionsToJson(const TunnelStartOptions& options);
// As above, taking the texts over instead of copying them (a start's secrets run to megabytes).
clientcore::json::Json startOptionsToJson(TunnelStartOptions&& options);
TunnelStartOptions startOptionsFromJson(const clientcore::json::Json& value);

// A valid status number, else JsonError.
TunnelStatus statusFromNumber(std::int64_t number);

// Parses a payload object with the strict layer (duplicate keys refused).
clientcore::json::Json parsePayload(std::string_view payload);

}  // namespace tavorin::wire
