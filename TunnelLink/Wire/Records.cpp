/*
 * Translates configurations, their states, status events, errors and start options between structs
 * and the JSON of the service protocol. Larger records are built from smaller ones: a state
 * contains fields, and fields contain a protocol and on-demand rules. A writer and its reader must
 * agree on the keys, some of which differ from the member names, such as "protocol" and "ssids".
 * Optional values that are absent are left out of the object. Values refused here raise JsonError.
 */
#include "Wire/Records.h"

#include <array>
#include <utility>

namespace tavorin::wire {
namespace {

namespace json = clientcore::json;
using json::Json;

// These tables serve both directions, so a new enumerator needs one row here. The texts are part
// of the wire format, and both ends must know them.
constexpr std::array actionNames{
    std::pair{OnDemandRule::Action::connect, std::string_view("connect")},
    std::pair{OnDemandRule::Action::disconnect, std::string_view("disconnect")},
    std::pair{OnDemandRule::Action::ignore, std::string_view("ignore")},
};
constexpr std::array interfaceTypeNames{
    std::pair{OnDemandRule::InterfaceType::any, std::string_view("any")},
    std::pair{OnDemandRule::InterfaceType::wifi, std::string_view("wifi")},
    std::pair{OnDemandRule::InterfaceType::ethernet, std::string_view("ethernet")},
    std::pair{OnDemandRule::InterfaceType::cellular, std::string_view("cellular")},
};

template <typename Table, typename Value>
std::string_view nameOf(const Table& table, Value value) {
    for (const auto& [candidate, name] : table)
        if (candidate == value) return name;
    // Reached when an enumerator has no row in its table. The compiler does not notice a forgotten
    // row, so it shows only when such a value is written.
    throw json::JsonError("unknown enumeration value");
}

// The reverse search: the result type comes from the table's first column, and what names the
// field in the error. The comparison is exact, so "WiFi" does not match "wifi".
template <typename Table>
auto valueOf(const Table& table, std::string_view name, std::string_view what) {
    for (const auto& [value, candidate] : table)
        if (candidate == name) return value;
    throw json::JsonError(std::string("unknown value of ") + std::string(what));
}

Json ruleToJson(const OnDemandRule& rule) {
    return Json{{"action", nameOf(actionNames, rule.action)},
                {"interfaceType", nameOf(interfaceTypeNames, rule.interfaceTypeMatch)},
                {"ssids", rule.ssidMatch}};
}

OnDemandRule ruleFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    OnDemandRule rule;
    rule.action = valueOf(actionNames, reader.string("action"), "action");
    rule.interfaceTypeMatch = valueOf(interfaceTypeNames, reader.string("interfaceType"), "interfaceType");
    // The key is required even for a rule that names no network; such a rule carries an empty
    // array.
    rule.ssidMatch = reader.stringArray("ssids");
    return rule;
}

Json protocolToJson(const TunnelProviderProtocol& protocol) {
    Json value{{"serverAddress", protocol.serverAddress},
               {"providerConfiguration", protocol.providerConfiguration},
               {"disconnectOnSleep", protocol.disconnectOnSleep},
               {"includeAllNetworks", protocol.includeAllNetworks},
               {"excludeLocalNetworks", protocol.excludeLocalNetworks}};
    // The test is for presence and not for content, so an identifier that is present but empty is
    // still written.
    if (protocol.providerBundleIdentifier)
        value["providerBundleIdentifier"] = *protocol.providerBundleIdentifier;
    return value;
}

TunnelProviderProtocol protocolFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = reader.optionalString("providerBundleIdentifier");
    protocol.serverAddress = reader.string("serverAddress");
    // Only the outer shape is asked for here; the entries inside are carried along without being
    // looked at.
    protocol.providerConfiguration = reader.object("providerConfiguration");
    protocol.disconnectOnSleep = reader.boolean("disconnectOnSleep");
    protocol.includeAllNetworks = reader.boolean("includeAllNetworks");
    protocol.excludeLocalNetworks = reader.boolean("excludeLocalNetworks");
    return protocol;
}

// Shared by the state and the status event, so both leave the key out when there is no date.
void putConnectedDate(Json& value, const std::optional<double>& date) {
    if (date) value["connectedDate"] = *date;
}

}  // namespace

TunnelStatus statusFromNumber(std::int64_t number) {
    // Relies on the statuses being numbered without gaps from 0 to disconnecting: 5 passes, while
    // -1 and 6 throw. A status added after disconnecting needs this bound moved, or it is refused
    // on reading.
    if (number < 0 || number > static_cast<std::int64_t>(TunnelStatus::disconnecting))
        throw json::JsonError("unknown status");
    return static_cast<TunnelStatus>(number);
}

