/*
 * Turns the latency results of a subclass into what a picker shows: a pill for a node and a
 * filtered, ordered node list.
 */
#include "Shell/PickerLatency.h"

namespace tavorin {

std::optional<LatencyPill> PickerLatency::pill(const clientcore::Uuid& node) const {
    const std::optional<std::string> text = label(node);
    if (!text) return std::nullopt;
    const auto found = results().find(node);
    // A node with a label but no result still gets a pill, made with an empty result.
    const std::optional<NodeLatencyResult> result =
        found == results().end() ? std::nullopt : std::optional<NodeLatencyResult>(found->second);
    return LatencyPill::make(result, QString::fromStdString(*text));
}

std::vector<clientcore::NodeProfile> PickerLatency::list(const std::vector<clientcore::NodeProfile>& nodes,
                                                         std::string_view search,
                                                         NodeListFilter::Order order) const {
    return NodeListFilter::apply(nodes, search, order, results());
}

}  // namespace tavorin
