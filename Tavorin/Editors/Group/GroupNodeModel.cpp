#include "Editors/Group/GroupNodeModel.h"

#include <algorithm>
#include <map>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Kit/NodeSummary.h"
#include "State/AppModel.h"

namespace tavorin {

GroupNodeModel::GroupNodeModel(GroupEditorLogic& logic, QObject* parent)
    : KeyedListModel(parent), logic_(logic) {
    connect(&logic_, &GroupEditorLogic::nodeToggled, this, &GroupNodeModel::toggled);
    refresh();
}

void GroupNodeModel::refresh() {
    const clientcore::ProfileSnapshot& snapshot = logic_.model().snapshot();
    std::vector<std::vector<clientcore::Uuid>> managed;
    managed.reserve(snapshot.subscriptions.size());
    for (const auto& subscription : snapshot.subscriptions) managed.push_back(subscription.nodeIDs);
    // The rows follow the nodes and which of them subscriptions manage, nothing else.
    if (shownNodes_.sameAs(snapshot.nodes) && managed == shownManaged_) return;
    shownNodes_.note(snapshot.nodes);
    shownManaged_ = std::move(managed);
    const auto& nodes = snapshot.nodes;
    const std::vector<std::size_t> addable = logic_.addableNodes();
    // A label per protocol, shared by its rows: a profile of the user's own may hold most of
    // a hundred thousand nodes, and each row would otherwise carry its own copy.
    std::map<clientcore::ProxyKind, QString> protocols;
    std::vector<GroupNodeRow> next;
    next.reserve(addable.size());
    for (const std::size_t position : addable) {
        const auto& node = nodes[position];
        auto protocol = protocols.find(node.kind);
        if (protocol == protocols.end()) {
            const std::string_view label = NodeSummary::protocolLabel(node.kind);
            protocol =
                protocols
                    .emplace(node.kind, QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())))
                    .first;
        }
        next.push_back({node.id, QString::fromStdString(node.name), protocol->second});
    }
    replaceRows(std::move(next));
}

void GroupNodeModel::toggled(const clientcore::Uuid& id) {
    // One toggle at a time: a scan finds the row without an index kept over every row.
    const auto found =
        std::find_if(rows().begin(), rows().end(), [&id](const GroupNodeRow& row) { return row.id == id; });
    if (found == rows().end()) return;
    const QModelIndex changed = index(static_cast<int>(found - rows().begin()));
    Q_EMIT dataChanged(changed, changed, {ChoiceRows::MarkedRole});
}

QVariant GroupNodeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const GroupNodeRow& node = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return node.name;
        case ChoiceRows::TrailingRole:
            return node.protocol;
        case ChoiceRows::MarkedRole:
            return logic_.hasNode(node.id);
        case ChoiceRows::IdentifierRole:
            return QStringLiteral("groupNode-") + QString::fromStdString(node.id.text());
        default:
            return {};
    }
}

}  // namespace tavorin
