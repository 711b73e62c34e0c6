/*
 * Looks up a node's label and result and joins them into a pill.
 */
#include "Kit/PickerLatency.h"

namespace tavorin {

std::optional<LatencyPill> PickerLatency::pill(const clientcore::Uuid& node) const {
    const std::optional<std::string> text = label(node);
    if (!text) return std::nullopt;
    const auto found = results().find(node);
    // A label can exist before any result; the pill is then made from an empty one.
    const std::optional<NodeLatencyResult> result =
        found == results().end() ? std::nullopt : std::optional<NodeLatencyResult>(found->second);
    return LatencyPill::make(result, QString::fromStdString(*text));
}

}  // namespace tavorin
