#pragma once
// The group page's member rows, in member order: the mark, the name over the protocol and
// host, and the delay figure in its colour. Each redraw of the page recomputes the rows and
// signals only the rows that changed (a statistics report touches the figures that moved).
#include <QString>

#include "Editors/Group/GroupDetailLogic.h"
#include "Kit/KeyedListModel.h"

namespace tavorin {

struct GroupMemberRow {
    clientcore::Uuid id;
    QString name;
    QString detail;
    bool marked = false;
    QString delay;
    GroupDetailLogic::Band band = GroupDetailLogic::Band::secondary;
    bool enabled = false;
    const clientcore::Uuid& key() const { return id; }
    friend bool operator==(const GroupMemberRow&, const GroupMemberRow&) = default;
};

class GroupMemberModel final : public KeyedListModel<GroupMemberRow> {
    Q_OBJECT
   public:
    explicit GroupMemberModel(GroupDetailLogic& logic, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void refresh();

   private:
    GroupDetailLogic& logic_;
};

}  // namespace tavorin
