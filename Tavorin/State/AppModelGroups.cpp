// Proxy groups, the member chosen inside a manual group, and upstream chains.
#include <QPointer>
#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"

namespace tavorin {

using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::ProxyGroup;
using clientcore::Uuid;

namespace {

// A group whose flag is absent counts as an ordinary one, the same as an explicit false.
bool takesAllNodes(const ProxyGroup& group) { return group.allNodes.value_or(false); }

// The built-in fastest group as it is first made; later it is known only by `allNodes`.
ProxyGroup builtInFastestGroup() {
    // Each call draws a new random identifier, so a caller must look for an existing all-nodes
    // group first or it would end up with two.
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = localized("自动选最快");
    group.kind = clientcore::GroupKind::urltest;
    group.allNodes = true;
    return group;
}

}  // namespace

// Only the identifier goes on to selectID, which saves it and shows this text if the save fails.
QCoro::Task<void> AppModel::selectGroup(ProxyGroup group) {
    return selectID(group.id, localized("保存选择失败。"));
}

// Reuses the first group that takes all nodes, or makes one, and selects it in a single saved
// edit. The lookup runs inside the plan, so it sees the profile the change is based on and not the
// one shown at the call.
QCoro::Task<void> AppModel::selectFastest() {
    const QPointer<AppModel> self(this);
    auto plan = [](const ChangeBasis& basis) {
        ProfileSnapshot copy = basis.current();
        const auto existing = std::find_if(copy.groups.begin(), copy.groups.end(), takesAllNodes);
        const ProxyGroup group = existing != copy.groups.end() ? *existing : builtInFastestGroup();
        // Checked before the group is added or selected: with no members the plan throws and
        // yields no edit, so no empty group is left behind.
        if (copy.members(group).empty()) throw AppError(AppError::Case::emptyGroup);
        // A reused group is already in the list and is not added again; a newly made one matches
        // no identifier and is appended.
        if (std::none_of(copy.groups.begin(), copy.groups.end(),
                         [&](const ProxyGroup& g) { return g.id == group.id; }))
            copy.groups.push_back(group);
        copy.selectedID = group.id;
        Edit edit;
        edit.profile = std::move(copy);
        return edit;
    };
    // Failures end here as error text and do not reach the caller. A cancelled change is silent,
    // and only an empty group gets its own message.
    try {
        co_await change(SaveRule::persist, std::move(plan));
    } catch (const CancellationError&) {
    } catch (const AppError& error) {
        // The model may have been destroyed while the change was awaited, so it is touched only
        // through the guarded pointer.
        if (!self) co_return;
        self->setError(error.errorCase() == AppError::Case::emptyGroup ? error.message()
                                                                       : localized("保存选择失败。"));
    } catch (const std::exception&) {
        if (self) self->setError(localized("保存选择失败。"));
    }
}

QCoro::Task<void> AppModel::setGroupSelection(Uuid groupID, Uuid nodeID) {
    const QPointer<AppModel> self(this);
    // Straight through the store: the running tunnel already uses this choice, so it is saved
    // while the tunnel is active and does not count as a profile change for a refresh.
    auto plan = [groupID, nodeID](const ChangeBasis& basis) {
        Edit edit;
        // Without a store, or when the group is gone by the time the plan runs, the edit comes
        // back with no profile in it.
        if (!basis.store) return edit;
        ProfileSnapshot copy = basis.current();
        const auto group = std::find_if(copy.groups.begin(), copy.groups.end(),
                                        [&](const ProxyGroup& g) { return g.id == groupID; });
        if (group == copy.groups.end()) return edit;
        group->selectedNodeID = nodeID;
        edit.profile = std::move(copy);
        return edit;
    };
    try {
        co_await change(SaveRule::groupSelection, std::move(plan));
    } catch (const CancellationError&) {
    } catch (const std::exception&) {
        if (self) self->setError(localized("保存组内选择失败。"));
    }
}

// Unlike the selection methods, this one catches nothing: an empty group or a failed save is
// thrown to whoever awaits the task.
QCoro::Task<void> AppModel::saveGroup(ProxyGroup group) {
    auto plan = [group = std::move(group)](const ChangeBasis& basis) {
        ProfileSnapshot copy = basis.current();
        const auto existing = std::find_if(copy.groups.begin(), copy.groups.end(),
                                           [&](const ProxyGroup& g) { return g.id == group.id; });
        // An edited group keeps its place in the list and leaves the selection alone; a new one is
        // appended and selected.
        if (existing != copy.groups.end()) {
            *existing = group;
        } else {
            copy.groups.push_back(group);
            copy.selectedID = group.id;
        }
        // Members are counted after the group is placed, against the profile as it would be saved.
        // A throw discards only the copy.
        if (copy.members(group).empty()) throw AppError(AppError::Case::emptyGroup);
        Edit edit;
        edit.profile = std::move(copy);
        edit.event = localized("已保存代理组");
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
}

QCoro::Task<void> AppModel::deleteGroup(Uuid id) {
    auto plan = [id](const ChangeBasis& basis) {
        ProfileSnapshot copy = basis.current();
        std::erase_if(copy.groups, [&](const ProxyGroup& g) { return g.id == id; });
        // Deleting the selected group moves the selection to the first node, or clears it when
        // there are no nodes. Otherwise the selection stays.
        if (copy.selectedID == id) {
            const auto& nodes = std::as_const(copy).nodes;
            copy.selectedID = nodes.empty() ? std::nullopt : std::optional(nodes.front().id);
        }
        Edit edit;
        edit.profile = std::move(copy);
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
}

// An empty via removes the node's upstream. A node that no longer exists when the plan runs throws
// to the caller.
QCoro::Task<void> AppModel::setVia(Uuid nodeID, std::optional<Uuid> via) {
    auto plan = [nodeID, via](const ChangeBasis& basis) {
        ProfileSnapshot copy = basis.current();
        const auto node = std::find_if(copy.nodes.begin(), copy.nodes.end(),
                                       [&](const NodeProfile& n) { return n.id == nodeID; });
        if (node == copy.nodes.end())
            throw clientcore::ClientCoreError(clientcore::ClientCoreError::Case::invalidProfile);
        node->via = via;
        Edit edit;
        edit.profile = std::move(copy);
        edit.event = localized("已更新前置代理");
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
}

// Follows the via links from the node outwards, then writes the names farthest first. If A goes
// via B and B via C, the result is "C → B → A"; a node with no upstream found gives nothing.
std::optional<std::string> AppModel::chainDescription(const NodeProfile& node) const {
    std::set<Uuid> seen{node.id};
    std::vector<const NodeProfile*> upstream;
    const NodeProfile* current = &node;
    while (current->via) {
        const Uuid next = *current->via;
        // Stops at a node already visited, so a loop cannot run forever: A via B via A gives "B →
        // A".
        if (!seen.insert(next).second) break;
        const auto found = std::find_if(snapshot().nodes.begin(), snapshot().nodes.end(),
                                        [&](const NodeProfile& n) { return n.id == next; });
        // A link to a node not in the profile ends the walk, and the hops found so far are still
        // shown.
        if (found == snapshot().nodes.end()) break;
        // These pointers refer into the snapshot's node list, so nothing may change that list
        // before the text is built.
        upstream.push_back(&*found);
        current = &*found;
    }
    if (upstream.empty()) return std::nullopt;
    std::string text;
    for (auto hop = upstream.rbegin(); hop != upstream.rend(); ++hop) text.append((*hop)->name).append(" → ");
    return text.append(node.name);
}

}  // namespace tavorin
