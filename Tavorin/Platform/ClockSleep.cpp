#include "Platform/ClockSleep.h"

#include <coroutine>

namespace tavorin {
namespace {

// Trivially destructible on purpose (CONTRIBUTING.md, rule 3): the handle lives in the
// sleeping coroutine's frame instead.
struct ScheduledResume {
    Clock& clock;
    Clock::Duration delay;
    ScheduledCall& call;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        call = clock.after(delay, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<void> sleepFor(Clock& clock, Clock::Duration delay) {
    if (delay <= Clock::Duration::zero()) co_return;
    ScheduledCall call;
    co_await ScheduledResume{clock, delay, call};
}

}  // namespace tavorin
