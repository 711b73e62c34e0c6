// Credential reuse compares what the connection actually uses: a Trojan node without options
// still speaks TLS, and a TLS server name falls back to the host.
#include "clientcore/CredentialReuse.h"

#include <optional>
#include <string>

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Unicode.h"

namespace clientcore {

namespace {

// Turns the constructor's exception into nullopt, so callers can compare endpoints without
// handling errors themselves.
std::optional<EnterpriseGateway> normalised(std::string_view host, std::int64_t port) {
    try {
        return EnterpriseGateway(host, port);
    } catch (const ClientCoreError&) {
        return std::nullopt;
    }
}

// A Trojan node with no options therefore equals one whose options only switch TLS on. Other kinds
// keep an unset value, which differs from any options that are set.
SharedOptional<ProtocolOptions> effectiveOptions(const NodeProfile& node) {
    if (node.kind == ProxyKind::trojan && !node.options) return ProtocolOptions(true);
    return node.options;
}

std::optional<std::string> effectiveServerName(const NodeProfile& node) {
    const bool tlsByKind = node.kind == ProxyKind::trojan || node.kind == ProxyKind::fortinet;
    const bool tlsOn = node.options && node.options->tls;
    if (!tlsByKind && !node.serverName && !tlsOn) return std::nullopt;
    const std::string& name = node.serverName ? *node.serverName : node.host;
    // Port 443 only satisfies the constructor; just the host part is used. A name that is not
    // accepted as a host is compared as written.
    const std::optional<EnterpriseGateway> asHost = normalised(name, 443);
    return asHost ? asHost->host() : name;
}

// No enterprise settings, an unset group and an empty group all compare as the same empty text.
std::string authGroupOf(const NodeProfile& node) {
    return node.enterprise ? node.enterprise->authGroup.value_or("") : std::string();
}

std::string pinOf(const NodeProfile& node) {
    return node.enterprise ? node.enterprise->serverPin.value_or("") : std::string();
}

}  // namespace

bool CredentialReuse::compatible(const NodeProfile& source, const NodeProfile& target) {
    return textEqual(source.username, target.username) && matchesEndpoint(source, target);
}

// Ignores the username, which compatible() adds on top. All the other settings must agree, since
// one difference is enough to refuse reuse.
bool CredentialReuse::matchesEndpoint(const NodeProfile& source, const NodeProfile& target) {
    if (source.kind != target.kind) return false;
    const std::optional<EnterpriseGateway> sourceEndpoint = normalised(source.host, source.port);
    const std::optional<EnterpriseGateway> targetEndpoint = normalised(target.host, target.port);
    // An endpoint that cannot be normalised matches nothing, not even an identical copy of itself.
    if (!sourceEndpoint || !targetEndpoint || *sourceEndpoint != *targetEndpoint) return false;
    if (!textEqual(source.method, target.method)) return false;
    if (effectiveOptions(source) != effectiveOptions(target)) return false;
    if (!textEqual(effectiveServerName(source), effectiveServerName(target))) return false;
    if (!textEqual(authGroupOf(source), authGroupOf(target))) return false;
    // Pins that differ only in letter case count as the same pin.
    return textEqual(unicode::lowercased(pinOf(source)), unicode::lowercased(pinOf(target)));
}

std::string_view ConnectionDefaults::label(ProxyKind kind) {
    switch (kind) {
        case ProxyKind::shadowsocks:
            return "Shadowsocks";
        case ProxyKind::trojan:
            return "Trojan";
        case ProxyKind::socks:
            return "SOCKS5";
        case ProxyKind::vless:
            return "VLESS";
        case ProxyKind::vmess:
            return "VMess";
        case ProxyKind::fortinet:
            return "SSL-VPN (Fortinet)";
    }
    // Reached only for a value outside the listed kinds. Without a default branch, the compiler
    // can warn when a new kind is not handled.
    return {};
}

std::int64_t ConnectionDefaults::port(ProxyKind kind) {
    switch (kind) {
        case ProxyKind::shadowsocks:
            return 8388;
        case ProxyKind::socks:
            return 1080;
        case ProxyKind::trojan:
        case ProxyKind::vless:
        case ProxyKind::vmess:
        case ProxyKind::fortinet:
            return 443;
    }
    return 443;
}

}  // namespace clientcore
