#pragma once
// The configuration tab's connection rows, one per node in profile order: the name over
// "kind · host:port". A new profile is taken in as the rows that changed, went or came (the
// common head and tail stay), never as a reset.
#include <QAbstractListModel>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class ConnectionListModel final : public QAbstractListModel {
    Q_OBJECT
   public:
    enum Role {
        DetailRole = Qt::UserRole + 1,  // NodeSummary::line of the node
        IdentifierRole,                 // "editConnection" on every row
        NodeIDRole,                     // the node's identifier as text
    };

    explicit ConnectionListModel(QObject* parent = nullptr);

    void setNodes(const std::vector<clientcore::NodeProfile>& nodes);
    const clientcore::NodeProfile& node(int row) const { return nodes_.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

   private:
    std::vector<clientcore::NodeProfile> nodes_;
};

}  // namespace tavorin
