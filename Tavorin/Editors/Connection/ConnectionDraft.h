#pragma once
// The connection editor's working copy of one node: every value as the form holds it (the
// port as text, an absent value as empty text) and the protocol options as they will be
// stored, reached through ten computed properties. Never holds a secret.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/Models.h"

namespace tavorin {

struct ConnectionDraft {
    clientcore::ProxyKind kind = clientcore::ProxyKind::socks;
    std::string name;
    std::string host;  // for SSL-VPN the whole gateway address
    std::string port;  // not read for SSL-VPN
    std::string username;
    bool authentication = false;
    std::string method;
    std::string serverName;
    std::string authGroup;
    std::string serverPin;
    std::string testURL;
    std::optional<clientcore::ProtocolOptions> options;

    // An empty draft for `kind`.
    explicit ConnectionDraft(clientcore::ProxyKind kind = clientcore::ProxyKind::socks);
    // The draft of a stored node.
    static ConnectionDraft of(const clientcore::NodeProfile& node);

    // Computed over `options`; every setter leaves `options` present.
    bool tls() const;
    void setTls(bool on);
    std::string alpn() const;
    void setAlpn(std::string_view text);
    std::string transport() const;
    void setTransport(std::string_view type);
    std::string path() const;
    void setPath(std::string_view text);
    std::string wsHost() const;
    void setWsHost(std::string_view text);
    std::string serviceName() const;
    void setServiceName(std::string_view text);
    std::string security() const;
    void setSecurity(std::string_view text);
    std::int64_t alterID() const;
    void setAlterID(std::int64_t value);
    std::string flow() const;
    void setFlow(std::string_view text);
    std::string packetEncoding() const;
    void setPacketEncoding(std::string_view text);

    // Another kind, keeping host, port, name and user name where they still fit.
    // `customPort`: the port text was typed rather than picked from the fixed choices.
    void switchProtocol(clientcore::ProxyKind to, bool customPort);

    // The node to save. Throws ClientCoreError invalidProfile (host, port) or, for SSL-VPN,
    // the gateway's errors. The draft is left as it was.
    clientcore::NodeProfile profile(const std::optional<clientcore::NodeProfile>& existing) const;

    friend bool operator==(const ConnectionDraft&, const ConnectionDraft&) = default;

   private:
    clientcore::ProtocolOptions& working();
};

// A whole decimal integer as typed: an optional "+" or "-", then ASCII digits only; nothing
// on overflow or for anything else (blanks included).
std::optional<std::int64_t> wholeNumber(std::string_view text);

}  // namespace tavorin
