/*
 * Narrows a node list by search text and puts it in the chosen order. The work runs on pointers
 * into the input, and the nodes that pass are copied once at the end, so sorting moves small pairs
 * and not whole profiles.
 */
#include "Shell/NodeListFilter.h"

#include <algorithm>
#include <limits>

#include "Platform/AppMessages.h"
#include "Shell/NodeSummary.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::NodeListFilter {
namespace {

// Both keys lie above real latencies, and unmeasured is one less than failed: 80 ms, failed,
// untested and 35 ms sort as 35, 80, untested, failed.
constexpr std::int64_t unmeasuredKey = std::numeric_limits<std::int64_t>::max() - 1;
constexpr std::int64_t failedKey = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::string_view rawValue(Order order) { return order == Order::added ? "added" : "latency"; }

std::string label(Order order) { return localized(order == Order::added ? "添加顺序" : "延迟从低到高"); }

// A null result means no measurement is known; a test still running ranks the same.
std::int64_t latencyKey(const NodeLatencyResult* result) {
    if (result == nullptr || result->kind == NodeLatencyResult::Kind::testing) return unmeasuredKey;
    if (result->kind == NodeLatencyResult::Kind::failed) return failedKey;
    return result->milliseconds;
}

// An empty or blank search passes every node, as the query is trimmed first. Order::added needs no
// sort because the passing nodes already stand in input order.
std::vector<clientcore::NodeProfile> apply(const std::vector<clientcore::NodeProfile>& nodes,
                                           std::string_view search, Order order,
                                           const NodeLatencyResults& latency) {
    const std::string query = clientcore::unicode::trimmed(search);
    const clientcore::unicode::CaseInsensitiveSearch finder(query);
    std::vector<const clientcore::NodeProfile*> passing;
    passing.reserve(nodes.size());
    for (const auto& node : nodes) {
        // The summary line is the only text built here, and only when name and host fail.
        if (query.empty() || finder.foundIn(node.name) || finder.foundIn(node.host) ||
            finder.foundIn(NodeSummary::line(node)))
            passing.push_back(&node);
    }
    if (order == Order::latency) {
        // Keys are worked out once per node, so the sort does no map lookups while comparing.
        std::vector<std::pair<std::int64_t, const clientcore::NodeProfile*>> keyed;
        keyed.reserve(passing.size());
        for (const auto* node : passing) {
            const auto found = latency.find(node->id);
            keyed.emplace_back(latencyKey(found == latency.end() ? nullptr : &found->second), node);
        }
        // Stable: equal keys keep their order among the passing nodes.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) passing[i] = keyed[i].second;
    }
    std::vector<clientcore::NodeProfile> result;
    result.reserve(passing.size());
    for (const auto* node : passing) result.push_back(*node);
    return result;
}

}  // namespace tavorin::NodeListFilter
