/*
 * Presents a shared vector of nodes as a flat, read-only list. data() checks the row against
 * rowCount() before it calls profile(), whose at() throws when out of range. The vector pointer is
 * dereferenced without a check, so it must not be null.
 */
#include "Editors/Connection/SavedConnectionListModel.h"

#include "Kit/ScreenText.h"
#include "clientcore/CredentialReuse.h"

namespace tavorin {

SavedConnectionListModel::SavedConnectionListModel(
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> profiles, QObject* parent)
    : QAbstractListModel(parent), profiles_(std::move(profiles)) {}

int SavedConnectionListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(profiles_->size());
}

QVariant SavedConnectionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const clientcore::NodeProfile& node = profile(index.row());
    const std::string_view label = clientcore::ConnectionDefaults::label(node.kind);
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return QString::fromStdString(node.name);
        case DetailRole:
            // The port is passed as text, so a node on port 443 ends in :443.
            return screenText("%@ · %@:%lld", {label, node.host, std::to_string(node.port)});
        case Qt::AccessibleTextRole:
            return screenText("%@ · %@", {node.name, label});
        case IdentifierRole:
            return QStringLiteral("copyConnection-") + QString::fromStdString(node.id.text());
        default:
            return {};
    }
}

}  // namespace tavorin
