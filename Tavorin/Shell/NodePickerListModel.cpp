/*
 * Presents the node picker as one flat list: head rows, then node rows, then an optional footer.
 * Changes of profile, search or order lead to rebuildWith, which gets the new node rows inline or
 * from a background run and passes them to applyRows; that compares old and new rows and announces
 * the difference to the views. A node row holds an id and a position, and the position indexes the
 * snapshot's nodes, texts_, pills_ and hasChain_ alike. Latency results take their own path: they
 * are gathered, then flushed as repaints or, in latency order, as a rebuild.
 */
#include "Shell/NodePickerListModel.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Shell/NodePickerLogic.h"
#include "Shell/NodeSummary.h"
#include "Shell/ScreenText.h"
#include "State/AppModel.h"

namespace tavorin {

using clientcore::NodeProfile;
using clientcore::ProxyGroup;
using clientcore::Uuid;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Rows that differ stand in one span: the length of the common start and of the common end
// of two sequences.
template <typename T, typename Same>
std::pair<std::size_t, std::size_t> commonEnds(const std::vector<T>& before, const std::vector<T>& after,
                                               Same same) {
    // For A B C D against A X D this gives start 1 and end 1, so B C is replaced by X. The end
    // scan stops at the common start, so no element counts twice: A A against A gives 1 and 0.
    std::size_t start = 0;
    while (start < before.size() && start < after.size() && same(before[start], after[start])) ++start;
    std::size_t end = 0;
    while (end < before.size() - start && end < after.size() - start &&
           same(before[before.size() - 1 - end], after[after.size() - 1 - end]))
        ++end;
    return {start, end};
}

}  // namespace

// A profile change renews everything kept per node, a search or order change just the rows, and a
// lock change needs no more than a repaint. The logic is held by reference and has to outlive its
// use here. The closing call fills the list for the first time.
NodePickerListModel::NodePickerListModel(NodePickerLogic& logic, QObject* parent, std::size_t backgroundFrom)
    : QAbstractListModel(parent), logic_(logic), backgroundFrom_(backgroundFrom) {
    latencyTimer_.setSingleShot(true);
    latencyTimer_.setInterval(coalescing);
    connect(&latencyTimer_, &QTimer::timeout, this, &NodePickerListModel::flushLatency);
    connect(&logic_.model(), &AppModel::snapshotChanged, this, &NodePickerListModel::profileChanged);
    connect(&logic_, &NodePickerLogic::searchChanged, this, &NodePickerListModel::rebuild);
    connect(&logic_, &NodePickerLogic::orderChanged, this, &NodePickerListModel::rebuild);
    connect(&logic_, &NodePickerLogic::lockedChanged, this, &NodePickerListModel::refreshAll);
    connect(&logic_.latency(), &PickerLatency::resultChanged, this, &NodePickerListModel::latencyArrived);
    connect(&logic_.latency(), &PickerLatency::runningChanged, this, &NodePickerListModel::runningChanged);
    profileChanged();
}

int NodePickerListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has rows under the invalid root index and none under a row.
    return parent.isValid() ? 0 : rowTotal();
}

NodePickerListModel::RowKind NodePickerListModel::kind(int row) const {
    if (row < headCount()) return head_[static_cast<std::size_t>(row)].kind;
    if (row < footerRow()) return RowKind::node;
    return RowKind::footer;
}

// The pointer leads into the app model's snapshot, so use it at once and don't keep it across a
// profile change. Null means the row is not a node row or has no valid position.
const NodeProfile* NodePickerListModel::node(int row) const {
    if (row < headCount() || row >= footerRow()) return nullptr;
    const int position = positionAt(row);
    return position < 0 ? nullptr : &logic_.model().snapshot().nodes[static_cast<std::size_t>(position)];
}

