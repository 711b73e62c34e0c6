#pragma once
// The editor's rows of nodes that can be added one by one, in profile order, each marked
// while the node is in the group. A row names its node and where it stands in the snapshot's
// node list, and its texts are read from there when it is drawn: a profile of the user's own
// may hold a hundred thousand nodes, and copies of their names would cost the sheet some
// 10 MB. A toggle changes one row; a new node list changes the rows that changed and redraws
// the others, whose node may have been renamed.
#include <cstddef>
#include <vector>

#include "Kit/KeyedListModel.h"
#include "clientcore/Models.h"
#include "clientcore/SharedList.h"

namespace tavorin {

class GroupEditorLogic;

struct GroupNodeRow {
    clientcore::Uuid id;
    std::size_t position;  // in the snapshot's nodes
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
    // The row's node, unless the snapshot moved on since the rows were made.
    const clientcore::NodeProfile* node(const GroupNodeRow& row) const;

    GroupEditorLogic& logic_;
    // What the rows were made from.
    clientcore::SharedListMark<clientcore::NodeProfile> shownNodes_;
    std::vector<std::vector<clientcore::Uuid>> shownManaged_;  // each subscription's nodes
};

}  // namespace tavorin
