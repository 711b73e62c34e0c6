#include "Shell/Picker/NodePickerListModel.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Kit/NodeSummary.h"
#include "Kit/ScreenLog.h"
#include "Kit/ScreenText.h"
#include "Platform/WorkerJob.h"
#include "Shell/Picker/NodePickerLogic.h"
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
    std::size_t start = 0;
    while (start < before.size() && start < after.size() && same(before[start], after[start])) ++start;
    std::size_t end = 0;
    while (end < before.size() - start && end < after.size() - start &&
           same(before[before.size() - 1 - end], after[after.size() - 1 - end]))
        ++end;
    return {start, end};
}

// The runs of consecutive rows among `rows`; past a few dozen runs, one span over them all.
std::vector<std::pair<int, int>> runsOf(std::vector<int> rows) {
    constexpr std::size_t maxRuns = 32;
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.empty() && row <= runs.back().second + 1) {
            runs.back().second = std::max(runs.back().second, row);
        } else {
            runs.emplace_back(row, row);
        }
    }
    if (runs.size() > maxRuns) runs = {{runs.front().first, runs.back().second}};
    return runs;
}

}  // namespace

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
    connect(&logic_, &NodePickerLogic::nodeLeaving, this, &NodePickerListModel::nodeLeaving);
    connect(&logic_, &NodePickerLogic::nodeDeletionEnded, this, &NodePickerListModel::nodeDeletionEnded);
    profileChanged();
}

NodePickerListModel::~NodePickerListModel() {
    // The worker stops at its next part and lets go of the nodes it reads.
    indexStale_.cancel();
}

const QList<int>& NodePickerListModel::latencyRoles() {
    static const QList<int> roles{LatencyTextRole, LatencyColorRole, ControlIdentifiersRole};
    return roles;
}

int NodePickerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowTotal();
}

Qt::ItemFlags NodePickerListModel::flags(const QModelIndex& index) const {
    // Only rows with a choice take the list's focus: the arrow keys pass over headers, the
    // empty state, the note and the rows that hold controls of their own.
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (kind(index.row())) {
        case RowKind::fastest:
        case RowKind::group:
        case RowKind::node:
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        default:
            return Qt::NoItemFlags;
    }
}

NodePickerListModel::RowKind NodePickerListModel::kind(int row) const {
    if (row < headCount()) return head_[static_cast<std::size_t>(row)].kind;
    if (row < footerRow()) return RowKind::node;
    return RowKind::footer;
}

const NodeProfile* NodePickerListModel::node(int row) const {
    if (row < headCount() || row >= footerRow()) return nullptr;
    const int position = positionAt(row);
    return position < 0 ? nullptr : &logic_.model().snapshot().nodes[static_cast<std::size_t>(position)];
}

const ProxyGroup* NodePickerListModel::group(int row) const {
    if (row < 0 || row >= headCount()) return nullptr;
    const HeadRow& head = head_[static_cast<std::size_t>(row)];
    return head.kind == RowKind::group ? &groups_[static_cast<std::size_t>(head.group)] : nullptr;
}

bool NodePickerListModel::hasChain(int row) const {
    const int position = positionAt(row);
    return position >= 0 && hasChain_[static_cast<std::size_t>(position)];
}

int NodePickerListModel::rowOfNode(const Uuid& id) const {
    const int position = positionOf_.find(id);
    if (position < 0) return -1;
    const int row = rowOf_[static_cast<std::size_t>(position)];
    return row < 0 ? -1 : headCount() + row;
}

void NodePickerListModel::indexRows() {
    rowOf_.assign(keys_.size(), -1);
    for (std::size_t i = 0; i < nodeRows_.size(); ++i) {
        // Until a background filter answers, rows may name positions of the previous profile;
        // such a row shows the node now at that position, and counts as that node's row.
        const auto position = static_cast<std::size_t>(nodeRows_[i].position);
        if (position < rowOf_.size()) rowOf_[position] = static_cast<int>(i);
    }
}

