// Connection templates: strict decoding of the managed service's list, the node each template
// becomes, and the writer.
#include "clientcore/ConnectionTemplate.h"

#include <nlohmann/json.hpp>

#include "clientcore/Validation.h"
#include "gateways/TemplateCoding.h"

namespace clientcore {

namespace {

using templatecoding::invalidProfile;

// Templates spell an absent text field as an empty string while nodes use an unset optional, and
// this bridges the two.
std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// "headers" holds nothing or the one entry "Host", spelt exactly so.
std::map<std::string, std::string> templateHeaders(const json::ObjectReader& reader) {
    const json::Json& headers = reader.object("headers");
    templatecoding::requireKeys(headers, {"Host"}, {});
    return reader.stringMap("headers");
}

// Only "type" is required. An absent optional key leaves its field unset, and an explicit null is
// refused before any value is read, so null never stands in for "absent" here.
TransportOptions templateTransport(const json::Json& object) {
    templatecoding::requireKeys(object, {"type", "path", "headers", "serviceName"}, {"type"});
    const json::ObjectReader reader(object);
    for (const std::string_view key : {"path", "headers", "serviceName"})
        templatecoding::refuseNull(reader, key);
    TransportOptions transport;
    transport.type = reader.string("type");
    transport.path = reader.optionalString("path");
    if (reader.has("headers")) transport.headers = templateHeaders(reader);
    transport.serviceName = reader.optionalString("serviceName");
    return transport;
}

// The protocol options a template may carry: never a Shadowsocks plugin.
ProtocolOptions templateOptions(const json::Json& object) {
    templatecoding::requireKeys(
        object, {"tls", "alpn", "transport", "security", "alterID", "flow", "packetEncoding", "udp"},
        {"tls", "alpn"});
    const json::ObjectReader reader(object);
    for (const std::string_view key : {"transport", "security", "alterID", "flow", "packetEncoding", "udp"}) {
        templatecoding::refuseNull(reader, key);
    }
    ProtocolOptions options(reader.boolean("tls"));
    options.alpn = reader.stringArray("alpn");
    if (reader.has("transport")) options.transport = templateTransport(reader.object("transport"));
    options.security = reader.optionalString("security");
    options.alterID = reader.optionalInteger("alterID");
    options.flow = reader.optionalString("flow");
    options.packetEncoding = reader.optionalString("packetEncoding");
    options.udp = reader.optionalBoolean("udp");
    return options;
}

// An unknown kind is a JsonError naming the key, unlike the broken field rules in checkFields(),
// which go through invalidProfile().
ProxyKind readKind(const json::ObjectReader& reader) {
    const std::optional<ProxyKind> kind = proxyKindFromRaw(reader.string("kind"));
    if (!kind) throw json::JsonError("\"kind\": not a node kind");
    return *kind;
}

// Holds the rules that tie fields to the kind. They must be tested on the template itself, because
// profile() drops what a kind does not use: a pin on a VLESS template or "auth" on a Trojan one
// would never reach the node, so validating the node could not notice it. The id and version are
// not carried into the node either.
void checkFields(const ConnectionTemplate& decoded) {
    const bool fortinet = decoded.kind == ProxyKind::fortinet;
    if (decoded.id <= 0 || decoded.version <= 0) invalidProfile();
    if (!templatecoding::nameFits(decoded.name) || !templatecoding::authGroupFits(decoded.authGroup))
        invalidProfile();
    if (decoded.auth && decoded.kind != ProxyKind::socks) invalidProfile();
    if (decoded.kind != ProxyKind::shadowsocks && !decoded.method.empty()) invalidProfile();
    if (fortinet && !decoded.serverName.empty()) invalidProfile();
    if (!fortinet && (!decoded.authGroup.empty() || !decoded.serverPin.empty() || !decoded.testURL.empty())) {
        invalidProfile();
    }
}

}  // namespace

// Every key must be present, even where its value is empty or null. The steps run from single
// fields to the endpoint, then the rules between fields, and last the checks on the node the
// template would become; a failure in any of them throws, so a caller never receives a
// half-checked template.
ConnectionTemplate ConnectionTemplate::fromJson(const json::Json& object) {
    templatecoding::requireKeys(object,
                                {"id", "version", "name", "kind", "host", "port", "auth", "method",
                                 "serverName", "options", "authGroup", "serverPin", "testURL"},
                                {"id", "version", "name", "kind", "host", "port", "auth", "method",
                                 "serverName", "options", "authGroup", "serverPin", "testURL"});
    const json::ObjectReader reader(object);
    ConnectionTemplate decoded;
    decoded.id = reader.integer("id");
    decoded.version = reader.integer("version");
    decoded.name = reader.string("name");
    decoded.kind = readKind(reader);
    const std::int64_t port = reader.integer("port");
    const std::string host = reader.string("host");

    // Building the gateway checks host and port together and throws if they do not form a valid
    // endpoint. Its own host and port are stored instead of the raw values, so encode(), profile()
    // and comparisons all work from the form it settled on.
    const EnterpriseGateway gateway(host, port);
    decoded.host = gateway.host();
    decoded.port = gateway.port();

    decoded.auth = reader.boolean("auth");
    decoded.method = reader.string("method");
    decoded.serverName = reader.string("serverName");
    // The key itself is required, so null is how a template says it has no options; encode()
    // writes the same null back.
    if (const json::Json* options = reader.optional("options")) decoded.options = templateOptions(*options);
    decoded.authGroup = reader.string("authGroup");
    decoded.serverPin = reader.string("serverPin");
    decoded.testURL = reader.string("testURL");

    checkFields(decoded);
    // Every per-kind node rule (ciphers, TLS, transports, pin form, test address) applies.
    Validation::profile(decoded.profile("template-validation"));
    return decoded;
}

std::vector<ConnectionTemplate> ConnectionTemplate::decodeResponse(std::string_view body) {
    return templatecoding::decodeList<ConnectionTemplate>(body, &ConnectionTemplate::fromJson);
}

// Writes all thirteen keys, empty ones included, because fromJson() demands each of them. The
// ordered object keeps insertion order, so the order of these assignments is the order of the keys
// in the text.
std::string ConnectionTemplate::encode() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["version"] = version;
    object["name"] = name;
    object["kind"] = rawValue(kind);
    object["host"] = host;
    object["port"] = port;
    object["auth"] = auth;
    object["method"] = method;
    object["serverName"] = serverName;
    object["options"] = options ? nlohmann::ordered_json(toJson(*options)) : nlohmann::ordered_json(nullptr);
    object["authGroup"] = authGroup;
    object["serverPin"] = serverPin;
    object["testURL"] = testURL;
    return templatecoding::dumpOrdered(object);
}

