#pragma once
// The profile the tunnel's process tests start from: one shadowsocks node, saved as the
// selection.
#include "clientcore/Models.h"

namespace tavorin::test {

inline clientcore::ProfileSnapshot selectedShadowsocksProfile() {
    clientcore::NodeProfile node;
    node.id = clientcore::Uuid::random();
    node.name = "Tokyo";
    node.kind = clientcore::ProxyKind::shadowsocks;
    node.host = "203.0.113.7";
    node.port = 8388;
    node.method = "aes-256-gcm";
    clientcore::ProfileSnapshot profile;
    profile.nodes = {node};
    profile.selectedID = node.id;
    return profile;
}

}  // namespace tavorin::test