int NodePickerListModel::positionAt(int row) const {
    if (row < headCount() || row >= footerRow()) return -1;
    const int position = nodeRows_[static_cast<std::size_t>(row - headCount())].position;
    // A row on its way out may still name a position of the profile before the change.
    return position < static_cast<int>(keys_.size()) ? position : -1;
}

const NodePickerListModel::NodeText& NodePickerListModel::text(int position) const {
    const auto [entry, added] = texts_.try_emplace(position);
    if (added) {
        // Built when a row is first drawn, so opening a long list converts nothing it does not show.
        const NodeProfile& node = logic_.model().snapshot().nodes[static_cast<std::size_t>(position)];
        entry->second.name = qt(node.name);
        entry->second.summary = qt(NodeSummary::line(node));
        if (const auto chain = logic_.model().chainDescription(node)) entry->second.chain = qt(*chain);
    }
    return entry->second;
}

const std::optional<LatencyPill>& NodePickerListModel::pill(int position) const {
    const auto [made, added] = pills_.try_emplace(position);
    // Made when the row is drawn: results for rows out of sight format no text.
    if (added)
        made->second =
            logic_.latency().pill(logic_.model().snapshot().nodes[static_cast<std::size_t>(position)].id);
    return made->second;
}

std::int64_t NodePickerListModel::latencyKey(int position) const {
    return keys_[static_cast<std::size_t>(position)];
}

NodePickerListModel::KeyedRow NodePickerListModel::keyed(const NodeRow& row) const {
    return {latencyKey(row.position), row};
}

bool NodePickerListModel::latencyBefore(const NodeRow& a, const NodeRow& b) const {
    return keyed(a) < keyed(b);
}

void NodePickerListModel::sortByLatency(std::vector<NodeRow>& rows) const {
    std::sort(rows.begin(), rows.end(),
              [this](const NodeRow& a, const NodeRow& b) { return latencyBefore(a, b); });
}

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
            if (position >= 0 && pill(position)) names << QStringLiteral("nodeLatency");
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
            if (position < 0) break;
            if (role == HasChainRole) return hasChain(row);
            if (role == LatencyTextRole || role == LatencyColorRole) {
                const auto& shown = pill(position);
                if (!shown) return {};
                return role == LatencyTextRole ? QVariant(shown->text) : QVariant(shown->color);
            }
            const NodeProfile& shown = logic_.model().snapshot().nodes[static_cast<std::size_t>(position)];
            if (role == SelectedRole) return logic_.isSelected(shown.id);
            if (role == ChoiceEnabledRole) return unlocked;
            if (role == ItemIDRole) return qt(shown.id.text());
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

NodeSearchTrail::Positions NodePickerListModel::passingOf(const NodeSearchIndex& index,
                                                          const std::string& search,
                                                          const NodeSearchTrail::Positions& answer,
                                                          const NodeSearchTrail::Positions& candidates) {
    if (answer) return answer;
    return std::make_shared<const std::vector<std::size_t>>(
        candidates ? NodeListFilter::positionsAmong(index, *candidates, search)
                   : NodeListFilter::positions(index, search));
}

std::vector<std::size_t> NodePickerListModel::ordered(const std::vector<std::size_t>& passing,
                                                      const std::vector<std::int64_t>& keys) {
    std::vector<std::size_t> listed = passing;
    if (!keys.empty())
        NodeListFilter::orderByLatency(listed, [&](std::size_t position) { return keys[position]; });
    return listed;
}

std::vector<NodePickerListModel::NodeRow> NodePickerListModel::rowsAt(
    const std::vector<std::size_t>& listed) const {
    const std::vector<Uuid>& ids = positionOf_.ids();
    std::vector<NodeRow> rows;
    rows.reserve(listed.size());
    for (const std::size_t position : listed) rows.push_back({ids[position], static_cast<int>(position)});
    return rows;
}

