/*
 * Turns the group's members into finished display rows and serves them to a list view. Each
 * changed signal from the logic rebuilds the whole list and passes it to replaceRows, which
 * compares it with the old one; data() and flags() then read only the stored rows and never ask
 * the logic again. The logic is held by reference, so it must outlive the model.
 */
#include "Editors/Group/GroupMemberModel.h"

#include <QColor>

#include "Editors/Group/ChoiceRows.h"
#include "Kit/NodeSummary.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

namespace {

QColor colour(GroupDetailLogic::Band band) {
    switch (band) {
        case GroupDetailLogic::Band::success:
            return PelluxTheme::success();
        case GroupDetailLogic::Band::orange:
            return SystemColors::orange();
        case GroupDetailLogic::Band::red:
            return SystemColors::red();
        case GroupDetailLogic::Band::secondary:
            // Leaves the switch for the shared return below, which also catches a value outside
            // the enumerators.
            break;
    }
    return SystemColors::secondary();
}

}  // namespace

GroupMemberModel::GroupMemberModel(GroupDetailLogic& logic, QObject* parent)
    : KeyedListModel(parent), logic_(logic) {
    connect(&logic_, &GroupDetailLogic::changed, this, &GroupMemberModel::refresh);
    refresh();
}

void GroupMemberModel::refresh() {
    // Asked once and copied into each row. As part of row equality, a flip of this flag makes the
    // rows differ from the old ones even when no text, mark or delay moved.
    const bool enabled = logic_.choosable();
    std::vector<GroupMemberRow> next;
    next.reserve(logic_.members().size());
    // Declared outside the loop so its buffer is reused; assign() discards the previous member's
    // text before the new one is built.
    std::string detail;
    for (const auto& member : logic_.members()) {
        detail.assign(NodeSummary::protocolLabel(member.kind));
        detail += " · ";
        detail += member.host;
        GroupDetailLogic::Delay delay = logic_.delay(member);
        next.push_back({member.id, QString::fromStdString(member.name), QString::fromStdString(detail),
                        logic_.marked(member), QString::fromStdString(delay.text), delay.band, enabled});
    }
    replaceRows(std::move(next));
}

Qt::ItemFlags GroupMemberModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
    // Without flags a row can be neither selected nor activated, while data() still supplies its
    // texts.
    return row(index.row()).enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant GroupMemberModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const GroupMemberRow& member = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return member.name;
        case ChoiceRows::DetailRole:
            return member.detail;
        case ChoiceRows::TrailingRole:
            return member.delay;
        case ChoiceRows::TrailingColourRole:
            return colour(member.band);
        case ChoiceRows::MarkedRole:
            return member.marked;
        case ChoiceRows::IdentifierRole:
            return QStringLiteral("groupMember-") + QString::fromStdString(member.id.text());
        default:
            return {};
    }
}

}  // namespace tavorin
