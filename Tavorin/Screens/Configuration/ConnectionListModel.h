#pragma once
// The configuration tab's connection rows, one per node in profile order: the name over
// "kind · host:port". The rows show the published node list itself, never a copy of it. A new
// profile is taken in as the rows that changed, went or came (the common head and tail stay),
// never as a reset.
#include <QAbstractListModel>
#include <cstddef>
#include <memory>
#include <optional>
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

    // `nodes` is never changed while it is shown; a new list is a new call.
    void setNodes(std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodes);
    const clientcore::NodeProfile& node(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

   private:
    // The rows of the previous list left out while its middle is being replaced: between the
    // removal and the insertion the rows are its head and tail.
    struct Gap {
        std::size_t first;
        std::size_t count;
    };

    std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodes_ =
        std::make_shared<const std::vector<clientcore::NodeProfile>>();
    std::optional<Gap> gap_;
};

}  // namespace tavorin
