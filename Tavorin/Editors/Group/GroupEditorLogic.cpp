/*
 * Holds what is typed and ticked in the group editor and turns it into a group to store. Each
 * setter ignores an unchanged value and otherwise emits changed, on which a view can ask again for
 * the caption, the member count and whether saving is possible. The draft is built afresh from
 * this state and the current snapshot each time it is asked for, both for counting and for saving.
 * Saving and deleting share one awaiting step, which blocks a second start, records a failure and
 * asks for the sheet to be dismissed on success.
 */
#include "Editors/Group/GroupEditorLogic.h"

#include <QPointer>
#include <algorithm>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/UuidTable.h"

namespace tavorin {

using clientcore::GroupKind;
using clientcore::ProxyGroup;
using clientcore::Uuid;

GroupEditorLogic::GroupEditorLogic(AppModel& model, ClientFeatures& features,
                                   std::optional<ProxyGroup> existing, QObject* parent)
    : QObject(parent), model_(model), features_(features), existing_(std::move(existing)) {
    // The snapshot is read once here to seed the state. With one subscription a new group starts
    // with it ticked; with none or with two, nothing is ticked.
    const auto& snapshot = model_.snapshot();
    if (!existing_) {
        // A lone subscription joins a new group, whether or not its section is shown.
        if (snapshot.subscriptions.size() == 1) subscriptionIDs_.insert(snapshot.subscriptions.front().id);
    } else {
        name_ = existing_->name;
        kind_ = existing_->kind;
        nodeIDs_ = existing_->nodeIDs;
        // The set answers hasNode without a search through the list. It must hold exactly the
        // identifiers found in nodeIDs_, whatever their number of occurrences.
        chosen_.insert(nodeIDs_.begin(), nodeIDs_.end());
        subscriptionIDs_.insert(existing_->subscriptionIDs.begin(), existing_->subscriptionIDs.end());
        filter_ = existing_->filter.value_or("");
    }
    connect(&model_, &AppModel::snapshotChanged, this, &GroupEditorLogic::changed);
    connect(&features_, &ClientFeatures::subscriptionsChanged, this, &GroupEditorLogic::changed);
}

std::string GroupEditorLogic::title() const { return localized(existing_ ? "编辑代理组" : "新建代理组"); }

void GroupEditorLogic::setName(std::string name) {
    if (name == name_) return;
    name_ = std::move(name);
    Q_EMIT changed();
}

void GroupEditorLogic::setKind(GroupKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    Q_EMIT changed();
}

std::string GroupEditorLogic::kindCaption() const {
    return localized(kind_ == GroupKind::urltest ? "每 5 分钟通过各节点访问测试地址，自动使用延迟最低的节点。"
                                                 : "在组内手动选择节点，连接中切换无需重连。");
}

// A stored list may hold a node twice. From A, B, A the first toggle leaves B, A, so A stays
// marked; the second leaves B and clears the mark; a third appends A again at the end.
void GroupEditorLogic::toggleNode(const Uuid& id) {
    const auto found = std::find(nodeIDs_.begin(), nodeIDs_.end(), id);
    if (found != nodeIDs_.end()) {
        nodeIDs_.erase(found);
        if (std::find(nodeIDs_.begin(), nodeIDs_.end(), id) == nodeIDs_.end()) chosen_.erase(id);
    } else {
        nodeIDs_.push_back(id);
        chosen_.insert(id);
    }
    Q_EMIT nodeToggled(id);
    Q_EMIT changed();
}

void GroupEditorLogic::setTicked(const Uuid& subscription, bool on) {
    if (on == ticked(subscription)) return;
    if (on)
        subscriptionIDs_.insert(subscription);
    else
        subscriptionIDs_.erase(subscription);
    Q_EMIT subscriptionTicked(subscription);
    Q_EMIT changed();
}

void GroupEditorLogic::setFilter(std::string filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    Q_EMIT changed();
}

// An existing group is copied first, so fields the editor does not touch survive the save. A new
// group takes newID_, which is fixed for this object's life, so a retry after a failed save stores
// under the same identifier.
ProxyGroup GroupEditorLogic::draft() const {
    const auto& snapshot = model_.snapshot();
    ProxyGroup group;
    if (existing_)
        group = *existing_;
    else
        group.id = newID_;
    group.name = clientcore::unicode::trimmed(name_);
    group.kind = kind_;
    group.nodeIDs = nodeIDs_;
    group.subscriptionIDs.clear();
    // Walking the snapshot rather than the set gives the subscriptions a stable order, and drops
    // ticks whose subscription has since been deleted.
    for (const auto& subscription : snapshot.subscriptions)
        if (subscriptionIDs_.contains(subscription.id)) group.subscriptionIDs.push_back(subscription.id);
    // A keyword of blanks alone counts as none and is stored as absent, not as an empty string.
    std::string keyword = clientcore::unicode::trimmed(filter_);
    group.filter = keyword.empty() ? std::nullopt : std::optional(std::move(keyword));
    // This must follow the assignments above, since membership depends on the nodes, subscriptions
    // and keyword just set. A selected node that the edit has excluded is cleared, so the group
    // never names a choice outside its members.
    if (group.selectedNodeID) {
        const auto members = snapshot.members(group);
        const bool stillMember = std::any_of(members.begin(), members.end(), [&](const auto& node) {
            return node.id == *group.selectedNodeID;
        });
        if (!stillMember) group.selectedNodeID.reset();
    }
    return group;
}

// A name that is not blank is the sole condition; a group without members can be saved.
bool GroupEditorLogic::canSave() const { return !clientcore::unicode::trimmed(name_).empty(); }

std::size_t GroupEditorLogic::memberCount() const { return model_.snapshot().memberCount(draft()); }

bool GroupEditorLogic::showsSubscriptions() const {
    return features_.subscriptions() && !model_.snapshot().subscriptions.empty();
}

// The positions rise in snapshot order and hold only for the snapshot they were taken from. With
// four nodes, where 1 belongs to a subscription and 2 is of the fortinet kind, the result is 0 and
// 3.
std::vector<std::size_t> GroupEditorLogic::addableNodes() const {
    const auto& snapshot = model_.snapshot();
    // Every node may be a subscription's: a table in one array keeps this pass short.
    clientcore::UuidTable<bool> managed;
    std::size_t owned = 0;
    for (const auto& subscription : snapshot.subscriptions) owned += subscription.nodeIDs.size();
    managed.reserve(owned);
    for (const auto& subscription : snapshot.subscriptions)
        for (const Uuid& id : subscription.nodeIDs) managed.insert_or_assign(id, true);
    std::vector<std::size_t> positions;
    positions.reserve(snapshot.nodes.size());
    for (std::size_t i = 0; i < snapshot.nodes.size(); ++i) {
        const auto& node = snapshot.nodes[i];
        if (node.kind != clientcore::ProxyKind::fortinet && managed.count(node.id) == 0)
            positions.push_back(i);
    }
    return positions;
}

QCoro::Task<void> GroupEditorLogic::save() {
    if (!canSave() || saving_) co_return;
    // The draft is taken before the wait, so typing that goes on during the save does not alter
    // what is stored.
    clientcore::ProxyGroup group = draft();
    co_await landed(model_.saveGroup(std::move(group)));
}

QCoro::Task<void> GroupEditorLogic::deleteGroup() {
    if (!existing_ || saving_) co_return;
    co_await landed(model_.deleteGroup(existing_->id));
}

QCoro::Task<void> GroupEditorLogic::landed(QCoro::Task<void> change) {
    // Closing the sheet can delete this object while the change is still running. The coroutine's
    // frame lives on, so after the wait it may touch its locals but no member until this pointer
    // has been checked.
    const QPointer<GroupEditorLogic> self(this);
    saving_ = true;
    std::optional<std::string> failure;
    bool ended = false;  // the model went first: nothing to say
    try {
        co_await change;
    } catch (const CancellationError&) {
        ended = true;
    } catch (...) {
        failure = currentErrorText();
    }
    if (!self) co_return;
    saving_ = false;
    if (ended) co_return;
    // A success passes an empty value and so clears the message of an earlier failed attempt; that
    // message stays up until the retry has ended.
    setError(failure);
    if (!failure) Q_EMIT dismissRequested();
}

void GroupEditorLogic::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

}  // namespace tavorin