std::vector<std::int64_t> NodePickerListModel::latencyKeys() const {
    if (logic_.order() != NodeListFilter::Order::latency) return {};
    return keys_;
}

void NodePickerListModel::profileChanged() {
    const auto& nodes = logic_.model().snapshot().nodes;
    if (shownNodes_.sameAs(nodes)) {
        // The same nodes (a choice, a group or a setting changed): their rows, texts, results
        // and index stay; only the sections and every row's mark follow the profile.
        contentPending_ = true;
        applyRows(nodeRows_);
        return;
    }
    shownNodes_.note(nodes);
    texts_.clear();
    pills_.clear();
    // Every result is taken anew below, so none is pending.
    pendingAt_.assign(nodes.size(), 0);
    pending_.clear();
    ++latencyRevision_;
    // One pass over the nodes, which a long profile holds in far more memory than the cache:
    // everything else reads the identifiers and flags gathered here.
    std::vector<Uuid> ids(nodes.size());
    std::vector<bool> hasChain(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ids[i] = nodes[i].id;
        hasChain[i] = nodes[i].via.has_value();
    }
    const bool heightsChanged = shownChainChanged(ids, hasChain);
    hasChain_ = std::move(hasChain);
    positionOf_.assign(std::move(ids));
    // Far fewer nodes have a result than a long profile holds: each result finds its node.
    keys_.assign(nodes.size(), NodeListFilter::latencyKey(nullptr));
    for (const auto& [id, result] : logic_.latency().results()) {
        if (const int position = positionOf_.find(id); position >= 0)
            keys_[static_cast<std::size_t>(position)] = NodeListFilter::latencyKey(&result);
    }
    contentPending_ = true;
    searches_.clear();
    // A long profile's index is built off the main thread, so neither opening nor the first
    // search holds it up; a short one's takes less than a frame.
    indexStale_.cancel();
    indexStale_ = CancellationToken();
    if (nodes.size() < backgroundFrom_) {
        index_ = std::make_shared<const NodeSearchIndex>(nodes);
    } else {
        index_.reset();
        buildIndex(QPointer<NodePickerListModel>(this), logic_.model().sharedNodes(), indexStale_);
    }
    indexRows();
    rebuildWith(heightsChanged);
}

bool NodePickerListModel::shownChainChanged(const std::vector<Uuid>& ids,
                                            const std::vector<bool>& hasChain) const {
    // Read before the new list replaces the previous one: rows keep their height unless a
    // node shown gains or loses its chain line. Most changes keep the order of the nodes
    // that stay, so each is looked for first after the one before it.
    int previous = -1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int before = positionOf_.find(ids[i], previous + 1);
        if (before < 0) continue;
        previous = before;
        const auto at = static_cast<std::size_t>(before);
        if (rowOf_[at] >= 0 && hasChain_[at] != hasChain[i]) return true;
    }
    return false;
}

void NodePickerListModel::rebuild() { rebuildWith(false); }

void NodePickerListModel::rebuildWith(bool heightsChanged) {
    const std::uint64_t generation = ++generation_;
    heightsPending_ = heightsPending_ || heightsChanged;
    searchAwaitsIndex_ = false;
    const std::vector<Uuid>& ids = positionOf_.ids();
    if (!logic_.searching() && logic_.order() == NodeListFilter::Order::added) {
        // No search and the profile order: the filter's answer is the whole list as it is,
        // which needs no copy of every node.
        filtering_ = false;
        std::vector<NodeRow> rows;
        rows.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) rows.push_back({ids[i], static_cast<int>(i)});
        applyRows(std::move(rows));
        return;
    }
    // A search typed or deleted a character at a time reuses what the searches before it found.
    const std::string& search = logic_.search();
    const NodeSearchTrail::Positions answer = searches_.answerOf(search);
    const NodeSearchTrail::Positions candidates = answer ? nullptr : searches_.candidatesFor(search);
    const std::size_t tested = answer ? 0 : candidates ? candidates->size() : ids.size();
    const bool byLatency = logic_.order() == NodeListFilter::Order::latency;
    const std::size_t sorted = byLatency ? (answer ? answer->size() : tested) : 0;
    if (index_ && tested < backgroundFrom_ && sorted < backgroundFrom_) {
        filtering_ = false;
        NodeSearchTrail::Positions passing = passingOf(*index_, search, answer, candidates);
        searches_.add(search, passing);
        applyRows(rowsAt(ordered(*passing, latencyKeys())));
        return;
    }
    filtering_ = true;
    if (!index_) {
        // Only the first searches after a change of a long profile come before its index.
        searchAwaitsIndex_ = true;
        return;
    }
    filterInBackground(QPointer<NodePickerListModel>(this), generation, index_, search, answer, candidates,
                       latencyKeys(), latencyRevision_);
}

