#include "Editors/Group/GroupNodeModel.h"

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
    const auto& nodes = logic_.model().snapshot().nodes;
    std::vector<GroupNodeRow> next;
    const std::vector<std::size_t> addable = logic_.addableNodes();
    next.reserve(addable.size());
    for (const std::size_t position : addable) {
        const auto& node = nodes[position];
        const std::string_view protocol = NodeSummary::protocolLabel(node.kind);
        next.push_back({node.id, QString::fromStdString(node.name),
                        QString::fromUtf8(protocol.data(), static_cast<qsizetype>(protocol.size()))});
    }
    replaceRows(std::move(next));
    positions_.clear();
    positions_.reserve(rows().size());
    for (int i = 0; i < rowCount(); ++i) positions_.emplace(row(i).id, i);
}

void GroupNodeModel::toggled(const clientcore::Uuid& id) {
    const auto found = positions_.find(id);
    if (found == positions_.end()) return;
    const QModelIndex changed = index(found->second);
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
