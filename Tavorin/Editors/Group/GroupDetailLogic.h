#pragma once
// The page of one proxy group: whether it is the selection, its members with the chosen one
// marked and their delays (the engine's while the tunnel runs this group, else the page's own
// probes), choosing a member of a manual group (in the running tunnel too) and the speed
// test. Main thread only; the speed test and a member switch run on after the page is gone
// and then touch nothing.
#include <QCoro/QCoroTask>
#include <QObject>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Records/TunnelStatsReport.h"
#include "Tunnel/StatsObservation.h"
#include "clientcore/Models.h"

namespace tavorin {

class AppModel;
class Clock;
class PickerLatency;
class VPNController;

class GroupDetailLogic final : public QObject {
    Q_OBJECT

   public:
    // The colour a delay figure is drawn in.
    enum class Band { secondary, success, orange, red };
    struct Delay {
        std::string text;  // empty: nothing is shown
        Band band = Band::secondary;
        friend bool operator==(const Delay&, const Delay&) = default;
    };

    // `latency` is the page's own prober; `clock` times the pause after a tunnel speed test.
    GroupDetailLogic(AppModel& model, VPNController& vpn, std::unique_ptr<PickerLatency> latency,
                     Clock& clock, clientcore::Uuid groupID, bool locked, QObject* parent = nullptr);
    ~GroupDetailLogic() override;

    AppModel& model() const { return model_; }
    PickerLatency& latency() const { return *latency_; }
    StatsObservation& observation() { return observation_; }

    // The group as the snapshot has it now; null once it is deleted.
    const clientcore::ProxyGroup* group() const;
    // The group's name, else "代理组".
    std::string title() const;
    // The engine's group "proxy" while this group is the selection and a report holds it.
    const TunnelStatsReport::Group* live() const;
    const std::vector<clientcore::NodeProfile>& members() const { return members_; }
    // "node-" and the lower-case identifier: how the engine names a member.
    static std::string memberTag(const clientcore::Uuid& id);
    bool marked(const clientcore::NodeProfile& member) const;
    Delay delay(const clientcore::NodeProfile& member) const;
    // Members can be tapped only in a manual group.
    bool choosable() const;

    bool isSelection() const;
    bool useEnabled() const;
    // The footnote under the use button for the group's kind.
    std::string kindNote() const;
    bool editEnabled() const;
    bool speedTestEnabled() const;
    bool testing() const { return testing_; }
    bool locked() const { return locked_; }
    void setLocked(bool locked);

    QCoro::Task<void> useGroup();
    // Stores the choice and, while the tunnel runs this group, switches the engine to it.
    QCoro::Task<void> choose(clientcore::Uuid member);
    void speedTest();

   Q_SIGNALS:
    // The snapshot, the statistics, the prober or the flags changed: redraw.
    void changed();

   private:
    void snapshotChanged();
    void statsChanged();
    void setTesting(bool testing);

    AppModel& model_;
    VPNController& vpn_;
    std::unique_ptr<PickerLatency> latency_;
    Clock& clock_;
    clientcore::Uuid groupID_;
    bool locked_;
    bool testing_ = false;
    std::vector<clientcore::NodeProfile> members_;
    // The live group's first item of each tag, so a redraw finds each member's in one step.
    const TunnelStatsReport::Group* live_ = nullptr;
    std::unordered_map<std::string, const TunnelStatsReport::GroupItem*> liveItems_;
    StatsObservation observation_;
};

}  // namespace tavorin