QCoro::Task<void> NodePickerListModel::buildIndex(QPointer<NodePickerListModel> self,
                                                  std::shared_ptr<const std::vector<NodeProfile>> nodes,
                                                  CancellationToken stale) {
    // Named: a capturing lambda (CONTRIBUTING.md, rule 3).
    auto build = [nodes = std::move(nodes), stale] { return NodeSearchIndex::build(*nodes, stale); };
    std::shared_ptr<const NodeSearchIndex> index =
        co_await startOnWorker({screenLog, "indexing the nodes for search"}, std::move(build));
    // The sheet closed, or the profile changed and another index is being built.
    if (!self || stale.isCancelled()) co_return;
    self->index_ = std::move(index);
    if (std::exchange(self->searchAwaitsIndex_, false)) self->rebuild();
}

QCoro::Task<void> NodePickerListModel::filterInBackground(
    QPointer<NodePickerListModel> self, std::uint64_t generation,
    std::shared_ptr<const NodeSearchIndex> index, std::string search, NodeSearchTrail::Positions answer,
    NodeSearchTrail::Positions candidates, std::vector<std::int64_t> latencyKeys,
    std::uint64_t latencyRevision) {
    // Named: a capturing lambda (CONTRIBUTING.md, rule 3).
    // Without keys the rows keep the profile order.
    auto filter = [index = std::move(index), search, answer = std::move(answer),
                   candidates = std::move(candidates), keys = std::move(latencyKeys)] {
        NodeSearchTrail::Positions passing = passingOf(*index, search, answer, candidates);
        std::vector<std::size_t> listed = ordered(*passing, keys);
        return std::make_pair(std::move(passing), std::move(listed));
    };
    auto [passing, listed] = co_await startOnWorker({screenLog, "searching the nodes"}, std::move(filter));
    // A later search, order or profile has asked for rows of its own meanwhile.
    if (!self || self->generation_ != generation) co_return;
    self->searches_.add(search, std::move(passing));
    std::vector<NodeRow> rows = self->rowsAt(listed);
    // Results taken while the worker sorted move their rows now.
    if (self->logic_.order() == NodeListFilter::Order::latency && self->latencyRevision_ != latencyRevision)
        self->sortByLatency(rows);
    self->filtering_ = false;
    self->applyRows(std::move(rows));
}

void NodePickerListModel::applyRows(std::vector<NodeRow> rows) {
    if (!leaving_.empty())
        std::erase_if(rows, [this](const NodeRow& row) { return leaving_.contains(row.id); });
    std::vector<ProxyGroup> groups = logic_.groups();
    std::vector<QString> captions;
    captions.reserve(groups.size());
    for (const ProxyGroup& shown : groups) captions.push_back(qt(logic_.groupCaption(shown)));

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

    groups_ = std::move(groups);
    groupCaptions_ = std::move(captions);
    replaceHead(std::move(head));
    reorderOrReplaceNodes(std::move(rows), std::exchange(heightsPending_, false));
    updateFooter();
    // A search or an order changes no node row that stays: only the sections above and the
    // note below, which follow the search.
    if (std::exchange(contentPending_, false))
        refreshAll();
    else
        refreshHead();
    Q_EMIT rowsUpdated();
}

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