// The fields can be set without going through fromJson(), so the endpoint is checked again here. A
// refused host or port becomes nullopt; exceptions other than ClientCoreError still reach the
// caller.
std::optional<EnterpriseGateway> ConnectionTemplate::gateway() const {
    try {
        return EnterpriseGateway(host, port);
    } catch (const ClientCoreError&) {
        return std::nullopt;
    }
}

EnterpriseOptions ConnectionTemplate::enterpriseOptions() const {
    return EnterpriseOptions{nonEmpty(authGroup), nonEmpty(serverPin), nonEmpty(testURL)};
}

// Each call draws a new random id, so two nodes made from one template are separate nodes. The
// username is kept only for Fortinet, or for SOCKS when "auth" is set; for a VMess template a
// given name is silently dropped. fromJson() passes a placeholder name so that kinds with a login
// are validated with a username in place.
NodeProfile ConnectionTemplate::profile(const std::optional<std::string>& username) const {
    const bool fortinet = kind == ProxyKind::fortinet;
    NodeProfile node;
    node.id = Uuid::random();
    node.name = name;
    node.kind = kind;
    node.host = host;
    node.port = port;
    if (fortinet || (kind == ProxyKind::socks && auth)) node.username = username;
    node.method = nonEmpty(method);
    node.serverName = nonEmpty(serverName);
    node.options = options;
    if (fortinet) node.enterprise = enterpriseOptions();
    return node;
}

// Covers every field that encode() writes, so the same settings under a new version compare as
// different. A field added to the template has to be added here too.
bool operator==(const ConnectionTemplate& a, const ConnectionTemplate& b) {
    return a.id == b.id && a.version == b.version && textEqual(a.name, b.name) && a.kind == b.kind &&
           textEqual(a.host, b.host) && a.port == b.port && a.auth == b.auth &&
           textEqual(a.method, b.method) && textEqual(a.serverName, b.serverName) && a.options == b.options &&
           textEqual(a.authGroup, b.authGroup) && textEqual(a.serverPin, b.serverPin) &&
           textEqual(a.testURL, b.testURL);
}

}  // namespace clientcore