// Points into groups_, which applyRows replaces on each rebuild, so the pointer must not be kept
// past one.
const ProxyGroup* NodePickerListModel::group(int row) const {
    if (row < 0 || row >= headCount()) return nullptr;
    const HeadRow& head = head_[static_cast<std::size_t>(row)];
    return head.kind == RowKind::group ? &groups_[static_cast<std::size_t>(head.group)] : nullptr;
}

// Returns -1 for a node that the current search leaves out, even if the profile has it.
int NodePickerListModel::rowOfNode(const Uuid& id) const {
    const auto row =
        std::find_if(nodeRows_.begin(), nodeRows_.end(), [&](const NodeRow& r) { return r.id == id; });
    return row == nodeRows_.end() ? -1 : headCount() + static_cast<int>(row - nodeRows_.begin());
}

int NodePickerListModel::positionAt(int row) const {
    if (row < headCount() || row >= footerRow()) return -1;
    const int position = nodeRows_[static_cast<std::size_t>(row - headCount())].position;
    // A row on its way out may still name a position of the profile before the change.
    return position < static_cast<int>(texts_.size()) ? position : -1;
}

// Fills the cache from within a const method. The position is not checked here, so callers pass
// one that positionAt has accepted. The reference ends when profileChanged reassigns texts_.
const NodePickerListModel::NodeText& NodePickerListModel::text(int position) const {
    NodeText& entry = texts_[static_cast<std::size_t>(position)];
    if (!entry.built) {
        // Built when a row is first drawn, so opening a long list converts nothing it does not show.
        const NodeProfile& node = logic_.model().snapshot().nodes[static_cast<std::size_t>(position)];
        entry.name = qt(node.name);
        entry.summary = qt(NodeSummary::line(node));
        if (const auto chain = logic_.model().chainDescription(node)) entry.chain = qt(*chain);
        entry.built = true;
    }
    return entry;
}

std::optional<LatencyPill> NodePickerListModel::pillAt(int position) const {
    return logic_.latency().pill(logic_.model().snapshot().nodes[static_cast<std::size_t>(position)].id);
}

// The order matters: data() hands out the first name as the row's IdentifierRole, so a node row is
// known by nodeChoice, and the node header by testLatency, or by nodeOrder when the test button is
// not shown.
QStringList NodePickerListModel::controls(int row) const {
    switch (kind(row)) {
        case RowKind::fastest:
            return {QStringLiteral("autoFastest")};
        case RowKind::group:
            return {QStringLiteral("groupChoice")};
        case RowKind::newGroup:
            return {QStringLiteral("newGroup")};
        case RowKind::nodeHeader: {
            QStringList names;
            if (logic_.showsTestButton()) names << QStringLiteral("testLatency");
            if (logic_.showsOrderPicker()) names << QStringLiteral("nodeOrder");
            return names;
        }
        case RowKind::node: {
            QStringList names{QStringLiteral("nodeChoice")};
            const int position = positionAt(row);
            if (position >= 0 && pills_[static_cast<std::size_t>(position)])
                names << QStringLiteral("nodeLatency");
            names << QStringLiteral("deleteNode");
            return names;
        }
        case RowKind::groupHeader:
        case RowKind::empty:
        case RowKind::footer:
            return {};
    }
    return {};
}

