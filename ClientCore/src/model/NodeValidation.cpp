// Checks on one node: its fields by kind, its option set, its gateway settings.
#include <algorithm>
#include <array>
#include <string_view>

#include "clientcore/Errors.h"
#include "clientcore/Plugins.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace clientcore::Validation {
namespace {

using Case = ClientCoreError::Case;

// Names are compared byte for byte, so "AES-256-GCM" is not accepted.
constexpr std::array<std::string_view, 3> shadowsocksCiphers{"aes-128-gcm", "aes-256-gcm",
                                                             "chacha20-ietf-poly1305"};
constexpr std::array<std::string_view, 5> vmessSecurities{"auto", "none", "zero", "aes-128-gcm",
                                                          "chacha20-poly1305"};
constexpr std::string_view visionFlow = "xtls-rprx-vision";
// The empty text is a permitted value here, so a packet encoding that is present but empty passes
// just as an absent one does.
constexpr std::array<std::string_view, 3> packetEncodings{"", "xudp", "packetaddr"};
constexpr std::string_view pinPrefix = "sha256:";
// A SHA-256 digest has 32 bytes, thus 64 hexadecimal digits; with the seven characters of the
// prefix a pin is 71 characters long.
constexpr std::size_t pinDigits = 64;
// TLS stores the length of an ALPN name in a single byte, so 255 is the longest that can be sent.
constexpr std::size_t maxAlpnBytes = 255;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Throws on the first condition that doesn't hold, so the order of the calls decides which failure
// the caller sees. The default says the profile is malformed; unsupportedOptions is passed for
// combinations of options that are not handled.
void require(bool condition, Case failure = Case::invalidProfile) {
    if (!condition) throw ClientCoreError(failure);
}

bool isHost(std::string_view text) { return ipBits(text).has_value() || domain(text); }

bool isBlank(std::string_view text) { return unicode::trimmedView(text).empty(); }

// Looking at single bytes is enough for UTF-8 text, since no byte of a multi-byte character equals
// CR or LF.
bool hasLineBreakByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isServerPin(std::string_view text) {
    // The length is tested first, so the offset past the prefix below stays inside the text. The
    // digits may be in either case, but the prefix must be lower case.
    if (text.size() != pinPrefix.size() + pinDigits || !text.starts_with(pinPrefix)) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(pinPrefix.size()), text.end(), isHexDigit);
}

bool isPrintableAsciiWithoutSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed; the cast makes bytes from 0x80 up compare as large numbers on
        // every platform. An empty text passes, which is why the caller tests for that separately.
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
}

// A "ws" transport needs a path that starts with a slash, a "grpc" one needs a service name, and
// neither may carry the other's fields. An empty service name passes, as only its presence and
// line breaks are checked.
void checkTransport(const TransportOptions& transport) {
    if (transport.type == "ws") {
        require(!transport.serviceName);
        require(transport.path && transport.path->starts_with('/') && !hasLineBreakByte(*transport.path));
        if (transport.headers) {
            for (const auto& [key, value] : *transport.headers) {
                // "Host" is the only header accepted, in exactly this spelling. As map keys are
                // unique, a valid transport has one header at most, and an empty map passes.
                require(key == "Host" && !value.empty() && isPrintableAsciiWithoutSpace(value));
            }
        }
    } else if (transport.type == "grpc") {
        require(!transport.path && !transport.headers);
        require(transport.serviceName && !hasLineBreakByte(*transport.serviceName));
    } else {
        throw ClientCoreError(Case::unsupportedOptions);
    }
}

void checkEnterprise(const EnterpriseOptions& enterprise) {
    if (enterprise.serverPin) require(isServerPin(*enterprise.serverPin));
    if (enterprise.testURL) enterpriseTestURL(*enterprise.testURL);
}

}  // namespace

void enterpriseTestURL(std::string_view text) {
    require(!unicode::containsWhiteSpaceOrControl(text));
    const auto components = url::parse(text);
    require(components.has_value());
    require(components->scheme.has_value());
    // The scheme is lowered before the comparison, so "HTTPS" is accepted as well.
    const auto scheme = unicode::asciiLowercased(*components->scheme);
    require(scheme == "http" || scheme == "https");
    // An empty query or fragment still counts: "?" and "#" alone are refused.
    require(!components->user && !components->password && !components->rawQuery && !components->rawFragment);
    require(components->host.has_value());
    require(!components->port || (*components->port >= 1 && *components->port <= 65535));
    // An IPv6 host stands in brackets in a URL, while isHost takes the bare address, so the
    // brackets have to go first.
    const auto host = components->hostWithoutBrackets();
    require(host && isHost(*host));
    require(url::hasWellFormedEscapes(text));
}

