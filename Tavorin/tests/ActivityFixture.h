#pragma once
// The records tab's logic over a model and a real controller of the fake tunnel system, and
// statistics reports handed to the controller as its polling would.
#include <utility>
#include <vector>

#include "Screens/Records/ActivityLogic.h"
#include "VPNControllerFixture.h"

namespace tavorin::testing {

class ActivityTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        makeController();
        model = makeModel();
        logic = std::make_unique<ActivityLogic>(*model, *controller, controller->ledger());
    }
    void TearDown() override {
        logic.reset();
        model.reset();
        VPNControllerTest::TearDown();
    }
    void report(std::vector<TunnelStatsReport::Connection> connections) {
        TunnelStatsReport stats;
        stats.available = true;
        stats.connections = std::move(connections);
        VPNControllerTestProbe::acceptStatsReply(*controller, bytes(stats.encode()));
    }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<ActivityLogic> logic;
};

}  // namespace tavorin::testing
