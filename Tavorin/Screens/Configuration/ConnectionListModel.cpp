/*
 * Shows a shared, read-only node list as rows and turns each newly set list into row removals,
 * insertions and data changes. setNodes picks where the comparison runs; differenceOf measures
 * what the two lists share at both ends, and takeIn replaces the middle and swaps the list in.
 * While that happens gap_ hides the removed rows, so node and rowCount must both take it into
 * account. wanted_ marks the list a worker is still comparing, and a result that no longer fits it
 * or the shown rows is dropped.
 */
#include "Screens/Configuration/ConnectionListModel.h"

#include <stdexcept>

#include "Kit/NodeSummary.h"
#include "Kit/ScreenLog.h"
#include "Kit/ScreenText.h"
#include "Platform/WorkerJob.h"

namespace tavorin {
namespace {

const clientcore::ShadowsocksPlugin* pluginOf(const clientcore::NodeProfile& node) {
    // The pointer leads into the node itself, so it holds only as long as the node does.
    return node.options && node.options->plugin ? &*node.options->plugin : nullptr;
}

// What a row shows of a node, compared byte for byte; other fields change nothing on screen.
bool sameRow(const clientcore::NodeProfile& a, const clientcore::NodeProfile& b) {
    if (a.name != b.name || a.kind != b.kind || a.host != b.host || a.port != b.port) return false;
    const clientcore::ShadowsocksPlugin* first = pluginOf(a);
    const clientcore::ShadowsocksPlugin* second = pluginOf(b);
    // With at least one pointer null, they are equal only if both are: gaining or losing a plugin
    // counts as a change.
    if (!first || !second) return first == second;
    return NodeSummary::kind(a) == NodeSummary::kind(b);
}

}  // namespace

ConnectionListModel::ConnectionListModel(QObject* parent) : QAbstractListModel(parent) {}

void ConnectionListModel::setNodes(Nodes next) {
    // Compares pointers, not contents. A pending list takes precedence over the shown one, so
    // asking for the shown list again while another is pending is not ignored: it replaces the
    // pending request.
    if (next == (wanted_ ? wanted_ : nodes_)) return;
    if (next->size() < backgroundFrom && nodes_->size() < backgroundFrom) {
        // Forgetting the pending list makes its late result fail the check in the continuation, so
        // it cannot overwrite this newer one.
        wanted_.reset();
        const Difference difference = differenceOf(*nodes_, *next);
        takeIn(std::move(next), difference);
        return;
    }
    // Comparing 100,000 rows' texts holds a thread some 30 ms.
    wanted_ = next;
    // The captured shared pointers keep both lists alive for the worker, whatever the model shows
    // by then.
    auto compare = [shown = nodes_, next] { return differenceOf(*shown, *next); };
    startOnWorker({screenLog, "comparing the connection rows"}, std::move(compare))
        .then(this, [this, next, shown = std::weak_ptr(nodes_)](const Difference& difference) {
            // Taken in only while it is still the list asked for, against the rows it was
            // compared with (known without holding them: the last holder frees them).
            if (wanted_ != next || shown.owner_before(nodes_) || nodes_.owner_before(shown)) return;
            wanted_.reset();
            takeIn(next, difference);
        });
}

ConnectionListModel::Difference ConnectionListModel::differenceOf(
    const std::vector<clientcore::NodeProfile>& shown, const std::vector<clientcore::NodeProfile>& nodes) {
    const std::size_t oldCount = shown.size();
    const std::size_t newCount = nodes.size();
    Difference difference;
    std::size_t& head = difference.head;
    std::size_t& tail = difference.tail;
    while (head < oldCount && head < newCount && shown[head].id == nodes[head].id) ++head;
    // The tail may use only what the head left over, so no row counts twice. With one equal node
    // in both lists the head is 1 and the tail stays 0.
    while (tail < oldCount - head && tail < newCount - head &&
           shown[oldCount - 1 - tail].id == nodes[newCount - 1 - tail].id)
        ++tail;
    for (std::size_t i = 0; i < head; ++i)
        if (!sameRow(shown[i], nodes[i])) difference.changed.push_back(static_cast<int>(i));
    // Rows are numbered as in the new list, because takeIn reports them after the swap.
    for (std::size_t i = 0; i < tail; ++i)
        if (!sameRow(shown[oldCount - 1 - i], nodes[newCount - 1 - i]))
            difference.changed.push_back(static_cast<int>(newCount - 1 - i));
    return difference;
}

void ConnectionListModel::takeIn(Nodes next, const Difference& difference) {
    Nodes before = nodes_;
    const std::size_t head = difference.head;
    const std::size_t tail = difference.tail;
    const int first = static_cast<int>(head);
    // Shown A B C D and next A X D give head 1 and tail 1, so old middle 2 and new middle 1: rows
    // 1 to 2 go, then row 1 comes.
    const std::size_t oldMiddle = before->size() - head - tail;
    const std::size_t newMiddle = next->size() - head - tail;
    if (oldMiddle > 0) {
        beginRemoveRows({}, first, first + static_cast<int>(oldMiddle) - 1);
        // Set between begin and end, so rowCount has already dropped when views hear of the
        // removal. Until the insertion, rows are still read from the old list around the gap.
        gap_ = Gap{head, oldMiddle};
        endRemoveRows();
    }
    // Fields no row shows are taken over quietly, so the editor opens the current node.
    if (newMiddle > 0) {
        beginInsertRows({}, first, first + static_cast<int>(newMiddle) - 1);
        nodes_ = std::move(next);
        gap_.reset();
        endInsertRows();
    } else {
        nodes_ = std::move(next);
        gap_.reset();
    }
    // Reported last, when these row numbers are valid in the new list.
    for (const int row : difference.changed) {
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    }
    // The list shown before is often the last copy of a replaced profile's nodes.
    releaseOnWorker({screenLog, "freeing the nodes shown before"}, std::move(before));
}

const clientcore::NodeProfile& ConnectionListModel::node(int row) const {
    if (row < 0 || row >= rowCount()) throw std::out_of_range("connection row");
    std::size_t position = static_cast<std::size_t>(row);
    // Rows from the gap on skip the hidden nodes: with first 1 and count 2, row 0 reads position 0
    // and row 1 reads position 3.
    if (gap_ && position >= gap_->first) position += gap_->count;
    return (*nodes_)[position];
}

int ConnectionListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(nodes_->size() - (gap_ ? gap_->count : 0));
}

QVariant ConnectionListModel::data(const QModelIndex& index, int role) const {
    // A stale, foreign or out-of-range index yields an empty value here, before node could throw.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const clientcore::NodeProfile& shown = node(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(shown.name);
        case DetailRole:
            return QString::fromStdString(NodeSummary::line(shown));
        case Qt::AccessibleTextRole:
            return screenText("编辑连接 %@", {shown.name});
        case IdentifierRole:
            return QStringLiteral("editConnection");
        case NodeIDRole:
            return QString::fromStdString(shown.id.text());
        default:
            return {};
    }
}

QHash<int, QByteArray> ConnectionListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(DetailRole, "detail");
    names.insert(IdentifierRole, "identifier");
    names.insert(NodeIDRole, "nodeID");
    return names;
}

}  // namespace tavorin
