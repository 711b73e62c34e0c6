#include "Shell/Picker/NodeListFilter.h"

#include <algorithm>
#include <array>
#include <limits>

#include "Platform/AppMessages.h"
#include "Shell/Kit/NodeSummary.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::NodeListFilter {
namespace {

constexpr std::int64_t unmeasuredKey = std::numeric_limits<std::int64_t>::max() - 1;
constexpr std::int64_t failedKey = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::string_view rawValue(Order order) { return order == Order::added ? "added" : "latency"; }

std::string label(Order order) { return localized(order == Order::added ? "添加顺序" : "延迟从低到高"); }

std::int64_t latencyKey(const NodeLatencyResult* result) {
    if (result == nullptr || result->kind == NodeLatencyResult::Kind::testing) return unmeasuredKey;
    if (result->kind == NodeLatencyResult::Kind::failed) return failedKey;
    return result->milliseconds;
}

void orderByLatency(std::vector<std::size_t>& passing,
                    const std::function<std::int64_t(std::size_t)>& keyOf) {
    std::vector<std::pair<std::int64_t, std::size_t>> keyed;
    keyed.reserve(passing.size());
    for (const std::size_t position : passing) keyed.emplace_back(keyOf(position), position);
    // Stable: equal keys keep their order among the passing nodes.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) passing[i] = keyed[i].second;
}

namespace {

// The nodes of `nodes` that `search` finds, among the positions `forEachCandidate` offers.
template <typename ForEachCandidate>
std::vector<std::size_t> passing(const std::vector<clientcore::NodeProfile>& nodes, std::string_view search,
                                 std::size_t candidateCount, ForEachCandidate forEachCandidate) {
    const std::string query = clientcore::unicode::trimmed(search);
    const clientcore::unicode::CaseInsensitiveSearch finder(query);
    std::vector<std::size_t> found;
    found.reserve(candidateCount);
    // The summary line is kind, " · ", host, ":" and port. Once the host failed, an ASCII query
    // can only be found in it inside the kind: crossing into the host would take the middle
    // dot or a leading space (the query is trimmed), and reaching the port a ":" or digits
    // alone. Such queries test the kind, which for a node without plugin is one of six labels.
    const bool kindDecides =
        !query.empty() &&
        std::all_of(query.begin(), query.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        query.find(':') == std::string::npos &&
        !std::all_of(query.begin(), query.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::array<bool, clientcore::allProxyKinds.size()> labelMatches{};
    if (kindDecides)
        for (const auto kind : clientcore::allProxyKinds)
            labelMatches[static_cast<std::size_t>(kind)] = finder.foundIn(NodeSummary::protocolLabel(kind));
    std::string summary;  // one buffer for every node's line
    const auto matches = [&](const clientcore::NodeProfile& node) {
        if (query.empty() || finder.foundIn(node.name) || finder.foundIn(node.host)) return true;
        const bool plugin = node.options && node.options->plugin;
        if (kindDecides && !plugin) return labelMatches[static_cast<std::size_t>(node.kind)];
        // The summary line is the only text built here, and only when name and host fail.
        if (kindDecides) return finder.foundIn(NodeSummary::kind(node));
        NodeSummary::writeLine(node, summary);
        return finder.foundIn(summary);
    };
    forEachCandidate([&](std::size_t position) {
        if (matches(nodes[position])) found.push_back(position);
    });
    return found;
}

}  // namespace

std::vector<std::size_t> positions(const std::vector<clientcore::NodeProfile>& nodes, std::string_view search,
                                   Order order, const NodeLatencyResults& latency) {
    std::vector<std::size_t> found = passing(nodes, search, nodes.size(), [&](const auto& test) {
        for (std::size_t i = 0; i < nodes.size(); ++i) test(i);
    });
    if (order == Order::latency) {
        orderByLatency(found, [&](std::size_t position) {
            const auto entry = latency.find(nodes[position].id);
            return latencyKey(entry == latency.end() ? nullptr : &entry->second);
        });
    }
    return found;
}

std::vector<std::size_t> positionsAmong(const std::vector<clientcore::NodeProfile>& nodes,
                                        const std::vector<std::size_t>& candidates, std::string_view search) {
    return passing(nodes, search, candidates.size(), [&](const auto& test) {
        for (const std::size_t position : candidates) test(position);
    });
}

bool narrows(std::string_view search, std::string_view base) {
    const std::string query = clientcore::unicode::trimmed(search);
    const std::string broader = clientcore::unicode::trimmed(base);
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (broader.empty() || !ascii(broader.back()) || !query.starts_with(broader)) return false;
    return std::all_of(query.begin() + static_cast<std::ptrdiff_t>(broader.size()), query.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::vector<clientcore::NodeProfile> apply(const std::vector<clientcore::NodeProfile>& nodes,
                                           std::string_view search, Order order,
                                           const NodeLatencyResults& latency) {
    std::vector<clientcore::NodeProfile> result;
    const std::vector<std::size_t> kept = positions(nodes, search, order, latency);
    result.reserve(kept.size());
    for (const std::size_t position : kept) result.push_back(nodes[position]);
    return result;
}

}  // namespace tavorin::NodeListFilter
