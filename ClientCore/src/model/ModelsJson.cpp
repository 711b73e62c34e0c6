// JSON coding of the profile records: required keys must be present and typed, optional keys
// read missing and null as absent and are left out when absent, unknown keys are ignored.
#include <cmath>
#include <string>

#include "clientcore/Models.h"

namespace clientcore {

using json::Json;
using json::JsonError;
using json::ObjectReader;

namespace {

// Written in list order. An empty list gives [] because the value starts as Json::array(); a
// default Json is null, which the readers refuse for a required list such as "nodeIDs".
Json uuidArray(const std::vector<Uuid>& ids) {
    Json array = Json::array();
    for (const Uuid& id : ids) array.push_back(id.text());
    return array;
}

// Starts as an object for the same reason as uuidArray: a map with no entries must come out as {}
// and not as null, since a plugin's "options" is a required key.
Json stringMap(const std::map<std::string, std::string>& map) {
    Json object = Json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

// Presence decides, not content: an empty string or a false that is present is written, while an
// absent value adds no key at all.
template <typename Value>
void putOptional(Json& object, const char* key, const std::optional<Value>& value) {
    if (value) object[key] = *value;
}

// Overload resolution prefers this plain function to the template for an equally good match, so an
// optional Uuid goes out as its text and not through a direct assignment.
void putOptional(Json& object, const char* key, const std::optional<Uuid>& value) {
    if (value) object[key] = value->text();
}

// Reads a required string and maps it with fromRaw. A text that fromRaw doesn't know stops the
// read with, for example, "kind: unknown value". SnapshotReader::scalarField builds the same
// message, without quotes around the key, so a change here needs the same change there.
template <typename Enum>
Enum enumeration(const ObjectReader& reader, std::string_view key,
                 std::optional<Enum> (*fromRaw)(std::string_view)) {
    std::optional<Enum> value = fromRaw(reader.string(key));
    if (!value) throw JsonError(std::string(key) + ": unknown value");
    return *value;
}

// Reads the elements in order, so the first faulty one ends the read with its own message. The
// caller must have made sure that the value is an array, because iterating a JSON object would
// quietly walk its values as though they were elements.
template <typename Record>
std::vector<Record> records(const Json& array, Record (*read)(const Json&)) {
    std::vector<Record> result;
    result.reserve(array.size());
    for (const Json& element : array) result.push_back(read(element));
    return result;
}

// The toJson overload is chosen by the element type. The parameter is left generic because
// snapshot.nodes is a container of its own and not a plain vector.
Json jsonArray(const auto& values) {
    Json result = Json::array();
    for (const auto& value : values) result.push_back(toJson(value));
    return result;
}

}  // namespace

Json toJson(const ShadowsocksPlugin& plugin) {
    // A braced list turns into an object only while each entry is a pair that starts with a
    // string. The nested stringMap call keeps the options an object even when there are none.
    return Json{{"name", plugin.name}, {"options", stringMap(plugin.options)}};
}

// "id", "name" and "nodeIDs" are written even when empty, as subscriptionFromJson requires them;
// only the date may be left out.
Json toJson(const SubscriptionProfile& subscription) {
    Json object{{"id", subscription.id.text()},
                {"name", subscription.name},
                {"nodeIDs", uuidArray(subscription.nodeIDs)}};
    if (subscription.lastUpdated) {
        const double seconds = subscription.lastUpdated->secondsSinceReferenceDate;
        // JSON has no form for these; writing null would silently drop the date.
        if (!std::isfinite(seconds)) throw JsonError("lastUpdated: not a finite number");
        object["lastUpdated"] = seconds;
    }
    return object;
}

Json toJson(const TransportOptions& transport) {
    Json object = Json::object();
    object["type"] = transport.type;
    putOptional(object, "path", transport.path);
    // A present but empty map is written as {} and reads back as present. The difference matters
    // later: checkTransport refuses a grpc transport that has headers at all, even empty ones.
    if (transport.headers) object["headers"] = stringMap(*transport.headers);
    putOptional(object, "serviceName", transport.serviceName);
    return object;
}

Json toJson(const ProtocolOptions& options) {
    // "alpn" is put in as an empty array first, so the key is there when the loop has nothing to
    // add. protocolOptionsFromJson refuses an object without it.
    Json object{{"tls", options.tls}, {"alpn", Json::array()}};
    for (const std::string& protocol : options.alpn) object["alpn"].push_back(protocol);
    if (options.transport) object["transport"] = toJson(*options.transport);
    putOptional(object, "security", options.security);
    putOptional(object, "alterID", options.alterID);
    putOptional(object, "flow", options.flow);
    putOptional(object, "packetEncoding", options.packetEncoding);
    putOptional(object, "udp", options.udp);
    if (options.plugin) object["plugin"] = toJson(*options.plugin);
    return object;
}

// With nothing set this gives {}, which the node still stores under "enterprise", so reading back
// yields a present record with no values and not an absent one.
Json toJson(const EnterpriseOptions& enterprise) {
    Json object = Json::object();
    putOptional(object, "authGroup", enterprise.authGroup);
    putOptional(object, "serverPin", enterprise.serverPin);
    putOptional(object, "testURL", enterprise.testURL);
    return object;
}

// The required keys go in with the initializer, and the optional ones follow only if set. The port
// is written as it stands; its range is the business of Validation::profile.
Json toJson(const NodeProfile& node) {
    Json object{{"id", node.id.text()},
                {"name", node.name},
                {"kind", rawValue(node.kind)},
                {"host", node.host},
                {"port", node.port}};
    putOptional(object, "username", node.username);
    putOptional(object, "method", node.method);
    putOptional(object, "serverName", node.serverName);
    if (node.options) object["options"] = toJson(*node.options);
    if (node.enterprise) object["enterprise"] = toJson(*node.enterprise);
    putOptional(object, "via", node.via);
    return object;
}

Json toJson(const ProxyGroup& group) {
    Json object{{"id", group.id.text()},
                {"name", group.name},
                {"kind", rawValue(group.kind)},
                {"nodeIDs", uuidArray(group.nodeIDs)},
                {"subscriptionIDs", uuidArray(group.subscriptionIDs)}};
    putOptional(object, "filter", group.filter);
    putOptional(object, "selectedNodeID", group.selectedNodeID);
    putOptional(object, "allNodes", group.allNodes);
    return object;
}

Json toJson(const RouteRule& rule) {
    return Json{{"id", rule.id.text()},
                {"kind", rawValue(rule.kind)},
                {"value", rule.value},
                {"action", rawValue(rule.action)}};
}

Json toJson(const ClientSettings& settings) {
    Json object{{"mode", rawValue(settings.mode)},
                {"dnsServer", settings.dnsServer},
                {"rules", jsonArray(settings.rules)}};
    putOptional(object, "bootstrapDNS", settings.bootstrapDNS);
    // putOptional would assign the enumeration itself, while the readers expect its stored text,
    // so this field goes through rawValue by hand.
    if (settings.finalAction) object["finalAction"] = rawValue(*settings.finalAction);
    return object;
}

// "subscriptions" and "groups" are written even when empty, although snapshotFromJson also accepts
// a document without them.
Json toJson(const ProfileSnapshot& snapshot) {
    Json object{{"nodes", jsonArray(snapshot.nodes)},
                {"settings", toJson(snapshot.settings)},
                {"subscriptions", jsonArray(snapshot.subscriptions)},
                {"groups", jsonArray(snapshot.groups)}};
    putOptional(object, "selectedID", snapshot.selectedID);
    return object;
}

ShadowsocksPlugin shadowsocksPluginFromJson(const Json& value) {
    ObjectReader reader(value);
    // C++ leaves the order of these two arguments open. If both keys are faulty, the compiler's
    // choice decides which message is thrown, and pluginOptionsReadFirst in ProfileDocument.cpp
    // finds that choice out to report the same one.
    return ShadowsocksPlugin(reader.string("name"), reader.stringMap("options"));
}

// The order of the reads is part of the behaviour: the first fault met is the one thrown.
// subscriptionFields in ProfileDocument.cpp lists the keys in this same order, and the other
// record readers have such a table too.
SubscriptionProfile subscriptionFromJson(const Json& value) {
    ObjectReader reader(value);
    SubscriptionProfile subscription;
    subscription.id = reader.uuid("id");
    subscription.name = reader.string("name");
    subscription.nodeIDs = reader.uuidArray("nodeIDs");
    // The condition tests whether a number is there, not its value, so a date of 0 seconds is
    // kept.
    if (std::optional<double> seconds = reader.optionalNumber("lastUpdated")) {
        subscription.lastUpdated = Timestamp{*seconds};
    }
    return subscription;
}

// Any string is accepted as "type" here; checkTransport later refuses everything but "ws" and
// "grpc".
TransportOptions transportOptionsFromJson(const Json& value) {
    ObjectReader reader(value);
    TransportOptions transport;
    transport.type = reader.string("type");
    transport.path = reader.optionalString("path");
    transport.headers = reader.optionalStringMap("headers");
    transport.serviceName = reader.optionalString("serviceName");
    return transport;
}

ProtocolOptions protocolOptionsFromJson(const Json& value) {
    ObjectReader reader(value);
    // "tls" is read first because the constructor takes it, so its fault wins over one in "alpn".
    ProtocolOptions options(reader.boolean("tls"));
    options.alpn = reader.stringArray("alpn");
    if (const Json* transport = reader.optional("transport"))
        options.transport = transportOptionsFromJson(*transport);
    options.security = reader.optionalString("security");
    options.alterID = reader.optionalInteger("alterID");
    options.flow = reader.optionalString("flow");
    options.packetEncoding = reader.optionalString("packetEncoding");
    options.udp = reader.optionalBoolean("udp");
    if (const Json* plugin = reader.optional("plugin")) options.plugin = shadowsocksPluginFromJson(*plugin);
    return options;
}

EnterpriseOptions enterpriseOptionsFromJson(const Json& value) {
    ObjectReader reader(value);
    EnterpriseOptions enterprise;
    enterprise.authGroup = reader.optionalString("authGroup");
    enterprise.serverPin = reader.optionalString("serverPin");
    enterprise.testURL = reader.optionalString("testURL");
    return enterprise;
}

NodeProfile nodeFromJson(const Json& value) {
    ObjectReader reader(value);
    NodeProfile node;
    node.id = reader.uuid("id");
    node.name = reader.string("name");
    node.kind = enumeration(reader, "kind", proxyKindFromRaw);
    node.host = reader.string("host");
    // Only the type is checked: a port of 70000 reads without a fault and is refused later by
    // Validation::profile.
    node.port = reader.integer("port");
    node.username = reader.optionalString("username");
    node.method = reader.optionalString("method");
    node.serverName = reader.optionalString("serverName");
    if (const Json* options = reader.optional("options")) node.options = protocolOptionsFromJson(*options);
    if (const Json* enterprise = reader.optional("enterprise"))
        node.enterprise = enterpriseOptionsFromJson(*enterprise);
    node.via = reader.optionalUuid("via");
    return node;
}

ProxyGroup groupFromJson(const Json& value) {
    ObjectReader reader(value);
    ProxyGroup group;
    group.id = reader.uuid("id");
    group.name = reader.string("name");
    group.kind = enumeration(reader, "kind", groupKindFromRaw);
    group.nodeIDs = reader.uuidArray("nodeIDs");
    group.subscriptionIDs = reader.uuidArray("subscriptionIDs");
    group.filter = reader.optionalString("filter");
    // The identifier is not compared with nodeIDs, so a selection outside the group's own list
    // reads without a fault.
    group.selectedNodeID = reader.optionalUuid("selectedNodeID");
    group.allNodes = reader.optionalBoolean("allNodes");
    return group;
}

RouteRule ruleFromJson(const Json& value) {
    ObjectReader reader(value);
    RouteRule rule;
    rule.id = reader.uuid("id");
    rule.kind = enumeration(reader, "kind", ruleKindFromRaw);
    rule.value = reader.string("value");
    rule.action = enumeration(reader, "action", ruleActionFromRaw);
    return rule;
}

ClientSettings settingsFromJson(const Json& value) {
    ObjectReader reader(value);
    ClientSettings settings;
    settings.mode = enumeration(reader, "mode", routingModeFromRaw);
    settings.dnsServer = reader.string("dnsServer");
    settings.rules = records(reader.array("rules"), ruleFromJson);
    settings.bootstrapDNS = reader.optionalString("bootstrapDNS");
    // enumeration treats its key as required, so missing and null have to be filtered out first. A
    // present value still has to be one of the known texts.
    if (reader.optional("finalAction"))
        settings.finalAction = enumeration(reader, "finalAction", ruleActionFromRaw);
    return settings;
}

ProfileSnapshot snapshotFromJson(const Json& value) {
    ObjectReader reader(value);
    ProfileSnapshot snapshot;
    snapshot.nodes = records(reader.array("nodes"), nodeFromJson);
    snapshot.selectedID = reader.optionalUuid("selectedID");
    snapshot.settings = settingsFromJson(reader.object("settings"));
    // A missing list is an older document; a null one is a fault.
    if (reader.has("subscriptions"))
        snapshot.subscriptions = records(reader.array("subscriptions"), subscriptionFromJson);
    if (const Json* groups = reader.optional("groups")) {
        // Without this test an object under "groups" would reach records and be walked value by
        // value. The wording differs from that of reader.array, and Read::optionalRecordArray
        // repeats it exactly.
        if (!groups->is_array()) throw JsonError("groups: not an array");
        snapshot.groups = records(*groups, groupFromJson);
    }
    return snapshot;
}

// encodeSnapshot and decodeSnapshot, which give what these give without a tree, are in
// ProfileDocument.cpp.

}  // namespace clientcore
