#pragma once
// The rows of the node picker's one list: the fastest entry, the group section, the node
// section with its header, empty state and node rows, and the note under it. Follows the
// picker logic: profile changes and searches replace only the span of rows that changed,
// a new order moves rows in place, and latency results are gathered for a short while and
// then repaint only the rows whose pill changed. Each row names its controls through
// ControlIdentifiersRole ("nodeChoice", "nodeLatency", "deleteNode", ...).
#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Async.h"
#include "Shell/PickerLatency.h"
#include "clientcore/Models.h"

namespace tavorin {

class NodePickerLogic;

class NodePickerListModel final : public QAbstractListModel {
    Q_OBJECT

   public:
    enum class RowKind { fastest, groupHeader, group, newGroup, nodeHeader, empty, node, footer };

    enum Role {
        KindRole = Qt::UserRole + 1,  // RowKind as int
        CaptionRole,                  // second line: summary, group caption, hint
        ChainRole,                    // a node's upstream chain text, empty without one
        HasChainRole,
        SelectedRole,
        ChoiceEnabledRole,       // the row's choice, edit and delete controls work
        IdentifierRole,          // the identifier of the row's main control
        ControlIdentifiersRole,  // every control the row has, in order
        LatencyTextRole,         // absent without a pill
        LatencyColorRole,
        ItemIDRole,      // the node's or group's identifier text
        EmptyStateRole,  // NodePickerLogic::EmptyState as int
    };

    // Latency results are gathered this long before the rows repaint.
    static constexpr std::chrono::milliseconds coalescing{40};
    // From this many nodes on, searching and ordering run off the main thread: a keystroke
    // never waits for the whole list to be filtered.
    static constexpr std::size_t defaultBackgroundFrom = 2'000;

    explicit NodePickerListModel(NodePickerLogic& logic, QObject* parent = nullptr,
                                 std::size_t backgroundFrom = defaultBackgroundFrom);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    RowKind kind(int row) const;
    // The node or group of a row, when it has one.
    const clientcore::NodeProfile* node(int row) const;
    const clientcore::ProxyGroup* group(int row) const;
    // The row of a node in the list, or -1.
    int rowOfNode(const clientcore::Uuid& id) const;
    int nodeRowCount() const { return static_cast<int>(nodeRows_.size()); }

    // Applies gathered latency results now (the timer calls it).
    void flushLatency();
    bool latencyPending() const { return latencyTimer_.isActive(); }
    // A background filter runs; the rows still show the previous search or order.
    bool filtering() const { return filtering_; }

   Q_SIGNALS:
    // The rows follow the latest search, order and profile.
    void rowsUpdated();

   private:
    struct HeadRow {
        RowKind kind;
        int group = -1;  // index into groups_
        clientcore::Uuid groupID;
        // Rows are the same row when kind and group are: the index may move.
        bool sameRow(const HeadRow& other) const { return kind == other.kind && groupID == other.groupID; }
    };
    struct NodeText {
        bool built = false;
        QString name;
        QString summary;
        QString chain;
    };

    struct NodeRow {
        clientcore::Uuid id;
        int position;  // in the profile's node list
    };

    void profileChanged();
    void rebuild();
    void rebuildWith(bool heightsChanged);
    void applyRows(std::vector<NodeRow> rows);
    static QCoro::Task<void> filterInBackground(
        QPointer<NodePickerListModel> self, std::uint64_t generation,
        std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodes, std::string search,
        NodeListFilter::Order order, NodeLatencyResults latency);
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> sharedNodes();
    void reorderOrReplaceNodes(std::vector<NodeRow> rows, bool heightsChanged);
    void replaceHead(std::vector<HeadRow> rows);
    void updateFooter();
    void refreshHead();
    void refreshAll();
    std::vector<NodeRow> listedRows() const;
    int positionAt(int row) const;
    std::optional<LatencyPill> pillAt(int position) const;
    void latencyArrived(const clientcore::Uuid& node);
    void runningChanged();
    const NodeText& text(int position) const;
    QStringList controls(int row) const;
    int headCount() const { return static_cast<int>(head_.size()); }
    int footerRow() const { return headCount() + nodeRowCount(); }
    int rowTotal() const { return footerRow() + (footer_ ? 1 : 0); }

    NodePickerLogic& logic_;
    std::vector<HeadRow> head_;
    std::vector<clientcore::ProxyGroup> groups_;
    std::vector<QString> groupCaptions_;
    std::unordered_map<clientcore::Uuid, QString> captionOf_;
    std::vector<NodeRow> nodeRows_;
    std::unordered_map<clientcore::Uuid, int> positionOf_;
    mutable std::vector<NodeText> texts_;
    std::vector<std::optional<LatencyPill>> pills_;  // by profile position
    std::vector<bool> hasChain_;                     // by profile position
    bool footer_ = false;
    std::unordered_set<clientcore::Uuid> pendingLatency_;
    std::size_t backgroundFrom_;
    std::uint64_t generation_ = 0;  // of the latest requested rows
    bool filtering_ = false;
    bool heightsPending_ = false;
    // The workers' copy of the profile's nodes, made on first need after each change.
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodesCopy_;
    QTimer latencyTimer_;
};

}  // namespace tavorin