QVariant NodePickerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowTotal()) return {};
    const int row = index.row();
    const RowKind rowKind = kind(row);
    if (role == KindRole) return static_cast<int>(rowKind);
    if (role == ControlIdentifiersRole) return controls(row);
    if (role == IdentifierRole) {
        // A row without controls gives an invalid QVariant and not an empty string.
        const QStringList names = controls(row);
        return names.isEmpty() ? QVariant() : QVariant(names.front());
    }
    const bool unlocked = !logic_.locked();
    switch (rowKind) {
        case RowKind::fastest:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                // Built-in group that always uses the fastest node
                return screenText("自动选最快");
            if (role == CaptionRole) return screenText("连接后每 5 分钟测一次速，自动使用延迟最低的节点。");
            if (role == SelectedRole) return logic_.fastestSelected();
            if (role == ChoiceEnabledRole) return unlocked;
            break;
        case RowKind::groupHeader:
            if (role == Qt::DisplayRole) return screenText("代理组");
            break;
        case RowKind::group: {
            const HeadRow& head = head_[static_cast<std::size_t>(row)];
            const ProxyGroup& shown = groups_[static_cast<std::size_t>(head.group)];
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qt(shown.name);
            if (role == CaptionRole) return groupCaptions_[static_cast<std::size_t>(head.group)];
            if (role == SelectedRole) return logic_.isSelected(shown.id);
            if (role == ChoiceEnabledRole) return unlocked;
            if (role == ItemIDRole) return qt(shown.id.text());
            break;
        }
        case RowKind::newGroup:
            if (role == Qt::DisplayRole) return screenText("新建代理组");
            if (role == ChoiceEnabledRole) return logic_.newGroupEnabled();
            break;
        case RowKind::nodeHeader:
            if (role == Qt::DisplayRole) return screenText("节点");
            break;
        case RowKind::empty: {
            // Judged by the node rows now in place, while applyRows decides whether this row
            // exists from the rows about to come in.
            const auto state = logic_.emptyState(nodeRows_.empty());
            if (role == EmptyStateRole) return static_cast<int>(state);
            if (state == NodePickerLogic::EmptyState::noNodes) {
                if (role == Qt::DisplayRole) return screenText("暂无节点");
                if (role == CaptionRole) return qt(logic_.emptyDescription());
            } else {
                if (role == Qt::DisplayRole) return screenText("无“%@”的结果", {logic_.search()});
                if (role == CaptionRole) return screenText("请检查拼写或尝试新的搜索。");
            }
            break;
        }
        case RowKind::node: {
            const int position = positionAt(row);
            // A row without a valid position answers with nothing, which also protects the
            // indexing below.
            if (position < 0) break;
            if (role == HasChainRole) return bool(hasChain_[static_cast<std::size_t>(position)]);
            if (role == LatencyTextRole || role == LatencyColorRole) {
                const auto& pill = pills_[static_cast<std::size_t>(position)];
                if (!pill) return {};
                return role == LatencyTextRole ? QVariant(pill->text) : QVariant(pill->color);
            }
            const NodeProfile& shown = logic_.model().snapshot().nodes[static_cast<std::size_t>(position)];
            if (role == SelectedRole) return logic_.isSelected(shown.id);
            if (role == ChoiceEnabledRole) return unlocked;
            if (role == ItemIDRole) return qt(shown.id.text());
            // Chain flag, latency, selection, enabled state and id are answered above, so asking
            // for them doesn't make the row's strings.
            const NodeText& texts = text(position);
            if (role == Qt::DisplayRole) return texts.name;
            if (role == CaptionRole) return texts.summary;
            if (role == ChainRole) return texts.chain;
            if (role == Qt::AccessibleTextRole) return texts.name;
            if (role == Qt::AccessibleDescriptionRole) return texts.summary;
            break;
        }
        case RowKind::footer:
            if (role == Qt::DisplayRole) {
                const auto note = logic_.footerNote();
                return note ? qt(*note) : QString();
            }
            break;
    }
    return {};
}

QHash<int, QByteArray> NodePickerListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdentifierRole, "identifier");
    names.insert(ControlIdentifiersRole, "controls");
    names.insert(LatencyTextRole, "latency");
    return names;
}

// Gives the node rows for the current search and order on the calling thread. The positions always
// refer to the snapshot, not to the filtered list: if the third node is the sole match, its row 0
// has position 2.
std::vector<NodePickerListModel::NodeRow> NodePickerListModel::listedRows() const {
    const auto& nodes = logic_.model().snapshot().nodes;
    std::vector<NodeRow> rows;
    if (!logic_.searching() && logic_.order() == NodeListFilter::Order::added) {
        // No search and the profile order: the filter's answer is the whole list as it is,
        // which needs no copy of every node.
        rows.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) rows.push_back({nodes[i].id, static_cast<int>(i)});
        return rows;
    }
    const std::vector<NodeProfile> listed = logic_.nodes();
    rows.reserve(listed.size());
    for (const NodeProfile& shown : listed) {
        const auto found = positionOf_.find(shown.id);
        if (found != positionOf_.end()) rows.push_back({shown.id, found->second});
    }
    return rows;
}

