/*
 * Answers what upstream a node has and which ones can be offered, and stores a new choice
 * asynchronously. Queries go to the model's present snapshot; the node copy supplies only the
 * identifier and the name for the footer. A choice ends in a request to close or in an error text.
 */
#include "Editors/Group/ViaPickerLogic.h"

#include <QPointer>
#include <algorithm>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "clientcore/Validation.h"

namespace tavorin {

ViaPickerLogic::ViaPickerLogic(AppModel& model, clientcore::NodeProfile node, QObject* parent)
    : QObject(parent), model_(model), node_(std::move(node)) {}

std::optional<clientcore::Uuid> ViaPickerLogic::current() const {
    const auto& nodes = model_.snapshot().nodes;
    // Looks up the stored node because the copy's own upstream would be outdated after a change.
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.id == node_.id; });
    return found == nodes.end() ? std::nullopt : found->via;
}

std::vector<std::size_t> ViaPickerLogic::candidates() const {
    const auto& nodes = model_.snapshot().nodes;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id != node_.id && nodes[i].kind != clientcore::ProxyKind::fortinet)
            positions.push_back(i);
    return positions;
}

std::string ViaPickerLogic::footer() const {
    return localized("流量先发往前置节点，再由它连接“%@”。最多 %lld 级，不能形成循环。",
                     {node_.name, std::to_string(clientcore::Validation::maxUpstreamNodes)});
}

// The upstream is taken by value so that the coroutine has its own copy: a snapshot change during
// the wait can replace the row it came from.
QCoro::Task<void> ViaPickerLogic::choose(std::optional<clientcore::Uuid> via) {
    const QPointer<ViaPickerLogic> self(this);
    bool failed = false;
    try {
        co_await model_.setVia(node_.id, via);
    } catch (const CancellationError&) {
        co_return;  // the model went first
    } catch (...) {
        failed = true;
    }
    // The sheet may be closed and destroyed during the wait, so no member may be touched before
    // this check.
    if (!self) co_return;
    if (!failed) {
        Q_EMIT dismissRequested();
        co_return;
    }
    // One text for every cause: a loop, a long chain, a gateway, the running tunnel, storage.
    const std::string text = localized("无法设置：会形成循环、层级超过限制，或请先断开连接。");
    if (error_ != text) {
        error_ = text;
        Q_EMIT errorChanged();
    }
}

}  // namespace tavorin
