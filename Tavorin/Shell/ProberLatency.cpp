/*
 * Keeps a copy of the prober's results, converted to NodeLatencyResult. Each change the prober
 * signals, and each node handed to test, goes through copy, which replaces the entry or drops it
 * when the prober has none.
 */
#include "Shell/ProberLatency.h"

namespace tavorin {

namespace {

NodeLatencyResult converted(const NodeLatency::Result& result) {
    switch (result.resultCase()) {
        case NodeLatency::Result::Case::ms:
            return NodeLatencyResult::ms(result.milliseconds());
        case NodeLatency::Result::Case::testing:
            return NodeLatencyResult::testing();
        case NodeLatency::Result::Case::failed:
            break;
    }
    return NodeLatencyResult::failed();
}

}  // namespace

ProberLatency::ProberLatency(Clock& clock, NodeLatency::Options options, QObject* parent)
    : PickerLatency(parent), prober_(clock, std::move(options)) {
    connect(&prober_, &NodeLatency::resultsChanged, this, [this](const clientcore::Uuid& node) {
        // The copy comes before the signal, so a slot that reads the results finds the new one.
        copy(node);
        Q_EMIT resultChanged(node);
    });
    connect(&prober_, &NodeLatency::runningChanged, this, &PickerLatency::runningChanged);
}

void ProberLatency::test(const std::vector<clientcore::NodeProfile>& nodes) {
    prober_.test(nodes);
    // Takes over what the prober holds for these nodes as soon as test returns, without waiting
    // for a signal.
    for (const auto& node : nodes) copy(node.id);
}

void ProberLatency::copy(const clientcore::Uuid& node) {
    const auto found = prober_.results().find(node);
    if (found == prober_.results().end())
        results_.erase(node);
    else
        results_.insert_or_assign(node, converted(found->second));
}

}  // namespace tavorin
