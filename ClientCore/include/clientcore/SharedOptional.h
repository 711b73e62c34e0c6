#pragma once
// An optional value whose copies share one block until one of them is changed: copying a node
// list of 100,000 nodes copies a pointer per node's options, not their texts and maps. Reads
// never copy; a change first copies the value when anything else still holds it, so what the
// others hold never changes. Copies may be read on any thread.
//
// A reference from a non-const call serves that change only: kept and written after the
// holder was copied, it would change what the copies hold.
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace clientcore {

template <typename T>
class SharedOptional {
   public:
    SharedOptional() = default;
    // Implicit, as a value or std::nullopt is assigned to an optional.
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(T value) : value_(std::make_shared<T>(std::move(value))) {}
    SharedOptional(std::optional<T> value) {
        if (value) value_ = std::make_shared<T>(std::move(*value));
    }

    // Reads: none copies the value.
    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <typename U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    // A value of its own, for a holder of a plain optional.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    // Whether the two hold one block (which needs no comparison of their values).
    bool sharesValueWith(const SharedOptional& other) const noexcept { return value_ == other.value_; }

    // Changes: each makes the value this holder's own first, copying it when it is shared.
    T& operator*() { return own(); }
    T* operator->() { return &own(); }
    T& value() {
        if (!value_) throw std::bad_optional_access();
        return own();
    }
    template <typename... Arguments>
    T& emplace(Arguments&&... arguments) {
        value_ = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        return *value_;
    }
    void reset() noexcept { value_.reset(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.sharesValueWith(b)) return true;
        return a.value_ && b.value_ && *a.value_ == *b.value_;
    }

   private:
    // The value, this holder's alone; never called on an empty one.
    T& own() {
        if (value_.use_count() != 1) {
            value_ = std::make_shared<T>(std::as_const(*value_));
        } else {
            // The last other holder may have read the value on another thread just before it
            // let go; its release is ordered before the writes that follow.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *value_;
    }

    std::shared_ptr<T> value_;
};

}  // namespace clientcore
