/*
 * Delivers delayed one-shot calls through Qt timers and lets a handle withdraw them. The call sits
 * in a state shared by the handle and the dispatcher, which finds it by timer id. When the timer
 * fires, the dispatcher drops its entry and then runs the call; when the handle cancels, the
 * release hook kills the timer and drops the entry. Either path empties the state, so the other
 * finds nothing left to do.
 */
#include "Platform/Clock.h"

#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tavorin {

namespace detail {

std::function<void()> ScheduledCallState::take() {
    std::function<void()> taken = std::move(call);
    // A moved-from std::function has an unspecified value, so it is cleared to make pending()
    // false.
    call = nullptr;
    release = nullptr;
    return taken;
}

void ScheduledCallState::cancel() {
    call = nullptr;
    // Moved to a local first, so the hook is already gone from the state when it runs and erases
    // the dispatcher's share.
    std::function<void()> releasing = std::move(release);
    release = nullptr;
    if (releasing) releasing();
}

}  // namespace detail

ScheduledCall::ScheduledCall(std::shared_ptr<detail::ScheduledCallState> state) : state_(std::move(state)) {}

ScheduledCall& ScheduledCall::operator=(ScheduledCall&& other) noexcept {
    if (this != &other) {
        // Dropping the pointer alone would leave the timer running and the old call still due in
        // the dispatcher.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

ScheduledCall::~ScheduledCall() { cancel(); }

void ScheduledCall::cancel() {
    if (!state_) return;
    // The state may be the last owner of captures that own this handle: keep it alive here.
    const std::shared_ptr<detail::ScheduledCallState> state = std::move(state_);
    state->cancel();
}

bool ScheduledCall::pending() const { return state_ && state_->pending(); }

// One QObject's timers carry every call; a timer id names its call.
class EventLoopClock::Dispatcher final : public QObject {
   public:
    ~Dispatcher() override {
        for (auto& [id, state] : calls_) {
            // A handle may outlive the clock. Without its hook, a later cancel() cannot reach the
            // destroyed dispatcher.
            state->release = nullptr;
            state->call = nullptr;
        }
    }

    void add(int timerId, std::shared_ptr<detail::ScheduledCallState> state) {
        calls_.emplace(timerId, std::move(state));
    }

    void forget(int timerId) {
        killTimer(timerId);
        calls_.erase(timerId);
    }

   protected:
    void timerEvent(QTimerEvent* event) override {
        const int timerId = event->timerId();
        // Qt timers repeat until killed. Doing it before the call also stops a nested event loop
        // from firing this one again.
        killTimer(timerId);
        const auto found = calls_.find(timerId);
        if (found == calls_.end()) return;
        const std::shared_ptr<detail::ScheduledCallState> state = std::move(found->second);
        // Erased before the call runs, because the call may schedule or cancel others and so
        // change the map.
        calls_.erase(found);
        if (std::function<void()> call = state->take()) call();
    }

   private:
    std::unordered_map<int, std::shared_ptr<detail::ScheduledCallState>> calls_;
};

EventLoopClock::EventLoopClock() : dispatcher_(std::make_unique<Dispatcher>()) {}

EventLoopClock::~EventLoopClock() = default;

Clock::Duration EventLoopClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

ScheduledCall EventLoopClock::after(Duration delay, std::function<void()> call) {
    auto state = std::make_shared<detail::ScheduledCallState>();
    state->call = std::move(call);
    const auto milliseconds = std::max(delay, Duration::zero());
    const int timerId = dispatcher_->startTimer(milliseconds, Qt::PreciseTimer);
    if (timerId == 0) throw std::runtime_error("no timer could be started on this thread");
    // Timer events arrive only through the event loop, so even a zero delay cannot fire before the
    // entry and the hook are in place.
    dispatcher_->add(timerId, state);
    state->release = [dispatcher = dispatcher_.get(), timerId] { dispatcher->forget(timerId); };
    return ScheduledCall(std::move(state));
}

}  // namespace tavorin
