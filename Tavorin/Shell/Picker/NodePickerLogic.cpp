/*
 * Decides what the node picker shows and carries out what the user picks in it. The queries work
 * out their answers from the model's current snapshot, the latency tests, the search text and the
 * lock on each call, so no list of rows is kept here that could go stale. Choosing a node or group
 * awaits the model and asks for dismissal only if the profile's revision moved. The lock stops
 * choosing, deleting, editing and creating, while testing, opening a group and closing still work.
 */
#include "Shell/Picker/NodePickerLogic.h"

#include <QPointer>
#include <algorithm>
#include <set>
#include <utility>

#include "Kit/GroupKindName.h"
#include "Kit/PickerLatency.h"
#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

using clientcore::NodeProfile;
using clientcore::ProxyGroup;
using clientcore::ProxyKind;
using clientcore::Uuid;

NodePickerLogic::NodePickerLogic(AppModel& model, ClientFeatures& features, PickerLatency& latency,
                                 bool locked, QObject* parent)
    : QObject(parent), model_(model), features_(features), latency_(latency), locked_(locked) {
    // Only changes count: the sheet's first appearance never switches the order.
    connect(&latency_, &PickerLatency::runningChanged, this, &NodePickerLogic::latencyRunningChanged);
}

void NodePickerLogic::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    Q_EMIT lockedChanged();
}

void NodePickerLogic::setSearch(std::string search) {
    if (search_ == search) return;
    search_ = std::move(search);
    Q_EMIT searchChanged();
}

void NodePickerLogic::setOrder(NodeListFilter::Order order) {
    if (order_ == order) return;
    order_ = order;
    Q_EMIT orderChanged();
}

// The flag is set even when the order stays the same, so picking the order already in use also
// stops the automatic switch to latency.
void NodePickerLogic::chooseOrder(NodeListFilter::Order order) {
    orderChosen_ = true;
    setOrder(order);
}

void NodePickerLogic::latencyRunningChanged() {
    // The first finished test of the sheet orders by latency, unless the user picked an order.
    if (latency_.running() || orderChosen_ || !latency_.hasResults()) return;
    // Goes through setOrder, not chooseOrder, so this switch does not count as the user's own
    // pick.
    setOrder(NodeListFilter::Order::latency);
}

// A search of blanks alone counts as no search, matching the trimmed query in groups().
bool NodePickerLogic::searching() const { return !clientcore::unicode::trimmed(search_).empty(); }

std::vector<ProxyGroup> NodePickerLogic::groups() const {
    const std::string query = clientcore::unicode::trimmed(search_);
    std::vector<ProxyGroup> shown;
    for (const ProxyGroup& group : model_.snapshot().groups) {
        // The group of all nodes is left out with or without a search: it stands for the fastest
        // choice, which fastestSelected() reports. An unset flag means an ordinary group.
        if (group.allNodes.value_or(false)) continue;
        if (!query.empty() && !clientcore::unicode::containsCaseInsensitive(group.name, query)) continue;
        shown.push_back(group);
    }
    return shown;
}

bool NodePickerLogic::offersFastest() const {
    const auto& nodes = model_.snapshot().nodes;
    std::size_t usable = 0;
    for (const NodeProfile& node : nodes) {
        // The count rises only for nodes that are not Fortinet, and the loop ends at the second.
        // Fortinet, A, B gives 1 at A and 2 at B, so true; A with three Fortinet nodes stays at 1,
        // so false.
        if (node.kind != ProxyKind::fortinet && ++usable > 1) return true;
    }
    return false;
}

bool NodePickerLogic::fastestSelected() const {
    const std::optional<ProxyGroup> group = model_.snapshot().selectedGroup();
    return group && group->allNodes.value_or(false);
}

bool NodePickerLogic::showsFastest() const { return !searching() && offersFastest(); }

// Without a search the section stays even when there are no groups; only a search that matches
// none hides it.
bool NodePickerLogic::showsGroupSection() const { return !(searching() && groups().empty()); }

bool NodePickerLogic::showsNewGroup() const { return !searching(); }

bool NodePickerLogic::newGroupEnabled() const { return !locked_ && !model_.snapshot().nodes.empty(); }

bool NodePickerLogic::showsTestButton() const { return !model_.snapshot().nodes.empty(); }

bool NodePickerLogic::showsOrderPicker() const { return latency_.hasResults() && !latency_.running(); }

std::optional<std::string> NodePickerLogic::footerNote() const {
    if (!latency_.hasResults()) return std::nullopt;
    return localized("测速为本机到节点的 TCP 握手时间，不经过 VPN，也不代表节点出口可用。");
}

