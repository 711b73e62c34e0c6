/*
 * Keeps scheduled calls in a map ordered by due time, then by a running number, and advance()
 * takes them from the front. Each entry shares its state with the ScheduledCall handed out, whose
 * release hook erases the entry.
 */
#include "Platform/FakeClock.h"

#include <algorithm>
#include <stdexcept>

namespace tavorin {

FakeClock::FakeClock(Duration start) : now_(start) {}

FakeClock::~FakeClock() {
    for (auto& [key, state] : queue_) {
        state->release = nullptr;
        state->call = nullptr;
    }
}

Clock::Duration FakeClock::now() const { return now_; }

ScheduledCall FakeClock::after(Duration delay, std::function<void()> call) {
    auto state = std::make_shared<detail::ScheduledCallState>();
    state->call = std::move(call);
    // A negative delay counts as zero. The number keeps keys unique: two calls due at 5 s become
    // (5 s, 0) and (5 s, 1).
    const Key key{now_ + std::max(delay, Duration::zero()), scheduled_++};
    queue_.emplace(key, state);
    state->release = [this, key] { queue_.erase(key); };
    return ScheduledCall(std::move(state));
}

void FakeClock::advance(Duration by) {
    if (by < Duration::zero()) throw std::invalid_argument("time cannot go back");
    if (advancing_) throw std::logic_error("advance() inside a scheduled call");
    advancing_ = true;
    const Duration target = now_ + by;
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        const auto first = queue_.begin();
        now_ = first->first.first;
        const std::shared_ptr<detail::ScheduledCallState> state = std::move(first->second);
        queue_.erase(first);
        std::function<void()> call = state->take();
        try {
            if (call) call();
        } catch (...) {
            // Time stays at the throwing call's due time, and later calls remain queued for the
            // next advance().
            advancing_ = false;
            throw;
        }
    }
    now_ = target;
    advancing_ = false;
}

std::size_t FakeClock::pendingCount() const { return queue_.size(); }

std::optional<Clock::Duration> FakeClock::nextDue() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

}  // namespace tavorin
