#pragma once
// A NodeLatency prober as the screens read latencies. The home page and every node picker
// own one each.
#include "Kit/PickerLatency.h"
#include "Tunnel/NodeLatency.h"

namespace tavorin {

class ProberLatency final : public PickerLatency {
    Q_OBJECT
   public:
    // `clock` times the probes and must outlive this object.
    explicit ProberLatency(Clock& clock, NodeLatency::Options options = {}, QObject* parent = nullptr);

    const NodeLatencyResults& results() const override { return prober_.results(); }
    bool running() const override { return prober_.running(); }
    std::optional<std::string> label(const clientcore::Uuid& node) const override {
        return prober_.label(node);
    }
    void test(const std::vector<clientcore::NodeProfile>& nodes) override { prober_.test(nodes); }

   private:
    NodeLatency prober_;
};

}  // namespace tavorin
