#pragma once
// The editor's rows of nodes that can be added one by one, in profile order, each marked
// while the node is in the group. A toggle changes one row; a new snapshot changes the rows
// that changed.
#include <QString>
#include <vector>

#include "Kit/KeyedListModel.h"
#include "clientcore/Models.h"
#include "clientcore/SharedList.h"

namespace tavorin {

class GroupEditorLogic;

struct GroupNodeRow {
    clientcore::Uuid id;
    QString name;
    QString protocol;
    const clientcore::Uuid& key() const { return id; }
    friend bool operator==(const GroupNodeRow&, const GroupNodeRow&) = default;
};

class GroupNodeModel final : public KeyedListModel<GroupNodeRow> {
    Q_OBJECT
   public:
    explicit GroupNodeModel(GroupEditorLogic& logic, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    // Rows from the current snapshot.
    void refresh();

   private:
    void toggled(const clientcore::Uuid& id);

    GroupEditorLogic& logic_;
    // What the rows were made from.
    clientcore::SharedListMark<clientcore::NodeProfile> shownNodes_;
    std::vector<std::vector<clientcore::Uuid>> shownManaged_;  // each subscription's nodes
};

}  // namespace tavorin
