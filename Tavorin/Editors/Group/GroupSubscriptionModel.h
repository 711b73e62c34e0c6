#pragma once
// The editor's subscription choices, in snapshot order: each a subscription's name over its
// node count, switched on while the group includes it. A tick changes one row; a new snapshot
// changes the rows that changed.
#include <QString>

#include "Kit/KeyedListModel.h"
#include "clientcore/Models.h"

namespace tavorin {

class GroupEditorLogic;

struct GroupSubscriptionRow {
    clientcore::Uuid id;
    QString name;
    QString count;
    const clientcore::Uuid& key() const { return id; }
    friend bool operator==(const GroupSubscriptionRow&, const GroupSubscriptionRow&) = default;
};

class GroupSubscriptionModel final : public KeyedListModel<GroupSubscriptionRow> {
    Q_OBJECT
   public:
    explicit GroupSubscriptionModel(GroupEditorLogic& logic, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    // Rows from the current snapshot.
    void refresh();

   private:
    void ticked(const clientcore::Uuid& id);

    GroupEditorLogic& logic_;
};

}  // namespace tavorin