// Renews all data indexed by position before asking for new rows. The old chain flags have to be
// read first, through the old positions in nodeRows_, because the assignments below overwrite
// them.
void NodePickerListModel::profileChanged() {
    const auto& nodes = logic_.model().snapshot().nodes;
    // Rows keep their height unless a node gains or loses its chain line.
    std::unordered_map<Uuid, bool> chainBefore;
    chainBefore.reserve(nodeRows_.size());
    for (const NodeRow& row : nodeRows_) {
        if (row.position < static_cast<int>(hasChain_.size()))
            chainBefore.emplace(row.id, hasChain_[static_cast<std::size_t>(row.position)]);
    }
    positionOf_.clear();
    positionOf_.reserve(nodes.size());
    texts_.assign(nodes.size(), NodeText{});
    pills_.assign(nodes.size(), std::nullopt);
    hasChain_.assign(nodes.size(), false);
    bool heightsChanged = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        positionOf_.emplace(nodes[i].id, static_cast<int>(i));
        // Pills are read again by node id, so a node that moved to another position keeps its
        // known latency.
        pills_[i] = pillAt(static_cast<int>(i));
        hasChain_[i] = nodes[i].via.has_value();
        const auto before = chainBefore.find(nodes[i].id);
        // A node that was not listed before has no old height to compare, so it does not count as
        // a height change.
        if (before != chainBefore.end() && before->second != hasChain_[i]) heightsChanged = true;
    }
    // Captions and the shared node copy both derive from the old profile, so they are dropped
    // before rebuildWith can use them.
    captionOf_.clear();
    nodesCopy_.reset();
    rebuildWith(heightsChanged);
}

void NodePickerListModel::rebuild() { rebuildWith(false); }

// Picks where the filtering runs. The unfiltered profile order is cheap and always runs inline;
// otherwise the node count decides. With backgroundFrom_ at 500, 499 nodes are filtered here and
// 500 in the background. During a background run the old rows stay in the list.
void NodePickerListModel::rebuildWith(bool heightsChanged) {
    // Raised on the inline path as well, so that a background run still under way finds itself
    // outdated and cannot overwrite these newer rows.
    const std::uint64_t generation = ++generation_;
    // Collected rather than passed along: if a background run is dropped, the height change it
    // should have reported waits for the next applyRows.
    heightsPending_ = heightsPending_ || heightsChanged;
    const bool wholeList = !logic_.searching() && logic_.order() == NodeListFilter::Order::added;
    if (wholeList || logic_.model().snapshot().nodes.size() < backgroundFrom_) {
        filtering_ = false;
        applyRows(listedRows());
        return;
    }
    filtering_ = true;
    // The results are copied just for latency order, the one order that reads them.
    const NodeLatencyResults latency =
        logic_.order() == NodeListFilter::Order::latency ? logic_.latency().results() : NodeLatencyResults{};
    filterInBackground(QPointer<NodePickerListModel>(this), generation, sharedNodes(), logic_.search(),
                       logic_.order(), latency);
}

// Makes one copy per profile and lets successive searches share it. A run still working keeps its
// own reference, so profileChanged may reset nodesCopy_ without pulling the nodes away from it.
std::shared_ptr<const std::vector<NodeProfile>> NodePickerListModel::sharedNodes() {
    if (!nodesCopy_)
        nodesCopy_ = std::make_shared<const std::vector<NodeProfile>>(logic_.model().snapshot().nodes);
    return nodesCopy_;
}

