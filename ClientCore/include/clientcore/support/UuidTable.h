#pragma once
// A hash table keyed by identifiers with its entries in one array (open addressing, linear
// probing, at most 5/8 full). A lookup reads one or two cache lines where a node-based table
// follows three pointers; a stream of latency results for thousands of nodes spends most of
// its time on exactly those reads. Entries are only added or replaced, never removed; an
// added key may move the others, so a reference or iterator holds only until the next add.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "clientcore/support/Uuid.h"

namespace clientcore {

template <class T>
class UuidTable {
    using Slot = std::optional<std::pair<Uuid, T>>;

   public:
    using value_type = std::pair<Uuid, T>;

    class const_iterator {
       public:
        const value_type& operator*() const { return **slot_; }
        const value_type* operator->() const { return &**slot_; }
        const_iterator& operator++() {
            ++slot_;
            skipEmpty();
            return *this;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

       private:
        friend class UuidTable;
        const_iterator(const Slot* slot, const Slot* end) : slot_(slot), end_(end) { skipEmpty(); }
        void skipEmpty() {
            while (slot_ != end_ && !slot_->has_value()) ++slot_;
        }
        const Slot* slot_;
        const Slot* end_;
    };

    UuidTable() = default;
    // As the standard table, a repeated key keeps its first value.
    UuidTable(std::initializer_list<value_type> entries) {
        for (const auto& [key, value] : entries)
            if (count(key) == 0) insert_or_assign(key, value);
    }

    std::size_t size() const { return size_; }
    // Room for `count` entries in all, so that adding them moves nothing.
    void reserve(std::size_t count) {
        std::size_t wanted = slots_.empty() ? 16 : slots_.size();
        while (count * 8 > wanted * 5) wanted *= 2;
        if (wanted > slots_.size()) resize(wanted);
    }
    bool empty() const { return size_ == 0; }

    const_iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
    const_iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }

    const_iterator find(const Uuid& key) const {
        if (slots_.empty()) return end();
        const Slot& slot = slots_[place(key)];
        return slot ? const_iterator(&slot, slots_.data() + slots_.size()) : end();
    }
    std::size_t count(const Uuid& key) const { return find(key) == end() ? 0 : 1; }
    const T& at(const Uuid& key) const {
        const const_iterator found = find(key);
        if (found == end()) throw std::out_of_range("no entry for the identifier");
        return found->second;
    }

    T& operator[](const Uuid& key) { return slotFor(key)->second; }
    void insert_or_assign(const Uuid& key, T value) { slotFor(key)->second = std::move(value); }

   private:
    // The slot holding `key`, or the empty one where it would go.
    std::size_t place(const Uuid& key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = UuidHash{}(key)&mask;
        while (slots_[at] && slots_[at]->first != key) at = (at + 1) & mask;
        return at;
    }

    Slot& slotFor(const Uuid& key) {
        if ((size_ + 1) * 8 > slots_.size() * 5) resize(slots_.empty() ? 16 : slots_.size() * 2);
        Slot& slot = slots_[place(key)];
        if (!slot) {
            slot.emplace(key, T{});
            ++size_;
        }
        return slot;
    }

    void resize(std::size_t slotCount) {
        std::vector<Slot> old(slotCount);
        old.swap(slots_);
        for (Slot& entry : old)
            if (entry) slots_[place(entry->first)] = std::move(entry);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace clientcore
