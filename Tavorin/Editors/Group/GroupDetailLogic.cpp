/*
 * Gives a group's page its members, marks, delays and button states, from the saved snapshot and,
 * when the group is the running selection, from the tunnel's statistics. A snapshot change reloads
 * the members and then the live figures; a new report reloads the figures alone; both end in
 * changed(). Actions go to the model or the controller, and their effect comes back through those
 * same signals. The live pointers refer into the controller's statistics, so they are rebuilt with
 * each report.
 */
#include "Editors/Group/GroupDetailLogic.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <functional>

#include "Kit/PickerLatency.h"
#include "Platform/AppMessages.h"
#include "Platform/ClockSleep.h"
#include "State/AppModel.h"
#include "Tunnel/VPNController.h"
#include "clientcore/ConfigBuilder.h"

namespace tavorin {

namespace {

using namespace std::chrono_literals;
using clientcore::GroupKind;
using clientcore::NodeProfile;

// The figures of a tunnel test arrive with the statistics; the button waits for them a little.
constexpr Clock::Duration afterTunnelTest = 3s;

// Both tasks hold the page and the controller by QPointer: they run to their end when the
// page is left, and then write nothing.
QCoro::Task<void> tunnelTest(QPointer<VPNController> vpn, QPointer<GroupDetailLogic> page, Clock& clock,
                             std::function<void()> finished) {
    // If the controller has gone, the test is skipped but the task goes on, so a page that is
    // still there gets its button back.
    if (vpn) co_await vpn->runURLTest();
    if (!page) co_return;
    // The page may go during this wait as well, hence the second test after it. The clock is held
    // by reference and must outlive the wait.
    co_await sleepFor(clock, afterTunnelTest);
    if (page) finished();
}

QCoro::Task<void> switchMember(QPointer<VPNController> vpn, std::string tag) {
    // The answer is not used: the mark follows the engine's next report.
    if (vpn) co_await vpn->selectGroupOutbound(std::move(tag));
}

}  // namespace

GroupDetailLogic::GroupDetailLogic(AppModel& model, VPNController& vpn,
                                   std::unique_ptr<PickerLatency> latency, Clock& clock,
                                   clientcore::Uuid groupID, bool locked, QObject* parent)
    : QObject(parent),
      model_(model),
      vpn_(vpn),
      latency_(std::move(latency)),
      clock_(clock),
      groupID_(groupID),
      locked_(locked),
      observation_(vpn) {
    connect(&model_, &AppModel::snapshotChanged, this, &GroupDetailLogic::snapshotChanged);
    connect(&vpn_, &VPNController::statsChanged, this, &GroupDetailLogic::statsChanged);
    connect(latency_.get(), &PickerLatency::resultChanged, this, &GroupDetailLogic::changed);
    connect(latency_.get(), &PickerLatency::runningChanged, this, &GroupDetailLogic::changed);
    const clientcore::ProxyGroup* shown = group();
    if (shown) members_ = model_.snapshot().members(*shown);
    // Picks up a report that is already there, so a page opened on a running tunnel need not wait
    // for the next one. It comes after members_ is filled because it emits changed().
    statsChanged();
}

GroupDetailLogic::~GroupDetailLogic() = default;

void GroupDetailLogic::snapshotChanged() {
    const clientcore::ProxyGroup* shown = group();
    // A deleted group leaves an empty list.
    members_ = shown ? model_.snapshot().members(*shown) : std::vector<NodeProfile>();
    statsChanged();  // whether this group is the selection may have changed
}

void GroupDetailLogic::statsChanged() {
    // Cleared before anything else, since the old pointers may refer to a report that has been
    // replaced.
    live_ = nullptr;
    liveItems_.clear();
    const auto& stats = vpn_.stats();
    // The engine's group is tagged "proxy" whichever group is selected, so the id has to match
    // too; otherwise the page of another group would show the selected group's figures.
    if (stats && model_.snapshot().selectedID == groupID_) {
        const auto found = std::find_if(stats->groups.begin(), stats->groups.end(),
                                        [](const auto& g) { return g.tag == "proxy"; });
        if (found != stats->groups.end()) {
            live_ = &*found;
            // try_emplace keeps the first item if a tag occurs twice.
            for (const auto& item : live_->items) liveItems_.try_emplace(item.tag, &item);
        }
    }
    Q_EMIT changed();
}

// Points into the current snapshot, so callers look it up again each time and do not store it.
// Null means the group is no longer there.
const clientcore::ProxyGroup* GroupDetailLogic::group() const {
    const auto& groups = model_.snapshot().groups;
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == groupID_; });
    return found == groups.end() ? nullptr : &*found;
}

std::string GroupDetailLogic::title() const {
    // Fallback title of the proxy group detail screen
    const clientcore::ProxyGroup* shown = group();
    return shown ? shown->name : localized("代理组");
}

