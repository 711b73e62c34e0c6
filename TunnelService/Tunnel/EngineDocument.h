#pragma once
// The engine configuration the tunnel hands over: the builder's document plus what only the
// running tunnel knows (the control API's port and secret, its own check inbound, the local
// ports of the kcptun bridges). What the builder returns is never changed in place for
// anyone else; the additions exist only in this copy.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/Plugins.h"
#include "clientcore/support/Json.h"

namespace tavorin::tunnel {

// A Shadowsocks outbound that asks for the kcptun plugin, which the engine does not have.
struct KcptunNode {
    std::string tag;
    std::string server;  // as the builder wrote it: a host name or an address
    std::int64_t serverPort = 0;
    clientcore::PluginCodec::Arguments options;  // the plugin options, key included
    bool chained = false;                        // it has an upstream ("detour")
};

// Where a kcptun node's traffic goes once its bridge runs.
struct KcptunBridgeRoute {
    std::string tag;
    std::uint16_t localPort = 0;  // the bridge's listening port on 127.0.0.1
    std::string remoteAddress;    // the server's resolved address literal
    std::uint16_t remotePort = 0;
};

class EngineDocument {
   public:
    static constexpr std::string_view checkInboundTag = "check-in";

    // Throws clientcore::json::JsonError when the text is not the builder's kind of document.
    explicit EngineDocument(std::string_view builtText);

    bool gateway() const;  // the selected node is an SSL-VPN gateway endpoint
    std::vector<KcptunNode> kcptunNodes() const;

    // Points the node's outbound at its bridge, without the plugin and TCP only, and sends the
    // bridge's own UDP packets to the server straight out rather than back into the tunnel.
    void bridgeKcptun(const KcptunBridgeRoute& route);
    void addControlApi(std::uint16_t port, const std::string& secret);
    // A mixed inbound on 127.0.0.1 for the tunnel's own checks, open to this one user only;
    // for an ordinary node its traffic always takes "proxy", so a check tests the node
    // whatever the rules say.
    void addCheckInbound(std::uint16_t port, const std::string& username, const std::string& password);

    std::string text() const;

   private:
    clientcore::json::Json& outbound(const std::string& tag);
    void prependRouteRule(clientcore::json::Json rule);

    clientcore::json::Json document_;
};

}  // namespace tavorin::tunnel
