#include "Editors/Connection/SavedEndpoints.h"

#include "clientcore/EnterpriseConfiguration.h"

namespace tavorin {

namespace {

std::string keyOf(std::string_view host, std::int64_t port) {
    std::string key(host);
    key += '\n';
    key += std::to_string(port);
    return key;
}

const std::vector<std::size_t>& nothing() {
    static const std::vector<std::size_t> empty;
    return empty;
}

}  // namespace

SavedEndpoints::SavedEndpoints(const std::vector<clientcore::NodeProfile>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        try {
            const clientcore::EnterpriseGateway gateway(nodes[i].host, nodes[i].port);
            positions_[keyOf(gateway.host(), gateway.port())].push_back(i);
        } catch (const clientcore::Error&) {
        }
    }
}

const std::vector<std::size_t>& SavedEndpoints::at(std::string_view host, std::int64_t port) const {
    const auto found = positions_.find(keyOf(host, port));
    return found == positions_.end() ? nothing() : found->second;
}

const std::vector<std::size_t>& SavedEndpoints::normalising(std::string_view host, std::int64_t port) const {
    try {
        const clientcore::EnterpriseGateway gateway(host, port);
        return at(gateway.host(), gateway.port());
    } catch (const clientcore::Error&) {
        return nothing();
    }
}

}  // namespace tavorin
