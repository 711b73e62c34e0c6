/*
 * Builds the texts that describe a node, each on top of the one before: the protocol's label, that
 * label with the plugin's added when there is one, and the summary line.
 */
#include "Shell/NodeSummary.h"

namespace tavorin::NodeSummary {

std::string protocolLabel(clientcore::ProxyKind kind) {
    switch (kind) {
        case clientcore::ProxyKind::shadowsocks:
            return "Shadowsocks";
        case clientcore::ProxyKind::trojan:
            return "Trojan";
        case clientcore::ProxyKind::socks:
            return "SOCKS5";
        case clientcore::ProxyKind::vless:
            return "VLESS";
        case clientcore::ProxyKind::vmess:
            return "VMess";
        case clientcore::ProxyKind::fortinet:
            return "SSL-VPN (Fortinet)";
    }
    // Reached only with a value outside the enum's listed kinds, which then gets an empty label.
    return {};
}

std::string kind(const clientcore::NodeProfile& node) {
    std::string text = protocolLabel(node.kind);
    if (node.options && node.options->plugin) text += " + " + node.options->plugin->label();
    return text;
}

std::string line(const clientcore::NodeProfile& node) {
    // A trojan node without a plugin, at host h and port 443, gives "Trojan · h:443".
    return kind(node) + " · " + node.host + ":" + std::to_string(node.port);
}

}  // namespace tavorin::NodeSummary
