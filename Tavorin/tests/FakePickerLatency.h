#pragma once
// A latency prober the test steers: results are set one at a time and a test ends when the
// test says so. Labels read as the real prober's.
#include <string>
#include <vector>

#include "Kit/PickerLatency.h"

namespace tavorin::testing {

class FakePickerLatency final : public PickerLatency {
   public:
    const NodeLatencyResults& results() const override { return results_; }
    bool running() const override { return running_; }
    std::optional<std::string> label(const clientcore::Uuid& node) const override {
        const auto found = results_.find(node);
        if (found == results_.end()) return std::nullopt;
        switch (found->second.kind) {
            case NodeLatencyResult::Kind::ms:
                return std::to_string(found->second.milliseconds) + " ms";
            case NodeLatencyResult::Kind::testing:
                return "测速中";
            case NodeLatencyResult::Kind::failed:
                return "超时";
        }
        return std::nullopt;
    }
    void test(const std::vector<clientcore::NodeProfile>& nodes) override {
        tested.push_back(nodes);
        for (const auto& node : nodes) set(node.id, NodeLatencyResult::testing());
        running_ = true;
        Q_EMIT runningChanged();
    }

    void set(const clientcore::Uuid& node, NodeLatencyResult result) {
        results_.insert_or_assign(node, result);
        Q_EMIT resultChanged(node);
    }
    void finish() {
        running_ = false;
        Q_EMIT runningChanged();
    }

    std::vector<std::vector<clientcore::NodeProfile>> tested;

   private:
    NodeLatencyResults results_;
    bool running_ = false;
};

}  // namespace tavorin::testing
