// Proxy groups, the member chosen inside a manual group, and upstream chains.
#include <algorithm>
#include <exception>
#include <set>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"

namespace tavorin {

using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::ProxyGroup;
using clientcore::Uuid;

namespace {

bool takesAllNodes(const ProxyGroup& group) { return group.allNodes.value_or(false); }

// The built-in fastest group as it is first made; later it is known only by `allNodes`.
ProxyGroup builtInFastestGroup() {
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = localized("自动选最快");
    group.kind = clientcore::GroupKind::urltest;
    group.allNodes = true;
    return group;
}

}  // namespace

void AppModel::selectGroup(const ProxyGroup& group) {
    finishLoading();
    ProfileSnapshot copy = snapshot();
    copy.selectedID = group.id;
    try {
        persist(std::move(copy), RunningRefresh::cancel);
    } catch (const std::exception&) {
        setError(localized("保存选择失败。"));
    }
}

void AppModel::selectFastest() {
    finishLoading();
    ProfileSnapshot copy = snapshot();
    const auto existing = std::find_if(copy.groups.begin(), copy.groups.end(), takesAllNodes);
    const ProxyGroup group = existing != copy.groups.end() ? *existing : builtInFastestGroup();
    if (copy.members(group).empty()) {
        setError(AppError(AppError::Case::emptyGroup).message());
        return;
    }
    if (std::none_of(copy.groups.begin(), copy.groups.end(),
                     [&](const ProxyGroup& g) { return g.id == group.id; }))
        copy.groups.push_back(group);
    copy.selectedID = group.id;
    try {
        persist(std::move(copy), RunningRefresh::cancel);
    } catch (const std::exception&) {
        setError(localized("保存选择失败。"));
    }
}

void AppModel::setGroupSelection(const Uuid& groupID, const Uuid& nodeID) {
    finishLoading();
    if (!store_) return;
    ProfileSnapshot copy = snapshot();
    const auto group = std::find_if(copy.groups.begin(), copy.groups.end(),
                                    [&](const ProxyGroup& g) { return g.id == groupID; });
    if (group == copy.groups.end()) return;
    group->selectedNodeID = nodeID;
    // Straight through the store: the running tunnel already uses this choice, so it is saved
    // while the tunnel is active and does not count as a profile change for a refresh.
    try {
        store_->save(copy);
    } catch (const std::exception&) {
        setError(localized("保存组内选择失败。"));
        return;
    }
    setSnapshot(std::move(copy));
}

void AppModel::saveGroup(const ProxyGroup& group) {
    finishLoading();
    ProfileSnapshot copy = snapshot();
    const auto existing = std::find_if(copy.groups.begin(), copy.groups.end(),
                                       [&](const ProxyGroup& g) { return g.id == group.id; });
    if (existing != copy.groups.end()) {
        *existing = group;
    } else {
        copy.groups.push_back(group);
        copy.selectedID = group.id;
    }
    if (copy.members(group).empty()) throw AppError(AppError::Case::emptyGroup);
    persist(std::move(copy), RunningRefresh::cancel);
    SharedStorage::record(localized("已保存代理组"));
}

void AppModel::deleteGroup(const Uuid& id) {
    finishLoading();
    ProfileSnapshot copy = snapshot();
    std::erase_if(copy.groups, [&](const ProxyGroup& g) { return g.id == id; });
    if (copy.selectedID == id) {
        copy.selectedID = copy.nodes.empty() ? std::nullopt : std::optional(copy.nodes.front().id);
    }
    persist(std::move(copy), RunningRefresh::cancel);
}

void AppModel::setVia(const Uuid& nodeID, const std::optional<Uuid>& via) {
    finishLoading();
    ProfileSnapshot copy = snapshot();
    const auto node = std::find_if(copy.nodes.begin(), copy.nodes.end(),
                                   [&](const NodeProfile& n) { return n.id == nodeID; });
    if (node == copy.nodes.end())
        throw clientcore::ClientCoreError(clientcore::ClientCoreError::Case::invalidProfile);
    node->via = via;
    persist(std::move(copy), RunningRefresh::cancel);
    SharedStorage::record(localized("已更新前置代理"));
}

std::optional<std::string> AppModel::chainDescription(const NodeProfile& node) const {
    std::set<Uuid> seen{node.id};
    std::vector<const NodeProfile*> upstream;
    const NodeProfile* current = &node;
    while (current->via) {
        const Uuid next = *current->via;
        if (!seen.insert(next).second) break;
        const auto found = std::find_if(snapshot().nodes.begin(), snapshot().nodes.end(),
                                        [&](const NodeProfile& n) { return n.id == next; });
        if (found == snapshot().nodes.end()) break;
        upstream.push_back(&*found);
        current = &*found;
    }
    if (upstream.empty()) return std::nullopt;
    std::string text;
    for (auto hop = upstream.rbegin(); hop != upstream.rend(); ++hop) text.append((*hop)->name).append(" → ");
    return text.append(node.name);
}

}  // namespace tavorin
