/*
 * Builds node profiles in memory for tests. One function makes a node from a name, with defaults
 * for the rest; the other takes a finished node and returns it with a plugin, so the calls can be
 * nested.
 */
#pragma once
// Nodes for the search and filter suites: only what a search reads (name, kind, address,
// plugin) is set.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "clientcore/Models.h"

namespace tavorin::testing {

inline clientcore::NodeProfile searchedNode(std::string name,
                                            clientcore::ProxyKind kind = clientcore::ProxyKind::trojan,
                                            std::string host = "example.com", std::int64_t port = 443) {
    clientcore::NodeProfile made;
    // A fresh random id keeps two nodes with the same name and address apart.
    made.id = clientcore::Uuid::random();
    made.name = std::move(name);
    made.kind = kind;
    made.host = std::move(host);
    made.port = port;
    return made;
}

inline clientcore::NodeProfile withPlugin(clientcore::NodeProfile made, std::string plugin,
                                          std::map<std::string, std::string> options = {{"tls", ""}}) {
    // Replaces the node's options as a whole; the caller's own node stays unchanged.
    clientcore::ProtocolOptions protocol;
    protocol.plugin = clientcore::ShadowsocksPlugin(std::move(plugin), std::move(options));
    made.options = protocol;
    return made;
}

}  // namespace tavorin::testing
