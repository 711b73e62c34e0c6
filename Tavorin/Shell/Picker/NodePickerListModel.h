#pragma once
// The rows of the node picker's one list: the fastest entry, the group section, the node
// section with its header, empty state and node rows, and the note under it. Follows the
// picker logic: profile changes and searches replace only the span of rows that changed,
// a new order moves rows in place, and latency results are noted as they arrive and taken
// together once per short window: in latency order one move of the rows whose place changed,
// and one repaint of the rows they touch. A pill's text is made when its row is drawn.
// Each row names its controls through ControlIdentifiersRole ("nodeChoice", "nodeLatency",
// "deleteNode", ...).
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

#include "Kit/PickerLatency.h"
#include "Platform/Async.h"
#include "Shell/Picker/NodeListFilter.h"
#include "Shell/Picker/NodeSearchIndex.h"
#include "Shell/Picker/NodeSearchTrail.h"
#include "clientcore/Models.h"
#include "clientcore/NodePositions.h"
#include "clientcore/SharedList.h"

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

    // What a latency result changes of its row; never the row's height.
    static const QList<int>& latencyRoles();

    // Latency results are gathered this long before the rows repaint.
    static constexpr std::chrono::milliseconds coalescing{40};
    // From this many nodes to test or to sort on, searching and ordering run off the main
    // thread: a keystroke never waits for the whole list to be filtered.
    static constexpr std::size_t defaultBackgroundFrom = 2'000;

    explicit NodePickerListModel(NodePickerLogic& logic, QObject* parent = nullptr,
                                 std::size_t backgroundFrom = defaultBackgroundFrom);
    ~NodePickerListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    RowKind kind(int row) const;
    // The node or group of a row, when it has one.
    const clientcore::NodeProfile* node(int row) const;
    const clientcore::ProxyGroup* group(int row) const;
    // A node row with the upstream chain line (a taller row).
    bool hasChain(int row) const;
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
    // Between layoutAboutToBeChanged and layoutChanged: the new order only moved rows among
    // `first`..`last`, so the rows outside kept their place.
    void nodeRowsReordered(int first, int last);

   private:
    struct HeadRow {
        RowKind kind;
        int group = -1;  // index into groups_
        clientcore::Uuid groupID;
        // Rows are the same row when kind and group are: the index may move.
        bool sameRow(const HeadRow& other) const { return kind == other.kind && groupID == other.groupID; }
    };
    struct NodeText {
        QString name;
        QString summary;
        QString chain;
    };

    struct NodeRow {
        clientcore::Uuid id;
        int position;  // in the profile's node list
    };
    // A row with its latency key, for sorting without reading the result again.
    struct KeyedRow {
        std::int64_t key;
        NodeRow row;
        // Latency order: ascending key, ties in profile order.
        bool operator<(const KeyedRow& other) const {
            return key != other.key ? key < other.key : row.position < other.row.position;
        }
    };
    // A result that arrived and is not taken yet, as its latency key.
    struct PendingResult {
        int position;
        std::int64_t key;
    };

    void profileChanged();
    // Whether a listed node of the new list `ids` (with `hasChain`) changed its chain line.
    bool shownChainChanged(const std::vector<clientcore::Uuid>& ids, const std::vector<bool>& hasChain) const;
    void rebuild();
    void rebuildWith(bool heightsChanged);
    void applyRows(std::vector<NodeRow> rows);
    static QCoro::Task<void> filterInBackground(QPointer<NodePickerListModel> self, std::uint64_t generation,
                                                std::shared_ptr<const NodeSearchIndex> index,
                                                std::string search, NodeSearchTrail::Positions answer,
                                                NodeSearchTrail::Positions candidates,
                                                std::vector<std::int64_t> latencyKeys,
                                                std::uint64_t latencyRevision);
    // The profile positions `search` finds: the kept answer, else the candidates tested, else
    // every node.
    static NodeSearchTrail::Positions passingOf(const NodeSearchIndex& index, const std::string& search,
                                                const NodeSearchTrail::Positions& answer,
                                                const NodeSearchTrail::Positions& candidates);
    // `passing` (in profile order) in latency order when there are keys.
    static std::vector<std::size_t> ordered(const std::vector<std::size_t>& passing,
                                            const std::vector<std::int64_t>& keys);
    std::vector<NodeRow> rowsAt(const std::vector<std::size_t>& listed) const;
    // By profile position, in latency order; none in profile order.
    std::vector<std::int64_t> latencyKeys() const;
    // Builds the index of `nodes` on a worker and hands it to the rows, unless `stale` was
    // cancelled meanwhile; a search that waited for it runs then.
    static QCoro::Task<void> buildIndex(QPointer<NodePickerListModel> self,
                                        std::shared_ptr<const std::vector<clientcore::NodeProfile>> nodes,
                                        CancellationToken stale);
    void reorderOrReplaceNodes(std::vector<NodeRow> rows, bool heightsChanged);
    void replaceHead(std::vector<HeadRow> rows);
    void updateFooter();
    void refreshHead();
    void refreshAll();
    void indexRows();
    int positionAt(int row) const;
    const std::optional<LatencyPill>& pill(int position) const;
    std::int64_t latencyKey(int position) const;
    KeyedRow keyed(const NodeRow& row) const;
    bool latencyBefore(const NodeRow& a, const NodeRow& b) const;
    void sortByLatency(std::vector<NodeRow>& rows) const;
    void moveIntoLatencyOrder(const std::vector<int>& moving);
    void reorderSpan(std::size_t start, std::vector<NodeRow> span);
    void latencyArrived(const clientcore::Uuid& node);
    void nodeLeaving(const clientcore::Uuid& node);
    void nodeDeletionEnded(const clientcore::Uuid& node);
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
    std::vector<NodeRow> nodeRows_;
    clientcore::NodePositions positionOf_;
    NodeSearchTrail searches_;
    // By profile position, only for the rows drawn: a long list opens without a slot per node.
    mutable std::unordered_map<int, NodeText> texts_;
    mutable std::unordered_map<int, std::optional<LatencyPill>> pills_;  // made from the prober
    // By profile position: the latency key of the result a row shows, last taken from the
    // prober, which places the row in latency order. The pill is made again when the row is
    // next drawn, from the prober's result.
    std::vector<std::int64_t> keys_;
    std::vector<bool> hasChain_;
    std::vector<int> rowOf_;      // index into nodeRows_, -1 while not listed
    std::vector<int> pendingAt_;  // 1 + index into pending_, 0 while none is pending
    // Results that arrived since the rows last took them, one per node.
    std::vector<PendingResult> pending_;
    int lastArrived_ = -1;  // the position of the latest result's node
    // Counts changes of the taken keys; a background order made before a change is sorted again.
    std::uint64_t latencyRevision_ = 0;
    bool footer_ = false;
    std::size_t backgroundFrom_;
    std::uint64_t generation_ = 0;  // of the latest requested rows
    bool filtering_ = false;
    bool heightsPending_ = false;
    // The profile changed since the rows were last applied: any row may show other content.
    bool contentPending_ = false;
    clientcore::SharedListMark<clientcore::NodeProfile> shownNodes_;  // the rows were made from
    // What searches read of the profile's nodes, here and on workers: made on the spot for a
    // short profile, else on a worker, and null until the worker hands it over.
    std::shared_ptr<const NodeSearchIndex> index_;
    // Cancelled when the index being built is no longer wanted.
    CancellationToken indexStale_;
    // Nodes being deleted: their rows are gone while the profile still holds them.
    std::unordered_set<clientcore::Uuid> leaving_;
    // A search waits for the index: the rows follow it once the index is whole.
    bool searchAwaitsIndex_ = false;
    QTimer latencyTimer_;
};

}  // namespace tavorin
