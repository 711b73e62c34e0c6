#pragma once
// A clock that tests move by hand: time stands still until advance(), which runs the calls
// that fall due on the way, in time order.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Clock.h"

namespace tavorin {

class FakeClock final : public Clock {
   public:
    explicit FakeClock(Duration start = Duration::zero());
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    Duration now() const override;
    [[nodiscard]] ScheduledCall after(Duration delay, std::function<void()> call) override;

    // Moves time forward by `by` (not negative), running every call due on the way: earliest
    // first, equal times in the order they were scheduled, including calls scheduled by those
    // calls. While a call runs, now() is its due time; afterwards it is the old now() + `by`.
    // Not to be called from inside a call.
    void advance(Duration by);

    // Calls still to come, and the due time of the first of them.
    std::size_t pendingCount() const;
    std::optional<Duration> nextDue() const;

   private:
    using Key = std::pair<Duration, std::uint64_t>;

    Duration now_;
    std::uint64_t scheduled_ = 0;
    bool advancing_ = false;
    std::map<Key, std::shared_ptr<detail::ScheduledCallState>> queue_;
};

}  // namespace tavorin
