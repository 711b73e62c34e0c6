/*
 * Lists the nodes that can be added singly, keeping just an identifier and a position per row and
 * looking up the rest when a view asks. A toggle signal repaints one mark. The constructor fills
 * the rows once and does not listen for snapshots, so later ones show only after a call to
 * refresh().
 */
#include "Editors/Group/GroupNodeModel.h"

#include <algorithm>
#include <string_view>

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
    // Both marks are stored before the rows are rebuilt, so the next call compares against the
    // state these rows came from.
    shownNodes_.note(snapshot.nodes);
    shownManaged_ = std::move(managed);
    std::vector<GroupNodeRow> next;
    const std::vector<std::size_t> addable = logic_.addableNodes();
    next.reserve(addable.size());
    // The position is part of row equality but not of the key. If a node ahead of position 2 is
    // removed, the same node returns at position 1: its key matches, yet the row counts as changed
    // and gets the new position.
    for (const std::size_t position : addable) next.push_back({snapshot.nodes[position].id, position});
    replaceRows(std::move(next));
    // Rows that stayed in place may show a node renamed or of another protocol.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// The position alone is not enough between a snapshot change and the next refresh(): it may lie
// past the end or point at another node. Checking the identifier as well gives null then, and
// data() answers with an empty value instead of the wrong name.
const clientcore::NodeProfile* GroupNodeModel::node(const GroupNodeRow& row) const {
    const auto& nodes = logic_.model().snapshot().nodes;
    if (row.position >= nodes.size() || nodes[row.position].id != row.id) return nullptr;
    return &nodes[row.position];
}

void GroupNodeModel::toggled(const clientcore::Uuid& id) {
    // One toggle at a time: a scan finds the row without an index kept over every row.
    const auto found =
        std::find_if(rows().begin(), rows().end(), [&id](const GroupNodeRow& row) { return row.id == id; });
    // A toggled node need not have a row here; then there is nothing to repaint.
    if (found == rows().end()) return;
    const QModelIndex changed = index(static_cast<int>(found - rows().begin()));
    Q_EMIT dataChanged(changed, changed, {ChoiceRows::MarkedRole});
}

QVariant GroupNodeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const GroupNodeRow& shown = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (const clientcore::NodeProfile* node = this->node(shown))
                return QString::fromStdString(node->name);
            return {};
        case ChoiceRows::TrailingRole:
            if (const clientcore::NodeProfile* node = this->node(shown)) {
                const std::string_view label = NodeSummary::protocolLabel(node->kind);
                return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
            }
            return {};
        case ChoiceRows::MarkedRole:
            // Read live from the logic, not stored in the row, which is why toggled() only has to
            // announce this role.
            return logic_.hasNode(shown.id);
        case ChoiceRows::IdentifierRole:
            return QStringLiteral("groupNode-") + QString::fromStdString(shown.id.text());
        default:
            return {};
    }
}

}  // namespace tavorin
