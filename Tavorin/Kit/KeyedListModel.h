#pragma once
// A list model whose rows carry a key: a new list of rows is applied as removes, moves,
// inserts and dataChanged of the rows whose content changed, never as a reset, so views keep
// their selection, current row and scroll position across updates.
#include <QAbstractListModel>
#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavorin {

// `Row` has operator== and a `key()` whose type has std::hash.
template <typename Row>
class KeyedListModel : public QAbstractListModel {
   public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

   protected:
    void replaceRows(std::vector<Row> next) {
        if (rows_.empty()) {
            // The first fill, one insert: nothing to match, so no pass over the keys.
            if (next.empty()) return;
            beginInsertRows({}, 0, static_cast<int>(next.size()) - 1);
            rows_ = std::move(next);
            endInsertRows();
            return;
        }
        using Key = std::decay_t<decltype(next.front().key())>;
        std::unordered_set<Key> kept;
        kept.reserve(next.size());
        for (const Row& row : next) kept.insert(row.key());
        // Gone rows first, in contiguous runs from the end.
        for (int end = count(); end > 0;) {
            if (kept.contains(rows_[static_cast<std::size_t>(end - 1)].key())) {
                --end;
                continue;
            }
            int start = end - 1;
            while (start > 0 && !kept.contains(rows_[static_cast<std::size_t>(start - 1)].key())) --start;
            beginRemoveRows({}, start, end - 1);
            rows_.erase(rows_.begin() + start, rows_.begin() + end);
            endRemoveRows();
            end = start;
        }
        std::unordered_set<Key> present;
        present.reserve(rows_.size());
        for (const Row& row : rows_) present.insert(row.key());
        int changedFrom = -1;
        const auto flushChanged = [&](int before) {
            if (changedFrom < 0) return;
            Q_EMIT dataChanged(index(changedFrom), index(before - 1));
            changedFrom = -1;
        };
        for (int at = 0; at < static_cast<int>(next.size());) {
            Row& wanted = next[static_cast<std::size_t>(at)];
            if (!present.contains(wanted.key())) {
                // A run of new rows goes in at once.
                flushChanged(at);
                int end = at + 1;
                while (end < static_cast<int>(next.size()) &&
                       !present.contains(next[static_cast<std::size_t>(end)].key()))
                    ++end;
                beginInsertRows({}, at, end - 1);
                rows_.insert(rows_.begin() + at, std::make_move_iterator(next.begin() + at),
                             std::make_move_iterator(next.begin() + end));
                endInsertRows();
                at = end;
                continue;
            }
            if (!(rows_[static_cast<std::size_t>(at)].key() == wanted.key())) {
                // Rarely: the row moved. Found after `at`, since every earlier row is in place.
                flushChanged(at);
                const auto found = std::find_if(rows_.begin() + at + 1, rows_.end(),
                                                [&](const Row& row) { return row.key() == wanted.key(); });
                const int from = static_cast<int>(found - rows_.begin());
                beginMoveRows({}, from, from, {}, at);
                std::rotate(rows_.begin() + at, found, found + 1);
                endMoveRows();
            }
            Row& current = rows_[static_cast<std::size_t>(at)];
            if (current == wanted) {
                flushChanged(at);
            } else {
                current = std::move(wanted);
                if (changedFrom < 0) changedFrom = at;
            }
            ++at;
        }
        flushChanged(count());
    }

    // For a change the model makes to one row in place.
    Row& mutableRow(int index) { return rows_[static_cast<std::size_t>(index)]; }

   private:
    int count() const { return static_cast<int>(rows_.size()); }

    std::vector<Row> rows_;
};

}  // namespace tavorin
