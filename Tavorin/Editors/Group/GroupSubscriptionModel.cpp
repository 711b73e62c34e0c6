/*
 * Presents the snapshot's subscriptions as rows with a name and a node count, while the tick
 * itself stays in the logic. refresh() rebuilds the texts and ticked() announces a changed mark,
 * so the two kinds of change travel separately. Only the constructor calls refresh() here; a later
 * snapshot needs another call.
 */
#include "Editors/Group/GroupSubscriptionModel.h"

#include <string>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Kit/ScreenText.h"
#include "State/AppModel.h"

namespace tavorin {

GroupSubscriptionModel::GroupSubscriptionModel(GroupEditorLogic& logic, QObject* parent)
    : KeyedListModel(parent), logic_(logic) {
    connect(&logic_, &GroupEditorLogic::subscriptionTicked, this, &GroupSubscriptionModel::ticked);
    refresh();
}

void GroupSubscriptionModel::refresh() {
    const auto& subscriptions = logic_.model().snapshot().subscriptions;
    std::vector<GroupSubscriptionRow> next;
    next.reserve(subscriptions.size());
    // The count is kept as finished text, so a subscription growing from 12 to 13 nodes yields an
    // unequal row and is redrawn although its name and key are the same.
    for (const auto& subscription : subscriptions)
        next.push_back({subscription.id, QString::fromStdString(subscription.name),
                        screenText("%lld 个节点", {std::to_string(subscription.nodeIDs.size())})});
    replaceRows(std::move(next));
}

void GroupSubscriptionModel::ticked(const clientcore::Uuid& id) {
    // A profile has a few subscriptions: a scan finds the row.
    for (int i = 0; i < rowCount(); ++i) {
        if (!(row(i).id == id)) continue;
        const QModelIndex changed = index(i);
        Q_EMIT dataChanged(changed, changed, {ChoiceRows::MarkedRole});
        // Identifiers are the row keys, so the first match is the only one. An unknown identifier
        // runs through the loop without a signal.
        return;
    }
}

QVariant GroupSubscriptionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const GroupSubscriptionRow& subscription = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return subscription.name;
        case ChoiceRows::DetailRole:
            return subscription.count;
        case ChoiceRows::MarkedRole:
            // Asked at paint time, so the row holds no copy of the tick that could go stale.
            return logic_.ticked(subscription.id);
        case ChoiceRows::SwitchRole:
            return true;
        case ChoiceRows::IdentifierRole:
            return QStringLiteral("groupSubscription-") + QString::fromStdString(subscription.id.text());
        default:
            return {};
    }
}

}  // namespace tavorin
