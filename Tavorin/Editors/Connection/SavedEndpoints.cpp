#include "Editors/Connection/SavedEndpoints.h"

#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <optional>

#include "clientcore/EnterpriseConfiguration.h"

namespace tavorin {

namespace {

std::uint64_t keyOf(std::string_view host, std::int64_t port) {
    const std::uint64_t hostHash = std::hash<std::string_view>{}(host);
    return hostHash ^ (static_cast<std::uint64_t>(port) * 0x9e3779b97f4a7c15ULL);
}

std::optional<clientcore::EnterpriseGateway> gatewayOf(std::string_view host, std::int64_t port) {
    try {
        return clientcore::EnterpriseGateway(host, port);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::shared_ptr<const SavedEndpoints> SavedEndpoints::of(const std::shared_ptr<const Nodes>& nodes) {
    // One list at a time: every open editor shows the model's current one.
    static std::shared_ptr<const SavedEndpoints> built;
    if (!built || built->nodes_.lock() != nodes) built = std::make_shared<const SavedEndpoints>(nodes);
    return built;
}

SavedEndpoints::SavedEndpoints(const std::shared_ptr<const Nodes>& nodes) : nodes_(nodes) {
    entries_.reserve(nodes->size());
    std::size_t unreadable = 0;
    for (std::size_t i = 0; i < nodes->size(); ++i) {
        const clientcore::NodeProfile& node = (*nodes)[i];
        try {
            const clientcore::EnterpriseGateway gateway(node.host, node.port);
            entries_.push_back({keyOf(gateway.host(), gateway.port()), i});
        } catch (const clientcore::Error&) {
            ++unreadable;
        }
    }
    // Such a node is never anyone's peer; the count is all the log needs.
    if (unreadable > 0)
        qWarning("saved nodes without a gateway address left out of the peers: %zu", unreadable);
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.position < b.position;
    });
}

std::vector<std::size_t> SavedEndpoints::at(std::string_view host, std::int64_t port) const {
    std::vector<std::size_t> positions;
    const std::shared_ptr<const Nodes> nodes = nodes_.lock();
    if (!nodes) return positions;
    const std::uint64_t key = keyOf(host, port);
    const auto first = std::partition_point(entries_.begin(), entries_.end(),
                                            [key](const Entry& entry) { return entry.key < key; });
    for (auto entry = first; entry != entries_.end() && entry->key == key; ++entry) {
        const clientcore::NodeProfile& node = (*nodes)[entry->position];
        const auto gateway = gatewayOf(node.host, node.port);
        if (gateway && gateway->host() == host && gateway->port() == port)
            positions.push_back(entry->position);
    }
    return positions;
}

std::vector<std::size_t> SavedEndpoints::normalising(std::string_view host, std::int64_t port) const {
    const auto gateway = gatewayOf(host, port);
    return gateway ? at(gateway->host(), gateway->port()) : std::vector<std::size_t>{};
}

}  // namespace tavorin
