#pragma once
// The rows of the sheet "复用已有配置": one per given node, in the given order. Each row's
// texts and its identifier ("copyConnection-" and the node's UUID) come through roles. The
// nodes are shared with the caller, never copied, and must not change while shown.
#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class SavedConnectionListModel final : public QAbstractListModel {
    Q_OBJECT

   public:
    enum Role {
        NameRole = Qt::UserRole + 1,  // first line: the name, verbatim
        DetailRole,                   // "<label> · host:port"
        IdentifierRole,
    };

    explicit SavedConnectionListModel(std::shared_ptr<const std::vector<clientcore::NodeProfile>> profiles,
                                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const clientcore::NodeProfile& profile(int row) const {
        return profiles_->at(static_cast<std::size_t>(row));
    }

   private:
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> profiles_;
};

}  // namespace tavorin
