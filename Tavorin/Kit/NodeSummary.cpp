/*
 * Builds the text for a node by appending to one caller's string: the kind first, then separator,
 * host and port. The functions returning a string wrap the appending ones, so the format is
 * defined once.
 */
#include "Kit/NodeSummary.h"

#include <charconv>

namespace tavorin::NodeSummary {

std::string_view protocolLabel(clientcore::ProxyKind kind) {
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
    // Reached for a value outside the enumeration; the label is then empty.
    return {};
}

namespace {

void appendKind(const clientcore::NodeProfile& node, std::string& out) {
    out += protocolLabel(node.kind);
    if (node.options && node.options->plugin) {
        out += " + ";
        out += node.options->plugin->label();
    }
}

}  // namespace

std::string kind(const clientcore::NodeProfile& node) {
    std::string text;
    appendKind(node, text);
    return text;
}

LineParts appendLine(const clientcore::NodeProfile& node, std::string& out) {
    appendKind(node, out);
    const std::size_t kindEnd = out.size();
    out += " · ";
    const std::size_t host = out.size();
    out += node.host;
    out += ':';
    char digits[24];
    // to_chars writes no terminating zero, so the end pointer bounds the append. The buffer holds
    // any 64-bit number.
    const auto written = std::to_chars(digits, digits + sizeof digits, node.port);
    out.append(digits, written.ptr);
    // Byte offsets, counting what `out` already held. For "Trojan · example.com:443" in an empty
    // string they are 6 and 10, since the dot takes two bytes in UTF-8.
    return {kindEnd, host};
}

void writeLine(const clientcore::NodeProfile& node, std::string& out) {
    out.clear();
    appendLine(node, out);
}

std::string line(const clientcore::NodeProfile& node) {
    std::string text;
    writeLine(node, text);
    return text;
}

}  // namespace tavorin::NodeSummary
