#pragma once
// A valid node of each kind, for the core's suites and the application's: each test changes
// one thing and expects the code under test to notice.
#include <string>
#include <utility>

#include "clientcore/Models.h"

namespace clientcore::testing {

inline NodeProfile makeNode(ProxyKind kind, std::string name = "node") {
    NodeProfile node;
    node.id = Uuid::random();
    node.name = std::move(name);
    node.kind = kind;
    node.host = "203.0.113.7";
    node.port = 443;
    switch (kind) {
        case ProxyKind::shadowsocks:
            node.method = "aes-256-gcm";
            break;
        case ProxyKind::trojan:
            node.options = ProtocolOptions(true);
            break;
        case ProxyKind::socks:
            break;
        case ProxyKind::vless:
            node.serverName = "example.com";
            node.options = ProtocolOptions(true);
            break;
        case ProxyKind::vmess:
            node.options = ProtocolOptions(false);
            break;
        case ProxyKind::fortinet:
            node.host = "vpn.example.com";
            node.username = "alice";
            break;
    }
    return node;
}

}  // namespace clientcore::testing
