// The engine outbound of one node and the SSL-VPN endpoint of a gateway.
#include "ConfigBuilderSections.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/Errors.h"
#include "clientcore/Plugins.h"
#include "clientcore/Validation.h"

namespace clientcore::ConfigBuilder {

namespace {

using Json = json::Json;

// The tag of the plain UDP server that dnsSection lists first. That entry has no detour, so the
// host name of a proxy can be resolved before the proxy is up. The text must stay equal to the tag
// written there.
constexpr const char* bootstrapResolver = "dns-bootstrap";

void requireProfile(bool condition) {
    if (!condition) throw ClientCoreError(ClientCoreError::Case::invalidProfile);
}

// The secret must fit the kind; a gateway is an endpoint, never an outbound.
void checkSecret(const NodeProfile& node, const std::string& secret) {
    // Runs before anything is built, so a bad secret ends in invalidProfile and not in a
    // half-filled outbound.
    switch (node.kind) {
        // Both or neither: a username with an empty secret is refused, and so is a secret without
        // a username.
        case ProxyKind::socks: requireProfile(node.username.has_value() == !secret.empty()); break;
        case ProxyKind::fortinet: requireProfile(false); break;
        case ProxyKind::vless:
        case ProxyKind::vmess: requireProfile(Uuid::parse(secret).has_value()); break;
        case ProxyKind::shadowsocks:
        case ProxyKind::trojan: requireProfile(!secret.empty()); break;
    }
}

// The empty text at the end is left for fortinet, which checkSecret has already refused when
// nodeOutbound gets here.
const char* typeName(ProxyKind kind) {
    switch (kind) {
        case ProxyKind::shadowsocks: return "shadowsocks";
        case ProxyKind::trojan: return "trojan";
        case ProxyKind::socks: return "socks";
        case ProxyKind::vless: return "vless";
        case ProxyKind::vmess: return "vmess";
        case ProxyKind::fortinet: break;
    }
    return "";
}

// The name for the TLS handshake falls back to the host the node connects to. An empty ALPN list
// is left out and not written as an empty array.
Json tlsObject(const NodeProfile& node) {
    Json tls(Json::value_t::object);
    tls["enabled"] = true;
    tls["server_name"] = node.serverName ? *node.serverName : node.host;
    if (node.options && !node.options->alpn.empty()) tls["alpn"] = node.options->alpn;
    return tls;
}

Json transportObject(const TransportOptions& transport) {
    Json object(Json::value_t::object);
    object["type"] = transport.type;
    if (transport.path) object["path"] = *transport.path;
    if (transport.headers) object["headers"] = *transport.headers;
    if (transport.serviceName) object["service_name"] = *transport.serviceName;
    return object;
}

}  // namespace

// Group members, outbound tags and "detour" all get their text here, so they match byte for byte.
// The result is 5 characters of prefix plus 36 of UUID.
std::string nodeTag(const Uuid& id) { return "node-" + id.lowerText(); }

// Builds the part of an outbound that follows from the node and its secret alone. The plugin and
// the upstream in node.via are left to completedOutbound. Throws invalidProfile when the secret
// does not fit the kind.
Json nodeOutbound(const NodeProfile& node, const std::string& secret, std::string tag) {
    checkSecret(node, secret);
    // Filled key by key: the initializer-list form copies every value once more, which shows
    // in profiles of many nodes.
    Json outbound(Json::value_t::object);
    outbound["type"] = typeName(node.kind);
    outbound["tag"] = std::move(tag);
    outbound["server"] = node.host;
    outbound["server_port"] = node.port;
    outbound["domain_resolver"] = bootstrapResolver;
    const ProtocolOptions* options = node.options ? &*node.options : nullptr;
    switch (node.kind) {
        case ProxyKind::shadowsocks:
            if (node.method) outbound["method"] = *node.method;
            outbound["password"] = secret;
            break;
        case ProxyKind::trojan:
            outbound["password"] = secret;
            outbound["tls"] = tlsObject(node);
            break;
        case ProxyKind::socks:
            outbound["version"] = "5";
            if (node.username) {
                outbound["username"] = *node.username;
                outbound["password"] = secret;
            }
            break;
        case ProxyKind::vless: outbound["uuid"] = secret; break;
        case ProxyKind::vmess:
            outbound["uuid"] = secret;
            // Without options, or with these fields unset, VMess gets "auto" and an alter ID of 0.
            outbound["security"] = options && options->security ? *options->security : "auto";
            outbound["alter_id"] = options && options->alterID ? *options->alterID : 0;
            break;
        case ProxyKind::fortinet: break;
    }
    // Flow and packet encoding set on a node of another kind are ignored, not refused.
    if (options && (node.kind == ProxyKind::vless || node.kind == ProxyKind::vmess)) {
        if (options->flow) outbound["flow"] = *options->flow;
        if (options->packetEncoding) outbound["packet_encoding"] = *options->packetEncoding;
    }
    if (options) {
        // Only an explicit false limits the node to TCP; an unset value writes no "network" key.
        if (options->udp == false) outbound["network"] = "tcp";
        // Trojan got the same object above, so it has TLS even without this option; the other
        // kinds get it only here.
        if (options->tls) outbound["tls"] = tlsObject(node);
        if (options->transport) outbound["transport"] = transportObject(*options->transport);
    }
    return outbound;
}

// The tag must be "proxy": the gateway route rule and the "dns-company" server refer to the
// endpoint by that name. The secret is taken as given, since checkSecret refuses this kind.
Json fortinetEndpoint(const NodeProfile& node, const std::string& secret) {
    const bool bracketed = Validation::ipBits(node.host) == 128;
    const std::string host = bracketed ? "[" + node.host + "]" : node.host;
    Json endpoint{{"type", "openconnect"},
                  {"tag", "proxy"},
                  {"system", false},
                  {"flavor", "fortinet"},
                  {"server", "https://" + host + ":" + std::to_string(node.port)},
                  {"username", node.username.value_or(std::string())},
                  {"password", secret},
                  {"domain_resolver", bootstrapResolver},
                  {"no_udp", false}};
    if (node.enterprise && node.enterprise->authGroup) endpoint["auth_group"] = *node.enterprise->authGroup;
    Json tls = Json::object();
    if (node.serverName) tls["server_name"] = *node.serverName;
    if (node.enterprise && node.enterprise->serverPin) tls["peer_fingerprint"] = Json::array({*node.enterprise->serverPin});
    // With neither a server name nor a pin there is no "tls" key at all.
    if (!tls.empty()) endpoint["tls"] = std::move(tls);
    return endpoint;
}

namespace sections {

Json completedOutbound(const NodeProfile& node, const std::string& secret, std::string tag,
                       const PluginSecretLookup& pluginSecret) {
    Json outbound = nodeOutbound(node, secret, std::move(tag));
    if (node.options && node.options->plugin) {
        // The plugin lookup may be an empty function, and calling one would throw, so it is tested
        // first and counts as no secret.
        const EnginePlugin plugin =
            PluginCodec::kernel(*node.options->plugin, node.host, pluginSecret ? pluginSecret(node.id) : std::nullopt);
        outbound["plugin"] = plugin.name;
        outbound["plugin_opts"] = plugin.options;
        // Stricter than nodeOutbound: with a plugin, an unset udp also means TCP only, and just an
        // explicit true keeps UDP.
        if (node.options->udp != true) outbound["network"] = "tcp";
    }
    // Names the upstream by its node tag, so the upstream's own outbound has to be in the same
    // document under that tag.
    if (node.via) outbound["detour"] = nodeTag(*node.via);
    return outbound;
}

}  // namespace sections
}  // namespace clientcore::ConfigBuilder
