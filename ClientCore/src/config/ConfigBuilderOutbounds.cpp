// The engine outbound of one node and the SSL-VPN endpoint of a gateway.
#include "clientcore/ConfigBuilder.h"
#include "clientcore/Errors.h"
#include "clientcore/Plugins.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"
#include "config/ConfigBuilderSections.h"

namespace clientcore::ConfigBuilder {

namespace {

using Json = json::Json;

// Must spell the same tag as bootstrapTag in ConfigBuilderRoute.cpp, where the DNS section
// declares that server. If the two differ, the nodes' "domain_resolver" names a server the
// document does not have.
constexpr const char* bootstrapResolver = "dns-bootstrap";

void requireProfile(bool condition) {
    if (!condition) throw ClientCoreError(ClientCoreError::Case::invalidProfile);
}

// The secret must fit the kind; a gateway is an endpoint, never an outbound.
void checkSecret(const NodeProfile& node, const std::string& secret) {
    switch (node.kind) {
        case ProxyKind::socks:
            // The two tests must agree: a username with an empty secret fails, and so does a
            // secret without a username. Both present or both absent pass.
            requireProfile(node.username.has_value() == !secret.empty());
            break;
        case ProxyKind::fortinet:
            // Throws for a gateway in every case, so describeOutbound stops here before it adds a
            // member, and its later fortinet case has nothing to do.
            requireProfile(false);
            break;
        case ProxyKind::vless:
        case ProxyKind::vmess:
            // For these kinds the secret is the user's UUID. It is only checked here;
            // describeOutbound writes the text as given.
            requireProfile(Uuid::parse(secret).has_value());
            break;
        case ProxyKind::shadowsocks:
        case ProxyKind::trojan:
            requireProfile(!secret.empty());
            break;
    }
}

const char* typeName(ProxyKind kind) {
    switch (kind) {
        case ProxyKind::shadowsocks:
            return "shadowsocks";
        case ProxyKind::trojan:
            return "trojan";
        case ProxyKind::socks:
            return "socks";
        case ProxyKind::vless:
            return "vless";
        case ProxyKind::vmess:
            return "vmess";
        case ProxyKind::fortinet:
            break;
    }
    return "";
}

// The outbound's members, with the nested objects they point to.
struct OutboundParts {
    writer::SortedObject outbound;
    // Stays out of the text when describeOutbound does not fill it, as does the transport: each is
    // attached in the same statement that fills it.
    writer::SortedObject tls;
    writer::SortedObject transport;
};

// Returns the object it was given, so the call can stand inside outbound.object() while the object
// itself lives on in the parts until they are written.
const writer::SortedObject& tlsObject(writer::SortedObject& tls, const NodeProfile& node) {
    tls.boolean("enabled", true);
    // Without a server name of its own the node is asked for by its host, so "server_name" is
    // present in every outbound "tls" object.
    tls.text("server_name", node.serverName ? *node.serverName : node.host);
    if (node.options && !node.options->alpn.empty()) tls.texts("alpn", node.options->alpn);
    return tls;
}

const writer::SortedObject& transportObject(writer::SortedObject& object, const TransportOptions& transport) {
    object.text("type", transport.type);
    if (transport.path) object.text("path", *transport.path);
    if (transport.headers) object.textMap("headers", *transport.headers);
    if (transport.serviceName) object.text("service_name", *transport.serviceName);
    return object;
}

// `secret` and `tag` must outlive the parts.
void describeOutbound(OutboundParts& parts, const NodeProfile& node, const std::string& secret,
                      std::string_view tag) {
    // Runs before any member is added, so a secret that does not fit the kind fails with
    // invalidProfile and leaves nothing half described.
    checkSecret(node, secret);
    writer::SortedObject& outbound = parts.outbound;
    outbound.text("type", typeName(node.kind));
    outbound.text("tag", tag);
    outbound.text("server", node.host);
    outbound.integer("server_port", node.port);
    // Written for a literal address as well as for a name, unlike in writeDNSServer, which leaves
    // the member out for an address.
    outbound.text("domain_resolver", bootstrapResolver);
    const ProtocolOptions* options = node.options ? &*node.options : nullptr;
    switch (node.kind) {
        case ProxyKind::shadowsocks:
            if (node.method) outbound.text("method", *node.method);
            outbound.text("password", secret);
            break;
        case ProxyKind::trojan:
            outbound.text("password", secret);
            // Trojan gets its "tls" object even when the node has no options; for the other kinds
            // it depends on the options below.
            outbound.object("tls", tlsObject(parts.tls, node));
            break;
        case ProxyKind::socks:
            outbound.text("version", "5");
            // checkSecret has already tied the username to the secret, so leaving out both members
            // here never drops a password.
            if (node.username) {
                outbound.text("username", *node.username);
                outbound.text("password", secret);
            }
            break;
        case ProxyKind::vless:
            outbound.text("uuid", secret);
            break;
        case ProxyKind::vmess:
            outbound.text("uuid", secret);
            // Both members are written in any case: a node without options gets "auto" and 0.
            outbound.text("security",
                          options && options->security ? std::string_view(*options->security) : "auto");
            outbound.integer("alter_id", options && options->alterID ? *options->alterID : 0);
            break;
        case ProxyKind::fortinet:
            break;
    }
    // Other kinds may carry these two options too; they are then left out without an error.
    if (options && (node.kind == ProxyKind::vless || node.kind == ProxyKind::vmess)) {
        if (options->flow) outbound.text("flow", *options->flow);
        if (options->packetEncoding) outbound.text("packet_encoding", *options->packetEncoding);
    }
    if (options) {
        // Only an explicit false limits the node to TCP. An unset value is not equal to false and
        // leaves "network" out.
        if (options->udp == false) outbound.text("network", "tcp");
        if (options->tls) outbound.object("tls", tlsObject(parts.tls, node));
        if (options->transport)
            outbound.object("transport", transportObject(parts.transport, *options->transport));
    }
}

}  // namespace

// "node-" is 5 characters and the UUID text 36, which gives the 41 of nodeTagLength in
// ConfigBuilderDocument.cpp. Group members, outbounds and detours refer to each other by this
// text, so they must all build it here.
std::string nodeTag(const Uuid& id) { return "node-" + id.lowerText(); }

// Describes the outbound as the build does, then parses the text back into a tree. The plugin and
// the detour are not included; writeCompletedOutbound adds those.
Json nodeOutbound(const NodeProfile& node, const std::string& secret, std::string tag) {
    OutboundParts parts;
    describeOutbound(parts, node, secret, tag);
    writer::JsonText text;
    parts.outbound.write(text);
    text.requireUTF8();
    return json::parse(text.text);
}

Json fortinetEndpoint(const NodeProfile& node, const std::string& secret) {
    writer::JsonText text;
    sections::writeFortinetEndpoint(text, node, secret);
    text.requireUTF8();
    return json::parse(text.text);
}

namespace sections {

void writeCompletedOutbound(writer::JsonText& out, const NodeProfile& node, const std::string& secret,
                            std::string_view tag, const PluginSecretLookup& pluginSecret) {
    OutboundParts parts;
    describeOutbound(parts, node, secret, tag);
    // Declared outside the block because the outbound refers to its strings until write() below;
    // inside the block they would be gone by then.
    EnginePlugin plugin;
    if (node.options && node.options->plugin) {
        // An empty lookup counts as having no plugin secret, so it is tested before it is called.
        plugin = PluginCodec::kernel(*node.options->plugin, node.host,
                                     pluginSecret ? pluginSecret(node.id) : std::nullopt);
        parts.outbound.text("plugin", plugin.name);
        parts.outbound.text("plugin_opts", plugin.options);
        // Stricter than the test in describeOutbound: with a plugin an unset value also limits the
        // node to TCP, and only an explicit true does not.
        if (node.options->udp != true) parts.outbound.text("network", "tcp");
    }
    std::string detour;
    if (node.via) {
        // The same nodeTag text under which the build writes the upstream node. Like the plugin,
        // the string has to live until write().
        detour = nodeTag(*node.via);
        parts.outbound.text("detour", detour);
    }
    parts.outbound.write(out);
}

void checkLoneOutbound(const NodeProfile& node, const std::string& secret, std::string_view tag) {
    OutboundParts parts;
    describeOutbound(parts, node, secret, tag);
    // Kept rather than thrown at once, so that an error from the plugin comes first, in the order
    // writeCompletedOutbound would give. The plugin's texts are not part of the outbound here and
    // are tested on their own below.
    bool utf8 = parts.outbound.textsAreUTF8();
    if (node.options && node.options->plugin) {
        const EnginePlugin plugin = PluginCodec::kernel(*node.options->plugin, node.host, std::nullopt);
        utf8 = utf8 && unicode::isValidUTF8(plugin.name) && unicode::isValidUTF8(plugin.options);
    }
    if (!utf8) throw json::JsonError("JSON text value is not UTF-8");
}

void writeFortinetEndpoint(writer::JsonText& out, const NodeProfile& node, const std::string& secret) {
    const bool bracketed = Validation::ipBits(node.host) == 128;
    const std::string server =
        "https://" + (bracketed ? "[" + node.host + "]" : node.host) + ":" + std::to_string(node.port);
    writer::SortedObject endpoint;
    endpoint.text("type", "openconnect")
        .text("tag", "proxy")
        .boolean("system", false)
        .text("flavor", "fortinet")
        .text("server", server)
        .text("username", node.username ? std::string_view(*node.username) : std::string_view())
        .text("password", secret)
        .text("domain_resolver", bootstrapResolver)
        .boolean("no_udp", false);
    if (node.enterprise && node.enterprise->authGroup)
        endpoint.text("auth_group", *node.enterprise->authGroup);
    // Lives outside the conditions because the endpoint refers to it until write().
    writer::SortedObject tls;
    if (node.serverName) tls.text("server_name", *node.serverName);
    if (node.enterprise && node.enterprise->serverPin) {
        tls.texts("peer_fingerprint", std::span(&*node.enterprise->serverPin, 1));
    }
    // Attached only when at least one of its two members was set, so an empty "tls" object is
    // never written.
    if (node.serverName || (node.enterprise && node.enterprise->serverPin)) endpoint.object("tls", tls);
    endpoint.write(out);
}

}  // namespace sections
}  // namespace clientcore::ConfigBuilder