void protocolOptions(const NodeProfile& node) {
    // Checked before the early return, so a server name is validated even on a node without an
    // option set.
    if (node.serverName) require(isHost(*node.serverName));
    if (!node.options) return;
    const ProtocolOptions& options = *node.options;

    // These two kinds have no TLS, transport or VLESS/VMess settings, so anything of that sort is
    // refused. Only shadowsocks may have a plugin.
    if (node.kind == ProxyKind::shadowsocks || node.kind == ProxyKind::socks) {
        require(!options.tls && options.alpn.empty() && !options.transport);
        require(!options.security && !options.alterID && !options.flow && !options.packetEncoding);
        if (node.kind == ProxyKind::socks) {
            require(!options.plugin);
        } else if (options.plugin) {
            PluginCodec::validate(*options.plugin);
        }
        return;
    }

    require(!options.plugin);
    // Trojan can't go without TLS. For the other kinds that get here, a server name or ALPN list
    // without TLS is refused, as both are used only in the TLS handshake.
    if (node.kind == ProxyKind::trojan) {
        require(options.tls);
    } else if (!options.tls) {
        require(!node.serverName && options.alpn.empty());
    }

    for (const auto& entry : options.alpn) {
        require(!entry.empty() && entry.size() <= maxAlpnBytes && !unicode::containsWhiteSpace(entry));
    }

    if (node.kind == ProxyKind::vmess) {
        // An absent security counts as "auto", which is in the list, so leaving it out passes.
        require(listed(vmessSecurities, options.security.value_or("auto")));
        require(!options.alterID || (*options.alterID >= 0 && *options.alterID <= 65535));
        require(!options.flow);
    } else {
        require(!options.security && !options.alterID);
        if (options.flow) {
            // The flow needs VLESS over TLS with no transport in between. A trojan node with a
            // flow therefore fails as unsupportedOptions, not as invalidProfile.
            require(node.kind == ProxyKind::vless && *options.flow == visionFlow && options.tls &&
                        !options.transport,
                    Case::unsupportedOptions);
        }
    }

    if (options.packetEncoding) {
        require((node.kind == ProxyKind::vless || node.kind == ProxyKind::vmess) &&
                    listed(packetEncodings, *options.packetEncoding),
                Case::unsupportedOptions);
    }

    if (options.transport) checkTransport(*options.transport);
}

// The checks common to all kinds come first, then the option set, then the fields by kind. A node
// with several faults fails with whichever comes first in that order.
void profile(const NodeProfile& node) {
    require(!isBlank(node.name));
    require(node.port >= 1 && node.port <= 65535);
    require(isHost(node.host));
    protocolOptions(node);

    if (node.kind == ProxyKind::fortinet) {
        require(node.username && !isBlank(*node.username));
        // An option set is refused here even if protocolOptions found nothing wrong with it; this
        // kind keeps its settings in enterprise, which the other kinds may not have.
        require(!node.method && !node.options);
        if (node.enterprise) checkEnterprise(*node.enterprise);
        return;
    }

    require(!node.enterprise);
    switch (node.kind) {
        case ProxyKind::shadowsocks:
            // The method is the cipher name and has to be present; the other kinds are refused if
            // they have one.
            require(node.method && listed(shadowsocksCiphers, *node.method));
            require(!node.username && !node.serverName);
            break;
        case ProxyKind::trojan:
            // A present server name was checked with the option set.
            require(!node.method && !node.username);
            break;
        case ProxyKind::socks:
            // Not trimmed: a one-space user name is a user name.
            require(!node.method && (!node.username || !node.username->empty()) && !node.serverName);
            break;
        case ProxyKind::vless:
        case ProxyKind::vmess:
            require(!node.method && !node.username);
            break;
        case ProxyKind::fortinet:
            break;
    }
}

}  // namespace clientcore::Validation