void NodePickerListModel::reorderOrReplaceNodes(std::vector<NodeRow> rows, bool heightsChanged) {
    const auto [start, end] =
        commonEnds(nodeRows_, rows, [](const NodeRow& a, const NodeRow& b) { return a.id == b.id; });
    for (std::size_t i = 0; i < start; ++i) nodeRows_[i].position = rows[i].position;
    for (std::size_t i = 0; i < end; ++i)
        nodeRows_[nodeRows_.size() - 1 - i].position = rows[rows.size() - 1 - i].position;
    const std::size_t before = nodeRows_.size() - start - end;
    const std::size_t after = rows.size() - start - end;
    const int first = headCount() + static_cast<int>(start);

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
        std::unordered_map<Uuid, int> newRow;
        newRow.reserve(after);
        for (std::size_t i = start; i < start + after; ++i)
            newRow.emplace(rows[i].id, headCount() + static_cast<int>(i));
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
        indexRows();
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
    indexRows();
    if (heightsChanged && before == 0 && after == 0) {
        // Same rows, but some grew or lost their chain line: the view measures them again.
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
    }
}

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

void NodePickerListModel::refreshHead() {
    if (headCount() > 0) Q_EMIT dataChanged(index(0), index(headCount() - 1));
    if (footer_) Q_EMIT dataChanged(index(footerRow()), index(footerRow()));
}

void NodePickerListModel::refreshAll() {
    if (rowTotal() > 0) Q_EMIT dataChanged(index(0), index(rowTotal() - 1));
}

void NodePickerListModel::latencyArrived(const Uuid& node) {
    // Results come one by one: each is only noted here, with the prober's entry read while it
    // is fresh, and the rows take them all together once per short window.
    // The prober reaches the nodes in profile order, so most results are for the node after the last.
    const int position = positionOf_.find(node, lastArrived_ + 1);
    if (position < 0) return;
    lastArrived_ = position;
    const NodeLatencyResults& results = logic_.latency().results();
    const auto entry = results.find(node);
    const std::int64_t key = NodeListFilter::latencyKey(entry == results.end() ? nullptr : &entry->second);
    int& at = pendingAt_[static_cast<std::size_t>(position)];
    if (at > 0) {
        pending_[static_cast<std::size_t>(at - 1)].key = key;
    } else {
        pending_.push_back({position, key});
        at = static_cast<int>(pending_.size());
    }
    if (!latencyTimer_.isActive()) latencyTimer_.start();
}

void NodePickerListModel::nodeLeaving(const Uuid& node) {
    leaving_.insert(node);
    if (rowOfNode(node) >= 0) applyRows(nodeRows_);
}

void NodePickerListModel::nodeDeletionEnded(const Uuid& node) {
    leaving_.erase(node);
    // Refused: the row comes back where the list shows it.
    if (positionOf_.find(node) >= 0) rebuild();
}

void NodePickerListModel::runningChanged() {
    flushLatency();
    updateFooter();
    refreshHead();
}

void NodePickerListModel::flushLatency() {
    latencyTimer_.stop();
    const bool byLatency = logic_.order() == NodeListFilter::Order::latency;
    std::vector<int> moving;  // listed positions whose place in latency order changed
    for (const auto& [position, key] : pending_) {
        const auto at = static_cast<std::size_t>(position);
        // Even an unchanged result may have had another label in between, drawn meanwhile.
        pills_.erase(position);
        if (key == keys_[at]) continue;
        keys_[at] = key;
        ++latencyRevision_;
        if (byLatency && rowOf_[at] >= 0) moving.push_back(position);
    }
    // While a background filter runs, its answer is sorted again when it comes.
    if (!moving.empty() && !filtering_) moveIntoLatencyOrder(moving);

    // The rows that took a result repaint, neighbours together, where they are now; a new
    // order repaints only the rows that moved.
    std::vector<int> rows;
    rows.reserve(pending_.size());
    for (const PendingResult& taken : pending_) {
        const auto at = static_cast<std::size_t>(taken.position);
        pendingAt_[at] = 0;
        if (rowOf_[at] >= 0) rows.push_back(headCount() + rowOf_[at]);
    }
    pending_.clear();
    const bool footerBefore = footer_;
    updateFooter();
    for (const auto& [first, last] : runsOf(std::move(rows)))
        Q_EMIT dataChanged(index(first), index(last), latencyRoles());
    // The header's controls follow whether there are results, as the footer does.
    if (footer_ != footerBefore) refreshHead();
}

