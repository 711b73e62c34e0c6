/*
 * Builds the upstream choices from the picker logic and rebuilds them on each snapshot change, so
 * a newly stored upstream moves the mark without further calls. The row for no upstream is always
 * first, which puts candidate n at row n + 1.
 */
#include "Editors/Group/ViaChoiceModel.h"

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/ViaPickerLogic.h"
#include "Kit/NodeSummary.h"
#include "Kit/ScreenText.h"
#include "State/AppModel.h"

namespace tavorin {

ViaChoiceModel::ViaChoiceModel(ViaPickerLogic& logic, QObject* parent)
    : KeyedListModel(parent), logic_(logic) {
    connect(&logic_.model(), &AppModel::snapshotChanged, this, &ViaChoiceModel::refresh);
    refresh();
}

void ViaChoiceModel::refresh() {
    const auto& nodes = logic_.model().snapshot().nodes;
    // When the stored upstream is not among the candidates, no row is marked: the first row needs
    // an absent value and the others need a matching identifier.
    const std::optional<clientcore::Uuid> current = logic_.current();
    std::vector<ViaChoiceRow> next;
    // Upstream proxy option: none, connect directly
    next.push_back({std::nullopt, screenText("不使用（直接连接）"), QString(), !current});
    // The positions index the node list fetched above, so both must come from the same snapshot;
    // they are used at once and not kept.
    for (const std::size_t position : logic_.candidates()) {
        const auto& node = nodes[position];
        std::string detail(NodeSummary::protocolLabel(node.kind));
        detail += " · ";
        detail += node.host;
        next.push_back(
            {node.id, QString::fromStdString(node.name), QString::fromStdString(detail), current == node.id});
    }
    replaceRows(std::move(next));
}

QVariant ViaChoiceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ViaChoiceRow& choice = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return choice.title;
        case ChoiceRows::DetailRole:
            return choice.detail;
        case ChoiceRows::MarkedRole:
            return choice.marked;
        case ChoiceRows::IdentifierRole:
            // Tests the optional before reading it, since the first row has no identifier to
            // print.
            return choice.via ? QStringLiteral("viaChoice-") + QString::fromStdString(choice.via->text())
                              : QStringLiteral("viaChoice-none");
        default:
            return {};
    }
}

}  // namespace tavorin