NodePickerLogic::EmptyState NodePickerLogic::emptyState(bool listIsEmpty) const {
    // Checked first, so a search in a profile without nodes reports noNodes, not noResults.
    if (model_.snapshot().nodes.empty()) return EmptyState::noNodes;
    return listIsEmpty ? EmptyState::noResults : EmptyState::none;
}

std::string NodePickerLogic::emptyDescription() const {
    return features_.subscriptions() ? localized("在连接页面添加节点或订阅。")
                                     : localized("在连接页面添加节点。");
}

bool NodePickerLogic::isSelected(const Uuid& id) const { return model_.snapshot().selectedID == id; }

std::string NodePickerLogic::groupCaption(const ProxyGroup& group) const {
    // Proxy group row: group type and node count
    const std::size_t members = model_.memberCount(group.id);
    // The arguments fill the placeholders in order, so a translation has to keep the kind before
    // the count.
    return localized("%@ · %lld 个节点", {groupKindDisplayName(group.kind), std::to_string(members)});
}

std::vector<NodePickerLogic::MenuEntry> NodePickerLogic::menu(const NodeProfile& node) const {
    std::vector<MenuEntry> entries;
    if (locked_) return entries;
    if (node.kind != ProxyKind::fortinet)
        entries.push_back(
            {MenuEntry::Action::chooseVia, localized("前置代理…"), "arrow.triangle.branch", false});
    entries.push_back({MenuEntry::Action::remove, localized("删除"), "trash", true});
    return entries;
}

QCoro::Task<void> NodePickerLogic::landChoice(QCoro::Task<void> choice) {
    // Either object may be destroyed while the choice is awaited, so both are checked before
    // anything of them is used again.
    const QPointer<NodePickerLogic> self(this);
    const QPointer<AppModel> model(&model_);
    // Saved or not is told by the profile's revision, not by the error text: an error left
    // from an earlier failure must not keep the sheet open after this choice was saved.
    const std::int64_t before = model_.revision();
    co_await choice;
    if (!self || !model) co_return;
    if (model->revision() != before) Q_EMIT self->dismissRequested();
}

QCoro::Task<void> NodePickerLogic::chooseFastest() {
    if (locked_) co_return;
    co_await landChoice(model_.selectFastest());
}

// Taken by value, so the group lives in the coroutine and not in a caller's row that may be gone.
QCoro::Task<void> NodePickerLogic::chooseGroup(ProxyGroup group) {
    if (locked_) co_return;
    co_await landChoice(model_.selectGroup(std::move(group)));
}

QCoro::Task<void> NodePickerLogic::chooseNode(NodeProfile node) {
    if (locked_) co_return;
    co_await landChoice(model_.select(std::move(node)));
}

QCoro::Task<void> NodePickerLogic::deleteNode(Uuid id) {
    if (locked_) co_return;
    const auto& nodes = model_.snapshot().nodes;
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const NodeProfile& n) { return n.id == id; });
    if (found == nodes.end()) co_return;
    // The model deletes by position, so the id is turned into one: the third node gives {2}. An
    // unknown id returned above, before either signal.
    const std::set<std::size_t> positions{static_cast<std::size_t>(found - nodes.begin())};
    const QPointer<NodePickerLogic> self(this);
    // A long profile takes a while to save: the row goes before that.
    Q_EMIT nodeLeaving(id);
    co_await model_.deleteNodes(positions);
    // Sent however the deletion went, so a receiver has to look at the snapshot to learn whether
    // the node is gone.
    if (self) Q_EMIT self->nodeDeletionEnded(id);
}

void NodePickerLogic::testAll() {
    if (latency_.running()) return;
    latency_.test(model_.snapshot().nodes);
}

void NodePickerLogic::editNode(const NodeProfile& node) {
    if (!locked_) Q_EMIT editNodeRequested(node);
}

void NodePickerLogic::chooseVia(const NodeProfile& node) {
    // Repeats the conditions menu() applies, so a call that does not come from the menu is held to
    // them too.
    if (!locked_ && node.kind != ProxyKind::fortinet) Q_EMIT viaRequested(node);
}

void NodePickerLogic::createGroup() {
    if (newGroupEnabled()) Q_EMIT newGroupRequested();
}

void NodePickerLogic::openGroup(const Uuid& id) { Q_EMIT groupPageRequested(id); }

void NodePickerLogic::done() { Q_EMIT dismissRequested(); }

}  // namespace tavorin