// Filters on data handed over by value or shared ownership, so the background part touches no
// member of the model. Just the ids come back; their positions are looked up afterwards in the
// current positionOf_.
QCoro::Task<void> NodePickerListModel::filterInBackground(
    QPointer<NodePickerListModel> self, std::uint64_t generation,
    std::shared_ptr<const std::vector<NodeProfile>> nodes, std::string search, NodeListFilter::Order order,
    NodeLatencyResults latency) {
    // Named: g++ 12 destroys a capturing lambda twice when it is a temporary of a co_await.
    auto filter = [nodes = std::move(nodes), search = std::move(search), order,
                   latency = std::move(latency)] {
        const std::vector<NodeProfile> listed = NodeListFilter::apply(*nodes, search, order, latency);
        std::vector<Uuid> ids;
        ids.reserve(listed.size());
        for (const NodeProfile& node : listed) ids.push_back(node.id);
        return ids;
    };
    const std::vector<Uuid> ids = co_await runInBackground(std::move(filter));
    // A later search, order or profile has asked for rows of its own meanwhile.
    if (!self || self->generation_ != generation) co_return;
    std::vector<NodeRow> rows;
    rows.reserve(ids.size());
    for (const Uuid& id : ids) {
        const auto found = self->positionOf_.find(id);
        if (found != self->positionOf_.end()) rows.push_back({id, found->second});
    }
    self->filtering_ = false;
    self->applyRows(std::move(rows));
}

// Puts a finished set of node rows in place together with the matching head and footer. The steps
// go from top to bottom because node row numbers start at headCount() and the footer row follows
// the nodes, so each part needs the ones above it settled.
void NodePickerListModel::applyRows(std::vector<NodeRow> rows) {
    std::vector<ProxyGroup> groups = logic_.groups();
    std::vector<QString> captions;
    captions.reserve(groups.size());
    for (const ProxyGroup& shown : groups) {
        // Member counts change only with the profile; a search reuses them.
        auto cached = captionOf_.find(shown.id);
        if (cached == captionOf_.end())
            cached = captionOf_.emplace(shown.id, qt(logic_.groupCaption(shown))).first;
        captions.push_back(cached->second);
    }

    // Rows that are not a group carry -1 as group index. With two groups and every optional part
    // shown, the head is fastest, groupHeader, group 0, group 1, newGroup, nodeHeader, and empty
    // when there is something to say about an empty list.
    std::vector<HeadRow> head;
    if (logic_.showsFastest()) head.push_back({RowKind::fastest, -1, {}});
    if (logic_.showsGroupSection()) {
        head.push_back({RowKind::groupHeader, -1, {}});
        for (std::size_t i = 0; i < groups.size(); ++i)
            head.push_back({RowKind::group, static_cast<int>(i), groups[i].id});
        if (logic_.showsNewGroup()) head.push_back({RowKind::newGroup, -1, {}});
    }
    head.push_back({RowKind::nodeHeader, -1, {}});
    if (logic_.emptyState(rows.empty()) != NodePickerLogic::EmptyState::none)
        head.push_back({RowKind::empty, -1, {}});

    // Set before replaceHead, since a view may ask for the data of group rows as soon as they are
    // announced.
    groups_ = std::move(groups);
    groupCaptions_ = std::move(captions);
    replaceHead(std::move(head));
    // Reads and clears the pending flag in one step, so one height change is reported once.
    reorderOrReplaceNodes(std::move(rows), std::exchange(heightsPending_, false));
    updateFooter();
    // Rows that stayed in place were not announced above, though their caption, selection or
    // position may have changed.
    refreshAll();
    Q_EMIT rowsUpdated();
}

