#pragma once
// A list whose copies share one vector until one of them is changed: copying a profile of
// 100,000 nodes to change its settings copies a pointer, not the nodes. Reads never copy; a
// change first copies the list when anything else still holds it (another copy, or a holder
// of shared()), so what they hold never changes. Copies may be read on any thread.
//
// A reference or iterator from a non-const call serves that change only: kept and written
// after the list was copied or handed out, it would change what the others hold.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace clientcore {

template <typename T>
class SharedList {
   public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    SharedList() = default;
    // Implicit, as a vector is assigned to a vector.
    SharedList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    // Reads: none copies the list.
    const std::vector<T>& items() const noexcept { return items_ ? *items_ : emptyItems(); }
    operator const std::vector<T>&() const noexcept { return items(); }
    // The list as it is now, for a holder that outlives this list or its next change. Never
    // null; the same pointer for every copy that shares the list.
    std::shared_ptr<const std::vector<T>> shared() const {
        if (items_) return items_;
        // An empty list owns nothing: every empty list hands out the same empty vector.
        return std::shared_ptr<const std::vector<T>>(std::shared_ptr<const void>(), &emptyItems());
    }
    // Whether the two are one list (which needs no comparison of their items).
    bool sharesItemsWith(const SharedList& other) const noexcept { return &items() == &other.items(); }

    size_type size() const noexcept { return items().size(); }
    bool empty() const noexcept { return items().empty(); }
    size_type capacity() const noexcept { return items().capacity(); }
    const_iterator begin() const noexcept { return items().begin(); }
    const_iterator end() const noexcept { return items().end(); }
    const_iterator cbegin() const noexcept { return items().begin(); }
    const_iterator cend() const noexcept { return items().end(); }
    const T& operator[](size_type position) const { return items()[position]; }
    const T& at(size_type position) const { return items().at(position); }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }

    // Changes: each makes the list this one's own first, copying it when it is shared.
    std::vector<T>& mutableItems() { return own(size()); }
    iterator begin() { return mutableItems().begin(); }
    iterator end() { return mutableItems().end(); }
    T& operator[](size_type position) { return mutableItems()[position]; }

    // Room for `count` items: a shared list that must grow is copied now, at that size.
    void reserve(size_type count) {
        if (count > size()) own(count).reserve(count);
    }
    void push_back(const T& item) { own(size() + 1).push_back(item); }
    void push_back(T&& item) { own(size() + 1).push_back(std::move(item)); }
    // `position` may come from this list before it was made its own.
    template <typename Iterator>
    iterator insert(const_iterator position, Iterator first, Iterator last) {
        const difference_type offset = position - cbegin();
        std::vector<T>& owned = own(size() + static_cast<size_type>(std::distance(first, last)));
        return owned.insert(owned.begin() + offset, first, last);
    }
    iterator insert(const_iterator position, T item) {
        const difference_type offset = position - cbegin();
        std::vector<T>& owned = own(size() + 1);
        return owned.insert(owned.begin() + offset, std::move(item));
    }
    iterator erase(const_iterator position) {
        const difference_type offset = position - cbegin();
        std::vector<T>& owned = mutableItems();
        return owned.erase(owned.begin() + offset);
    }

    // Calls change(item) on each item `pick` picks; a list it picks nothing from stays shared.
    template <typename Pick, typename Change>
    void changeEach(Pick pick, Change change) {
        const auto first = std::find_if(cbegin(), cend(), pick);
        if (first == cend()) return;
        const difference_type offset = first - cbegin();
        std::vector<T>& owned = mutableItems();
        for (auto item = owned.begin() + offset; item != owned.end(); ++item) {
            if (pick(std::as_const(*item))) change(*item);
        }
    }

    // Removes the items `remove` picks; a list it picks nothing from stays shared. A shared
    // list is copied without them.
    template <typename Predicate>
    friend size_type erase_if(SharedList& list, Predicate remove) {
        const std::vector<T>& items = list.items();
        const auto first = std::find_if(items.begin(), items.end(), remove);
        if (first == items.end()) return 0;
        const size_type before = items.size();
        if (list.alone()) {
            std::erase_if(*list.items_, remove);
        } else {
            auto kept = std::make_shared<std::vector<T>>();
            kept->reserve(before - 1);
            kept->insert(kept->end(), items.begin(), first);
            std::remove_copy_if(std::next(first), items.end(), std::back_inserter(*kept), remove);
            list.items_ = std::move(kept);
        }
        return before - list.size();
    }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.sharesItemsWith(b) || a.items() == b.items();
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.items() == b; }

   private:
    static const std::vector<T>& emptyItems() noexcept {
        static const std::vector<T> empty;
        return empty;
    }

    // Whether nothing else holds the vector, which may then be changed in place.
    bool alone() const noexcept {
        if (!items_ || items_.use_count() != 1) return false;
        // The last other holder may have read the items on another thread just before it let
        // go; its release is ordered before the writes that follow.
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }

    // The vector, this list's alone, with room for `capacity` items when it had to be made.
    std::vector<T>& own(size_type capacity) {
        if (alone()) return *items_;
        auto owned = std::make_shared<std::vector<T>>();
        owned->reserve(std::max(capacity, size()));
        owned->insert(owned->end(), cbegin(), cend());
        items_ = std::move(owned);
        return *items_;
    }

    // Absent for an empty list that no change has made its own (a new or moved-from one).
    std::shared_ptr<std::vector<T>> items_;
};

// Remembers which list something was made from without keeping it: a screen that remembers
// a replaced list of 100,000 nodes lets it be freed, and while it remembers, no other list can
// be mistaken for it.
template <typename T>
class SharedListMark {
   public:
    // Whether `list` is the list last noted; never before the first.
    bool sameAs(const SharedList<T>& list) const {
        if (!noted_) return false;
        const std::shared_ptr<const std::vector<T>> items = list.shared();
        return !seen_.owner_before(items) && !items.owner_before(seen_);
    }
    void note(const SharedList<T>& list) {
        seen_ = list.shared();
        noted_ = true;
    }

   private:
    std::weak_ptr<const std::vector<T>> seen_;
    bool noted_ = false;
};

}  // namespace clientcore