const TunnelStatsReport::Group* GroupDetailLogic::live() const { return live_; }

// The engine knows nodes by the tags the configuration was built with, so marks, delays and
// switches have to use the same function.
std::string GroupDetailLogic::memberTag(const clientcore::Uuid& id) {
    return clientcore::ConfigBuilder::nodeTag(id);
}

// The first source that has an answer decides: the engine's report, then the saved choice, then
// the first member. While the engine reports, the saved choice is not looked at, so the mark moves
// when the engine has switched.
bool GroupDetailLogic::marked(const NodeProfile& member) const {
    if (const TunnelStatsReport::Group* engine = live()) return engine->selected == memberTag(member.id);
    const clientcore::ProxyGroup* shown = group();
    if (!shown) return false;
    if (shown->selectedNodeID) return *shown->selectedNodeID == member.id;
    return !members_.empty() && members_.front().id == member.id;
}

// A delay measured through the tunnel wins. A member the engine has not tested yet falls back to
// the page's own latency result, or to an empty text.
GroupDetailLogic::Delay GroupDetailLogic::delay(const NodeProfile& member) const {
    if (live_) {
        const auto found = liveItems_.find(memberTag(member.id));
        const TunnelStatsReport::GroupItem* item = found == liveItems_.end() ? nullptr : found->second;
        if (item && item->testedAt) {
            // Node latency test timed out
            if (item->delay < 1) return {localized("超时"), Band::red};
            // The limits belong to the slower band: 199 is success, 200 and 499 are orange, 500 is
            // red.
            const Band band = item->delay < 200   ? Band::success
                              : item->delay < 500 ? Band::orange
                                                  : Band::red;
            return {std::to_string(item->delay) + " ms", band};
        }
    }
    return {latency_->label(member.id).value_or(""), Band::secondary};
}

bool GroupDetailLogic::choosable() const {
    const clientcore::ProxyGroup* shown = group();
    return shown && shown->kind == GroupKind::select;
}

bool GroupDetailLogic::isSelection() const { return group() && model_.snapshot().selectedID == groupID_; }

// Refused for a missing group, while locked, and when the group is already the selection.
bool GroupDetailLogic::useEnabled() const { return group() && !locked_ && !isSelection(); }

std::string GroupDetailLogic::kindNote() const {
    const clientcore::ProxyGroup* shown = group();
    if (!shown) return {};
    return localized(shown->kind == GroupKind::urltest ? "自动选择：连接后由内核定期测速并使用最快的节点。"
                                                       : "手动选择：点选节点即切换，连接中立即生效。");
}

bool GroupDetailLogic::editEnabled() const { return group() && !locked_; }

// The two kinds of test are tracked apart: testing_ covers the one through the tunnel and latency_
// its own. Either one blocks both.
bool GroupDetailLogic::speedTestEnabled() const { return !testing_ && !latency_->running(); }

void GroupDetailLogic::setLocked(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    Q_EMIT changed();
}

QCoro::Task<void> GroupDetailLogic::useGroup() {
    const clientcore::ProxyGroup* shown = group();
    // Checked again here, as the state may have changed since the button was drawn.
    if (!shown || !useEnabled()) co_return;
    co_await model_.selectGroup(*shown);
}

QCoro::Task<void> GroupDetailLogic::choose(clientcore::Uuid member) {
    // In a group that selects automatically a pick does nothing.
    if (!choosable()) co_return;
    // The running tunnel switches at once; the profile keeps the choice once it is saved.
    if (live() != nullptr)
        QCoro::connect(switchMember(QPointer<VPNController>(&vpn_), memberTag(member)), &vpn_, [] {});
    // The switch above is started without being awaited, so saving does not wait for the engine's
    // answer.
    co_await model_.setGroupSelection(groupID_, member);
}

void GroupDetailLogic::speedTest() {
    if (!group() || !speedTestEnabled()) return;
    if (live()) {
        // Set before the task starts, so a second press is turned away by speedTestEnabled() until
        // the task clears the flag.
        setTesting(true);
        // The callback uses this pointer without a test of its own because tunnelTest() checks the
        // page right before calling it.
        QPointer<GroupDetailLogic> page(this);
        QCoro::connect(
            tunnelTest(QPointer<VPNController>(&vpn_), page, clock_, [page] { page->setTesting(false); }),
            &vpn_, [] {});
        return;
    }
    // Needs no flag here: latency_ reports its start and end through runningChanged, which is
    // passed on as changed().
    latency_->test(members_);
}

void GroupDetailLogic::setTesting(bool testing) {
    if (testing == testing_) return;
    testing_ = testing;
    Q_EMIT changed();
}

}  // namespace tavorin
