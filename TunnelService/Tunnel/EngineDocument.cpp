/*
 * Edits a built engine configuration in memory before it is written out as text. The constructor
 * parses it and checks the parts that the later steps rely on; each step then changes the same
 * document in place. New route rules go to the front of the list, so the one added last is matched
 * first. The kcptun nodes have to be read before they are bridged, because bridging removes the
 * plugin fields they are found by.
 */
#include "EngineDocument.h"

namespace tavorin::tunnel {

namespace json = clientcore::json;

namespace {

std::string hostPrefix(const std::string& address) {
    return address.find(':') != std::string::npos ? address + "/128" : address + "/32";
}

}  // namespace

EngineDocument::EngineDocument(std::string_view builtText) : document_(json::parse(builtText)) {
    const json::ObjectReader top(document_);
    // Called for their checks only; the results are not used.
    top.array("outbounds");
    top.array("inbounds");
    top.object("route");
}

bool EngineDocument::gateway() const {
    const auto endpoints = document_.find("endpoints");
    if (endpoints == document_.end() || !endpoints->is_array()) return false;
    for (const json::Json& endpoint : *endpoints) {
        if (endpoint.value("tag", "") == "proxy") return true;
    }
    return false;
}

std::vector<KcptunNode> EngineDocument::kcptunNodes() const {
    std::vector<KcptunNode> nodes;
    for (const json::Json& outbound : document_.at("outbounds")) {
        const json::ObjectReader fields(outbound);
        // A missing field compares unequal to the text, so outbounds without a plugin are skipped
        // here too.
        if (fields.optionalString("type") != "shadowsocks" || fields.optionalString("plugin") != "kcptun")
            continue;
        KcptunNode node;
        node.tag = fields.string("tag");
        node.server = fields.string("server");
        node.serverPort = fields.integer("server_port");
        node.options =
            clientcore::PluginCodec::parseArguments(fields.optionalString("plugin_opts").value_or(""));
        node.chained = fields.has("detour");
        nodes.push_back(std::move(node));
    }
    return nodes;
}

json::Json& EngineDocument::outbound(const std::string& tag) {
    for (json::Json& outbound : document_.at("outbounds")) {
        if (outbound.value("tag", "") == tag) return outbound;
    }
    throw json::JsonError("no outbound " + tag);
}

void EngineDocument::prependRouteRule(json::Json rule) {
    json::Json& route = document_.at("route");
    // Indexing creates a null entry when the route has no rules, and insert() needs an array.
    json::Json& rules = route["rules"];
    if (rules.is_null()) rules = json::Json::array();
    rules.insert(rules.begin(), std::move(rule));
}

void EngineDocument::bridgeKcptun(const KcptunBridgeRoute& route) {
    json::Json& node = outbound(route.tag);
    node.erase("plugin");
    node.erase("plugin_opts");
    // The server becomes a literal address below, so there is no name left to resolve.
    node.erase("domain_resolver");
    node["server"] = "127.0.0.1";
    node["server_port"] = route.localPort;
    // The bridge carries TCP streams only.
    node["network"] = "tcp";
    // The bridge itself reaches the remote server over UDP. Without this rule at the front, its
    // packets could be routed into the proxy that they carry.
    prependRouteRule({{"action", "route"},
                      {"ip_cidr", json::Json::array({hostPrefix(route.remoteAddress)})},
                      {"port", route.remotePort},
                      {"network", "udp"},
                      {"outbound", "direct"}});
}

void EngineDocument::addControlApi(std::uint16_t port, const std::string& secret) {
    // Creates "experimental" when it is missing and keeps its other keys, but replaces an existing
    // "clash_api" whole.
    document_["experimental"]["clash_api"] = {{"external_controller", "127.0.0.1:" + std::to_string(port)},
                                              {"secret", secret}};
}

void EngineDocument::addCheckInbound(std::uint16_t port, const std::string& username,
                                     const std::string& password) {
    document_.at("inbounds")
        .push_back({{"type", "mixed"},
                    {"tag", checkInboundTag},
                    {"listen", "127.0.0.1"},
                    {"listen_port", port},
                    {"users", json::Json::array({{{"username", username}, {"password", password}}})}});
    // At the front, this rule sends the check through "proxy" before another rule can match it.
    // When "proxy" is an endpoint, no rule is added and the check follows the existing ones.
    if (!gateway()) {
        prependRouteRule(
            {{"action", "route"}, {"inbound", json::Json::array({checkInboundTag})}, {"outbound", "proxy"}});
    }
}

// The result holds the API secret and the check password in clear, so it must stay out of the log.
std::string EngineDocument::text() const { return json::dump(document_); }

}  // namespace tavorin::tunnel
