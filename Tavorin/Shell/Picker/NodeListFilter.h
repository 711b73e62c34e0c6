#pragma once
// What the node picker lists: the nodes whose name, host or summary line holds the search
// text (case-insensitive in the user's locale, accents kept), in profile order or by their
// latest latency. Pure; the picker calls it on every redraw.
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "Tunnel/NodeLatencyResult.h"
#include "clientcore/Models.h"

namespace tavorin {
class NodeSearchIndex;
}

namespace tavorin::NodeListFilter {

enum class Order { added, latency };
inline constexpr std::array allOrders{Order::added, Order::latency};

std::string_view rawValue(Order order);
// The picker's label for the order (localized).
std::string label(Order order);

// The sort key of a node's latency: the milliseconds when measured, then nodes being or never
// probed, then failed ones.
std::int64_t latencyKey(const NodeLatencyResult* result);

// Puts `passing`, positions of nodes in input order, into latency order: ascending keys, and
// equal keys in their input order.
void orderByLatency(std::vector<std::size_t>& passing, const std::function<std::int64_t(std::size_t)>& keyOf);

// The positions in `nodes` of the nodes apply() returns, in its order; a list view can show
// them without copying the nodes.
std::vector<std::size_t> positions(const std::vector<clientcore::NodeProfile>& nodes, std::string_view search,
                                   Order order, const NodeLatencyResults& latency);

// positions() in profile order, testing only the nodes at `candidates` (in profile order).
std::vector<std::size_t> positionsAmong(const std::vector<clientcore::NodeProfile>& nodes,
                                        const std::vector<std::size_t>& candidates, std::string_view search);

// The same two searches in profile order over the texts of an index of the nodes.
// A search of at least twice `sliceFrom` nodes of an index (all of them, or the candidates
// given) tests slices of them on up to `maxSearchThreads` threads.
inline constexpr std::size_t sliceFrom = 8'192;
inline constexpr std::size_t maxSearchThreads = 4;
std::vector<std::size_t> positions(const NodeSearchIndex& index, std::string_view search);
std::vector<std::size_t> positionsAmong(const NodeSearchIndex& index,
                                        const std::vector<std::size_t>& candidates, std::string_view search);

// Whether every node `search` finds is among those `base` finds, so that a search need only
// test the nodes an earlier one found: unicode::searchNarrows of the trimmed texts, which
// holds for ASCII, CJK and other text whose characters stand alone typed after the base.
bool narrows(std::string_view search, std::string_view base);

std::vector<clientcore::NodeProfile> apply(const std::vector<clientcore::NodeProfile>& nodes,
                                           std::string_view search, Order order,
                                           const NodeLatencyResults& latency);

}  // namespace tavorin::NodeListFilter