Json parsePayload(std::string_view payload) { return json::parse(payload); }

Json configurationFieldsToJson(const TunnelConfigurationFields& fields) {
    Json rules = Json::array();
    for (const auto& rule : fields.onDemandRules) rules.push_back(ruleToJson(rule));
    Json value{{"localizedDescription", fields.localizedDescription},
               {"isEnabled", fields.isEnabled},
               {"onDemandRules", std::move(rules)},
               {"isOnDemandEnabled", fields.isOnDemandEnabled}};
    // Without a protocol the key is missing, and configurationFieldsFromJson then leaves
    // protocolConfiguration empty.
    if (fields.protocolConfiguration) value["protocol"] = protocolToJson(*fields.protocolConfiguration);
    return value;
}

TunnelConfigurationFields configurationFieldsFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    TunnelConfigurationFields fields;
    if (const auto* protocol = reader.optional("protocol"))
        fields.protocolConfiguration = protocolFromJson(*protocol);
    fields.localizedDescription = reader.string("localizedDescription");
    fields.isEnabled = reader.boolean("isEnabled");
    // The rules keep their order, and one rule that cannot be read throws, so no shortened list is
    // returned.
    for (const auto& rule : reader.array("onDemandRules")) fields.onDemandRules.push_back(ruleFromJson(rule));
    fields.isOnDemandEnabled = reader.boolean("isOnDemandEnabled");
    return fields;
}

Json configurationStateToJson(const ConfigurationState& state) {
    Json value{{"identifier", state.identifier},
               {"fields", configurationFieldsToJson(state.fields)},
               {"status", static_cast<int>(state.status)}};
    putConnectedDate(value, state.connectedDate);
    return value;
}

ConfigurationState configurationStateFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    ConfigurationState state;
    // Read as a UUID and turned back into text, so a text that is no UUID is not taken over as an
    // identifier.
    state.identifier = reader.uuid("identifier").text();
    state.fields = configurationFieldsFromJson(reader.object("fields"));
    // Goes through statusFromNumber, because a bare cast would accept numbers that belong to no
    // status.
    state.status = statusFromNumber(reader.integer("status"));
    state.connectedDate = reader.optionalNumber("connectedDate");
    return state;
}

// Unlike the record writers, this returns the finished payload text; the configuration concerned
// is not in it and has to travel in the frame header.
std::string encodeStatusEvent(const StatusEvent& event) {
    Json value{{"status", static_cast<int>(event.status)}};
    putConnectedDate(value, event.connectedDate);
    return json::dump(value);
}

StatusEvent decodeStatusEvent(std::string_view payload) {
    const auto value = parsePayload(payload);
    const json::ObjectReader reader(value);
    return {statusFromNumber(reader.integer("status")), reader.optionalNumber("connectedDate")};
}

Json wireErrorToJson(const WireError& error) {
    Json value{{"code", error.code}};
    // An empty detail is not sent, and a missing one is read as empty, so the two cannot be told
    // apart after the round trip.
    if (!error.detail.empty()) value["detail"] = error.detail;
    return value;
}

WireError wireErrorFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    return {reader.string("code"), reader.optionalString("detail").value_or("")};
}

Json startOptionsToJson(const TunnelStartOptions& options) {
    // The temporary copy selects the overload below, which empties its argument; the caller's map
    // stays as it was.
    return startOptionsToJson(TunnelStartOptions(options));
}

// Consumes the options: the texts are moved into the JSON value, which spares a second copy of
// long ones.
Json startOptionsToJson(TunnelStartOptions&& options) {
    Json value = Json::object();
    for (auto& [key, text] : options) value[key] = std::move(text);
    // Moved-from strings have unspecified contents, so clearing leaves the caller with a plainly
    // empty map.
    options.clear();
    return value;
}

TunnelStartOptions startOptionsFromJson(const Json& value) {
    // No ObjectReader is made here, since the keys are not known beforehand, so the shape is
    // checked by hand.
    if (!value.is_object()) throw json::JsonError("options is not an object");
    TunnelStartOptions options;
    // Any key is accepted, but its value must be a text. The error says "option" and does not name
    // the key.
    for (const auto& [key, text] : value.items()) options.emplace(key, json::asString(text, "option"));
    return options;
}

}  // namespace tavorin::wire
