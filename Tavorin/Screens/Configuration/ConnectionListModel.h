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

    // `nodes` is never changed while it is shown; a new list is a new call. A long list is
    // compared with the shown one on a worker and taken in on a later turn (the rows show the
    // previous list until then); a short one at once.
    void setNodes(std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodes);
    // From this many nodes on, the comparison runs on a worker.
    static constexpr std::size_t backgroundFrom = 5000;
    const clientcore::NodeProfile& node(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

   private:
    using Nodes = std::shared_ptr<const std::vector<clientcore::NodeProfile>>;
    // How a new list differs from the shown one: the common head and tail (by identifier),
    // and the rows among them whose shown texts changed.
    struct Difference {
        std::size_t head = 0;
        std::size_t tail = 0;
        std::vector<int> changed;
    };
    static Difference differenceOf(const std::vector<clientcore::NodeProfile>& shown,
                                   const std::vector<clientcore::NodeProfile>& next);
    void takeIn(Nodes next, const Difference& difference);

    // The rows of the previous list left out while its middle is being replaced: between the
    // removal and the insertion the rows are its head and tail.
    struct Gap {
        std::size_t first;
        std::size_t count;
    };

    std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodes_ =
        std::make_shared<const std::vector<clientcore::NodeProfile>>();
    std::optional<Gap> gap_;
    // The list last asked for, while its comparison runs on a worker.
    Nodes wanted_;
};

}  // namespace tavorin