// Announces just the span that differs, so rows outside it keep their selection and scroll place
// in a view. It removes first and then inserts at the same index, and each change of head_ stands
// between its begin and end call, as Qt requires.
void NodePickerListModel::replaceHead(std::vector<HeadRow> rows) {
    const auto [start, end] =
        commonEnds(head_, rows, [](const HeadRow& a, const HeadRow& b) { return a.sameRow(b); });
    // Rows that stay take their new group index before anything is announced.
    for (std::size_t i = 0; i < start; ++i) head_[i] = rows[i];
    for (std::size_t i = 0; i < end; ++i) head_[head_.size() - 1 - i] = rows[rows.size() - 1 - i];
    const int removed = static_cast<int>(head_.size() - start - end);
    const int inserted = static_cast<int>(rows.size() - start - end);
    const int first = static_cast<int>(start);
    if (removed > 0) {
        beginRemoveRows({}, first, first + removed - 1);
        head_.erase(head_.begin() + first, head_.begin() + first + removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, first, first + inserted - 1);
        head_.insert(head_.begin() + first, rows.begin() + first, rows.begin() + first + inserted);
        endInsertRows();
    }
}

// Brings nodeRows_ to the new list in the gentlest way that fits: a move when the differing span
// holds the same nodes, otherwise a removal followed by an insertion. Rows in the common start and
// end just take their new position numbers.
void NodePickerListModel::reorderOrReplaceNodes(std::vector<NodeRow> rows, bool heightsChanged) {
    const auto [start, end] =
        commonEnds(nodeRows_, rows, [](const NodeRow& a, const NodeRow& b) { return a.id == b.id; });
    for (std::size_t i = 0; i < start; ++i) nodeRows_[i].position = rows[i].position;
    for (std::size_t i = 0; i < end; ++i)
        nodeRows_[nodeRows_.size() - 1 - i].position = rows[rows.size() - 1 - i].position;
    const std::size_t before = nodeRows_.size() - start - end;
    const std::size_t after = rows.size() - start - end;
    const int first = headCount() + static_cast<int>(start);

    // Equal counts plus every new id being among the old ones prove a pure reordering, given that
    // ids are unique. A span with one node swapped for another fails the test and is replaced.
    bool permutation = before == after && before > 0;
    if (permutation) {
        std::unordered_set<Uuid> moving;
        moving.reserve(before);
        for (std::size_t i = start; i < start + before; ++i) moving.insert(nodeRows_[i].id);
        for (std::size_t i = start; i < start + after && permutation; ++i)
            permutation = moving.count(rows[i].id) > 0;
    }
    if (permutation) {
        // A new order of the same nodes moves the rows in place.
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // With 3 head rows, going from A B C D to A C B D leaves a span of two starting at row 4.
        // An index held on B moves from row 4 to headCount() + 2, which is 5.
        std::unordered_map<Uuid, int> newRow;
        newRow.reserve(after);
        for (std::size_t i = start; i < start + after; ++i)
            newRow.emplace(rows[i].id, headCount() + static_cast<int>(i));
        // The old row's id is read from nodeRows_, so this mapping must be complete before the new
        // rows are moved in. Indexes outside the span stay valid as they are.
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList from;
        QModelIndexList to;
        for (const QModelIndex& index : persistent) {
            const int row = index.row();
            if (row < first || row >= first + static_cast<int>(before)) continue;
            from << index;
            to << createIndex(newRow.at(nodeRows_[static_cast<std::size_t>(row - headCount())].id), 0);
        }
        nodeRows_ = std::move(rows);
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    if (before > 0) {
        beginRemoveRows({}, first, first + static_cast<int>(before) - 1);
        nodeRows_.erase(nodeRows_.begin() + static_cast<std::ptrdiff_t>(start),
                        nodeRows_.begin() + static_cast<std::ptrdiff_t>(start + before));
        endRemoveRows();
    }
    if (after > 0) {
        beginInsertRows({}, first, first + static_cast<int>(after) - 1);
        nodeRows_.insert(nodeRows_.begin() + static_cast<std::ptrdiff_t>(start),
                         rows.begin() + static_cast<std::ptrdiff_t>(start),
                         rows.begin() + static_cast<std::ptrdiff_t>(start + after));
        endInsertRows();
    }
    if (heightsChanged && before == 0 && after == 0) {
        // Same rows, but some grew or lost their chain line: the view measures them again.
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
    }
}

// The row number is the same for inserting and removing, as the footer comes after the last node.
// footer_ changes between the begin and end calls so that the row count agrees with what views are
// told.
void NodePickerListModel::updateFooter() {
    const bool wanted = logic_.footerNote().has_value();
    if (wanted == footer_) return;
    const int row = footerRow();
    if (wanted) {
        beginInsertRows({}, row, row);
        footer_ = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        footer_ = false;
        endRemoveRows();
    }
}

// Repaints the head and footer and leaves the node rows between them alone.
void NodePickerListModel::refreshHead() {
    if (headCount() > 0) Q_EMIT dataChanged(index(0), index(headCount() - 1));
    if (footer_) Q_EMIT dataChanged(index(footerRow()), index(footerRow()));
}

void NodePickerListModel::refreshAll() {
    if (rowTotal() > 0) Q_EMIT dataChanged(index(0), index(rowTotal() - 1));
}

// The set merges repeated results for one node. A running timer is not restarted, so a steady
// stream of results cannot keep putting off the flush.
void NodePickerListModel::latencyArrived(const Uuid& node) {
    // Results come one by one; the rows repaint once per short window, not once per result.
    pendingLatency_.insert(node);
    if (!latencyTimer_.isActive()) latencyTimer_.start();
}

// Flushes at once so that results still waiting for the timer show together with the new running
// state.
void NodePickerListModel::runningChanged() {
    flushLatency();
    updateFooter();
    refreshHead();
}

// Moves the gathered results into pills_ and tells the views. The waiting set is swapped out and
// the timer stopped first, so a result arriving later starts a fresh window.
void NodePickerListModel::flushLatency() {
    latencyTimer_.stop();
    std::unordered_set<Uuid> arrived;
    arrived.swap(pendingLatency_);
    std::unordered_set<int> changed;
    for (const Uuid& id : arrived) {
        const auto found = positionOf_.find(id);
        // The node may have left the profile since its result came in.
        if (found == positionOf_.end()) continue;
        const std::size_t position = static_cast<std::size_t>(found->second);
        std::optional<LatencyPill> pill = pillAt(found->second);
        // An unchanged pill needs no repaint.
        if (pill == pills_[position]) continue;
        pills_[position] = std::move(pill);
        changed.insert(found->second);
    }
    // Returning here is enough, because applyRows updates the footer and repaints all rows once
    // the new order is ready.
    if (logic_.order() == NodeListFilter::Order::latency) {
        // The rows move to their new places and repaint together.
        rebuildWith(false);
        return;
    }
    updateFooter();
    if (changed.empty()) return;
    // Runs of neighbouring changed rows repaint together; scattered ones as one span.
    std::vector<int> rows;
    rows.reserve(changed.size());
    // Stops once all changed nodes are found; nodes hidden by a search have no row and add
    // nothing.
    for (std::size_t i = 0; i < nodeRows_.size() && rows.size() < changed.size(); ++i) {
        if (changed.count(nodeRows_[i].position)) rows.push_back(headCount() + static_cast<int>(i));
    }
    constexpr std::size_t maxRuns = 32;
    std::vector<std::pair<int, int>> runs;
    // Rows are gathered in ascending order, which lets each one extend the last run: 4, 5, 6, 9
    // become 4 to 6 and 9 to 9.
    for (const int row : rows) {
        if (!runs.empty() && runs.back().second == row - 1) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    // Beyond 32 runs a single span from the first to the last changed row replaces many signals,
    // at the price of repainting unchanged rows between them.
    if (runs.size() > maxRuns) runs = {{runs.front().first, runs.back().second}};
    // The control list belongs here because a node row names nodeLatency just while it has a pill.
    const QList<int> roles{LatencyTextRole, LatencyColorRole, ControlIdentifiersRole};
    for (const auto& [first, last] : runs) Q_EMIT dataChanged(index(first), index(last), roles);
    refreshHead();
}

}  // namespace tavorin
