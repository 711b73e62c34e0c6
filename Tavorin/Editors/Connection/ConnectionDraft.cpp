/*
 * Turns a stored node into the text and flags a form can show, and turns them back into a node to
 * save. Reading an option that is absent yields a default and leaves the draft alone, while a
 * setter goes through `working()`, which creates the options at the first write. Setters take
 * their text unchecked; input is judged in `profile()`, which throws when host or port cannot be
 * used. A change of protocol starts from a fresh draft and copies over the few values that still
 * fit, so anything not copied there falls back to the new kind's defaults.
 */
#include "Editors/Connection/ConnectionDraft.h"

#include <limits>

#include "Editors/Connection/EnterpriseConnectionDraft.h"
#include "clientcore/CredentialReuse.h"
#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

using clientcore::ClientCoreError;
using clientcore::EnterpriseGateway;
using clientcore::NodeProfile;
using clientcore::ProtocolOptions;
using clientcore::ProxyKind;
using clientcore::TransportOptions;

namespace {

// Serves both to fill in a new draft and, in `switchProtocol`, to tell an untouched port from a
// chosen one, so both must use the same text form.
std::string defaultPortText(ProxyKind kind) {
    return std::to_string(clientcore::ConnectionDefaults::port(kind));
}

// " VPN.Example.com " becomes "vpn.example.com"; text of blanks alone becomes empty, which
// `profile()` refuses.
std::string cleanedHost(std::string_view host) {
    return clientcore::unicode::lowercased(clientcore::unicode::trimmed(host));
}

// A refused address is an ordinary case while the user is still typing, so the exception ends here
// and callers branch on an empty result.
std::optional<EnterpriseGateway> gatewayOf(std::string_view host, std::int64_t port) {
    try {
        return EnterpriseGateway(host, port);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

std::optional<EnterpriseGateway> parsedGateway(std::string_view text) {
    try {
        return EnterpriseGateway::parse(text);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

ClientCoreError invalidProfile() { return ClientCoreError(ClientCoreError::Case::invalidProfile); }

}  // namespace

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone "+" or "-" is empty by now and gives nothing rather than 0.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // next digit 7 still fits (the limit is exactly that value), while 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

ConnectionDraft::ConnectionDraft(ProxyKind kind)
    : kind(kind), port(defaultPortText(kind)), method("aes-256-gcm") {
    // These two kinds start with options present; for the others they stay absent until a setter
    // needs them.
    if (kind == ProxyKind::vless || kind == ProxyKind::vmess) options = ProtocolOptions(true);
}

// Absent values become empty text, and authentication counts as on exactly when the node has a
// user name.
ConnectionDraft ConnectionDraft::of(const NodeProfile& node) {
    ConnectionDraft draft(node.kind);
    draft.name = node.name;
    draft.host = node.host;
    draft.port = std::to_string(node.port);
    if (node.kind == ProxyKind::fortinet) {
        // For SSL-VPN the host field holds the whole address, port included. If the stored pair is
        // refused as a gateway, the stored host is shown as it is.
        if (const auto gateway = gatewayOf(node.host, node.port)) draft.host = gateway->displayAddress();
    }
    draft.username = node.username.value_or(std::string());
    draft.authentication = node.username.has_value();
    draft.method = node.method.value_or("aes-256-gcm");
    draft.serverName = node.serverName.value_or(std::string());
    if (node.enterprise) {
        draft.authGroup = node.enterprise->authGroup.value_or(std::string());
        draft.serverPin = node.enterprise->serverPin.value_or(std::string());
        draft.testURL = node.enterprise->testURL.value_or(std::string());
    }
    // Copied as they are, absent included, so opening and saving a node does not add options to
    // it.
    draft.options = node.options;
    return draft;
}

// The starting value uses the same test as `tls()` does for absent options. The two must agree, or
// writing an unrelated option would change what the TLS box shows.
ProtocolOptions& ConnectionDraft::working() {
    if (!options) options = ProtocolOptions(kind == ProxyKind::trojan);
    return *options;
}

bool ConnectionDraft::tls() const { return options ? options->tls : kind == ProxyKind::trojan; }

void ConnectionDraft::setTls(bool on) {
    ProtocolOptions& working = this->working();
    working.tls = on;
    // Switching TLS off also drops the values that go with it; switching it on again does not
    // bring them back.
    if (!on) {
        working.alpn.clear();
        working.flow.reset();
        serverName.clear();
    }
}

std::string ConnectionDraft::alpn() const {
    std::string joined;
    if (!options) return joined;
    for (std::size_t i = 0; i < options->alpn.size(); ++i) {
        if (i > 0) joined += ',';
        joined += options->alpn[i];
    }
    return joined;
}

// The inverse of `alpn()`: "h2,http/1.1" gives two entries. Nothing is trimmed or skipped, so
// "h2," gives "h2" and an empty entry, which joins back to the same text. Empty text gives an
// empty list, not a list with one empty entry.
void ConnectionDraft::setAlpn(std::string_view text) {
    std::vector<std::string> pieces;
    if (!text.empty()) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = text.find(',', start);
            pieces.emplace_back(
                text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    working().alpn = std::move(pieces);
}

std::string ConnectionDraft::transport() const {
    return options && options->transport ? options->transport->type : std::string("tcp");
}

// Replaces the transport as a whole, so path, headers and service name start afresh even when the
// same type is chosen again. "tcp" is stored as no transport at all, which `transport()` reads
// back as "tcp".
void ConnectionDraft::setTransport(std::string_view type) {
    ProtocolOptions& working = this->working();
    if (type == "ws") {
        working.transport = TransportOptions{"ws", "/", std::nullopt, std::nullopt};
    } else if (type == "grpc") {
        working.transport = TransportOptions{"grpc", std::nullopt, std::nullopt, std::string()};
    } else {
        working.transport.reset();
    }
    // A flow is kept with plain tcp alone.
    if (type != "tcp") working.flow.reset();
}

std::string ConnectionDraft::path() const {
    if (options && options->transport && options->transport->path) return *options->transport->path;
    return "/";
}

void ConnectionDraft::setPath(std::string_view text) {
    ProtocolOptions& working = this->working();
    // With no transport there is nowhere to keep a path, so the text is dropped.
    if (working.transport) working.transport->path = std::string(text);
}

std::string ConnectionDraft::wsHost() const {
    if (!options || !options->transport || !options->transport->headers) return {};
    const auto found = options->transport->headers->find("Host");
    return found == options->transport->headers->end() ? std::string() : found->second;
}

// Writes a header map holding Host alone, replacing whatever headers were there. Empty text
// removes the map, so no empty Host is stored.
void ConnectionDraft::setWsHost(std::string_view text) {
    ProtocolOptions& working = this->working();
    if (!working.transport) return;
    if (text.empty()) {
        working.transport->headers.reset();
    } else {
        working.transport->headers = std::map<std::string, std::string>{{"Host", std::string(text)}};
    }
}

std::string ConnectionDraft::serviceName() const {
    if (options && options->transport && options->transport->serviceName)
        return *options->transport->serviceName;
    return {};
}

void ConnectionDraft::setServiceName(std::string_view text) {
    ProtocolOptions& working = this->working();
    if (working.transport) working.transport->serviceName = std::string(text);
}

std::string ConnectionDraft::security() const {
    return options && options->security ? *options->security : std::string("auto");
}

// "auto" is stored like any other choice, unlike the "default" of `setPacketEncoding`, which
// stands for an absent value.
void ConnectionDraft::setSecurity(std::string_view text) { working().security = std::string(text); }

std::int64_t ConnectionDraft::alterID() const { return options && options->alterID ? *options->alterID : 0; }

void ConnectionDraft::setAlterID(std::int64_t value) { working().alterID = value; }

std::string ConnectionDraft::flow() const {
    return options && options->flow ? *options->flow : std::string();
}

void ConnectionDraft::setFlow(std::string_view text) {
    ProtocolOptions& working = this->working();
    if (text.empty()) {
        working.flow.reset();
    } else {
        working.flow = std::string(text);
    }
}

std::string ConnectionDraft::packetEncoding() const {
    return options && options->packetEncoding ? *options->packetEncoding : std::string("default");
}

void ConnectionDraft::setPacketEncoding(std::string_view text) {
    ProtocolOptions& working = this->working();
    if (text == "default") {
        working.packetEncoding.reset();
    } else {
        working.packetEncoding = std::string(text);
    }
}

// Works in three steps: split the old address into host and port, fill a fresh draft, then join
// the two again if the new kind is SSL-VPN.
void ConnectionDraft::switchProtocol(ProxyKind to, bool customPort) {
    if (to == kind) return;
    std::string carriedHost;
    std::string carriedPort;
    // An SSL-VPN address that does not parse is carried as plain host text, together with the port
    // field.
    const auto gateway = kind == ProxyKind::fortinet ? parsedGateway(host) : std::nullopt;
    if (gateway) {
        carriedHost = gateway->host();
        carriedPort = std::to_string(gateway->port());
    } else {
        carriedHost = cleanedHost(host);
        carriedPort = port;
    }

    ConnectionDraft next(to);
    next.name = name;
    next.host = carriedHost;
    // A port equal to the old kind's default was probably never chosen, so the new kind's default
    // wins, unless the port was typed.
    if (customPort || carriedPort != defaultPortText(kind)) next.port = carriedPort;

    if (to == ProxyKind::fortinet && !next.host.empty()) {
        const auto number = next.port.empty() ? std::nullopt : wholeNumber(next.port);
        const auto folded = number ? gatewayOf(next.host, *number) : std::nullopt;
        if (folded) {
            next.host = folded->displayAddress();
        } else if (next.port != "443") {
            next.host += ":" + next.port;
        }
    }

    // The user name passes between SSL-VPN and SOCKS5, and from SOCKS5 only while authentication
    // is on, so a switched-off name does not reappear.
    const bool carriesUser = (to == ProxyKind::fortinet || to == ProxyKind::socks) &&
                             (kind == ProxyKind::fortinet || (kind == ProxyKind::socks && authentication));
    if (carriesUser) {
        next.username = username;
        next.authentication = to == ProxyKind::socks && !next.username.empty();
    }
    *this = std::move(next);
}

NodeProfile ConnectionDraft::profile(const std::optional<NodeProfile>& existing) const {
    if (kind == ProxyKind::fortinet) {
        NodeProfile node =
            EnterpriseConnectionDraft{host, username, name, authGroup, serverPin, testURL}.profile(existing);
        // The server name of the draft goes into a new node only; for an existing one the result
        // of the call above stands.
        if (!existing) node.serverName = EnterpriseConnectionDraft::clean(serverName);
        return node;
    }
    NodeProfile node;
    node.host = cleanedHost(host);
    if (node.host.empty()) throw invalidProfile();
    // "+443" is accepted as 443, while " 443", "0" and "65536" are refused.
    const auto number = wholeNumber(port);
    if (!number || *number < 1 || *number > 65535) throw invalidProfile();
    node.port = *number;
    // The id of an existing node is kept, so the saved node has the same identity.
    node.id = existing ? existing->id : clientcore::Uuid::random();
    node.name = EnterpriseConnectionDraft::clean(name).value_or(node.host);
    node.kind = kind;
    // A name typed before authentication was switched off stays in the draft but is not saved.
    // With authentication on, the name may still come out absent; the editor's `save()` tests for
    // that.
    if (kind == ProxyKind::socks && authentication)
        node.username = EnterpriseConnectionDraft::clean(username);
    if (kind == ProxyKind::shadowsocks) node.method = method;
    if (kind == ProxyKind::trojan || kind == ProxyKind::vless || kind == ProxyKind::vmess)
        node.serverName = EnterpriseConnectionDraft::clean(serverName);
    node.options = options;
    return node;
}

}  // namespace tavorin