void NodePickerListModel::moveIntoLatencyOrder(const std::vector<int>& moving) {
    // The other rows are in latency order already; the moving ones are sorted and merged in
    // again, over only the span from the first place one of them leaves or takes to the last.
    std::vector<char> isMoving(keys_.size(), 0);
    std::vector<KeyedRow> moved;
    moved.reserve(moving.size());
    auto lowest = static_cast<int>(nodeRows_.size());
    int highest = -1;
    for (const int position : moving) {
        isMoving[static_cast<std::size_t>(position)] = 1;
        const int row = rowOf_[static_cast<std::size_t>(position)];
        lowest = std::min(lowest, row);
        highest = std::max(highest, row);
        moved.push_back(keyed(nodeRows_[static_cast<std::size_t>(row)]));
    }
    std::sort(moved.begin(), moved.end());
    // Outside the moving rows the staying ones are in order, so a search finds the span's ends.
    const auto rows = nodeRows_.begin();
    const auto first = std::partition_point(rows, rows + lowest,
                                            [&](const NodeRow& row) { return keyed(row) < moved.front(); });
    const auto last = std::partition_point(rows + highest + 1, nodeRows_.end(),
                                           [&](const NodeRow& row) { return keyed(row) < moved.back(); });
    std::vector<NodeRow> span;
    span.reserve(static_cast<std::size_t>(last - first));
    auto nextMoved = moved.begin();
    for (auto row = first; row != last; ++row) {
        if (isMoving[static_cast<std::size_t>(row->position)]) continue;
        const KeyedRow staying = keyed(*row);
        for (; nextMoved != moved.end() && *nextMoved < staying; ++nextMoved) span.push_back(nextMoved->row);
        span.push_back(*row);
    }
    for (; nextMoved != moved.end(); ++nextMoved) span.push_back(nextMoved->row);
    reorderSpan(static_cast<std::size_t>(first - rows), std::move(span));
}

void NodePickerListModel::reorderSpan(std::size_t start, std::vector<NodeRow> span) {
    // `span` holds the rows from `start` on in another order; only those that differ move.
    std::size_t from = 0;
    std::size_t to = span.size();
    while (from < to && nodeRows_[start + from].position == span[from].position) ++from;
    while (to > from && nodeRows_[start + to - 1].position == span[to - 1].position) --to;
    if (from == to) return;
    const int firstRow = headCount() + static_cast<int>(start + from);
    const int lastRow = headCount() + static_cast<int>(start + to) - 1;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QModelIndexList before;
    std::vector<int> positions;  // of the rows those persistent indexes stand on
    for (const QModelIndex& index : persistentIndexList()) {
        if (index.row() < firstRow || index.row() > lastRow) continue;
        before << index;
        positions.push_back(positionAt(index.row()));
    }
    for (std::size_t i = from; i < to; ++i) {
        nodeRows_[start + i] = span[i];
        rowOf_[static_cast<std::size_t>(span[i].position)] = static_cast<int>(start + i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const int position : positions)
        after << index(headCount() + rowOf_[static_cast<std::size_t>(position)]);
    changePersistentIndexList(before, after);
    Q_EMIT nodeRowsReordered(firstRow, lastRow);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace tavorin
