#include "Editors/Connection/SavedEndpoints.h"

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace {

// FNV-1a over the host as a gateway folds it, mixed with the port: the same for a node's own
// host and its normalised one, whatever their case, without building either text.
std::uint64_t keyOf(std::string_view host, std::int64_t port) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : host) {
        hash ^= static_cast<unsigned char>(clientcore::unicode::asciiLowercased(c));
        hash *= 0x100000001b3ULL;
    }
    hash ^= static_cast<std::uint64_t>(port) * 0x9e3779b97f4a7c15ULL;
    // The buckets are chosen by the top bits: spread every bit of the hash there.
    hash ^= hash >> 29;
    return hash * 0xbf58476d1ce4e5b9ULL;
}

std::optional<clientcore::EnterpriseGateway> gatewayOf(std::string_view host, std::int64_t port) {
    try {
        return clientcore::EnterpriseGateway(host, port);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

// The key a node is filed under. A gateway folds every host but an IPv6 literal (which always
// holds a colon) to its ASCII lower case, so such a host is keyed as it stands: a node whose
// host does not normalise at all is filed too and never passes a lookup's check. An IPv6
// literal is normalised to its canonical text; absent when that fails.
std::optional<std::uint64_t> nodeKey(const clientcore::NodeProfile& node) {
    if (node.host.find(':') == std::string::npos) return keyOf(node.host, node.port);
    const auto gateway = gatewayOf(node.host, node.port);
    if (!gateway) return std::nullopt;
    return keyOf(gateway->host(), gateway->port());
}

}  // namespace

SavedEndpoints::SavedEndpoints(const std::shared_ptr<const Nodes>& nodes) : nodes_(nodes) {
    // Positions are kept in 32 bits: far more nodes than any profile holds.
    if (nodes->size() >= none) throw std::length_error("too many saved nodes to index");
    entries_.reserve(nodes->size());
    std::size_t unreadable = 0;
    for (std::size_t i = 0; i < nodes->size(); ++i) {
        if (const auto key = nodeKey((*nodes)[i])) {
            entries_.push_back({*key, static_cast<std::uint32_t>(i), none});
        } else {
            ++unreadable;
        }
    }
    // Such a node is never anyone's peer; the count is all the log needs.
    if (unreadable > 0)
        qWarning("saved nodes with an unreadable IPv6 gateway address left out of the peers: %zu",
                 unreadable);
    // About one entry a bucket, each bucket chained from its first node on: linked from the
    // last entry back.
    bucketShift_ = 64 - std::max(static_cast<int>(std::bit_width(entries_.size())), 1);
    bucketHeads_.assign(std::size_t{1} << (64 - bucketShift_), none);
    for (std::size_t e = entries_.size(); e-- > 0;) {
        std::uint32_t& head = bucketHeads_[bucketOf(entries_[e].key)];
        entries_[e].next = head;
        head = static_cast<std::uint32_t>(e);
    }
}

std::vector<std::size_t> SavedEndpoints::at(std::string_view host, std::int64_t port) const {
    std::vector<std::size_t> positions;
    const std::shared_ptr<const Nodes> nodes = nodes_.lock();
    if (!nodes) return positions;
    const std::uint64_t key = keyOf(host, port);
    for (std::uint32_t e = bucketHeads_[bucketOf(key)]; e != none; e = entries_[e].next) {
        const Entry& entry = entries_[e];
        if (entry.key != key) continue;
        const clientcore::NodeProfile& node = (*nodes)[entry.position];
        const auto gateway = gatewayOf(node.host, node.port);
        if (gateway && gateway->host() == host && gateway->port() == port)
            positions.push_back(entry.position);
    }
    return positions;
}

std::vector<std::size_t> SavedEndpoints::normalising(std::string_view host, std::int64_t port) const {
    const auto gateway = gatewayOf(host, port);
    return gateway ? at(gateway->host(), gateway->port()) : std::vector<std::size_t>{};
}

}  // namespace tavorin
